/*
 * Adds a start and an end time to the titled text editor and saves the result as a notice.
 * showRecord fills the boxes from FDM_Edit1, typedNotice reads them back, and prepareSave turns
 * that value into an insert or an update. Title and content are handled by the base class; this
 * class deals only with the two times and the database names.
 */
#include "Clt_CallboardEdit1.h"

#include "datetimebox.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/memtable.h"

#include <QLineEdit>

namespace {

const QString kTable = QStringLiteral("oa_callboard");
const QString kView = QStringLiteral("v_oa_callboard");
const QString kKey = QStringLiteral("callboardid");

}  // namespace

TFrm_Clt_CallboardEdit1::TFrm_Clt_CallboardEdit1(QWidget *owner) : TTitledTextEditor(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_CallboardEdit1"));
    setWindowTitle(QStringLiteral("公告资料"));
    RecordEditorSpec cfg;
    cfg.keyField = kKey;
    cfg.view = kView;
    cfg.addRight = QStringLiteral("0103203");
    cfg.editRight = QStringLiteral("0103204");
    cfg.aliasView = false;
    setSpec(cfg);
    DTP_Start = new DateTimeBox(this);
    DTP_Start->setObjectName(QStringLiteral("DTP_Start"));
    DTP_End = new DateTimeBox(this);
    DTP_End->setObjectName(QStringLiteral("DTP_End"));
    // The second list names the inner edits of the time boxes, the same widgets that
    // validateRecord focuses.
    layBoxes({{QStringLiteral("起始时间："), DTP_Start}, {QStringLiteral("截止时间："), DTP_End}},
             {Edit1, DTP_Start->Edit, DTP_End->Edit});
    resize(640, 480);
}

NoticeInput TFrm_Clt_CallboardEdit1::typedNotice() const
{
    return {titleText(), DTP_Start->stampText(), DTP_End->stampText(), contentText()};
}

void TFrm_Clt_CallboardEdit1::showRecord(bool existing)
{
    showTitledText(existing);
    if (!existing)
        return;  // the date boxes keep their values
    // The row index is negative when no row is current; qMax then picks the first.
    const RowCells t(FDM_Edit1, qMax(0, FDM_Edit1.currentRow()));
    if (!t.text(u"startdate").isEmpty())
        DTP_Start->setStampText(t.text(u"startdate"));
    if (!t.text(u"enddate").isEmpty())
        DTP_End->setStampText(t.text(u"enddate"));
}

bool TFrm_Clt_CallboardEdit1::validateRecord()
{
    // The function passed in adds the two time checks to those of the base class. It stops at the
    // first empty box, so one message appears at a time.
    return checkTitledText([this] {
        if (DTP_Start->isEmpty()) {
            ShowInfo(Tr(QStringLiteral("起始时间不能为空，请重新输入！")));
            focusWidget(DTP_Start->Edit);
            return false;
        }
        if (DTP_End->isEmpty()) {
            ShowInfo(Tr(QStringLiteral("截止时间不能为空，请重新输入！")));
            focusWidget(DTP_End->Edit);
            return false;
        }
        return true;
    });
}

TRecordEditor::SaveWork TFrm_Clt_CallboardEdit1::prepareSave()
{
    const NoticeInput in = typedNotice();
    const QDateTime now = QDateTime::currentDateTime();
    const int op = Session().OperatorId;
    const HttpClientPtr client = NHP_Edit1;
    // Action 2 updates; the other values insert, with a condition on the title to detect
    // duplicates.
    if (SaveAction != 2)
        return InsertWork(client,
                          {1, kTable, QString::fromLatin1(kNoticeFields), NoticeInsertValues(in, now, op), TitleDuplicateCondition(in.title),
                           QStringLiteral("标题"), kKey, 0, 0, 0, kView},
                          true);
    // The update is built against the row in FDM_Edit1, and unchanged() tells UpdateWork when
    // nothing differs.
    const RecordUpdate u = BuildNoticeUpdate(in, FDM_Edit1, RecordId, now, op);
    return UpdateWork(client, ReloadingUpdate(u, kTable, kView, kKey), u.unchanged(), true);
}

void OpenCallboardEditor(QWidget *owner, GridView *listView, int editMode)
{
    auto *editor = new TFrm_Clt_CallboardEdit1(owner);
    editor->EditMode = editMode;
    editor->ListView = listView;
    editor->exec();
    delete editor;
}
