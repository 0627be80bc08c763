/*
 * Builds the stock-taking document's descriptor and registers it for the shared frame, save and
 * query. make() fills in tables, rights, header boxes, saved columns and query settings, taking
 * the search choices and cell colours from the helpers above it. There is one line table and one
 * warehouse box, and several settings refer to that box by name. The checks in stocktakebill.cpp
 * look the registered descriptor up, so registration has to happen first.
 */
#include "stocktakekind.h"

#include "core/sessionsettings.h"
#include "stockdocs/AA_ModalAdd1.h"

namespace {

using C = HeaderControl;
using D = HeaderDefault;
using R = DocCellRule;

// The product searches look into ss_baldetail, so a document is found when one of its lines
// matches; the others test the document's own columns. The last entry has no function because it
// shows everything.
QList<DocSearchItem> search()
{
    return {
        {QStringLiteral("模糊查询"), [](const QString &t) { return DocLikeOr({"billcode", "billdate", "by_pdstore", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return DocLike("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return DocLike("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return DocLike("op_name", t); }},
        {QStringLiteral("按盘点仓库查询"), [](const QString &t) { return DocLike("by_pdstore", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return DocLike("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return DocLike("department_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return DocLike("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return DocLineExists("ss_baldetail", "balid", "tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return DocLineExists("ss_baldetail", "balid", "name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return DocLineExists("ss_baldetail", "balid", "goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

// The frame draws its lines by these rules too.
QList<DocCellRule> lineLooks()
{
    // The rules overlap on pl_qty. A value of -3 matches the negative rule with 0x0000FF and 5 the
    // other with 0x008000, but 0 matches both the not-negative rule and the grey zero rule at the
    // end. Keep the order of the list unless you have checked how overlapping rules are applied.
    return {
        {QStringLiteral("qty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("pl_qty"), R::Negative, {}, 0x0000FF, R::None, true},
        {QStringLiteral("pl_qty"), R::NotNegative, {}, 0x008000, R::None, true},
        {QStringLiteral("qty,z_qty,by_funit1rate,f_qty1,by_funit2rate,f_qty2,price,disc,newprice,taxrate,taxamt,amt,costprice,"
                        "costamt,profit,barcode,acc_qty,pl_qty"),
         R::Zero, {}, 0x808080, R::None, false},
    };
}

QList<DocCellRule> listLooks()
{
    // The quantity difference and the cost amount have a look for non-zero and one for zero
    // values; totalqty and totalamt are treated specially only when they are 0. Of the document
    // states, just 0 has a colour of its own.
    return {
        {QStringLiteral("totalplqty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("totalcostamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("totalplqty,totalcostamt,totalqty,totalamt"), R::Zero, {}, 0x808080, R::None, false},
    };
}

BillKindSpec make()
{
    BillKindSpec k;
    k.moduleKind = BillKindStockTake;
    // There is no type box here. The saved columns below write billtype as a literal 0, and for
    // new documents only, so saving an existing one leaves the column alone.
    k.billType = 0;
    k.frameClass = QStringLiteral("TFrm_SS_BalInfo1");
    k.hostCaption = QStringLiteral("盘点开单");
    k.title = QStringLiteral("盘点单");
    k.labelConfigKey = QStringLiteral("盘点查询主项");
    k.masterView = QStringLiteral("v_ss_bal");
    k.masterKey = QStringLiteral("balid");
    // One table without a typeflag or filter, unlike the two sides of an assembly, since
    // ss_baldetail holds a single kind of line.
    DocLineTable lines;
    lines.gridConfigKey = QStringLiteral("盘点查询明细1");
    lines.view = QStringLiteral("v_ss_baldetail");
    lines.table = QStringLiteral("ss_baldetail");
    lines.key = QStringLiteral("baldetailid");
    lines.selectionBillType = 5;
    lines.rule = LineRule::StockTake;
    k.lines = {lines};
    // billFlag and logflag are separate numbers, 6 and 9 here. They are equal for the assembly
    // document, so do not derive one from the other.
    k.billFlag = QStringLiteral("6");
    k.billFlagIsText = true;
    k.logflag = 9;
    k.printCondition = QStringLiteral("flag1=0 and flag2=10");
    // The codes count by position. The empty string holds the seventh place of the inner list,
    // where the assembly document has a code; dropping it would shorten the list.
    k.rights = {QStringLiteral("0104503"), QStringLiteral("0104504"), QStringLiteral("0104506"), QStringLiteral("0104511"),
                {QStringLiteral("0104606"), QStringLiteral("0104607"), QStringLiteral("0104608"), QStringLiteral("0104609"),
                 QStringLiteral("0104605"), QStringLiteral("0104611"), QString()}};
    k.refusalModule = QStringLiteral("盘点开单");
    k.noLinesText = QStringLiteral("盘点明细不能为空，请新增！");
    // This filter box, the focus box and the pick target are all the one warehouse box defined in
    // the header below. Its component name must be changed in all four places together.
    k.storeFilterBox = QStringLiteral("Box_PdStore");
    k.focusBox = QStringLiteral("Box_PdStore");
    k.pickTargetBox = QStringLiteral("Box_PdStore");  // the pickers show its book quantities
    k.plainCalcColumns = true;

    k.header << KindField(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), QStringLiteral("盘点日期："), C::Date, 1,
                          QStringLiteral("billdate"), D::Today, false);
    HeaderField code = KindField(QStringLiteral("Edit1"), QStringLiteral("Label30"), QStringLiteral("盘点单号："), C::Text, 1,
                                 QStringLiteral("billcode"), D::BillCode, false, 50);
    code.greyCaption = true;
    k.header << code;
    HeaderField op = KindField(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                               QStringLiteral("op_name"), &SessionSettings::OperatorName, false);
    op.greyCaption = true;
    k.header << op;
    // The lookup finds the warehouse by storeid, but the document keeps it in pdstoreid, hence the
    // separate idField.
    HeaderField store = KindPick(QStringLiteral("Box_PdStore"), QStringLiteral("Label16"), QStringLiteral("盘点仓库："), 2,
                                 QStringLiteral("by_pdstore"), D::DefaultStore, false,
                                 KindLookup(QStringLiteral("aa_store"), QStringLiteral("storeid")));
    store.idField = QStringLiteral("pdstoreid");
    store.nameField = QStringLiteral("by_pdstore");
    store.required = true;
    // The pickers show the book quantities of this warehouse, so lines entered for one warehouse
    // would not fit another; the box is therefore fixed once the document exists.
    store.fixedWhenExisting = true;
    k.header << store;
    // typeflag=4 limits the lookup to the stock-taking types; the assembly document uses 2 on the
    // same table.
    k.header << KindPick(QStringLiteral("Box_InOuttype"), QStringLiteral("Label20"), QStringLiteral("盘点类型："), 2,
                         QStringLiteral("crklx_name"), &SessionSettings::DefaultStockTakeTypeName, false,
                         KindLookup(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"), QStringLiteral("typeflag=4")));
    // A named copy is needed because departmentTarget is switched off for the keeper, while the
    // 业务员 box keeps the staff lookup's own setting.
    HeaderLookup keeper = KindStaffLookup(QStringLiteral("zg_flag=1"));
    keeper.departmentTarget = false;
    k.header << KindPick(QStringLiteral("Box_ZG"), QStringLiteral("Label3"), QStringLiteral("主管："), 2,
                         QStringLiteral("zg_name"), &SessionSettings::DefaultKeeperName, false, keeper);
    k.header << KindPick(QStringLiteral("Box_YWY"), QStringLiteral("Label19"), QStringLiteral("业务员："), 2,
                         QStringLiteral("ywy_name"), &SessionSettings::OperatorName, false, KindStaffLookup(QStringLiteral("ywy_flag=1")));
    k.header << KindPick(QStringLiteral("Box_Department"), QStringLiteral("Label18"), QStringLiteral("业务部门："), 3,
                         QStringLiteral("department_name"), &SessionSettings::DepartmentName, false,
                         KindLookup(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    k.header << KindField(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 3,
                          QStringLiteral("m_remark"), D::Empty, false, 255);

    // The words and the digit boxes follow the total cost amount.
    k.saved = SavedHeadColumns()
              + QList<SavedColumn>{SavedLiteral(QStringLiteral("billtype"), QStringLiteral("0")).newOnly(),
                                   SavedId(QStringLiteral("pdstoreid"))}
              + SavedStaffColumns()
              + QList<SavedColumn>{SavedTotal(QStringLiteral("totalqty"), &BillTotals::qty),
                                   SavedTotal(QStringLiteral("totalplqty"), &BillTotals::plQty),
                                   SavedTotal(QStringLiteral("totaltaxamt"), &BillTotals::taxamt),
                                   SavedTotal(QStringLiteral("totalamt"), &BillTotals::amt),
                                   SavedTotal(QStringLiteral("totalcostamt"), &BillTotals::costamt).withWords(),
                                   SavedTotal(QStringLiteral("totalprofit"), &BillTotals::profit)};
    // The totals are written to the document's columns, so one that cannot be read has to stop the
    // save.
    k.refusesUnreadableTotals = true;

    // Refers to the query inside the descriptor, so that what is set here is returned with k.
    DocQueryKind &q = k.query;
    q.windowName = QStringLiteral("Frm_SS_BalQuery1");
    q.caption = QStringLiteral("盘点查询");
    q.linesTab = QStringLiteral("盘点明细");
    q.hasExport = false;
    q.search = search();
    q.listLooks = listLooks();
    q.lineLooks = lineLooks();
    return k;
}

}  // namespace

// Must run before StockTakeCheckKind() is first called: that function uses the descriptor found
// without testing for null and keeps its own derived value, so registering again later would not
// change the checks.
void RegisterStockTakeKind()
{
    RegisterDocKind(make());
}

void RegisterStockTakeWindows()
{
    // Comes first, so that the kind is known by the time commands are registered for it.
    RegisterStockTakeKind();
    RegisterDocKindCommands(BillKindStockTake, QStringLiteral("B_S_PDKD"), QStringLiteral("B_S_PDCX"));
}
