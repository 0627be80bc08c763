/*
 * Describes the assembly/disassembly query as a single DocQueryKind: the document list from
 * v_ss_comdis, its lines from v_ss_comdisdetail, joined by comdisid, along with search choices,
 * rights and cell colours. The value is built on the first call of ComDisQueryKind() and shared by
 * reference afterwards.
 */
#include "comdisquery.h"

#include "comdisbill.h"

namespace {

QString like(const char *field, const QString &t)
{
    return QStringLiteral(" a.") + QLatin1String(field) + QStringLiteral(" like '%") + t + QStringLiteral("%'");
}

// Lines of either side.
QString lineLike(const char *field, const QString &t)
{
    return QStringLiteral(" exists (select 1 from ss_comdisdetail x where a.comdisid=x.comdisid and x.") + QLatin1String(field)
           + QStringLiteral(" like '%") + t + QStringLiteral("%')");
}

// Each entry pairs a caption with a function that turns the typed text into a condition; the last
// has none, since it shows all documents.
QList<DocSearchItem> search()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) {
             // The brackets hold the alternatives together, so that a condition joined by "and"
             // applies to all of them and not just to the nearest.
             return QStringLiteral(" (a.billcode like '%") + t + QStringLiteral("%' or") + like("billdate", t)
                    + QStringLiteral(" or") + like("by_cpstore", t) + QStringLiteral(" or") + like("by_clstore", t)
                    + QStringLiteral(" or") + like("m_remark", t) + QLatin1Char(')');
         }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return like("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return like("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return like("op_name", t); }},
        {QStringLiteral("按成品仓库查询"), [](const QString &t) { return like("by_cpstore", t); }},
        {QStringLiteral("按材料仓库查询"), [](const QString &t) { return like("by_clstore", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return like("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return like("department_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return like("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return lineLike("tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return lineLike("name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return lineLike("goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

using R = DocCellRule;

DocQueryKind makeKind()
{
    DocQueryKind k;
    k.caption = QStringLiteral("拆装查询");
    k.linesTab = SideTitle(ComDisSide::Finished);
    k.masterGridKey = QStringLiteral("拆装查询主项");
    k.detailGridKey = SideGridKey(ComDisSide::Finished);
    // The alias a is required: the search conditions address the document's columns as a.billcode,
    // a.comdisid and so on.
    k.masterTable = QStringLiteral("v_ss_comdis a");
    k.keyField = QStringLiteral("comdisid");
    k.masterKeyFields = QStringLiteral("comdisid");
    // Documents are listed from the highest comdisid down, while the lines below are sorted
    // upwards by their own key.
    k.masterSort = QStringLiteral("comdisid desc");
    k.detailTable = QStringLiteral("v_ss_comdisdetail a");
    k.detailKey = QStringLiteral("comdisdetailid");
    k.detailKeyFields = QStringLiteral("comdisid,comdisdetailid");
    k.detailSort = QStringLiteral("comdisdetailid asc");
    k.billType = -1;  // both types are listed
    k.billFlag = 4;
    k.logFlag = 4;
    k.moduleBillKind = 2;
    k.canCopy = false;
    // Copies the caption, so it has to come after the caption is set.
    k.module = k.caption;
    // Same codes and order as the inner list of rights in comdiskind.cpp. The position decides
    // which right a code stands for, and the array size and the loop limit must change together.
    const char *codes[7] = {"0104206", "0104207", "0104208", "0104209", "0104205", "0104211", "0104210"};
    for (int i = 0; i < 7; ++i)
        k.rights[i] = QLatin1String(codes[i]);
    k.printStyleCondition = QStringLiteral("flag1=0 and flag2=8");
    k.search = search();
    k.listLooks = {
        {QStringLiteral("cp_totalqty,cl_totalqty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("cp_totalamt,cl_totalamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("2"), 0x808000, R::None, true},
        {QStringLiteral("cp_totalqty,cp_totalamt,cl_totalqty,cl_totalamt"), R::Zero, {}, 0x808080, R::None, false},
    };
    k.lineLooks = TransferQueryKind().lineLooks;  // the line colours of every document query
    return k;
}

}  // namespace

const DocQueryKind &ComDisQueryKind()
{
    // Initialised once, even if several threads call at the same time, and alive until the program
    // ends, so callers may keep the reference. The line colours are copied from the transfer query
    // at that moment.
    static const DocQueryKind k = makeKind();
    return k;
}
