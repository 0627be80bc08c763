/*
 * Describes the notes list as data for TOfficeList and adds the one part that depends on who is
 * logged in. The spec is the same for every operator, while prepareList sets the row condition
 * from the session.
 */
#include "Clt_NoteList.h"

#include "Clt_NoteEdit1.h"
#include "officerequests.h"

#include "core/sessionsettings.h"

OfficeListSpec NoteListSpec()
{
    OfficeListSpec s;
    s.objectName = QStringLiteral("Frm_Clt_NoteList");
    s.caption = QStringLiteral("记事本");
    s.view = QStringLiteral("v_oa_note");
    s.serverTable = QStringLiteral("oa_note");
    s.keyField = QStringLiteral("noteid");
    // Descending ids put the highest first, so note 12 stands above note 11.
    s.sort = QStringLiteral("noteid desc");
    s.columns = {{"title", u"标题", 200},
                 {"opdate", u"记事时间", 150},
                 {"by_op", u"记事人", 80},
                 {"updatetime", u"更新时间", 145},
                 {"by_updateop", u"更新人", 90}};
    s.module = QStringLiteral("记事本");
    s.addRight = QStringLiteral("0103103");
    s.editRight = QStringLiteral("0103104");
    s.deleteRight = QStringLiteral("0103105");
    s.exportRight = QStringLiteral("0103110");
    // Goes with the two messages below, which tell an operator that another person's note cannot
    // be changed or deleted.
    s.authorOnly = true;
    s.notAuthorEdit = QStringLiteral("该记事信息不是由您所新增，不能修改！");
    s.notAuthorDelete = QStringLiteral("该记事信息不是由您所新增，不能删除！");
    s.contentField = QStringLiteral("content");
    s.contentCaption = QStringLiteral("记事内容");
    s.showHint = false;
    s.fillWidth = true;
    s.openEditor = [](QWidget *owner, GridView *view, int mode) { OpenNoteEditor(owner, view, mode); };
    return s;
}

TFrm_Clt_NoteList::TFrm_Clt_NoteList(QWidget *owner) : TOfficeList(NoteListSpec(), owner) {}

void TFrm_Clt_NoteList::prepareList()
{
    // The operator id is read from the session whenever this hook runs, not fixed when the spec is
    // built.
    ListCondition = NoteListCondition(Session().OperatorId);
}
