/*
 * Shows one notice read-only and adds one to its read count. The first showing starts both jobs
 * from NoticeIdText, each with its own HTTP client: one loads the row and fills the labels, the
 * other sends the count. m_running goes up when a job starts and down when it ends, and viewLoaded
 * and readCounted report the ends.
 */
#include "Clt_CallboardQuery1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/XT_Welcome.h"
#include "shell/gridkit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString kSixBlanks = QStringLiteral("      ");

// Reads from the first row; a missing column or an empty table gives an empty string.
QString rowText(const MemTable &t, QStringView field)
{
    const int f = t.fieldIndex(field);
    return f >= 0 && t.rowCount() > 0 ? t.text(0, f) : QString();
}

QString timeText(const MemTable &t, QStringView field)
{
    const int f = t.fieldIndex(field);
    if (f < 0 || t.rowCount() == 0 || t.isNull(0, f))
        return QString();
    // The column may arrive as a date value or as text, and both end up without seconds:
    // "2024-03-05 08:30:15" becomes "2024-03-05 08:30". Text in another form, such as
    // "2024-03-05", does not parse and is shown as it came.
    QDateTime stamp = isDateTimeKind(t.field(f).kind) ? t.toDateTime(0, f)
                                                      : QDateTime::fromString(t.text(0, f), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return stamp.isValid() ? stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : t.text(0, f);
}

}  // namespace

TFrm_Clt_CallboardQuery1::TFrm_Clt_CallboardQuery1(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_Clt_CallboardQuery1"));
    setWindowTitle(QStringLiteral("公告信息"));
    resize(835, 500);
    NHP_Master1 = std::make_shared<HttpClient>();
    NHP_Edit1 = std::make_shared<HttpClient>();

    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    LB_Title = new QLabel(this);
    LB_Title->setObjectName(QStringLiteral("LB_Title"));
    LB_Title->setAlignment(Qt::AlignCenter);
    LB_Title->setWordWrap(true);
    LB_Title->setTextFormat(Qt::PlainText);
    QFont bold = LB_Title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    LB_Title->setFont(bold);
    AID_Tree = new ActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->setColor(Qt::gray);
    AID_Tree->setFixedSize(24, 24);
    AID_Tree->hide();
    top->addWidget(LB_Title, 1);
    top->addWidget(AID_Tree);
    v->addLayout(top);

    LB_Viewcnt = new QLabel(this);
    LB_Viewcnt->setObjectName(QStringLiteral("LB_Viewcnt"));
    LB_Viewcnt->setAlignment(Qt::AlignCenter);
    LB_Viewcnt->setTextFormat(Qt::PlainText);
    LB_Viewcnt->setStyleSheet(QStringLiteral("color: gray;"));
    v->addWidget(LB_Viewcnt);

    cxRichEdit1 = new QTextEdit(this);
    cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
    cxRichEdit1->setReadOnly(true);
    cxRichEdit1->setAcceptRichText(false);
    v->addWidget(cxRichEdit1, 1);
}

TFrm_Clt_CallboardQuery1::~TFrm_Clt_CallboardQuery1() = default;

bool TFrm_Clt_CallboardQuery1::noticeId(qint64 &id) const
{
    // Only a whole number goes into the condition.
    return NoticeIdOf(NoticeIdText, id);
}

void TFrm_Clt_CallboardQuery1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the dialog again must not load the notice or count the reading a second time.
    if (!SizeOnFirstShow(this, m_shown))
        return;
    LoadCallboardView();
    CountCallboardRead();
}

void TFrm_Clt_CallboardQuery1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_Clt_CallboardQuery1::done(int result)
{
    FDM_Master1.close();
    QDialog::done(result);
}

