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

QString refusal(const char *operation)
{
    return RefusalText(QStringLiteral("基础数据"), QStringLiteral("客户目录"), QString::fromUtf8(operation));
}

QList<GridImageComboItem> priceItems(const QStringList &names)
{
    QList<GridImageComboItem> items;
    for (int i = 0; i < names.size(); ++i)
        items.append({i, names[i], -1});
    return items;
}

}  // namespace

bool CompanyCellLook(const QString &field, const QString &value, CellLook &look)
{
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
    if (state == 1)
        return QStringLiteral(" and a.useflag=0");
    if (state == 2)
        return QStringLiteral(" and a.useflag=1");
    return QString();
}

TFrm_AA_CompanyList::TFrm_AA_CompanyList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Frm_AA_CompanyList"));
    setWindowTitle(QStringLiteral("客户目录"));
    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setCheckBoxSelection(true);
    cxGDBTV_M->setFooterVisible(true);
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    ApplyListGridLook(cxGDBTV_M);
    cxGDBTV_M->setDataTable(&FDM_Master1);
    SetGridCellLook(cxGDBTV_M, CompanyCellLook);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    List->TableName = QStringLiteral("v_aa_companylist a");
    List->FieldList = QStringLiteral("*");
    List->Sort = QStringLiteral("companyid asc");
    List->GridConfigKey = QStringLiteral("客户目录主项");
    List->CategoryTable = QStringLiteral("aa_companytype");
    List->CategoryKeyField = QStringLiteral("companytypeid");
    List->SearchItems = CompanySearchItems();
    List->BuildOptions.imageItems.insert(QStringLiteral("c_useprice"), priceItems(CustomerPriceNames()));
    List->BuildOptions.imageItems.insert(QStringLiteral("p_useprice"), priceItems(SupplierPriceNames()));
    List->ConditionTail = [this] {
        return CompanyStateCondition(RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : 2);
    };
    Bulk = new TListBulkOps(List, QStringLiteral("aa_company"), QStringLiteral("companyid"));

    // Left: the tree with the state buttons below it.
    QWidget *left = BuildStopFilterPanel(this, List, RadioButton1, RadioButton2, RadioButton3);

    // Top bar.
    QHBoxLayout *top = BuildListSearchBar(this, List, 8);
    SpBtAdd = AddListBarButton(this, top, "SpBtAdd", QStringLiteral("新增"));
    SpBtEdit = AddListBarButton(this, top, "SpBtEdit", QStringLiteral("修改"));
    SpBtDelete = AddListBarButton(this, top, "SpBtDelete", QStringLiteral("删除"));
    SpBtClose = AddListBarButton(this, top, "SpBtClose", QStringLiteral("退出"));

    // List menu.
    AutoResfreshPop1 = new QMenu(this);
    N6 = List->RefreshAction;
    AutoResfreshPop1->addAction(N6);
    AutoResfreshPop1->addSeparator();
    QMenu *batch = AutoResfreshPop1->addMenu(QStringLiteral("批量更新"));
    N20 = batch->addAction(QStringLiteral("更新客户类别"));
    N3 = batch->addAction(QStringLiteral("更新所属区域"));
    N4 = batch->addAction(QStringLiteral("更新客户价格"));
    N11 = batch->addAction(QStringLiteral("更新厂商价格"));
    N2 = batch->addAction(QStringLiteral("更新停用标志"));
    AutoResfreshPop1->addSeparator();
    N8 = AutoResfreshPop1->addAction(QStringLiteral("导出数据"));
    AutoResfreshPop1->addSeparator();
    N1 = List->GridConfigAction;
    AutoResfreshPop1->addAction(N1);
    AttachGridMenu(cxGDBTV_M, AutoResfreshPop1);

    LayTreeAndGrid(this, left, top, cxGDBTV_M, List->StatusBar1, 195, 800);

    connect(SpBtAdd, &QToolButton::clicked, this, &TFrm_AA_CompanyList::SpBtAddClick);
    connect(SpBtEdit, &QToolButton::clicked, this, &TFrm_AA_CompanyList::SpBtEditClick);
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, &TFrm_AA_CompanyList::SpBtEditClick);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_AA_CompanyList::SpBtDeleteClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QWidget::close);
    connect(N20, &QAction::triggered, this, &TFrm_AA_CompanyList::ChangeCategory);
    connect(N3, &QAction::triggered, this, [this] { BatchUpdate(100, QStringLiteral("careaid")); });
    connect(N4, &QAction::triggered, this, [this] { BatchUpdate(-12, QStringLiteral("c_useprice")); });
    connect(N11, &QAction::triggered, this, [this] { BatchUpdate(-13, QStringLiteral("p_useprice")); });
    connect(N2, &QAction::triggered, this, [this] { BatchUpdate(-11, QStringLiteral("useflag")); });
    connect(N8, &QAction::triggered, this, &TFrm_AA_CompanyList::Export);
}

TFrm_AA_CompanyList::~TFrm_AA_CompanyList()
{
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_AA_CompanyList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    List->Start();
}

void TFrm_AA_CompanyList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void TFrm_AA_CompanyList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrm_AA_CompanyList::SpBtAddClick()
{
    if (!HasRight(QStringLiteral("0100603"))) {
        ShowInfo(refusal("新增"));
        return;
    }
    OpenCompanyEditor(this, cxGDBTV_M, 0, List->SelectedCategoryId(), List->SelectedCategoryName(), QString());
}

void TFrm_AA_CompanyList::SpBtEditClick()
{
    if (!HasRight(QStringLiteral("0100604"))) {
        ShowInfo(refusal("修改"));
        return;
    }
    if (FDM_Master1.rowCount() == 0 || cxGDBTV_M->currentRow() < 0)
        return;
    OpenCompanyEditor(this, cxGDBTV_M, 1, 0, QString(), QString());
}

void TFrm_AA_CompanyList::SpBtDeleteClick()
{
    if (!HasRight(QStringLiteral("0100605"))) {
        ShowInfo(refusal("删除"));
        return;
    }
    Bulk->DeleteTicked();
}

void TFrm_AA_CompanyList::BatchUpdate(int kind, const QString &field)
{
    if (!HasRight(QStringLiteral("0100604"))) {
        ShowInfo(refusal("修改"));
        return;
    }
    if (cxGDBTV_M->rowCount() == 0 || Bulk->isRunning() || List->isBusy())
        return;
    Bulk->PatchTicked(this, kind, field, kind >= 0);
}

void TFrm_AA_CompanyList::ChangeCategory()
{
    if (!HasRight(QStringLiteral("0100604"))) {
        ShowInfo(refusal("修改"));
        return;
    }
    Bulk->ChangeCategoryOfTicked(QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"),
                                 QStringLiteral("客户分类"), QStringLiteral("companytypeid"),
                                 QStringLiteral("by_companytype"));
}

void TFrm_AA_CompanyList::Export()
{
    if (!HasRight(QStringLiteral("0100610"))) {
        ShowInfo(refusal("导出"));
        return;
    }
    ExportGridToFile(this, cxGDBTV_M);
}

void RegisterCompanyList()
{
    SetCommandWindow(QStringLiteral("B_B_CustomerList"),
                     [](QWidget *owner, const CommandDef &) { return new TFrm_AA_CompanyList(owner); });
}
