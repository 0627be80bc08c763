/*
 * Shows the update log of the current client version in a read-only text view. The constructor
 * finds the file, decodes it, loads it as plain text and turns web addresses into links; the first
 * show then colours the headings. Both steps only merge character formats by position, so the text
 * stays as loaded and links survive the colouring.
 */
#include "Clt_UpdateLog.h"

#include "sessionsettings.h"
#include "platform/clicklabel.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Picks the encoding from the bytes: a UTF-16 byte order mark decides first, then UTF-8 is tried,
// and GB18030 is the fallback when UTF-8 reports an error. A file that can't be opened gives an
// empty text.
QString readLogText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16)(bytes);
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QStringDecoder("GB18030")(bytes);
    return text;
}

void colourRange(QTextDocument *doc, int start, int length, const QColor &colour, bool bold)
{
    // characterCount() includes the final paragraph separator, so one less is the last position a
    // cursor can take. A range that runs past it is shortened, and one that starts there or later
    // is dropped.
    const int end = qMin(start + length, doc->characterCount() - 1);
    if (start >= end)
        return;
    QTextCursor c(doc);
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold)
        f.setFontWeight(QFont::Bold);
    c.mergeCharFormat(f);
}

}  // namespace

QString UpdateLogPath()
{
    // One decimal is always written: version 3 gives a name ending in 3.0.txt.
    const SessionSettings &s = Session();
    return s.ExeDir + QStringLiteral("/Quorb_updatelog") + QString::number(s.ClientVersion, 'f', 1)
        + QStringLiteral(".txt");
}

void ColourUpdateLog(QTextDocument *doc)
{
    // Fixed range, characters 171 to 253. It goes first so that a heading inside it ends up in its
    // own colour.
    colourRange(doc, 171, 83, QColor(0, 128, 0), false);
    const QString text = doc->toPlainText();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString line = b.text();
        if (line.isEmpty())
            continue;
        int count = 0;
        QColor colour;
        // The count runs from the start of the line, not from the marker. A line with both markers
        // turns red, as this test comes first.
        if (line.contains(QStringLiteral("升级内容："))) {
            count = 13;
            colour = QColor(255, 0, 0);
        } else if (line.contains(QStringLiteral("正式版发布！"))) {
            count = 14;
            colour = QColor(128, 0, 0);
        } else {
            continue;
        }
        const int at = int(text.indexOf(line));
        if (at >= 0)
            colourRange(doc, at, count, colour, true);
    }
}

TFrm_Clt_UpdateLog::TFrm_Clt_UpdateLog(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("升级日志"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    RichEdit1 = new QTextBrowser(this);
    RichEdit1->setReadOnly(true);
    // Keeps the browser from loading a clicked link in place of the log; anchorClicked is still
    // emitted.
    RichEdit1->setOpenLinks(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(RichEdit1, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { OpenWebAddress(url); });
    v->addWidget(RichEdit1);
    resize(Session().MainClientWidth, Session().MainClientHeight);
    try {
        QString path = UpdateLogPath();
        if (!QFile::exists(path))  // a data folder made by an earlier version: the log shipped with this one
            path = QStringLiteral(":/shipped/") + QFileInfo(path).fileName();
        if (QFile::exists(path)) {
            QString text = readLogText(path);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // The text as it stands (blanks, tabs and empty lines kept); web addresses become links.
            RichEdit1->setPlainText(text);
            static const QRegularExpression link(QStringLiteral("(https?://[^\\s<>\"]+|www\\.[^\\s<>\"]+)"));
            QTextDocument *doc = RichEdit1->document();
            // Read back from the document so that match offsets are also cursor positions.
            const QString shown = doc->toPlainText();
            for (auto it = link.globalMatch(shown); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                QString href = match.captured(1);
                if (href.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
                    href.prepend(QStringLiteral("http://"));
                QTextCursor c(doc);
                c.setPosition(int(match.capturedStart(1)));
                c.setPosition(int(match.capturedEnd(1)), QTextCursor::KeepAnchor);
                QTextCharFormat f;
                f.setAnchor(true);
                f.setAnchorHref(href);
                f.setForeground(QColor(0, 0, 255));
                f.setFontUnderline(true);
                c.mergeCharFormat(f);
            }
        }
    } catch (...) {
        // Drops a half-built log; the window still opens, empty.
        RichEdit1->clear();
    }
}

void TFrm_Clt_UpdateLog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_coloured)
        return;
    // Later shows skip all of this, so the reader's place in the log is kept.
    m_coloured = true;
    RichEdit1->setUpdatesEnabled(false);
    ColourUpdateLog(RichEdit1->document());
    RichEdit1->setUpdatesEnabled(true);
    RichEdit1->setFocus();
    RichEdit1->moveCursor(QTextCursor::Start);
}

void TFrm_Clt_UpdateLog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Enforces a minimum of 835 by 500: 800 by 600 becomes 835 by 600. The resize event this
    // causes fails the test, which ends the recursion.
    if (width() < 835 || height() < 500)
        resize(qMax(width(), 835), qMax(height(), 500));
}

void TFrm_Clt_UpdateLog::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget, unlike QDialog, doesn't close on Escape by itself.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