void TFrm_Clt_CallboardQuery1::LoadCallboardView()
{
    qint64 id = 0;
    // The signal is sent even without a usable id, so that whoever waits for it is not left
    // waiting.
    if (!noticeId(id)) {
        emit viewLoaded();
        return;
    }
    ++m_running;
    QPointer<TFrm_Clt_CallboardQuery1> self(this);
    auto table = std::make_shared<MemTable>();
    const HttpClientPtr http = NHP_Master1;
    RunOperation(
        this, Session().WaitLoadText,
        [self, table, http, id] {
            LoadPage(*table, *http, 0, QStringLiteral("v_oa_callboard"), QStringLiteral("*"), QStringLiteral("callboardid desc"), 1,
                     QStringLiteral("callboardid=") + QString::number(id));
            // The function captures by reference, so it relies on onMain finishing it before
            // returning.
            onMain(self, [&](TFrm_Clt_CallboardQuery1 *f) {
                f->FDM_Master1.swap(*table);
                const MemTable &t = f->FDM_Master1;
                const QString content = rowText(t, u"content");
                f->LB_Title->setText(rowText(t, u"title"));
                // Without a row the title and content come out blank, and this line is cleared
                // too. The character count is in UTF-16 units: line breaks count, and an emoji
                // usually counts as two or more.
                if (t.isOpen() && t.rowCount() > 0)
                    f->LB_Viewcnt->setText(Tr(QStringLiteral("发布人：")) + rowText(t, u"by_op") + kSixBlanks
                                           + Tr(QStringLiteral("发布时间：")) + timeText(t, u"opdate") + kSixBlanks
                                           + Tr(QStringLiteral("阅读：")) + rowText(t, u"viewcnt") + kSixBlanks
                                           + Tr(QStringLiteral("字符数：")) + QString::number(content.size()));
                else
                    f->LB_Viewcnt->clear();
                f->cxRichEdit1->setPlainText(content);
            });
        },
        [self] {
            // Balances the increment made before the start; the count has to drop before the
            // signal goes out.
            onMain(self, [](TFrm_Clt_CallboardQuery1 *f) {
                --f->m_running;
                emit f->viewLoaded();
            });
        });
}

void TFrm_Clt_CallboardQuery1::CountCallboardRead()
{
    qint64 id = 0;
    if (!noticeId(id)) {
        emit readCounted();
        return;
    }
    ++m_running;
    QPointer<TFrm_Clt_CallboardQuery1> self(this);
    const HttpClientPtr http = NHP_Edit1;
    startWorker(this, [self, http, id] {
        try {
            onMain(self, [](TFrm_Clt_CallboardQuery1 *f) {
                f->AID_Tree->show();
                f->AID_Tree->setAnimate(true);
            });
            const QString key = QStringLiteral("callboardid=") + QString::number(id);
            MemTable unused;
            // The addition is written as an expression for the database, so two people reading at
            // once are both counted. Sending a number read earlier would lose one of them.
            UpdateRecord({.tbname = QStringLiteral("oa_callboard"), .fldcontent = QStringLiteral("viewcnt=viewcnt+1"),
                          .checkid = key, .checkfld = QStringLiteral("callboardid=0"), .condition = key,
                          .view = QStringLiteral("v_oa_callboard"), .keyField = QStringLiteral("callboardid")},
                         unused, *http);
        } catch (...) {
        }
        // A failed count is ignored above, so this part still runs: it hides the indicator, lowers
        // m_running and sends the signal.
        try {
            onMain(self, [](TFrm_Clt_CallboardQuery1 *f) {
                f->AID_Tree->setAnimate(false);
                f->AID_Tree->hide();
                --f->m_running;
                emit f->readCounted();
            });
        } catch (...) {
        }
    });
}

void RegisterNoticeViewer()
{
    SetNoticeViewer([](QWidget *owner, const QString &noticeId) {
        auto *viewer = new TFrm_Clt_CallboardQuery1(owner);
        // The id must be set before exec, since the first showing reads it.
        viewer->NoticeIdText = noticeId;
        viewer->exec();
        // A worker may still be busy when the dialog closes; this waits up to 30 seconds for it
        // before the viewer is deleted.
        waitForWorkers(viewer, 30000);
        delete viewer;
    });
}
