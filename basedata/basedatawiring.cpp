#include "basedatawiring.h"

#include "AA_CompanyEdit1.h"
#include "AA_CompanyList.h"
#include "AA_GoodsList.h"

#include "shell/AA_OneQuery.h"

void RegisterBaseDataWindows()
{
    SetLookupRecordEditor(QStringLiteral("aa_company"), [](QWidget *owner, GridView *targetView, const QString &name) {
        OpenCompanyEditor(owner, targetView, 0, 0, QString(), name);
    });
    RegisterCompanyList();
    RegisterGoodsList();
}
