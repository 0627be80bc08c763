/*
 * Builds the widgets that go with a stored file: a read-only text of its details, a download bar
 * with its speed, and a message laid over another view. The progress panel stays hidden until
 * begin() sets the range and shows it; step() then refreshes the bar and the average speed, and
 * end() empties the label and hides the panel again. The message label is a child of the view it
 * covers and watches that view's resize events to keep its margins.
 */
#include "filepanels.h"

#include "core/request.h"
#include "shell/gridkit.h"

#include <QEvent>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextCursor>

FileDetailsPanel::FileDetailsPanel(QWidget *parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("RichEdit1"));
    setReadOnly(true);
    setFixedWidth(265);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Replaces the former text with label and value pairs, each on a line of its own. The label of the
// third pair comes from the caller; an empty value still takes its line.
void FileDetailsPanel::showRecord(const StoredFileRecord &r, const QString &nameLabel)
{
    const QList<QPair<QString, QString>> lines = {{Tr(QStringLiteral("编号：")), r.byRefercode},
                                                  {Tr(QStringLiteral("名称：")), r.byRefername},
                                                  {Tr(nameLabel), r.username},
                                                  {Tr(QStringLiteral("备注：")), r.remark},
                                                  {Tr(QStringLiteral("文件大小：")), r.filesize}};
    clear();
    QTextCharFormat label;
    label.setForeground(palette().color(QPalette::WindowText));
    QTextCharFormat value;
    value.setForeground(Qt::red);
    value.setFontWeight(QFont::Bold);
    QTextCursor c(document());
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            c.insertBlock();
            c.insertBlock();  // the empty line between two pairs
        }
        c.insertText(lines[i].first, label);
        c.insertBlock();
        c.insertText(lines[i].second, value);
    }
    // Back to the start, so that a long remark does not leave the panel scrolled to its end.
    moveCursor(QTextCursor::Start);
}

DownloadProgressPanel::DownloadProgressPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PL_Progress"));
    setFixedWidth(200);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    PB_Progress = new QProgressBar(this);
    PB_Progress->setObjectName(QStringLiteral("PB_Progress"));
    PB_Progress->setFixedWidth(100);
    PB_Progress->setTextVisible(false);
    LB_Progress = new QLabel(this);
    LB_Progress->setObjectName(QStringLiteral("LB_Progress"));
    QPalette p = LB_Progress->palette();
    p.setColor(QPalette::WindowText, QColor(0, 128, 0));
    LB_Progress->setPalette(p);
    QFont f = LB_Progress->font();
    f.setBold(true);
    LB_Progress->setFont(f);
    h->addWidget(PB_Progress);
    h->addWidget(LB_Progress, 1);
    hide();
}

namespace {
// QProgressBar counts in int: large figures are scaled down together.
void setBar(QProgressBar *bar, qint64 value, qint64 total)
{
    // Value and total are shifted by the same count, so their ratio holds. A total of
    // 4,294,967,296 needs a shift of 3, giving a range of 536,870,912; a shift of 2 would still be
    // just above half the int maximum.
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max() / 2)
        ++shift;
    // A total of 0 or less gives the range 0 to 0, which Qt draws as a busy indicator.
    bar->setRange(0, int(std::max<qint64>(total, 0) >> shift));
    bar->setValue(int(std::clamp<qint64>(value, 0, std::max<qint64>(total, 0)) >> shift));
}
}  // namespace

void DownloadProgressPanel::begin(qint64 total)
{
    LB_Progress->clear();
    LB_Progress->show();
    setBar(PB_Progress, 0, total);
    PB_Progress->show();
    show();
}

void DownloadProgressPanel::step(qint64 received, qint64 total, qint64 elapsedMs)
{
    setBar(PB_Progress, received, total);
    // Empty before the first millisecond; the label then keeps what it had instead of flickering.
    const QString speed = SpeedText(received, elapsedMs);
    if (!speed.isEmpty())
        LB_Progress->setText(speed);
}

void DownloadProgressPanel::end()
{
    LB_Progress->clear();
    hide();
}

FailureNote::FailureNote(QWidget *viewport) : QLabel(viewport)
{
    setObjectName(QStringLiteral("LB_Failure"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // The parent's resize events reach eventFilter() only through this.
    viewport->installEventFilter(this);
    hide();
}

void FailureNote::showFailure(const QString &why)
{
    showText(GridLoadFailedText(why));
}

void FailureNote::showText(const QString &text)
{
    setText(text);
    setGeometry(parentWidget()->rect().adjusted(10, 10, -10, -10));
    show();
}

bool FailureNote::eventFilter(QObject *watched, QEvent *event)
{
    // Only the geometry is adjusted; the event is passed on, so the view still handles its own
    // resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect().adjusted(10, 10, -10, -10));
    return QLabel::eventFilter(watched, event);
}
