/*
 * Ties the office windows to the command names that open them. Each registered function creates a
 * new window for the given owner and ignores the request's details; the system log registers
 * itself through its own function.
 */
#include "officewiring.h"

#include "Clt_CallboardList.h"
#include "Clt_DepartmentEdit1.h"
#include "Clt_DepartmentList.h"
#include "Clt_NoteList.h"
#include "Clt_SysLog.h"

#include "shell/AA_OneQuery.h"
#include "shell/commandtable.h"

void RegisterOfficeWindows()
{
    SetCommandWindow(QStringLiteral("B_B_DepartmentList"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_DepartmentList(owner); });
    SetCommandWindow(QStringLiteral("B_O_Nbgg"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_CallboardList(owner); });
    SetCommandWindow(QStringLiteral("B_O_Jsb"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_Clt_NoteList(owner); });
    RegisterSysLogWindow();
    // Mode 0 opens the editor on a new department, with the name handed over by the lookup.
    SetLookupRecordEditor(QStringLiteral("aa_department"), [](QWidget *owner, GridView *targetView, const QString &name) {
        OpenDepartmentEditor(owner, targetView, 0, name);
    });
}
