/*
 * Makes three commands open document query windows. The first two share one rule:
 * Session().SaleQueryKind, read at the moment of opening, selects stock-out when it is 1 and
 * stock-in otherwise, whichever of the two commands was used.
 */
#include "SS_SaleQuery1.h"
#include "SS_AllotQuery1.h"

#include "core/sessionsettings.h"
#include "shell/commandtable.h"

// ---- registration ---------------------------------------------------------------------------

void RegisterDocQueryWindows()
{
    SetCommandWindow(QStringLiteral("B_S_RKCX"), [](QWidget *owner, const CommandDef &) {
        return new TFrm_SS_SaleQuery1(Session().SaleQueryKind == 1 ? StockOutQueryKind() : StockInQueryKind(), owner);
    });
    SetCommandWindow(QStringLiteral("B_S_CKCX"), [](QWidget *owner, const CommandDef &) {
        return new TFrm_SS_SaleQuery1(Session().SaleQueryKind == 1 ? StockOutQueryKind() : StockInQueryKind(), owner);
    });
    SetCommandWindow(QStringLiteral("B_S_DBCX"), [](QWidget *owner, const CommandDef &) { return new TFrm_SS_AllotQuery1(owner); });
}
