/*
 * Describes the department list as plain data and passes it to TOfficeList, whose constructor
 * receives the finished spec.
 */
#include "Clt_DepartmentList.h"

#include "Clt_DepartmentEdit1.h"

OfficeListSpec DepartmentListSpec()
{
    OfficeListSpec s;
    s.objectName = QStringLiteral("Frm_Clt_DepartmentList");
    s.caption = QStringLiteral("部门目录");
    s.view = QStringLiteral("aa_department");
    s.serverTable = QStringLiteral("aa_department");
    s.keyField = QStringLiteral("departmentid");
    s.sort = QStringLiteral("name asc");
    s.columns = {{"name", u"名称", 150},     {"namecode", u"助记码", 100},   {"controller", u"负责人", 100},
                 {"billmark", u"单据代号", 80}, {"remark", u"备注", 180},       {"useflag", u"停用标志", 70, true}};
    s.module = QStringLiteral("部门目录");
    // The add and edit codes also stand in the department editor's own spec, so the two places
    // must change together.
    s.addRight = QStringLiteral("0100203");
    s.editRight = QStringLiteral("0100204");
    s.deleteRight = QStringLiteral("0100205");
    s.exportRight = QStringLiteral("0100210");
    s.designSize = QSize(734, 551);
    // The list has no name to suggest, so it passes an empty preset and a new department opens
    // with a blank name.
    s.openEditor = [](QWidget *owner, GridView *view, int mode) { OpenDepartmentEditor(owner, view, mode, QString()); };
    return s;
}

TFrm_Clt_DepartmentList::TFrm_Clt_DepartmentList(QWidget *owner) : TOfficeList(DepartmentListSpec(), owner) {}
