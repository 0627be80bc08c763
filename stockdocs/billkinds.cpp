/*
 * Describes the stock documents as data: one descriptor per kind, holding its header fields, line
 * table, rights, saved columns and query settings. saleKind builds stock-in and stock-out from one
 * body and transferKind builds the transfer, both out of the small field and lookup builders.
 * CompleteDocKind then derives most of the query half from the document half, and the result goes
 * into a map keyed by module kind that is filled on the first call of kinds(). RegisterDocKind
 * adds further kinds by the same road. The accessors hand out references and pointers into that
 * map, so a stored descriptor must keep its place and its content.
 */
#include "billkinds.h"

#include "core/registry.h"
#include "core/sessionsettings.h"

#include <map>

namespace {

using C = HeaderControl;
using D = HeaderDefault;

// The key column doubles as the sort column, so the rows come in key order unless the caller
// changes sort on the returned copy. Without a condition argument the condition stays empty.
HeaderLookup one(const QString &table, const QString &key, const QString &condition = {})
{
    HeaderLookup l;
    l.table = table;
    l.key = key;
    l.sort = key;
    l.condition = condition;
    return l;
}

// Staff roles share one view and differ by the condition alone, for example zg_flag=1 for Box_ZG
// and ywy_flag=1 for Box_YWY. departmentTarget is set here for all callers; one that does not want
// it clears it on the returned copy, as saleKind does for its keeper.
HeaderLookup staff(const QString &condition)
{
    HeaderLookup l;
    l.twoColumn = true;
    l.table = QStringLiteral("v_aa_stafflist");
    l.key = QStringLiteral("staffid");
    l.fields = QStringLiteral("staffid,tablecode,name,namecode,by_department");
    l.sort = QStringLiteral("staffid");
    l.condition = condition;
    l.departmentTarget = true;
    return l;
}

// Takes what the header fields have in common. idField, nameField, required and greyCaption have
// no parameter and keep their defaults until the caller sets them on the returned copy, which must
// happen before the field is appended to the header. column ends up in f.field, the name the save
// uses to read the text from the frame's header.
HeaderField field(const QString &component, const QString &label, const QString &caption, C control, int row,
                  const QString &column, HeaderFieldDefault def, bool copied, int maxLength = 0)
{
    HeaderField f;
    f.component = component;
    f.label = label;
    f.caption = caption;
    f.control = control;
    f.row = row;
    f.field = column;
    f.def = def;
    f.copied = copied;
    f.maxLength = maxLength;
    return f;
}

// Goes through field() with the control fixed to Pick and no length, so maxLength stays 0. A box
// whose id belongs to a column of its own still needs idField set by the caller.
HeaderField pick(const QString &component, const QString &label, const QString &caption, int row,
                 const QString &column, HeaderFieldDefault def, bool copied, const HeaderLookup &lookup)
{
    HeaderField f = field(component, label, caption, C::Pick, row, column, def, copied);
    f.lookup = lookup;
    return f;
}

// Pairs each search caption with a function that turns the typed text into a condition. The
// product searches go through DocLineExists with the line table and saleid, because tablecode,
// name and goodsmodal are looked for in the lines and not in the header. The last entry has no
// function, so code that runs the chosen entry must test for null first.
QList<DocSearchItem> saleSearch()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) { return DocLikeOr({"billcode", "billdate", "by_companyname", "linkman", "phone", "adr", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return DocLike("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return DocLike("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return DocLike("op_name", t); }},
        {QStringLiteral("按客户/厂商查询"), [](const QString &t) { return DocLikeOr({"by_companyname", "linkman", "phone", "adr"}, t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return DocLike("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return DocLike("department_name", t); }},
        {QStringLiteral("按收款方式查询"), [](const QString &t) { return DocLike("skfs_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return DocLike("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return DocLineExists("ss_saledetail", "saleid", "tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return DocLineExists("ss_saledetail", "saleid", "name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return DocLineExists("ss_saledetail", "saleid", "goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

// Follows the pattern of saleSearch with the two store names in place of the company columns. The
// line searches name ss_allotdetail and allotid; both have to change together if the transfer's
// line table does.
QList<DocSearchItem> allotSearch()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) { return DocLikeOr({"billcode", "billdate", "by_dcstore", "by_drstore", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return DocLike("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return DocLike("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return DocLike("op_name", t); }},
        {QStringLiteral("按调出仓库查询"), [](const QString &t) { return DocLike("by_dcstore", t); }},
        {QStringLiteral("按调入仓库查询"), [](const QString &t) { return DocLike("by_drstore", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return DocLike("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return DocLike("department_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return DocLike("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return DocLineExists("ss_allotdetail", "allotid", "tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return DocLineExists("ss_allotdetail", "allotid", "name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return DocLineExists("ss_allotdetail", "allotid", "goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

using R = DocCellRule;

// qty, price and amt appear in a NonZero rule and again in the Zero list. The two tests exclude
// each other, so a cell meets one of them at most and the order of these rules does not decide its
// look. Sale and transfer lines share this list.
QList<DocCellRule> lineLooks()
{
    return {
        {QStringLiteral("qty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("price"), R::NonZero, {}, R::Cell2, R::None, true},
        {QStringLiteral("amt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("qty,z_qty,by_funit1rate,f_qty1,by_funit2rate,f_qty2,price,disc,newprice,taxrate,taxamt,amt,costprice,"
                        "costamt,profit,barcode"),
         R::Zero, {}, 0x808080, R::None, false},
    };
}

// billstate is compared with the texts 0 and 2, and a row in another state gets no look from these
// rules. As in lineLooks, a column with a NonZero rule is also in the Zero list, so a new amount
// column usually needs an entry in both.
QList<DocCellRule> saleListLooks()
{
    return {
        {QStringLiteral("totalqty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("totalamt"), R::NonZero, {}, R::Cell3, R::None, true},
        {QStringLiteral("factamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("d_rveamt"), R::NonZero, {}, 0x0000FF, R::None, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("2"), 0x808000, R::None, true},
        {QStringLiteral("totalqty,totaltaxamt,totalamt,discamt,factamt,totalcostamt,totalprofit,d_rvdamt,d_rveamt"), R::Zero, {},
         0x808080, R::None, false},
    };
}

// The transfer list has no factamt, so totalamt takes the look that saleListLooks gives to
// factamt.
QList<DocCellRule> allotListLooks()
{
    return {
        {QStringLiteral("totalqty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("totalamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("2"), 0x808000, R::None, true},
        {QStringLiteral("totalqty,totalamt"), R::Zero, {}, 0x808080, R::None, false},
    };
}

// Sets just what cannot be derived from the document half; CompleteDocKind fills in the tables,
// keys, sorts and rights. masterKeyFields is given here because it needs billtype beside the key,
// and CompleteDocKind keeps a value that is already there.
DocQueryKind SaleQueryPart(int billType)
{
    const bool in = billType == 0;
    DocQueryKind q;
    q.caption = in ? QStringLiteral("入库查询") : QStringLiteral("出库查询");
    q.linesTab = in ? QStringLiteral("入库明细") : QStringLiteral("出库明细");
    q.masterKeyFields = QStringLiteral("saleid,billtype");
    q.search = saleSearch();
    q.listLooks = saleListLooks();
    q.lineLooks = lineLooks();
    return q;
}

// masterKeyFields is left out on purpose of the later completion: CompleteDocKind finds it empty
// and puts in the plain master key, allotid.
DocQueryKind TransferQueryPart()
{
    DocQueryKind q;
    q.windowName = QStringLiteral("Frm_SS_AllotQuery1");
    q.caption = QStringLiteral("调拨查询");
    q.linesTab = QStringLiteral("调拨明细");
    q.search = allotSearch();
    q.listLooks = allotListLooks();
    q.lineLooks = lineLooks();
    return q;
}

// One body serves both directions: billType 0 is stock-in and another value is stock-out. The
// number is also used as the module kind, so it is the key under which the descriptor is stored,
// and it must agree with BillKindStockIn and BillKindStockOut or StockInKind() and StockOutKind()
// will not find their entries.
BillKindSpec saleKind(int billType)
{
    const bool in = billType == 0;
    // Chooses between two texts at run time. QStringLiteral accepts a literal only, not a
    // parameter, so the texts are passed as UTF-16 pointers and converted here.
    auto t = [in](const char16_t *inText, const char16_t *outText) {
        return QString::fromUtf16(in ? inText : outText);
    };
    BillKindSpec k;
    k.moduleKind = billType;
    k.billType = billType;
    k.frameClass = QStringLiteral("TFrm_SS_SaleInfo1");
    k.hostCaption = t(u"入库开单", u"出库开单");
    k.title = t(u"入库单", u"出库单");
    k.labelConfigKey = t(u"入库查询主项", u"出库查询主项");
    k.masterView = QStringLiteral("v_ss_sale");
    k.masterKey = QStringLiteral("saleid");
    DocLineTable lines;
    lines.gridConfigKey = t(u"入库查询明细1", u"出库查询明细1");
    lines.view = QStringLiteral("v_ss_saledetail");
    lines.table = QStringLiteral("ss_saledetail");
    lines.key = QStringLiteral("saledetailid");
    lines.selectionBillType = billType;
    lines.rule = LineRule::Sale;
    k.lines = {lines};
    // The flag is kept as text and CompleteDocKind turns it back into a number for the query, so
    // it has to stay a plain integer such as 0 or 1.
    k.billFlag = QString::number(billType);
    k.billFlagIsText = false;
    k.logflag = 2;
    k.printCondition = in ? QStringLiteral("flag1=0 and (flag2=0 or flag2=1)") : QStringLiteral("flag1=0 and (flag2=3 or flag2=4)");
    // The codes are matched by position, not by name. The inner list holds the seven query rights,
    // which CompleteDocKind copies index by index: for stock-in, 0101506 becomes rights[0] and
    // 0101510 becomes rights[6]. Swapping two codes here silently swaps the rights they guard.
    if (in)
        k.rights = {QStringLiteral("0101303"), QStringLiteral("0101304"), QStringLiteral("0101306"), QStringLiteral("0101311"),
                    {QStringLiteral("0101506"), QStringLiteral("0101507"), QStringLiteral("0101508"), QStringLiteral("0101509"),
                     QStringLiteral("0101505"), QStringLiteral("0101511"), QStringLiteral("0101510")}};
    else
        k.rights = {QStringLiteral("0101603"), QStringLiteral("0101604"), QStringLiteral("0101606"), QStringLiteral("0101611"),
                    {QStringLiteral("0101806"), QStringLiteral("0101807"), QStringLiteral("0101808"), QStringLiteral("0101809"),
                     QStringLiteral("0101805"), QStringLiteral("0101811"), QStringLiteral("0101810")}};
    k.refusalModule = k.hostCaption;
    k.negativeText = QStringLiteral("实际金额不能为负数！");
    // Stock-in and stock-out live in the same view, v_ss_sale. This switch makes CompleteDocKind
    // pass the bill type on to the query, where 0 and 1 tell them apart.
    k.queryByBillType = true;
    k.hasCompany = true;
    k.hasFooter = true;
    k.hasCopy = true;
    k.hasPriceHistory = true;
    k.hasShippingText = true;
    k.shippingCaption = t(u"导出收货信息到粘贴板", u"导出发货信息到粘贴板");
    k.storeFilterBox = in ? QString() : QStringLiteral("Box_Store");
    k.focusBox = QStringLiteral("Box_Company");
    k.pickTargetBox = QStringLiteral("Box_Company");
    k.priceChoiceField = in ? QStringLiteral("by_p_useprice") : QStringLiteral("by_c_useprice");

    // The date, the number and the operator are marked as not copied, while the remaining header
    // fields of this kind are. A copied document therefore takes these three from their defaults:
    // today, a bill code and the current operator.
    k.header << field(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), t(u"入库日期：", u"出库日期："), C::Date, 1,
                      QStringLiteral("billdate"), D::Today, false);
    k.header << field(QStringLiteral("Edit1"), QStringLiteral("Label30"), t(u"入库单号：", u"出库单号："), C::Text, 1,
                      QStringLiteral("billcode"), D::BillCode, false, 50);
    // The default is a pointer to a member of SessionSettings, not a value. The descriptor is
    // built once, so it records which setting to read and does not freeze the operator's name as
    // it was at that moment.
    k.header << field(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                      QStringLiteral("op_name"), &SessionSettings::OperatorName, false);

    // Suppliers and customers share aa_company and are told apart by p_flag and c_flag, so the
    // condition has to follow the direction of the document.
    HeaderLookup company;
    company.twoColumn = true;
    company.table = QStringLiteral("aa_company");
    company.key = QStringLiteral("companyid");
    company.sort = QStringLiteral("companyid");
    company.condition = in ? QStringLiteral("p_flag=1") : QStringLiteral("c_flag=1");
    company.companyTargets = true;
    HeaderField c = pick(QStringLiteral("Box_Company"), QStringLiteral("Label1"), t(u"厂商名称：", u"客户名称："), 2,
                         QStringLiteral("by_companyname"), D::Empty, true, company);
    // With idField set, the save check reads the id from the document's header under this column
    // name. A field without one, such as Box_InOuttype below, is read from the tag of its pick box
    // instead.
    c.idField = QStringLiteral("companyid");
    c.nameField = QStringLiteral("by_companyname");
    c.required = true;
    k.header << c;
    k.header << field(QStringLiteral("Edit5"), QStringLiteral("Label5"), QStringLiteral("联系人："), C::Text, 2,
                      QStringLiteral("linkman"), D::Empty, true, 50);
    k.header << field(QStringLiteral("Edit3"), QStringLiteral("Label3"), QStringLiteral("联系电话："), C::Text, 2,
                      QStringLiteral("phone"), D::Empty, true, 100);
    k.header << field(QStringLiteral("Edit4"), QStringLiteral("Label4"), QStringLiteral("地址："), C::Text, 2,
                      QStringLiteral("adr"), D::Empty, true, 100);

    HeaderField store = pick(QStringLiteral("Box_Store"), QStringLiteral("Label16"), t(u"入库仓库：", u"出库仓库："), 3,
                             QStringLiteral("by_store"), D::DefaultStore, true,
                             one(QStringLiteral("aa_store"), QStringLiteral("storeid")));
    // The column storeid appears again as a SavedId in k.saved. The two names have to be changed
    // together.
    store.idField = QStringLiteral("storeid");
    store.nameField = QStringLiteral("by_store");
    store.required = true;
    k.header << store;
    // The movement types of the document kinds share one table, split by typeflag: 0 for stock-in,
    // 1 for stock-out and 3 for the transfer. The session default follows the same choice, so both
    // conditional expressions must be kept in step.
    k.header << pick(QStringLiteral("Box_InOuttype"), QStringLiteral("Label20"), t(u"入库类型：", u"出库类型："), 3,
                     QStringLiteral("crklx_name"), in ? &SessionSettings::DefaultInTypeName : &SessionSettings::DefaultOutTypeName, true,
                     one(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"),
                         in ? QStringLiteral("typeflag=0") : QStringLiteral("typeflag=1")));
    k.header << field(QStringLiteral("Edit8"), QStringLiteral("Label8"), QStringLiteral("合同号码："), C::Text, 3,
                      QStringLiteral("pactno"), D::Empty, true, 50);
    k.header << field(QStringLiteral("Edit9"), QStringLiteral("Label13"), t(u"厂商订单：", u"客户订单："), C::Text, 3,
                      QStringLiteral("m_orderno"), D::Empty, true, 50);
    // Picking the keeper is not meant to touch the department, so the flag set by staff() is
    // cleared on this copy. Box_YWY below uses staff() as it comes and keeps it.
    HeaderLookup keeper = staff(QStringLiteral("zg_flag=1"));
    keeper.departmentTarget = false;
    k.header << pick(QStringLiteral("Box_ZG"), QStringLiteral("Label10"), QStringLiteral("主管："), 4,
                     QStringLiteral("zg_name"), &SessionSettings::DefaultKeeperName, true, keeper);
    k.header << pick(QStringLiteral("Box_YWY"), QStringLiteral("Label11"), QStringLiteral("业务员："), 4,
                     QStringLiteral("ywy_name"), &SessionSettings::OperatorName, true, staff(QStringLiteral("ywy_flag=1")));
    k.header << pick(QStringLiteral("Box_Department"), QStringLiteral("Label12"), QStringLiteral("业务部门："), 4,
                     QStringLiteral("department_name"), &SessionSettings::DepartmentName, true,
                     one(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    k.header << field(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 4,
                      QStringLiteral("m_remark"), D::Empty, true, 255);
    // These are the boxes frameSaveValues reads when hasFooter is set: Edit7 gives the discount
    // and Edit11 the real amount.
    k.footerOrder = {QStringLiteral("Edit7"), QStringLiteral("Edit11")};
    // A new document lists the discount and the real amount before the totals, an existing one
    // after totalamt; the outstanding amount, the words and the digit boxes follow the real amount.
    k.saved = SavedHeadColumns() + QList<SavedColumn>{SavedNumber(QStringLiteral("billtype"), SavedFrom::BillType).newOnly()}
              + SavedCompanyColumns()
              + QList<SavedColumn>{SavedWhenSet(QStringLiteral("pactno")), SavedWhenSet(QStringLiteral("m_orderno")),
                                   SavedId(QStringLiteral("storeid"))}
              + SavedStaffColumns()
              + QList<SavedColumn>{
                  SavedNumber(QStringLiteral("discamt"), SavedFrom::Discount).newOnly(),
                  SavedNumber(QStringLiteral("factamt"), SavedFrom::RealAmount).newOnly(),
                  SavedNumber(QStringLiteral("d_rveamt"), SavedFrom::RealAmount).newOnly(),
                  SavedTotal(QStringLiteral("totalqty"), &BillTotals::qty),
                  SavedTotal(QStringLiteral("totaltaxamt"), &BillTotals::taxamt),
                  SavedTotal(QStringLiteral("totalamt"), &BillTotals::amt),
                  SavedNumber(QStringLiteral("discamt"), SavedFrom::Discount).existingOnly(),
                  SavedNumber(QStringLiteral("factamt"), SavedFrom::RealAmount)
                      .existingOnly()
                      .followedBy({SavedNumber(QStringLiteral("d_rveamt"), SavedFrom::RealAmount)})
                      .withWords(),
                  SavedTotal(QStringLiteral("totalcostamt"), &BillTotals::costamt),
                  SavedTotal(QStringLiteral("totalprofit"), &BillTotals::profit)};
    k.query = SaleQueryPart(billType);
    return k;
}

// billType is 0 here as it is for stock-in, so the bill type alone does not identify a kind;
// moduleKind does, and the map is keyed by it. Unlike saleKind, this one leaves queryByBillType at
// its default, since transfers have a view of their own.
BillKindSpec transferKind()
{
    BillKindSpec k;
    k.moduleKind = BillKindTransfer;
    k.billType = 0;
    k.frameClass = QStringLiteral("TFrm_SS_AllotInfo1");
    k.hostCaption = QStringLiteral("调拨开单");
    k.title = QStringLiteral("调拨单");
    k.labelConfigKey = QStringLiteral("调拨查询主项");
    k.masterView = QStringLiteral("v_ss_allot");
    k.masterKey = QStringLiteral("allotid");
    DocLineTable lines;
    lines.gridConfigKey = QStringLiteral("调拨查询明细1");
    lines.view = QStringLiteral("v_ss_allotdetail");
    lines.table = QStringLiteral("ss_allotdetail");
    lines.key = QStringLiteral("allotdetailid");
    lines.selectionBillType = 4;
    lines.rule = LineRule::Transfer;
    k.lines = {lines};
    k.billFlag = QStringLiteral("5");
    k.billFlagIsText = true;
    k.logflag = 5;
    k.printCondition = QStringLiteral("flag1=0 and flag2=9");
    k.rights = {QStringLiteral("0104303"), QStringLiteral("0104304"), QStringLiteral("0104306"), QStringLiteral("0104311"),
                {QStringLiteral("0104406"), QStringLiteral("0104407"), QStringLiteral("0104408"), QStringLiteral("0104409"),
                 QStringLiteral("0104405"), QStringLiteral("0104411"), QStringLiteral("0104410")}};
    k.refusalModule = QStringLiteral("调拨开单");
    k.noLinesText = QStringLiteral("调拨明细不能为空，请新增！");
    // Both boxes start from D::DefaultStore, so a fresh transfer can begin with the same store on
    // both sides. Naming them as a pair here is what asks for two different stores. The entries
    // must match the component names given to pick() below.
    k.distinctBoxes = {QStringLiteral("Box_DcStore"), QStringLiteral("Box_DrStore")};
    k.storeFilterBox = QStringLiteral("Box_DcStore");
    k.focusBox = QStringLiteral("Box_DcStore");
    k.plainCalcColumns = true;

    // No field of the transfer is marked as copied, and hasCopy is not set for this kind. Offering
    // a copy would need both.
    k.header << field(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), QStringLiteral("调拨日期："), C::Date, 1,
                      QStringLiteral("billdate"), D::Today, false);
    HeaderField code = field(QStringLiteral("Edit1"), QStringLiteral("Label30"), QStringLiteral("调拨单号："), C::Text, 1,
                             QStringLiteral("billcode"), D::BillCode, false, 50);
    code.greyCaption = true;
    k.header << code;
    HeaderField op = field(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                           QStringLiteral("op_name"), &SessionSettings::OperatorName, false);
    op.greyCaption = true;
    k.header << op;
    // Both store boxes look up the same table by the same key, storeid, but the document keeps
    // them in separate columns. idField and nameField carry that difference, and dcstoreid and
    // drstoreid must match the SavedId entries in k.saved.
    HeaderField out = pick(QStringLiteral("Box_DcStore"), QStringLiteral("Label16"), QStringLiteral("调出仓库："), 2,
                           QStringLiteral("by_dcstore"), D::DefaultStore, false,
                           one(QStringLiteral("aa_store"), QStringLiteral("storeid")));
    out.idField = QStringLiteral("dcstoreid");
    out.nameField = QStringLiteral("by_dcstore");
    out.required = true;
    k.header << out;
    HeaderField into = pick(QStringLiteral("Box_DrStore"), QStringLiteral("Label1"), QStringLiteral("调入仓库："), 2,
                            QStringLiteral("by_drstore"), D::DefaultStore, false,
                            one(QStringLiteral("aa_store"), QStringLiteral("storeid")));
    into.idField = QStringLiteral("drstoreid");
    into.nameField = QStringLiteral("by_drstore");
    into.required = true;
    k.header << into;
    k.header << pick(QStringLiteral("Box_InOuttype"), QStringLiteral("Label20"), QStringLiteral("调拨类型："), 2,
                     QStringLiteral("crklx_name"), &SessionSettings::DefaultTransferTypeName, false,
                     one(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"), QStringLiteral("typeflag=3")));
    HeaderLookup keeper = staff(QStringLiteral("zg_flag=1"));
    k.header << pick(QStringLiteral("Box_ZG"), QStringLiteral("Label3"), QStringLiteral("主管："), 2,
                     QStringLiteral("zg_name"), &SessionSettings::DefaultKeeperName, false, keeper);
    k.header << pick(QStringLiteral("Box_YWY"), QStringLiteral("Label19"), QStringLiteral("业务员："), 3,
                     QStringLiteral("ywy_name"), &SessionSettings::OperatorName, false, staff(QStringLiteral("ywy_flag=1")));
    k.header << pick(QStringLiteral("Box_Department"), QStringLiteral("Label18"), QStringLiteral("业务部门："), 3,
                     QStringLiteral("department_name"), &SessionSettings::DepartmentName, false,
                     one(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    k.header << field(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 3,
                      QStringLiteral("m_remark"), D::Empty, false, 255);
    // The index relies on the order in which SavedTotalColumns() returns its columns: the third
    // must be the total amount. withWords() yields a column, so its result has to be assigned back
    // for the change to reach the saved list.
    QList<SavedColumn> totals = SavedTotalColumns();
    totals[2] = totals[2].withWords();  // the words and the digit boxes follow the total amount
    k.saved = SavedHeadColumns()
              + QList<SavedColumn>{SavedLiteral(QStringLiteral("billtype"), QStringLiteral("0")).newOnly(),
                                   SavedId(QStringLiteral("dcstoreid")), SavedId(QStringLiteral("drstoreid"))}
              + SavedStaffColumns() + totals;
    k.query = TransferQueryPart();
    return k;
}

// The registered kinds by module kind (a std::map keeps their addresses).
struct Kinds {
    // Entries are added but not erased or replaced in this code, and holders of a descriptor's
    // address depend on that.
    std::map<int, BillKindSpec> byModule;
    // The three module kinds must differ, because emplace drops an entry whose key is already
    // taken.
    Kinds()
    {
        // The elements of a braced list are const, so k is a copy that can be completed and then
        // moved from.
        for (BillKindSpec k : {saleKind(0), saleKind(1), transferKind()}) {
            // The query half must be filled in before the move into the map, since the accessors
            // return stored descriptors as const.
            CompleteDocKind(k);
            byModule.emplace(k.moduleKind, std::move(k));
        }
    }
};

// The static is built on the first call, whichever accessor or registration makes it. A
// RegisterDocKind that runs early, even during static initialisation, therefore already finds the
// three built-in kinds in place.
Kinds &kinds()
{
    static Kinds k;
    return k;
}

}  // namespace

// Returns the first field with this component name, so a repeated name would hide the later one,
// and null when there is none. The pointer leads into the descriptor's own header list and holds
// as long as that list is not changed.
const HeaderField *BillKindSpec::headerField(const QString &component) const
{
    for (const HeaderField &f : header)
        if (f.component == component)
            return &f;
    return nullptr;
}

// Derives the query half from the document half, so that keys, views and rights are written down
// once. For the transfer this gives the master table "v_ss_allot a" and the sort "allotid desc".
// Most values are overwritten, whatever the query part held; masterKeyFields and module are filled
// only when empty. A second run on an unchanged descriptor gives the same result.
void CompleteDocKind(BillKindSpec &k)
{
    DocQueryKind &q = k.query;
    q.masterGridKey = k.labelConfigKey;
    q.masterTable = k.masterView + QStringLiteral(" a");
    q.keyField = k.masterKey;
    // A kind without line tables keeps the detail settings its query part came with.
    if (!k.lines.isEmpty()) {
        const DocLineTable &l = k.lines.first();
        q.detailGridKey = l.gridConfigKey;
        q.detailTable = l.view + QStringLiteral(" a");
        q.detailKey = l.key;
        // Joins both keys with a comma, for example saleid,saledetailid for the sales.
        q.detailKeyFields = k.masterKey + QLatin1Char(',') + l.key;
        q.detailSort = l.key + QStringLiteral(" asc");
        q.detailFilter = l.filter;
    }
    // The second line table supplies its tab caption, grid key and filter. The detail view, key
    // and sort remain those of the first table, and a third table would not reach the query.
    if (k.lines.size() > 1) {
        const DocLineTable &l = k.lines.at(1);
        q.linesTab2 = l.caption;
        q.detailGridKey2 = l.gridConfigKey;
        q.detailFilter2 = l.filter;
    }
    // The sales come with saleid,billtype and keep it; the transfer arrives empty and gets its key
    // alone.
    if (q.masterKeyFields.isEmpty())
        q.masterKeyFields = k.masterKey;
    q.masterSort = k.masterKey + QStringLiteral(" desc");
    // 0 is a real bill type, stock-in, so -1 stands for a query that is not split by type.
    q.billType = k.queryByBillType ? k.billType : -1;
    // toInt gives 0 for a text that is not a number, so a non-numeric flag would look like that of
    // stock-in.
    q.billFlag = k.billFlag.toInt();
    q.logFlag = k.logflag;
    q.moduleBillKind = k.moduleKind;
    q.canCopy = k.hasCopy;
    // The count has to match the size of both arrays and the order of the inner rights list in the
    // kind builders.
    for (int i = 0; i < 7; ++i)
        q.rights[i] = k.rights.query[i];
    q.printStyleCondition = k.printCondition;
    // The fallback needs the caption, so the query part must have set it before the descriptor is
    // completed.
    if (q.module.isEmpty())
        q.module = q.caption;
}

// Adds a kind beside the built-in ones. The descriptor is taken by value and completed here, so
// the caller need not call CompleteDocKind and its own copy stays as it was. The first
// registration of a module kind wins: a later one is noted and dropped, which also means a
// built-in kind cannot be replaced this way.
void RegisterDocKind(BillKindSpec kind)
{
    CompleteDocKind(kind);
    // Copied out first, because kind is moved from when it is stored.
    const int module = kind.moduleKind;
    if (kinds().byModule.count(module)) {
        NoteDuplicateRegistration(QStringLiteral("RegisterDocKind"), QString::number(module));
        return;  // a kind's descriptor others already point at stays
    }
    kinds().byModule.emplace(module, std::move(kind));
}

// at() throws std::out_of_range for a missing key, so BillKindStockIn must equal the 0 that
// saleKind(0) stores as its module kind.
const BillKindSpec &StockInKind()
{
    return kinds().byModule.at(BillKindStockIn);
}

// Relies in the same way on BillKindStockOut being 1, the module kind set by saleKind(1).
const BillKindSpec &StockOutKind()
{
    return kinds().byModule.at(BillKindStockOut);
}

// transferKind stores its descriptor under this very constant, so the two cannot drift apart.
const BillKindSpec &TransferKind()
{
    return kinds().byModule.at(BillKindTransfer);
}

// Serves module numbers that may be unknown: the answer is then null, where the named accessors
// above would throw. A pointer that was found stays valid while further kinds are registered,
// since inserting into a std::map does not move its entries.
const BillKindSpec *FindBillKind(int moduleKind)
{
    const auto it = kinds().byModule.find(moduleKind);
    return it == kinds().byModule.end() ? nullptr : &it->second;
}

// The query settings are a member of the stored descriptor, so this reference lives as long as the
// one from StockInKind().
const DocQueryKind &StockInQueryKind()
{
    return StockInKind().query;
}

const DocQueryKind &StockOutQueryKind()
{
    return StockOutKind().query;
}

const DocQueryKind &TransferQueryKind()
{
    return TransferKind().query;
}

// Null for an unknown module kind, tested before the member's address is taken. The result points
// into the same stored descriptor that FindBillKind returns.
const DocQueryKind *FindDocQueryKind(int moduleKind)
{
    const BillKindSpec *k = FindBillKind(moduleKind);
    return k ? &k->query : nullptr;
}

// This and the three functions below open the local builders to code that puts together a
// descriptor for RegisterDocKind, so its fields get the same defaults as the built-in kinds. As in
// one(), the rows are sorted by the key.
HeaderLookup KindLookup(const QString &table, const QString &key, const QString &condition)
{
    return one(table, key, condition);
}

// The returned lookup has departmentTarget set; clear it on the copy for a staff box that should
// leave the department alone.
HeaderLookup KindStaffLookup(const QString &condition)
{
    return staff(condition);
}

// Set idField, nameField, required or greyCaption on the result where needed, before adding it to
// the header.
HeaderField KindField(const QString &component, const QString &label, const QString &caption, HeaderControl control,
                      int row, const QString &column, HeaderFieldDefault def, bool copied, int maxLength)
{
    return field(component, label, caption, control, row, column, def, copied, maxLength);
}

// Takes no length, so maxLength is 0. A required box with an id column needs idField, nameField
// and required set afterwards, as saleKind does for Box_Company.
HeaderField KindPick(const QString &component, const QString &label, const QString &caption, int row,
                     const QString &column, HeaderFieldDefault def, bool copied, const HeaderLookup &lookup)
{
    return pick(component, label, caption, row, column, def, copied, lookup);
}
