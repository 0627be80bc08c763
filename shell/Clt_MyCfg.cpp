/*
 * Builds a small settings dialog, fills it on first show and writes two values back to the
 * operator's staff record. The idle minutes come from the session at once, while the print
 * channels are fetched through RunOperation; a busy flag shared by load and save keeps the two
 * from overlapping. Saving normalizes the input, sends it as one record update and copies the
 * values into the session only after the server has accepted them. The free functions hold the
 * parsing and the request, apart from the widgets.
 */
#include "Clt_MyCfg.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/screenplace.h"
#include "platform/memtable.h"
#include "platform/worker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Text that is empty, not a whole number or too large for an int makes toInt report failure and
// gives 0, as does a negative number: "15" gives 15, "1.5" and "-3" give 0.
int NormalizedIdleMinutes(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v >= 0 ? v : 0;
}

QString MyCfgFieldContent(int idleMinutes, int printWayId)
{
    return QStringLiteral("idlemin=") + QString::number(idleMinutes) + QStringLiteral(",printwayid=")
        + (printWayId == 0 ? QStringLiteral("null") : QString::number(printWayId));
}

// The condition names the one staff id, so the update is limited to that operator's record. The
// table is there because UpdateRecord takes one; its content is not read here.
QString SaveMyCfg(const HttpClient &http, int operatorId, int idleMinutes, int printWayId)
{
    MemTable unused;
    const QString staff = QStringLiteral("staffid=") + QString::number(operatorId);
    UpdateRequest u;
    u.tbname = QStringLiteral("aa_staff");
    u.fldcontent = MyCfgFieldContent(idleMinutes, printWayId);
    u.checkid = staff;
    u.checkfld = QStringLiteral("staffid=0");
    u.condition = staff;
    return UpdateRecord(u, unused, http);
}

TFrm_Clt_MyCfg::TFrm_Clt_MyCfg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_MyCfg"));
    setWindowTitle(QStringLiteral("我的设置"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(347, 243);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);
    NHP_Master1 = std::make_shared<HttpClient>();
    NHP_Edit1 = std::make_shared<HttpClient>();

    auto *row = new QHBoxLayout(this);
    Panel1 = new QWidget(this);
    auto *panel = new QVBoxLayout(Panel1);
    Label4 = new QLabel(QStringLiteral("离开锁定时间："), Panel1);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(210);
    Label1 = new QLabel(QStringLiteral("打印通道："), Panel1);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setMaxVisibleItems(20);
    ComboBox1->setFixedWidth(210);
    panel->addWidget(Label4);
    panel->addWidget(Edit1);
    panel->addSpacing(8);
    panel->addWidget(Label1);
    panel->addWidget(ComboBox1);
    panel->addStretch(1);
    row->addWidget(Panel1, 1);

    auto *buttons = new QVBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&C)"), this);
    // With auto default off, Enter in a field does not press a button by itself; eventFilter
    // decides what Enter does.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);
    row->addLayout(buttons);

    Edit1->installEventFilter(this);
    ComboBox1->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_MyCfg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrm_Clt_MyCfg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden; a second run would overwrite typed minutes
    // and load the channels anew.
    if (m_shown)
        return;
    m_shown = true;
    CenterOnScreen(this);
    Edit1->setText(QString::number(Session().LeaveMin));
    startLoad();
}

// Enter in Edit1 moves on to the channel list, and Enter there saves. Returning true keeps the key
// from the widget and the dialog. FocusOut is passed on after the correction, since the line edit
// needs it too.
bool TFrm_Clt_MyCfg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == Edit1) {
                ComboBox1->setFocus();
                return true;
            }
            if (watched == ComboBox1) {
                BitBtn1Click();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && watched == Edit1) {
        Edit1Exit();
    }
    return QDialog::eventFilter(watched, event);
}

// Puts "0" in the field by the same rule as NormalizedIdleMinutes, so the operator sees what would
// be saved. Valid text stays as typed.
void TFrm_Clt_MyCfg::Edit1Exit()
{
    bool ok = false;
    const int v = Edit1->text().toInt(&ok);
    if (!ok || v < 0)
        Edit1->setText(QStringLiteral("0"));
}

