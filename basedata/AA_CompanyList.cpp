/*
 * Sets up the customer and supplier list window and its add and edit commands. The constructor
 * only describes the list to List (source view, sort, category tree, search items, value names)
 * and builds the tree, top bar and menu around the grid; List->Start() is called later, from
 * firstShown. Add and edit both hand the grid to the company editor, which runs modally and may
 * append rows to FDM_Master1. Each command therefore takes the row count before and after the
 * editor and passes the difference on as a correction of the record count.
 */
#include "AA_CompanyList.h"

#include "AA_CompanyEdit1.h"
#include "listbulk.h"
#include "listframe.h"

#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "shell/Main.h"
#include "shell/celllook.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const ListWindowDef kCompanyListDef{QStringLiteral("客户目录"), QStringLiteral("0100603"), QStringLiteral("0100604"),
                                    QStringLiteral("0100605"), QStringLiteral("0100610"), QStringLiteral("客户分类"),
                                    QStringLiteral("by_companytype")};

// The position of a name in the list becomes the value it stands for: three names give the values
// 0, 1 and 2. The order of the name lists must therefore match the stored numbers, and a name put
// in the middle would relabel the stored values after it.
QList<GridImageComboItem> priceItems(const QStringList &names)
{
    QList<GridImageComboItem> items;
    for (int i = 0; i < names.size(); ++i)
        items.append({i, names[i], -1});
    return items;
}

}  // namespace

// Fills look and returns true when the cell gets a look of its own; on false look is left
// untouched. For example t_rveamt "120" turns green, t_rveamt "0" falls through to the grey
// branch, and t_rvdamt "50" returns false.
bool CompanyCellLook(const QString &field, const QString &value, CellLook &look)
{
    // The test is on the text, so "0.00" does not count as zero here.
    const bool zero = value == QStringLiteral("0");
    if (field == QStringLiteral("t_rveamt") && !zero) {
        look = TextLook(QColor(0, 128, 0), true);
        return true;
    }
    if (field == QStringLiteral("t_pyeamt") && !zero) {
        look = TextLook(QColor(255, 0, 0), true);
        return true;
    }
    if (zero && (field == QStringLiteral("t_rvdamt") || field == QStringLiteral("t_rveamt")
                 || field == QStringLiteral("t_pydamt") || field == QStringLiteral("t_pyeamt"))) {
        look = TextLook(QColor(128, 128, 128), false);
        return true;
    }
    return false;
}

QList<PagedListSearchItem> CompanySearchItems()
{
    auto like = [](const char *field) {
        return [f = QString::fromLatin1(field)](const QString &t) {
            return QStringLiteral(" ") + f + QStringLiteral(" like '%") + t + QStringLiteral("%'");
        };
    };
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) {
             return QStringLiteral(" ((a.name like '%") + t + QStringLiteral("%' or a.namecode like '%") + t
                    + QStringLiteral("%') or") + QStringLiteral(" a.tablecode like '%") + t + QStringLiteral("%' or")
                    + QStringLiteral(" a.linkman like '%") + t + QStringLiteral("%' or") + QStringLiteral(" a.phone like '%")
                    + t + QStringLiteral("%' or") + QStringLiteral(" a.adr like '%") + t + QStringLiteral("%')");
         }},
        {QStringLiteral("按客户编号查询"), like("a.tablecode")},
        {QStringLiteral("按客户名称查询"),
         [](const QString &t) {
             return QStringLiteral(" (a.name like '%") + t + QStringLiteral("%' or a.namecode like '%") + t
                    + QStringLiteral("%')");
         }},
        {QStringLiteral("按客户联系人查询"),
         [](const QString &t) { return QStringLiteral(" (a.linkman like '%") + t + QStringLiteral("%')"); }},
        {QStringLiteral("按联系电话查询"),
         [](const QString &t) { return QStringLiteral(" (a.phone like '%") + t + QStringLiteral("%')"); }},
        {QStringLiteral("按地址查询"), like("a.adr")},
        {QStringLiteral("按备注查询"), like("a.remark")},
    };
}

QString CompanyStateCondition(int state)
{
    return StopStateCondition(state);
}

