#include "docquery.h"

#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"

namespace {

QString like(const char *field, const QString &t)
{
    return QStringLiteral(" a.") + QLatin1String(field) + QStringLiteral(" like '%") + t + QStringLiteral("%'");
}

QString likeOr(std::initializer_list<const char *> fields, const QString &t)
{
    QString out = QStringLiteral(" (");
    bool first = true;
    for (const char *f : fields) {
        if (!first)
            out += QStringLiteral(" or");
        out += first ? like(f, t).mid(1) : like(f, t);
        first = false;
    }
    return out + QLatin1Char(')');
}

QString lineExists(const char *table, const char *key, const char *field, const QString &t)
{
    return QStringLiteral(" exists (select 1 from ") + QLatin1String(table) + QStringLiteral(" x where a.")
           + QLatin1String(key) + QStringLiteral("=x.") + QLatin1String(key) + QStringLiteral(" and x.")
           + QLatin1String(field) + QStringLiteral(" like '%") + t + QStringLiteral("%')");
}

QList<DocSearchItem> saleSearch()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) { return likeOr({"billcode", "billdate", "by_companyname", "linkman", "phone", "adr", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return like("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return like("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return like("op_name", t); }},
        {QStringLiteral("按客户/厂商查询"), [](const QString &t) { return likeOr({"by_companyname", "linkman", "phone", "adr"}, t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return like("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return like("department_name", t); }},
        {QStringLiteral("按收款方式查询"), [](const QString &t) { return like("skfs_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return like("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return lineExists("ss_saledetail", "saleid", "tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return lineExists("ss_saledetail", "saleid", "name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return lineExists("ss_saledetail", "saleid", "goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

QList<DocSearchItem> allotSearch()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) { return likeOr({"billcode", "billdate", "by_dcstore", "by_drstore", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return like("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return like("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return like("op_name", t); }},
        {QStringLiteral("按调出仓库查询"), [](const QString &t) { return like("by_dcstore", t); }},
        {QStringLiteral("按调入仓库查询"), [](const QString &t) { return like("by_drstore", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return like("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return like("department_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return like("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return lineExists("ss_allotdetail", "allotid", "tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return lineExists("ss_allotdetail", "allotid", "name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return lineExists("ss_allotdetail", "allotid", "goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

QList<DocSearchItem> balSearch()
{
    return {
        {QStringLiteral("模糊查询"), [](const QString &t) { return likeOr({"billcode", "billdate", "by_pdstore", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return like("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return like("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return like("op_name", t); }},
        {QStringLiteral("按盘点仓库查询"), [](const QString &t) { return like("by_pdstore", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return like("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return like("department_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return like("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return lineExists("ss_baldetail", "balid", "tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return lineExists("ss_baldetail", "balid", "name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return lineExists("ss_baldetail", "balid", "goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

using R = DocCellRule;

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

}  // namespace

QList<DocCellRule> StockTakeLineLooks()
{
    return {
        {QStringLiteral("qty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("pl_qty"), R::Negative, {}, 0x0000FF, R::None, true},
        {QStringLiteral("pl_qty"), R::NotNegative, {}, 0x008000, R::None, true},
        {QStringLiteral("qty,z_qty,by_funit1rate,f_qty1,by_funit2rate,f_qty2,price,disc,newprice,taxrate,taxamt,amt,costprice,"
                        "costamt,profit,barcode,acc_qty,pl_qty"),
         R::Zero, {}, 0x808080, R::None, false},
    };
}

namespace {

QList<DocCellRule> balListLooks()
{
    return {
        {QStringLiteral("totalplqty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("totalcostamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("totalplqty,totalcostamt,totalqty,totalamt"), R::Zero, {}, 0x808080, R::None, false},
    };
}

DocQueryKind saleKind(int billType)
{
    const bool in = billType == 0;
    DocQueryKind k;
    k.caption = in ? QStringLiteral("入库查询") : QStringLiteral("出库查询");
    k.linesTab = in ? QStringLiteral("入库明细") : QStringLiteral("出库明细");
    k.masterGridKey = in ? QStringLiteral("入库查询主项") : QStringLiteral("出库查询主项");
    k.detailGridKey = in ? QStringLiteral("入库查询明细1") : QStringLiteral("出库查询明细1");
    k.masterTable = QStringLiteral("v_ss_sale a");
    k.keyField = QStringLiteral("saleid");
    k.masterKeyFields = QStringLiteral("saleid,billtype");
    k.masterSort = QStringLiteral("saleid desc");
    k.detailTable = QStringLiteral("v_ss_saledetail a");
    k.detailKey = QStringLiteral("saledetailid");
    k.detailKeyFields = QStringLiteral("saleid,saledetailid");
    k.detailSort = QStringLiteral("saledetailid asc");
    k.billType = billType;
    k.billFlag = billType;
    k.logFlag = 2;
    k.moduleBillKind = billType;
    k.canCopy = true;
    k.module = k.caption;
    const QString m = in ? QStringLiteral("01015") : QStringLiteral("01018");
    const char *ops[7] = {"06", "07", "08", "09", "05", "11", "10"};
    for (int i = 0; i < 7; ++i)
        k.rights[i] = m + QLatin1String(ops[i]);
    k.printStyleCondition = in ? QStringLiteral("flag1=0 and (flag2=0 or flag2=1)") : QStringLiteral("flag1=0 and (flag2=3 or flag2=4)");
    k.search = saleSearch();
    k.listLooks = saleListLooks();
    k.lineLooks = lineLooks();
    return k;
}

DocQueryKind allotKind()
{
    DocQueryKind k;
    k.caption = QStringLiteral("调拨查询");
    k.linesTab = QStringLiteral("调拨明细");
    k.masterGridKey = QStringLiteral("调拨查询主项");
    k.detailGridKey = QStringLiteral("调拨查询明细1");
    k.masterTable = QStringLiteral("v_ss_allot a");
    k.keyField = QStringLiteral("allotid");
    k.masterKeyFields = QStringLiteral("allotid");
    k.masterSort = QStringLiteral("allotid desc");
    k.detailTable = QStringLiteral("v_ss_allotdetail a");
    k.detailKey = QStringLiteral("allotdetailid");
    k.detailKeyFields = QStringLiteral("allotid,allotdetailid");
    k.detailSort = QStringLiteral("allotdetailid asc");
    k.billType = -1;
    k.billFlag = 5;
    k.logFlag = 5;
    k.moduleBillKind = 3;
    k.canCopy = false;
    k.module = k.caption;
    const char *codes[7] = {"0104406", "0104407", "0104408", "0104409", "0104405", "0104411", "0104410"};
    for (int i = 0; i < 7; ++i)
        k.rights[i] = QLatin1String(codes[i]);
    k.printStyleCondition = QStringLiteral("flag1=0 and flag2=9");
    k.search = allotSearch();
    k.listLooks = allotListLooks();
    k.lineLooks = lineLooks();
    return k;
}

DocQueryKind balKind()
{
    DocQueryKind k;
    k.caption = QStringLiteral("盘点查询");
    k.linesTab = QStringLiteral("盘点明细");
    k.masterGridKey = QStringLiteral("盘点查询主项");
    k.detailGridKey = QStringLiteral("盘点查询明细1");
    k.masterTable = QStringLiteral("v_ss_bal a");
    k.keyField = QStringLiteral("balid");
    k.masterKeyFields = QStringLiteral("balid");
    k.masterSort = QStringLiteral("balid desc");
    k.detailTable = QStringLiteral("v_ss_baldetail a");
    k.detailKey = QStringLiteral("baldetailid");
    k.detailKeyFields = QStringLiteral("balid,baldetailid");
    k.detailSort = QStringLiteral("baldetailid asc");
    k.billType = -1;
    k.billFlag = 6;
    k.logFlag = 9;
    k.moduleBillKind = 4;
    k.canCopy = false;
    k.hasExport = false;
    k.module = k.caption;
    const char *codes[7] = {"0104606", "0104607", "0104608", "0104609", "0104605", "0104611", ""};
    for (int i = 0; i < 7; ++i)
        k.rights[i] = QLatin1String(codes[i]);
    k.printStyleCondition = QStringLiteral("flag1=0 and flag2=10");
    k.search = balSearch();
    k.listLooks = balListLooks();
    k.lineLooks = StockTakeLineLooks();
    return k;
}

QColor colourOf(int code, const SessionSettings &s)
{
    switch (code) {
    case DocCellRule::None:
        return QColor();
    case DocCellRule::Cell1:
        return QColor::fromRgb(ColourToRgb(s.CellColour1));
    case DocCellRule::Cell2:
        return QColor::fromRgb(ColourToRgb(s.CellColour2));
    case DocCellRule::Cell3:
        return QColor::fromRgb(ColourToRgb(s.CellColour3));
    default:
        return QColor::fromRgb(ColourToRgb(code));
    }
}

DocQueryPrinter &printer()
{
    static DocQueryPrinter p;
    return p;
}

BillEditHost &editHost()
{
    static BillEditHost h;
    return h;
}

}  // namespace

const DocQueryKind &StockInQueryKind()
{
    static const DocQueryKind k = saleKind(0);
    return k;
}

const DocQueryKind &StockOutQueryKind()
{
    static const DocQueryKind k = saleKind(1);
    return k;
}

const DocQueryKind &StockTakeQueryKind()
{
    static const DocQueryKind k = balKind();
    return k;
}

const DocQueryKind &TransferQueryKind()
{
    static const DocQueryKind k = allotKind();
    return k;
}

QStringList DocQueryTreeCaptions()
{
    return {QStringLiteral("今日"), QStringLiteral("昨日"), QStringLiteral("本周"), QStringLiteral("上周"),
            QStringLiteral("本月"), QStringLiteral("上月"), QStringLiteral("今年"), QStringLiteral("去年"),
            QStringLiteral("待审核"), QStringLiteral("已审核"), QStringLiteral("已作废")};
}

QString DocSearchCondition(const DocQueryKind &kind, int item, const QString &text, bool *runs)
{
    const QString t = QuotedSQLText(text);
    if (runs)
        *runs = true;
    if (t.isEmpty())
        return QStringLiteral(" 1=1");
    if (item < 0 || item >= kind.search.size() || !kind.search[item].condition) {
        if (runs)
            *runs = false;
        return QString();
    }
    return kind.search[item].condition(t);
}

QString DocListCondition(const DocQueryKind &kind, const QString &searchCondition, const QString &treeCaption,
                         const SessionSettings &s)
{
    QString c = searchCondition;
    if (!treeCaption.isEmpty() && treeCaption != QStringLiteral("全部"))
        c += QStringLiteral(" and ") + QuickFilterCondition(treeCaption, QStringLiteral("billdate"));
    if (kind.billType >= 0)
        c += QStringLiteral(" and billtype=") + QString::number(kind.billType);
    const bool admin = IsAdministrator(s);
    if (!admin && HasRight(s, QStringLiteral("0103902")))
        c += QStringLiteral(" and (a.department_name='") + QuotedSQLText(s.DepartmentName)
             + QStringLiteral("' or a.department_name='' or a.department_name is null)");
    if (!admin && HasRight(s, QStringLiteral("0104002")))
        c += QStringLiteral(" and (a.ywy_name='") + QuotedSQLText(s.OperatorName)
             + QStringLiteral("' or a.ywy_name='' or a.ywy_name is null)");
    return c;
}

int DocStateBillFlag(const DocQueryKind &kind, int proflag)
{
    return proflag == 2 || proflag == 3 ? -(100 + kind.billFlag) : kind.billFlag;
}

QString DocStateName(int proflag)
{
    static const char16_t *names[] = {u"审核", u"反审核", u"作废", u"反作废", u"删除", u"打印", u"导出"};
    return proflag >= 0 && proflag < 7 ? QString::fromUtf16(names[proflag]) : QString();
}

QString DocStateQuestion(int proflag)
{
    if (proflag == 4)
        return QStringLiteral("是否确定删除？");
    return QStringLiteral("是否确定") + DocStateName(proflag) + QStringLiteral("单据？");
}

QString DocQueryRefusal(const DocQueryKind &kind, int command)
{
    if (command < 0 || command > 6 || HasRight(kind.rights[command]))
        return QString();
    return RefusalText(QStringLiteral("员工目录"), kind.module, DocStateName(command));
}

bool DocCellLookOf(const QList<DocCellRule> &rules, const QString &field, const QString &value, const SessionSettings &s,
                   DocCellLook &look)
{
    bool matched = false;
    for (const DocCellRule &r : rules) {
        if (!r.fields.split(QLatin1Char(',')).contains(field, Qt::CaseInsensitive))
            continue;
        const bool zero = value == QStringLiteral("0");
        bool hit = false;
        switch (r.when) {
        case DocCellRule::NonZero: hit = !zero; break;
        case DocCellRule::Zero: hit = zero; break;
        case DocCellRule::Equals: hit = value == r.value; break;
        case DocCellRule::Negative:
        case DocCellRule::NotNegative: {
            bool ok = false;
            const double v = QString(value).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
            hit = !zero && ok && (r.when == DocCellRule::Negative ? v < 0 : v >= 0);
            break;
        }
        }
        if (!hit)
            continue;
        matched = true;
        if (r.font != DocCellRule::None)
            look.text = colourOf(r.font, s);
        if (r.background != DocCellRule::None)
            look.background = colourOf(r.background, s);
        if (r.bold)
            look.bold = true;
    }
    return matched;
}

void SetDocQueryPrinter(DocQueryPrinter p)
{
    printer() = std::move(p);
}

DocQueryPrinter DocQueryPrinterOf()
{
    return printer();
}

void SetBillEditHost(BillEditHost host)
{
    editHost() = std::move(host);
}

BillEditHost BillEditHostOf()
{
    return editHost();
}