void TFrm_Clt_MyCfg::focusEdit()
{
    Edit1->setFocus();
    Edit1->setCursorPosition(int(Edit1->text().size()));
}

void TFrm_Clt_MyCfg::startLoad()
{
    // Blocks BitBtn1Click until the list is filled; before that, the current index does not yet
    // reflect the stored channel.
    m_busy = true;
    const HttpClientPtr http = NHP_Master1;
    QPointer<TFrm_Clt_MyCfg> self(this);
    auto step = [](QWidget *form, bool on, const QString &text) {
        ShowWait(form, on, text);
        if (!on)
            if (auto *d = qobject_cast<TFrm_Clt_MyCfg *>(form))
                d->focusEdit();
    };
    RunOperation(
        this, Session().WaitLoadText,
        [http, self] {
            auto table = std::make_shared<MemTable>();
            LoadPage(*table, *http, 0, QStringLiteral("aa_printway"), QStringLiteral("printwayid,name"),
                     QStringLiteral("name asc"), 1, QStringLiteral("useflag=0"));
            // The lambda refers to table by reference, so it has to finish before the enclosing
            // function returns.
            onMain(self, [&](TFrm_Clt_MyCfg *d) {
                d->ComboBox1->clear();
                // The blank first item carries id 0, which stands for no channel and is written as
                // null. It is there even when the table did not open.
                d->ComboBox1->addItem(QString(), 0);
                if (table->isOpen()) {
                    const int idCol = table->fieldIndex(QStringLiteral("printwayid"));
                    const int nameCol = table->fieldIndex(QStringLiteral("name"));
                    if (idCol >= 0 && nameCol >= 0)
                        for (int r = 0; r < table->rowCount(); ++r)
                            d->ComboBox1->addItem(table->text(r, nameCol), table->text(r, idCol).toInt());
                }
                // findData gives -1 when the stored id is not in the list, for example after a
                // failed load. Nothing is then selected, and a save of the minutes leaves the
                // stored channel as it is.
                d->ComboBox1->setCurrentIndex(d->ComboBox1->findData(Session().PrintWayId));
            });
        },
        [self] {
            onMain(self, [](TFrm_Clt_MyCfg *d) {
                d->m_busy = false;
                emit d->loadFinished();
            });
        },
        step);
}

void TFrm_Clt_MyCfg::BitBtn1Click()
{
    if (m_busy)
        return;
    m_busy = true;
    const HttpClientPtr http = NHP_Edit1;
    // Widgets and session are read here, before the operation starts, so its function works on
    // copies and touches no widget.
    const int minutes = NormalizedIdleMinutes(Edit1->text());
    const int index = ComboBox1->currentIndex();
    // No item chosen (the stored channel is no longer offered): the stored one is kept.
    const int wayId = index >= 0 ? ComboBox1->itemData(index).toInt() : Session().PrintWayId;
    const QString wayName = index >= 0 ? ComboBox1->itemText(index) : Session().PrintWayName;
    const int opid = Session().OperatorId;
    QPointer<TFrm_Clt_MyCfg> self(this);
    // Starts as the failure text, so an operation that ends without a result is reported as
    // failed.
    auto message = std::make_shared<QString>(QString::fromUtf16(kSaveFailedText));
    auto step = [](QWidget *form, bool on, const QString &text) { ShowWait(form, on, text); };
    RunOperation(
        this, Session().WaitSaveText, [=] { *message = SaveMyCfg(*http, opid, minutes, wayId); },
        [=] {
            onMain(self, [&](TFrm_Clt_MyCfg *d) {
                d->m_busy = false;
                const QString msg = *message;
                emit d->saveFinished(msg);
                // Both an empty reply and "no" count as success. Any other text is shown and the
                // dialog stays open for another try.
                if (!msg.isEmpty() && msg != QStringLiteral("no")) {
                    ShowInfo(msg);
                    d->focusEdit();
                    return;
                }
                SessionSettings &s = Session();
                s.LeaveMin = minutes;
                s.PrintWayId = wayId;
                s.PrintWayName = wayId == 0 ? QString() : wayName;
                d->accept();
            });
        },
        step);
}
