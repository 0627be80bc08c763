/*
 * Hands the shell callbacks that open the company and product editors, and registers both lists,
 * so lookups and lists reach the editors through stored functions.
 */
#include "basedatawiring.h"

#include "AA_CompanyEdit1.h"
#include "AA_CompanyList.h"
#include "AA_GoodsEdit1.h"
#include "AA_GoodsList.h"
#include "Clt_GoodsSel1.h"

#include "shell/AA_OneQuery.h"

void RegisterBaseDataWindows()
{
    SetLookupRecordEditor(QStringLiteral("aa_company"), [](QWidget *owner, GridView *targetView, const QString &name) {
        OpenCompanyEditor(owner, targetView, 0, 0, QString(), name);
    });
    RegisterCompanyList();
    RegisterGoodsList();
    // Passes on the caller's mode and preset type but no name; the aa_goods callback below does
    // the reverse.
    SetGoodsEditorOpener([](QWidget *owner, GridView *list, int editMode, int presetTypeId, const QString &presetTypeName) {
        return OpenGoodsEditor(owner, list, editMode, presetTypeId, presetTypeName, QString());
    });
    SetLookupRecordEditor(QStringLiteral("aa_goods"), [](QWidget *owner, GridView *targetView, const QString &name) {
        OpenGoodsEditor(owner, targetView, 0, 0, QString(), name);
    });
}
