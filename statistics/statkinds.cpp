// The four frame windows as data: filter rows, statistics types, texts, keys and rights.
#include "statkind.h"

#include "core/sessionsettings.h"

namespace {

using K = StatRowKind;

// The columns the staff lookups ask for. staff() copies this while a kind is being built, so the
// kind accessors must not be called from another file's static initialiser, where this string may
// not be constructed yet.
const QString kStaffFields = QStringLiteral("staffid,tablecode,name,namecode,by_department");

// Fills StatLookup in member order, so a new member in the middle of the struct would shift these
// values. The single condition becomes the text of both directions; a row whose condition differs
// by direction overwrites it afterwards.
StatLookup staff(const QString &condition) { return {true, QStringLiteral("v_aa_stafflist"), QStringLiteral("staffid"), kStaffFields, condition}; }
// A one-column lookup on a whole table: all fields and an empty condition in both directions.
StatLookup one(const char *table, const char *key) { return {false, QLatin1String(table), QLatin1String(key), QStringLiteral("*"), QString()}; }

// Sets what the rows share. The rest keeps the struct's defaults (unticked, maxLength 0, no time
// stamp, no lookup table), so a caller that needs more changes the returned row before appending
// it.
StatFilterRow row(const char *check, DirText label, K kind, const char *input, const QString &field, int page,
                  const char *labelName = "")
{
    StatFilterRow r;
    r.check = QLatin1String(check);
    r.labelName = QLatin1String(labelName);
    r.label = label;
    r.kind = kind;
    r.input = QLatin1String(input);
    r.field = field;
    r.page = page;
    return r;
}

// A date range uses input for the from picker and input2 for the to picker. The page is fixed at
// 0, so these rows land on the first page.
StatFilterRow dates(const char *check, DirText label, const char *from, const char *to, const QString &field,
                    const char *labelName = "")
{
    StatFilterRow r = row(check, label, K::DateRange, from, field, 0, labelName);
    r.input2 = QLatin1String(to);
    return r;
}

// Returns a reference to the temporary it was given, which lives until the end of the full
// expression. That is enough for "rows << ticked(...)", which copies it; binding the result to a
// reference for later use would leave it dangling.
StatFilterRow &ticked(StatFilterRow &&r) { r.ticked = true; return r; }

// The colours in the settings are integers that need ColourToRgb before Qt can take them; fromRgb
// then ignores any alpha and gives an opaque colour.
QColor bgr(int colour) { return QColor::fromRgb(ColourToRgb(colour)); }
const QColor kGrey(0x80, 0x80, 0x80);

// Returns true when it changed the look. Zero is tested as the text "0", so "0.00" or an empty
// cell counts as a value. For example qty "5" takes CellColour1, while qty "0" skips the three
// branches and is greyed at the end.
bool detailCells(const QString &field, const QString &value, const SessionSettings &s, CellLook &look)
{
    // The columns whose zeros are greyed. Entries must be lower case, because the field is lowered
    // before the case-sensitive search.
    static const QStringList drawn{"qty", "z_qty", "by_funit1rate", "f_qty1", "by_funit2rate", "f_qty2", "price",
                                   "disc", "newprice", "taxrate", "taxamt", "amt", "costprice", "costamt", "profit",
                                   "barcode"};
    const QString f = field.toLower();
    const bool zero = value == QLatin1String("0");
    bool set = false;
    if (f == QLatin1String("qty") && !zero) {
        look = TextLook(bgr(s.CellColour1), true);
        set = true;
    } else if (f == QLatin1String("price") && !zero) {
        look = TextLook(bgr(s.CellColour2), true);
        set = true;
    } else if (f == QLatin1String("amt") && !zero) {
        // Unlike qty and price, amt puts its setting colour in the background and passes white to
        // TextLook.
        look = TextLook(Qt::white, true);
        look.background = bgr(s.CellColour3);
        set = true;
    }
    // Runs apart from the chain above, which a zero never enters. It changes just the text colour,
    // so the rest of the look the caller passed in stays.
    if (zero && drawn.contains(f)) {
        look.text = kGrey;
        set = true;
    }
    return set;
}

// Matches a part of the name, so a field such as By_Total1 is covered as well as by_total itself.
// Values other than "0" keep the grid's own look.
bool totalCells(const QString &field, const QString &value, const SessionSettings &, CellLook &look)
{
    if (field.contains(QLatin1String("by_total"), Qt::CaseInsensitive) && value == QLatin1String("0")) {
        look.text = kGrey;
        return true;
    }
    return false;
}

// Here amt must be the whole field name, in either case. Once it matches the result is true, and
// an empty value gets the coloured background too, since it differs from "0".
bool chargeDetailCells(const QString &field, const QString &value, const SessionSettings &s, CellLook &look)
{
    if (field.compare(QLatin1String("amt"), Qt::CaseInsensitive) != 0)
        return false;
    if (value == QLatin1String("0")) {
        look.text = kGrey;
    } else {
        look = TextLook(Qt::white, true);
        look.background = bgr(s.CellColour3);
    }
    return true;
}

// Two tests of different width: the highlight wants exactly by_factamt, the grey any field
// containing amt. So by_factamt "12" is highlighted, by_factamt "0" is greyed by the second test,
// and another amt column is touched at zero alone.
bool chargeTotalCells(const QString &field, const QString &value, const SessionSettings &s, CellLook &look)
{
    const bool zero = value == QLatin1String("0");
    bool set = false;
    if (field.compare(QLatin1String("by_factamt"), Qt::CaseInsensitive) == 0 && !zero) {
        look = TextLook(Qt::white, true);
        look.background = bgr(s.CellColour3);
        set = true;
    }
    if (field.contains(QLatin1String("amt"), Qt::CaseInsensitive) && zero) {
        look.text = kGrey;
        set = true;
    }
    return set;
}

// The order of the rows is the order of their clauses in the condition, and the page numbers 0 to
// 2 index the three titles in stockKind. Where a label has two texts, the first is for stock-in
// and the second for stock-out.
QList<StatFilterRow> stockRows()
{
    QList<StatFilterRow> rows;
    rows << ticked(dates("CheckBox1", {u"入库日期：", u"出库日期："}, "DateTimePicker1", "DateTimePicker2", "a.billdate", "Label3"));
    StatFilterRow audit = dates("CheckBox2", u"审核时间：", "DateTimePicker3", "DateTimePicker4", "a.emp_date");
    // This column holds a time as well as a date. With a plain "<=" a range ending on the 10th
    // would lose what was audited during that day; the flag makes the bound "< the 11th". The bill
    // date above needs no such step.
    audit.timeStamp = true;
    StatFilterRow voided = dates("CheckBox3", u"作废时间：", "DateTimePicker5", "DateTimePicker6", "a.zf_date");
    voided.timeStamp = true;
    rows << audit << voided;
    StatFilterRow code = row("CheckBox4", {u"入库单号：", u"出库单号："}, K::Contains, "Edit2", "a.billcode", 0, "Label10");
    code.maxLength = 255;
    rows << code;
    // The box shows a name and the clause compares that name with a.op_name, so the staff id is
    // not part of the condition.
    StatFilterRow kdr = row("CheckBox5", u"开单人：", K::Equals, "Box_KDR", "a.op_name", 0);
    kdr.lookup = staff(QStringLiteral("(loginflag_p=1 or loginflag_m=1) "));
    rows << kdr;
    StatFilterRow company = row("CheckBox6", {u"厂商名称：", u"客户名称："}, K::Equals, "Box_Company", "a.by_companyname", 0, "Label12");
    // Stock comes in from suppliers and goes out to customers, so the lookup is narrowed by p_flag
    // for direction 0 and by c_flag for direction 1.
    company.lookup = {true, QStringLiteral("aa_company"), QStringLiteral("companyid"), QStringLiteral("*"),
                      DirText(u"p_flag=1", u"c_flag=1")};
    rows << company;
    // Ticked from the start, to agree with the billstate=1 that StatStartCondition puts in the
    // first condition.
    rows << ticked(row("CheckBox7", u"单据状态：", K::State, "Box_BillState", "a.billstate", 0));
    // Has no field: the checked kinds are turned into a clause by StatKindsClause, and
    // StatReportCondition adds it apart from the other filters.
    rows << ticked(row("CheckBox17", u"单据类型：", K::Kinds, "Box_Billtype", QString(), 0));
    rows << row("CheckBox8", u"联系人：", K::Contains, "Edit5", "a.linkman", 1);
    rows << row("CheckBox15", u"联系电话：", K::Contains, "Edit3", "a.phone", 1);
    rows << row("CheckBox9", u"地址：", K::Contains, "Edit4", "a.adr", 1);
    // The one row here that compares an id. The clause uses the id the lookup stored, so the text
    // in the box is for display.
    StatFilterRow store = row("CheckBox16", {u"入库仓库：", u"出库仓库："}, K::IdEquals, "Box_Store", "a.storeid", 1, "Label6");
    store.lookup = one("aa_store", "storeid");
    rows << store;
    StatFilterRow inout = row("CheckBox10", {u"入库类型：", u"出库类型："}, K::Equals, "Box_InOuttype", "a.crklx_name", 1, "Label7");
    // The same table serves both directions; typeflag splits it, 0 for stock-in and 1 for
    // stock-out.
    inout.lookup = {false, QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"), QStringLiteral("*"),
                    DirText(u"typeflag=0", u"typeflag=1")};
    rows << inout;
    StatFilterRow ywy = row("CheckBox11", u"业务员：", K::Equals, "Box_YWY", "a.ywy_name", 1);
    ywy.lookup = staff(QStringLiteral("ywy_flag=1"));
    rows << ywy;
    StatFilterRow dep = row("CheckBox12", u"业务部门：", K::Equals, "Box_Department", "a.department_name", 1);
    dep.lookup = one("aa_department", "departmentid");
    rows << dep;
    // Builds no clause, hence the empty field. The lookup is still described, so the row is
    // complete apart from its effect on the condition.
    StatFilterRow skfs = row("CheckBox13", {u"付款方式：", u"收款方式："}, K::NoClause, "Box_SKFS", QString(), 1, "Label16");
    skfs.lookup = one("aa_chargetype", "chargetypeid");
    rows << skfs;
    StatFilterRow remark = row("CheckBox14", u"备注：", K::Contains, "Edit1", "a.m_remark", 1);
    remark.maxLength = 100;
    rows << remark;
    // A loop over a braced list needs elements of one type. The tuples deduce to plain character
    // pointers, so texts of different length still fit together. The three rows differ in these
    // four values alone and share page 2 and the length limit.
    for (auto [check, label, input, field] : {std::tuple{"CheckBox18", u"产品编号：", "Edit7", "a.tablecode"},
                                             std::tuple{"CheckBox25", u"产品名称：", "Edit8", "a.name"},
                                             std::tuple{"CheckBox19", u"规格型号：", "Edit6", "a.goodsmodal"}}) {
        StatFilterRow r = row(check, label, K::Contains, input, QLatin1String(field), 2);
        r.maxLength = 100;
        rows << r;
    }
    return rows;
}

// The position in this list is the type number StatSummaryGrouping receives, so inserting a type
// in the middle renumbers those after it. Detail windows group by the bare column name.
QList<StatType> stockTypes(bool summary)
{
    QList<StatType> t{{u"产品编号统计", QStringLiteral("tablecode")},
                      {u"产品名称统计", QStringLiteral("name")},
                      {{u"厂商名称统计", u"客户名称统计"}, QStringLiteral("by_companyname")},
                      {{u"入库仓库统计", u"出库仓库统计"}, QStringLiteral("by_store")},
                      {{u"入库类型统计", u"出库类型统计"}, QStringLiteral("crklx_name")},
                      {u"业务员统计", QStringLiteral("ywy_name")},
                      {u"业务部门统计", QStringLiteral("department_name")}};
    if (summary) {
        // The summary needs qualified names: "tablecode" becomes "a.tablecode". This must come
        // before the append below, whose expression carries its own alias and would be broken by a
        // leading "a.".
        for (StatType &x : t)
            x.group = QStringLiteral("a.") + x.group;
        // Style 120 writes a date as yyyy-mm-dd hh:mi:ss, and nvarchar(7) cuts it after the month,
        // so the 15th of March 2024 gives "2024-03" and a month's documents fall into one group.
        t.append({u"年月统计", QStringLiteral("convert(nvarchar(7),a.billdate,120)")});
    }
    return t;
}

// Report flags 0 and 1 belong to the stock windows, 2 and 3 to the charge windows. The alias is
// left at its default "a", which the field names in stockRows and stockTypes already spell out.
StatWindowKind stockKind(bool summary)
{
    StatWindowKind k;
    k.summary = summary;
    k.stock = true;
    k.reportFlag = summary ? 1 : 0;
    k.className = summary ? QStringLiteral("TFrm_RE_SS_SaleTotal1") : QStringLiteral("TFrm_RE_SS_SaleDetail1");
    k.caption = summary ? DirText(u"入库汇总统计", u"出库汇总统计") : DirText(u"入库明细统计", u"出库明细统计");
    // The summary has a grid key of its own, ending in 0, so it does not share the detail window's
    // key. The caption key below is the detail text for both.
    k.gridKey = summary ? DirText(u"入库汇总统计0", u"出库汇总统计0") : DirText(u"入库明细统计", u"出库明细统计");
    k.captionKey = DirText(u"入库明细统计", u"出库明细统计");
    k.exportRight = summary ? DirText(u"0102410", u"0102610") : DirText(u"0102310", u"0102510");
    // The summary leaves these empty: no print right means no printing, and the detail sort has no
    // use there.
    if (!summary) {
        k.printRight = DirText(u"0102311", u"0102511");
        k.printStyles = DirText(u"flag1=0 and flag2=2", u"flag1=0 and flag2=5");
        k.detailSort = QStringLiteral("a.billcode,a.tablecode asc");
    }
    k.pages = {QStringLiteral("统计条件1"), QStringLiteral("统计条件2"), QStringLiteral("统计条件3")};
    k.rows = stockRows();
    k.types = stockTypes(summary);
    // Each entry pairs the stock-in and stock-out names of one kind, so both directions have the
    // same number of kinds in the same order.
    k.documentKinds = {{u"正常入库", u"正常出库"}, {u"拆卸入库", u"拆卸出库"}, {u"组装入库", u"组装出库"},
                       {u"调拨入库", u"调拨出库"}, {u"盘点入库", u"盘点出库"}};
    k.groupBoxCaption = summary ? QStringLiteral("按年月分组小计") : QStringLiteral("分组小计");
    k.groupBoxWidth = summary ? 110 : 80;
    // Grouping starts on in the detail windows and off in the summary, where the box adds the
    // year-month grouping instead.
    k.groupBoxTicked = !summary;
    // Gives the state list its extra entry for voided documents, matching the void-time row in
    // stockRows.
    k.voidState = true;
    k.cells = summary ? StatCellRule(totalCells) : StatCellRule(detailCells);
    return k;
}

// Field names use alias "b". The company texts and flags are the reverse of stockRows, because
// direction 0 is now a receipt, which comes from a customer, and direction 1 a payment, which goes
// to a supplier.
QList<StatFilterRow> chargeRows()
{
    QList<StatFilterRow> rows;
    rows << ticked(dates("CheckBox1", {u"收款日期：", u"付款日期："}, "DateTimePicker1", "DateTimePicker2", "b.billdate", "Label3"));
    StatFilterRow audit = dates("CheckBox2", u"审核时间：", "DateTimePicker3", "DateTimePicker4", "b.emp_date");
    audit.timeStamp = true;
    rows << audit;
    rows << row("CheckBox4", {u"收款单号：", u"付款单号："}, K::Contains, "Edit2", "b.billcode", 0, "Label10");
    StatFilterRow kdr = row("CheckBox5", u"开单人：", K::Equals, "Box_KDR", "b.op_name", 0);
    kdr.lookup = staff(QStringLiteral("(loginflag_p=1 or loginflag_m=1) "));
    rows << kdr;
    StatFilterRow company = row("CheckBox6", {u"客户名称：", u"厂商名称："}, K::Equals, "Box_Company", "b.by_companyname", 0, "Label12");
    company.lookup = {true, QStringLiteral("aa_company"), QStringLiteral("companyid"), QStringLiteral("*"),
                      DirText(u"c_flag=1", u"p_flag=1")};
    rows << company;
    rows << ticked(row("CheckBox7", u"单据状态：", K::State, "Box_BillState", "b.billstate", 0));
    rows << row("CheckBox8", u"联系人：", K::Contains, "Edit5", "b.linkman", 1);
    rows << row("CheckBox15", u"联系电话：", K::Contains, "Edit3", "b.phone", 1);
    rows << row("CheckBox9", u"地址：", K::Contains, "Edit4", "b.adr", 1);
    StatFilterRow zg = row("CheckBox16", u"主管：", K::Equals, "Box_ZG", "b.zg_name", 1);
    zg.lookup = staff(QStringLiteral("zg_flag=1"));
    StatFilterRow kj = row("CheckBox10", u"会计：", K::Equals, "Box_KJ", "b.kj_name", 1);
    kj.lookup = staff(QStringLiteral("kj_flag=1"));
    StatFilterRow skr = row("CheckBox17", {u"收款人：", u"付款人："}, K::Equals, "Box_SKR", "b.skr_name", 1, "Label9");
    // staff() takes one condition for both directions, so it is called with an empty one and the
    // real pair is set on the next line: sk_flag for receipts, fk_flag for payments.
    skr.lookup = staff(QString());
    skr.lookup.condition = DirText(u"sk_flag=1", u"fk_flag=1");
    StatFilterRow ywy = row("CheckBox11", u"业务员：", K::Equals, "Box_YWY", "b.ywy_name", 1);
    ywy.lookup = staff(QStringLiteral("ywy_flag=1"));
    StatFilterRow dep = row("CheckBox12", u"业务部门：", K::Equals, "Box_Department", "b.department_name", 1);
    dep.lookup = one("aa_department", "departmentid");
    // In these windows the payment method does filter, by name, whereas the matching row in
    // stockRows builds no clause.
    StatFilterRow skfs = row("CheckBox13", {u"收款方式：", u"付款方式："}, K::Equals, "Box_SKFS", "b.skfs_name", 1, "Label16");
    skfs.lookup = one("aa_chargetype", "chargetypeid");
    // CheckBox3 is the void-time range in the stock windows. Tick box names identify a row within
    // one window, not across kinds.
    StatFilterRow invoice = row("CheckBox3", u"发票类别：", K::Equals, "Box_Invoice", "b.fplb_name", 1);
    invoice.lookup = one("aa_invoice", "invoiceid");
    StatFilterRow remark = row("CheckBox14", u"备注：", K::Contains, "Edit1", "b.m_remark", 1);
    remark.maxLength = 100;
    // The append order decides the order of the rows, whatever the order of the declarations
    // above.
    rows << zg << kj << skr << ywy << dep << skfs << invoice << remark;
    return rows;
}

// With stock left false, the data scope and document kinds stay out of the report condition. No
// print right is set, so neither charge window prints, and the state list has no voided entry.
StatWindowKind chargeKind(bool summary)
{
    StatWindowKind k;
    k.summary = summary;
    // Must agree with the "b." written out in the rows and summary types.
    k.alias = QStringLiteral("b");
    k.reportFlag = summary ? 3 : 2;
    k.className = summary ? QStringLiteral("TFrm_RE_SS_ChargeTotal1") : QStringLiteral("TFrm_RE_SS_ChargeDetail1");
    k.caption = summary ? DirText(u"收款汇总统计", u"付款汇总统计") : DirText(u"收款明细统计", u"付款明细统计");
    k.gridKey = summary ? DirText(u"收款汇总统计0", u"付款汇总统计0") : DirText(u"收款明细统计", u"付款明细统计");
    k.captionKey = DirText(u"收款明细统计", u"付款明细统计");
    k.exportRight = summary ? DirText(u"0103010", u"0102810") : DirText(u"0102910", u"0102710");
    k.detailSort = summary ? QString() : QStringLiteral("b.billcode,a.by_billdate asc");
    k.pages = {QStringLiteral("统计条件1"), QStringLiteral("统计条件2")};
    k.rows = chargeRows();
    // Summary types are qualified expressions, detail types bare column names. The last two detail
    // types name stock documents, and in reverse: a receipt is listed against stock-out documents
    // and a payment against stock-in ones.
    if (summary)
        k.types = {{{u"收款日期统计", u"付款日期统计"}, QStringLiteral("b.billdate")},
                   {{u"客户名称统计", u"厂商名称统计"}, QStringLiteral("b.by_companyname")},
                   {u"主管统计", QStringLiteral("b.zg_name")},
                   {u"会计统计", QStringLiteral("b.kj_name")},
                   {{u"收款人统计", u"付款人统计"}, QStringLiteral("b.skr_name")},
                   {u"业务员统计", QStringLiteral("b.ywy_name")},
                   {u"业务部门统计", QStringLiteral("b.department_name")},
                   {{u"收款方式统计", u"付款方式统计"}, QStringLiteral("b.skfs_name")},
                   {u"发票类别统计", QStringLiteral("b.fplb_name")},
                   {u"年月统计", QStringLiteral("convert(nvarchar(7),b.billdate,120)")}};
    else
        k.types = {{{u"客户名称统计", u"厂商名称统计"}, QStringLiteral("by_companyname")},
                   {u"主管统计", QStringLiteral("zg_name")},
                   {u"会计统计", QStringLiteral("kj_name")},
                   {{u"收款人统计", u"付款人统计"}, QStringLiteral("skr_name")},
                   {u"业务员统计", QStringLiteral("ywy_name")},
                   {u"业务部门统计", QStringLiteral("department_name")},
                   {{u"收款方式统计", u"付款方式统计"}, QStringLiteral("skfs_name")},
                   {u"发票类别统计", QStringLiteral("fplb_name")},
                   {{u"出库日期统计", u"入库日期统计"}, QStringLiteral("by_billdate")},
                   {{u"出库单号统计", u"入库单号统计"}, QStringLiteral("by_billcode")}};
    k.groupBoxCaption = summary ? QStringLiteral("按年月分组小计") : QStringLiteral("分组小计");
    k.groupBoxWidth = summary ? 110 : 80;
    k.groupBoxTicked = !summary;
    k.cells = summary ? StatCellRule(chargeTotalCells) : StatCellRule(chargeDetailCells);
    return k;
}

}  // namespace

// Built at the first call and kept until the program ends, so callers may hold the reference. The
// language makes this first construction happen once even when threads race for it. The other
// three accessors work the same way.
const StatWindowKind &SaleDetailStatKind()
{
    static const StatWindowKind k = stockKind(false);
    return k;
}

const StatWindowKind &SaleTotalStatKind()
{
    static const StatWindowKind k = stockKind(true);
    return k;
}

const StatWindowKind &ChargeDetailStatKind()
{
    static const StatWindowKind k = chargeKind(false);
    return k;
}

const StatWindowKind &ChargeTotalStatKind()
{
    static const StatWindowKind k = chargeKind(true);
    return k;
}
