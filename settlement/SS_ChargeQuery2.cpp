/*
 * Supplies the settings that turn the general document query window into the receipt and payment
 * queries, and adapts that window where these documents behave differently. chargeKind gathers
 * tables, keys, rights, searches and cell looks for one mode, and the constructor passes the
 * result to the base class. It then hides actions that do not apply and redirects editing to the
 * receipt and payment editor. The detail grid gains a command that opens the settled stock
 * document through the edit host.
 */
#include "SS_ChargeQuery2.h"

#include "SS_ChargeEdit1.h"
#include "chargecalc.h"

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "shell/commandtable.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTreeWidget>

#include <memory>

namespace {

using R = DocCellRule;

// Mode here is the BillType of the money document, 0 for receipts and 1 for payments. This is the
// reverse of the pending list, where 0 stands for stock in, which leads to payments.
DocQueryKind chargeKind(int mode)
{
    const bool receipt = mode == 0;
    DocQueryKind k;
    k.caption = receipt ? QStringLiteral("收款查询") : QStringLiteral("付款查询");
    k.linesTab = receipt ? QStringLiteral("收款明细") : QStringLiteral("付款明细");
    k.masterGridKey = ChargeKindOf(mode).headerLabelKey;
    k.detailGridKey = ChargeKindOf(mode).lineGridKey;
    k.masterTable = QStringLiteral("v_ss_charge a");
    k.keyField = QStringLiteral("chargeid");
    k.masterKeyFields = QStringLiteral("chargeid,billtype");
    k.masterSort = QStringLiteral("chargeid desc");
    k.detailTable = QStringLiteral("v_ss_chargedetail a");
    k.detailKey = QStringLiteral("chargedetailid");
    k.detailKeyFields = QStringLiteral("chargeid,chargedetailid,referbillid");
    k.detailSort = QStringLiteral("by_billcode asc");
    k.billType = receipt ? 0 : 1;
    k.billFlag = ChargeKindOf(mode).billFlag;
    k.logFlag = 3;
    // The kind of the settled stock document, not of the receipt or payment: 1 for receipts, 0 for
    // payments. ViewSettledClick passes it to the edit host.
    k.moduleBillKind = ChargeKindOf(mode).settledBillKind;
    k.canCopy = false;
    k.dataScope = false;
    k.module = k.caption;
    // These prefixes differ from the ones in makeKind (01021 and 01019), so the query window and
    // the editor have separate rights. For receipts rights[0] becomes 0102206.
    const QString m = receipt ? QStringLiteral("01022") : QStringLiteral("01020");
    // 审核, 反审核, 作废, 反作废 (none), 删除, 打印, 导出
    const char *ops[7] = {"06", "07", "08", "09", "05", "11", "10"};
    for (int i = 0; i < 7; ++i)
        k.rights[i] = m + QLatin1String(ops[i]);
    k.printStyleCondition = ChargePrintCondition(mode);
    // Columns of the receipt or payment itself are matched directly. The settled documents' date
    // and code live in the detail view, so those two searches go through DocLineExists on
    // chargeid.
    k.search = {
        {QStringLiteral("模糊查询"),
         [](const QString &t) { return DocLikeOr({"billcode", "billdate", "by_companyname", "linkman", "phone", "adr", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return DocLike("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return DocLike("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return DocLike("op_name", t); }},
        {QStringLiteral("按客户/厂商查询"), [](const QString &t) { return DocLikeOr({"by_companyname", "linkman", "phone", "adr"}, t); }},
        {QStringLiteral("按主管查询"), [](const QString &t) { return DocLike("zg_name", t); }},
        {QStringLiteral("按会计查询"), [](const QString &t) { return DocLike("kj_name", t); }},
        {QStringLiteral("按收款人查询"), [](const QString &t) { return DocLike("skr_name", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return DocLike("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return DocLike("department_name", t); }},
        {QStringLiteral("按收款方式查询"), [](const QString &t) { return DocLike("skfs_name", t); }},
        {QStringLiteral("按发票类别查询"), [](const QString &t) { return DocLike("fplb_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return DocLike("m_remark", t); }},
        {QStringLiteral("按业务日期查询"), [](const QString &t) { return DocLineExists("v_ss_chargedetail", "chargeid", "by_billdate", t); }},
        {QStringLiteral("按业务单号查询"), [](const QString &t) { return DocLineExists("v_ss_chargedetail", "chargeid", "by_billcode", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
    k.listLooks = {
        {QStringLiteral("factamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("factamt"), R::Zero, {}, 0x808080, R::None, false},
    };
    k.lineLooks = {
        {QStringLiteral("amt"), R::NonZero, {}, 0x0000FF, R::None, true},
        {QStringLiteral("by_factamt,by_d_rveamt,amt"), R::Zero, {}, 0x808080, R::None, false},
    };
    return k;
}

}  // namespace

// Both kinds are built once and live until the program ends, so the returned reference stays valid
// for each window using it. A mode other than 0 gives payments.
const DocQueryKind &ChargeQueryKindOf(int mode)
{
    static const DocQueryKind receipts = chargeKind(0), payments = chargeKind(1);
    return mode == 0 ? receipts : payments;
}

// The base class is constructed before the member Mode, so the argument is reduced to 0 or 1
// separately for each.
TFrm_SS_ChargeQuery2::TFrm_SS_ChargeQuery2(int mode, QWidget *parent)
    : TDocQueryWindow(ChargeQueryKindOf(mode == 0 ? 0 : 1), parent), Mode(mode == 0 ? 0 : 1)
{
    setObjectName(QStringLiteral("Frm_SS_ChargeQuery2"));
    // Receipts and payments are never voided.
    const QList<QTreeWidgetItem *> voided = TreeView1->findItems(QStringLiteral("已作废"), Qt::MatchExactly | Qt::MatchRecursive);
    // Deleting a QTreeWidgetItem also takes it out of its tree.
    qDeleteAll(voided);
    for (QAction *a : {N_Void, N_Unvoid, N_Export, N_DetailExport})
        if (a)
            a->setVisible(false);
    // Equal to the number of entries in k.search, so the two numbers should change together.
    ComboBox1->setMaxVisibleItems(16);
    // Their own editor instead of the edit host.
    disconnect(N_Edit, nullptr, this, nullptr);
    connect(N_Edit, &QAction::triggered, this, &TFrm_SS_ChargeQuery2::EditChargeClick);
    disconnect(cxGDBTV_M, &GridView::rowDoubleClicked, this, nullptr);
    connect(cxGDBTV_M, &GridView::rowDoubleClicked, this, [this](int) { EditChargeClick(); });
    // The settled stock document from the detail grid.
    N_ViewSettled = new QAction(Mode == 0 ? QStringLiteral("查看出库单") : QStringLiteral("查看入库单"), this);
    N_ViewSettled->setObjectName(QStringLiteral("N_ViewSettled"));
    // Both inserts go in front of N_DetailGridCfg, which gives the order view command, separator,
    // grid configuration.
    DetailPop1->insertAction(N_DetailGridCfg, N_ViewSettled);
    DetailPop1->insertSeparator(N_DetailGridCfg);
    connect(N_ViewSettled, &QAction::triggered, this, &TFrm_SS_ChargeQuery2::ViewSettledClick);
    connect(cxGDBTV_D1, &GridView::rowDoubleClicked, this, [this](int) { ViewSettledClick(); });
}

// Opens the current row, or the first when none is current, in the modal editor. The id is kept
// aside because the single row is reloaded by it afterwards. chargeEdited is emitted after a
// cancelled edit too, with false, but not when there was no row to open.
void TFrm_SS_ChargeQuery2::EditChargeClick()
{
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    const int row = cxGDBTV_M->tableRow(qMax(0, cxGDBTV_M->currentRow()));
    const int key = FDM_Master1.fieldIndex(u"chargeid");
    if (row < 0 || key < 0)
        return;
    const int id = FDM_Master1.toInt32(row, key);
    auto editor = std::make_unique<TFrm_SS_ChargeEdit1>(this);
    editor->BillID = id;
    editor->EditMode = 1;
    editor->ViewOnly = 0;
    editor->BillType = Mode;
    editor->exec();
    const bool saved = editor->Saved == 1;
    editor.reset();
    if (saved)
        ReloadRowStep(id);
    emit chargeEdited(saved);
}

// Opens the document behind the current detail line, or behind the first line when none is
// current. Its id is in referbillid, which FillSettleLines copied from saleid when the line was
// made.
void TFrm_SS_ChargeQuery2::ViewSettledClick()
{
    if (!FDM_Detail1.isOpen() || FDM_Detail1.rowCount() == 0)
        return;
    const int row = cxGDBTV_D1->tableRow(qMax(0, cxGDBTV_D1->currentRow()));
    const int key = FDM_Detail1.fieldIndex(u"referbillid");
    if (row < 0 || key < 0)
        return;
    if (const BillEditHost host = BillEditHostOf())
        host(this, FDM_Detail1.toInt32(row, key), Kind.moduleBillKind, true);
}

// Called by RegisterSettlementWindows. The kind in the open request selects receipts or payments
// for both commands.
void RegisterChargeQuery2Window()
{
    for (const char *name : {"B_Z_SKCX", "B_Z_FKCX"})
        SetCommandWindow(QLatin1String(name),
                         [](QWidget *owner, const OpenRequest &request) { return new TFrm_SS_ChargeQuery2(request.kind, owner); });
}