TFrm_AA_CompanyList::TFrm_AA_CompanyList(QWidget *parent) : TBaseDataList(parent, kCompanyListDef)
{
    setObjectName(QStringLiteral("Frm_AA_CompanyList"));
    setWindowTitle(QStringLiteral("客户目录"));
    createList(CompanyCellLook);
    cxGDBTV_M->setFooterVisible(true);
    // The alias a is required: the search conditions above name their fields as a.name, a.phone
    // and so on.
    List->TableName = QStringLiteral("v_aa_companylist a");
    List->FieldList = QStringLiteral("*");
    List->Sort = QStringLiteral("companyid asc");
    List->GridConfigKey = QStringLiteral("客户目录主项");
    List->ReadBesideColumns = true;  // fields "*": the page does not hang on the columns
    List->CategoryTable = QStringLiteral("aa_companytype");
    List->CategoryKeyField = QStringLiteral("companytypeid");
    List->SearchItems = CompanySearchItems();
    // These two columns hold a number; the inserted items give the grid the price name to show for
    // it. Customer and supplier names are separate lists, so the same number can mean different
    // things in the two columns.
    List->BuildOptions.imageItems.insert(QStringLiteral("c_useprice"), priceItems(CustomerPriceNames()));
    List->BuildOptions.imageItems.insert(QStringLiteral("p_useprice"), priceItems(SupplierPriceNames()));
    List->TailBeforeLevelCode = true;
    // The list reads from the view v_aa_companylist, while the bulk operations are given the table
    // aa_company and its key companyid.
    Bulk = new TListBulkOps(List, QStringLiteral("aa_company"), QStringLiteral("companyid"));

    // Left: the tree with the state buttons below it.
    QWidget *left = createStopPanel();

    // Top bar.
    QHBoxLayout *top = createTopBar(8);
    addCloseButton(top);

    // List menu.
    beginListMenu();
    // addPatchMenu fills this list with the actions, which are picked out by position below. An
    // entry added or moved in the menu must be matched in the index lines, or a member will point
    // to the wrong action.
    QList<QAction *> patches;
    addPatchMenu({{"N20", QStringLiteral("更新客户类别"), kListCategoryPatch, QStringLiteral("companytypeid")},
                  {"N3", QStringLiteral("更新所属区域"), 100, QStringLiteral("careaid")},
                  {"N4", QStringLiteral("更新客户价格"), -12, QStringLiteral("c_useprice")},
                  {"N11", QStringLiteral("更新厂商价格"), -13, QStringLiteral("p_useprice")},
                  {"N2", QStringLiteral("更新停用标志"), -11, QStringLiteral("useflag")}},
                 patches);
    N20 = patches[0];
    N3 = patches[1];
    N4 = patches[2];
    N11 = patches[3];
    N2 = patches[4];
    endListMenu();

    LayTreeAndGrid(this, left, top, cxGDBTV_M, List->StatusBar1, 195, 800);
}

TFrm_AA_CompanyList::~TFrm_AA_CompanyList()
{
    // The grid lets go of its table here, before the base class parts and the child widgets are
    // torn down.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_AA_CompanyList::firstShown()
{
    // The window takes the size of the main window's client area when both sides are known;
    // otherwise it keeps the size it has. The list starts after that, at its final size.
    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    List->Start();
}

void TFrm_AA_CompanyList::resizeEvent(QResizeEvent *event)
{
    TBaseDataList::resizeEvent(event);
}

void TFrm_AA_CompanyList::SpBtAddClick()
{
    if (!allowed(ListOperation::Add))
        return;
    const int before = FDM_Master1.rowCount();
    // Mode 0 is a new company. The category selected in the tree goes along as the preset type,
    // and the preset name stays empty.
    OpenCompanyEditor(this, cxGDBTV_M, 0, List->SelectedCategoryId(), List->SelectedCategoryName(), QString());
    // With 20 rows before and 22 after the editor closes, the count goes up by 2; closing without
    // saving gives 0.
    List->AdjustRecordCount(FDM_Master1.rowCount() - before);  // the saved companies were appended
}

void TFrm_AA_CompanyList::SpBtEditClick()
{
    if (!allowed(ListOperation::Edit))
        return;
    // Without a row under the cursor there is nothing to edit, so the editor is not opened.
    if (FDM_Master1.rowCount() == 0 || cxGDBTV_M->currentRow() < 0)
        return;
    const int before = FDM_Master1.rowCount();
    OpenCompanyEditor(this, cxGDBTV_M, 1, 0, QString(), QString());
    List->AdjustRecordCount(FDM_Master1.rowCount() - before);  // 保存新增 appends
}

void RegisterCompanyList()
{
    RegisterListWindow<TFrm_AA_CompanyList>(QStringLiteral("B_B_CustomerList"));
}
