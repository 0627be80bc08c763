/*
 * Describes the notice list as data: CallboardListSpec names the view, columns, rights and
 * messages, and the constructor hands them to TOfficeList, which does the work. Opening a record
 * leads to OpenCallboardEditor.
 */
#include "Clt_CallboardList.h"

#include "Clt_CallboardEdit1.h"

OfficeListSpec CallboardListSpec()
{
    OfficeListSpec s;
    s.objectName = QStringLiteral("Frm_Clt_CallboardList");
    s.caption = QStringLiteral("内部公告");
    s.view = QStringLiteral("v_oa_callboard");
    s.serverTable = QStringLiteral("oa_callboard");
    s.keyField = QStringLiteral("callboardid");
    // Descending ids put the notice with the highest id first.
    s.sort = QStringLiteral("callboardid desc");
    s.columns = {{"title", u"标题", 200},       {"opdate", u"发布时间", 150},    {"by_op", u"发布人", 80},
                 {"startdate", u"起始时间", 150}, {"enddate", u"截止时间", 150},   {"viewcnt", u"浏览次数", 90},
                 {"updatetime", u"更新时间", 145}, {"by_updateop", u"更新人", 90}};
    s.module = QStringLiteral("内部公告");
    // The add and edit rights are also set in the notice editor's constructor; change them in both
    // places.
    s.addRight = QStringLiteral("0103203");
    s.editRight = QStringLiteral("0103204");
    s.deleteRight = QStringLiteral("0103205");
    s.exportRight = QStringLiteral("0103210");
    // Goes with the two messages below, which refuse changes to notices added by someone else.
    s.authorOnly = true;
    s.notAuthorEdit = QStringLiteral("该公告信息不是由您所新增，不能修改！");
    s.notAuthorDelete = QStringLiteral("该公告信息不是由您所新增，不能删除！");
    s.contentField = QStringLiteral("content");
    s.contentCaption = QStringLiteral("公告内容");
    s.fillWidth = true;
    s.openEditor = [](QWidget *owner, GridView *view, int mode) { OpenCallboardEditor(owner, view, mode); };
    return s;
}

TFrm_Clt_CallboardList::TFrm_Clt_CallboardList(QWidget *owner) : TOfficeList(CallboardListSpec(), owner) {}
