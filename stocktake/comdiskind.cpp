#include "comdiskind.h"

#include "comdisbill.h"

namespace {

// Lines of either side.
QString lineLike(const char *field, const QString &t)
{
    return DocLineExists("ss_comdisdetail", "comdisid", field, t);
}

QList<DocSearchItem> search()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &t) { return DocLikeOr({"billcode", "billdate", "by_cpstore", "by_clstore", "m_remark"}, t); }},
        {QStringLiteral("按单号查询"), [](const QString &t) { return DocLike("billcode", t); }},
        {QStringLiteral("按日期查询"), [](const QString &t) { return DocLike("billdate", t); }},
        {QStringLiteral("按开单人查询"), [](const QString &t) { return DocLike("op_name", t); }},
        {QStringLiteral("按成品仓库查询"), [](const QString &t) { return DocLike("by_cpstore", t); }},
        {QStringLiteral("按材料仓库查询"), [](const QString &t) { return DocLike("by_clstore", t); }},
        {QStringLiteral("按业务员查询"), [](const QString &t) { return DocLike("ywy_name", t); }},
        {QStringLiteral("按业务部门查询"), [](const QString &t) { return DocLike("department_name", t); }},
        {QStringLiteral("按单据备注查询"), [](const QString &t) { return DocLike("m_remark", t); }},
        {QStringLiteral("按产品编号查询"), [](const QString &t) { return lineLike("tablecode", t); }},
        {QStringLiteral("按产品名称查询"), [](const QString &t) { return lineLike("name", t); }},
        {QStringLiteral("按产品规格查询"), [](const QString &t) { return lineLike("goodsmodal", t); }},
        {QStringLiteral("显示全部"), nullptr},
    };
}

DocLineTable side(ComDisSide s)
{
    DocLineTable l;
    l.caption = SideTitle(s);
    l.gridConfigKey = SideGridKey(s);
    l.view = QStringLiteral("v_ss_comdisdetail");
    l.table = QStringLiteral("ss_comdisdetail");
    l.key = QStringLiteral("comdisdetailid");
    // A new document is an assembly; the frame follows the type box.
    l.selectionBillType = SideSelectionBillType(s, kComDisAssembly);
    l.productCondition = SideProductCondition(s, kComDisAssembly, 0);
    l.rule = LineRule::Assembly;
    return l;
}

using R = DocCellRule;

BillKindSpec makeKind()
{
    BillKindSpec k;
    k.moduleKind = BillKindAssembly;
    k.billType = kComDisAssembly;
    k.frameClass = QStringLiteral("TFrm_SS_ComDisInfo1");
    k.hostCaption = QStringLiteral("拆装开单");
    k.title = QStringLiteral("拆装单");
    k.labelConfigKey = QStringLiteral("拆装查询主项");
    k.masterView = QStringLiteral("v_ss_comdis");
    k.masterKey = QStringLiteral("comdisid");
    k.lines = {side(ComDisSide::Finished), side(ComDisSide::Materials)};
    k.billFlag = QStringLiteral("4");
    k.billFlagIsText = true;
    k.logflag = 4;
    k.printCondition = QStringLiteral("flag1=0 and flag2=8");
    k.rights = {QStringLiteral("0104103"), QStringLiteral("0104104"), QStringLiteral("0104106"), QStringLiteral("0104111"),
                {QStringLiteral("0104206"), QStringLiteral("0104207"), QStringLiteral("0104208"), QStringLiteral("0104209"),
                 QStringLiteral("0104205"), QStringLiteral("0104211"), QStringLiteral("0104210")}};
    k.refusalModule = QStringLiteral("拆装开单");
    k.noLinesText = QStringLiteral("成品明细不能为空，请新增！");
    k.focusBox = QStringLiteral("Box_CpStore");
    DocQueryKind &q = k.query;
    q.windowName = QStringLiteral("Frm_SS_ComDisQuery1");
    q.caption = QStringLiteral("拆装查询");
    q.linesTab = SideTitle(ComDisSide::Finished);
    q.search = search();
    q.listLooks = {
        {QStringLiteral("cp_totalqty,cl_totalqty"), R::NonZero, {}, R::Cell1, R::None, true},
        {QStringLiteral("cp_totalamt,cl_totalamt"), R::NonZero, {}, 0xFFFFFF, R::Cell3, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("0"), 0x0000FF, R::None, true},
        {QStringLiteral("billstate"), R::Equals, QStringLiteral("2"), 0x808000, R::None, true},
        {QStringLiteral("cp_totalqty,cp_totalamt,cl_totalqty,cl_totalamt"), R::Zero, {}, 0x808080, R::None, false},
    };
    q.lineLooks = TransferQueryKind().lineLooks;  // the line colours of every document query
    return k;
}

}  // namespace

const BillKindSpec &ComDisKind()
{
    static const BillKindSpec k = [] {
        BillKindSpec made = makeKind();
        CompleteDocKind(made);
        return made;
    }();
    return k;
}

const DocQueryKind &ComDisQueryKind()
{
    return ComDisKind().query;
}

void RegisterComDisKind()
{
    RegisterDocKind(makeKind());
}
