/*
 * Builds the descriptor of the assembly/disassembly document and registers it, so that the shared
 * document frame, save and query can work from data. makeKind() puts it together from side(),
 * called once for each line table, header() and search(). Both sides live in one detail table and
 * are told apart by typeflag. The parts refer to each other by box name and by position, the
 * finished goods being line table 0 and the materials 1, so a renamed box or a changed order must
 * be followed through here. Registration has to come before the descriptor is looked up.
 */
#include "comdiskind.h"

#include "comdisbill.h"

#include "core/sessionsettings.h"
#include "stockdocs/AA_ModalAdd1.h"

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

// Describes one side's line table. The product settings are filled in for a new document, an
// assembly with no warehouse chosen; sideOf recomputes them for other types and warehouses.
DocLineTable side(ComDisSide s)
{
    const bool finished = s == ComDisSide::Finished;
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
    // Both sides read the same view, so this condition keeps their lines apart, for example
    // "typeflag=1 and " for the materials. It ends in "and" and is valid SQL only with another
    // condition after it.
    l.filter = QStringLiteral("typeflag=") + QString::number(SideTypeFlag(s)) + QStringLiteral(" and ");
    // Must stay the number used in the filter above, or a line would belong to one side and be
    // read by the other.
    l.typeFlag = SideTypeFlag(s);
    // For the finished goods this gives the same sentence as noLinesText in makeKind().
    l.emptyText = SideTitle(s) + QStringLiteral("不能为空，请新增！");
    l.captionLabel = finished ? QStringLiteral("LB_CP") : QStringLiteral("LB_CL");
    // The same two colours as the warehouse boxes in header(), so that each grid caption matches
    // its warehouse.
    l.captionColour = finished ? 0xFF0000 : 0xFF00FF;
    // The sides use different access keys, A and D against B and E, because Qt treats a key shared
    // by two visible buttons as ambiguous.
    l.addCaption = finished ? QStringLiteral("添加(&A)") : QStringLiteral("添加(&B)");
    l.deleteCaption = finished ? QStringLiteral("删除(&D)") : QStringLiteral("删除(&E)");
    // Has to match the component names header() gives the two warehouse boxes.
    l.storeBox = finished ? QStringLiteral("Box_CpStore") : QStringLiteral("Box_ClStore");
    // Gives caption, picker type and product condition for the current type and warehouse.
    // Switching the type swaps which side leaves stock: the materials of an assembly have picker
    // type 3, those of a disassembly 2. The side is captured by value since the function is called
    // after side() has returned.
    l.sideOf = [s](int typeIndex, qint64 storeId) {
        return DocLineSide{SideCaption(s, typeIndex), SideSelectionBillType(s, typeIndex),
                           SideProductCondition(s, typeIndex, storeId)};
    };
    return l;
}

using C = HeaderControl;
using D = HeaderDefault;
using R = DocCellRule;

QList<HeaderField> header()
{
    QList<HeaderField> h;
    h << KindField(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), QStringLiteral("拆装日期："), C::Date, 1,
                   QStringLiteral("billdate"), D::Today, false);
    HeaderField code = KindField(QStringLiteral("Edit1"), QStringLiteral("Label30"), QStringLiteral("拆装单号："), C::Text, 1,
                                 QStringLiteral("billcode"), D::BillCode, false, 50);
    code.greyCaption = true;
    h << code;
    HeaderField op = KindField(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                               QStringLiteral("op_name"), &SessionSettings::OperatorName, false);
    op.greyCaption = true;
    h << op;
    HeaderField type = KindField(QStringLiteral("Box_Billtype"), QStringLiteral("Label1"), QStringLiteral("单据类型："), C::Choice,
                                 2, QStringLiteral("billtype"), D::ChoiceIndex, false);
    // The position in this list is what is saved as billtype, so the order must agree with
    // kComDisDisassembly = 0 and kComDisAssembly = 1, and with billTypeItems of the query.
    type.items = {QStringLiteral("拆卸单"), QStringLiteral("组装单")};
    type.defaultIndex = kComDisAssembly;
    type.colour = 0x0000FF;
    h << type;
    // Makes one of the two required warehouse boxes. Both look up aa_store by storeid, so idField
    // and nameField name the document's own columns, which keeps the finished goods' warehouse
    // apart from the materials' one.
    auto store = [](const char *component, const char *label, const QString &caption, const char *idField,
                    const char *nameField, int colour) {
        HeaderField f = KindPick(QLatin1String(component), QLatin1String(label), caption, 2, QLatin1String(nameField),
                                 D::DefaultStore, false, KindLookup(QStringLiteral("aa_store"), QStringLiteral("storeid")));
        f.idField = QLatin1String(idField);
        f.nameField = QLatin1String(nameField);
        f.required = true;
        f.colour = colour;
        f.bold = true;
        return f;
    };
    h << store("Box_CpStore", "Label16", QStringLiteral("成品仓库："), "cpstoreid", "by_cpstore", 0xFF0000);
    h << store("Box_ClStore", "Label17", QStringLiteral("材料仓库："), "clstoreid", "by_clstore", 0xFF00FF);
    // This typeflag is a column of aa_inouttype and has nothing to do with the typeflag of the
    // lines.
    h << KindPick(QStringLiteral("Box_InOuttype"), QStringLiteral("Label20"), QStringLiteral("拆装类型："), 2,
                  QStringLiteral("crklx_name"), &SessionSettings::DefaultAssemblyTypeName, false,
                  KindLookup(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"), QStringLiteral("typeflag=2")));
    // The keeper's lookup is changed before it is handed over; the 业务员 box below uses the staff
    // lookup as it comes.
    HeaderLookup keeper = KindStaffLookup(QStringLiteral("zg_flag=1"));
    keeper.departmentTarget = false;
    h << KindPick(QStringLiteral("Box_ZG"), QStringLiteral("Label3"), QStringLiteral("主管："), 3, QStringLiteral("zg_name"),
                  &SessionSettings::DefaultKeeperName, false, keeper);
    h << KindPick(QStringLiteral("Box_YWY"), QStringLiteral("Label19"), QStringLiteral("业务员："), 3, QStringLiteral("ywy_name"),
                  &SessionSettings::OperatorName, false, KindStaffLookup(QStringLiteral("ywy_flag=1")));
    h << KindPick(QStringLiteral("Box_Department"), QStringLiteral("Label18"), QStringLiteral("业务部门："), 3,
                  QStringLiteral("department_name"), &SessionSettings::DepartmentName, false,
                  KindLookup(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    h << KindField(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 3,
                   QStringLiteral("m_remark"), D::Empty, false, 255);
    return h;
}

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
    // The order is fixed: the saved totals take cp_ from index 0 and cl_ from index 1, and the
    // balance reads its totals the same way.
    k.lines = {side(ComDisSide::Finished), side(ComDisSide::Materials)};
    k.billFlag = QStringLiteral("4");
    k.billFlagIsText = true;
    k.logflag = 4;
    k.printCondition = QStringLiteral("flag1=0 and flag2=8");
    // The codes count by position, not by number: 0104205 stands after 0104209, and 0104211 before
    // 0104210. Sorting them would give rights to the wrong actions.
    k.rights = {QStringLiteral("0104103"), QStringLiteral("0104104"), QStringLiteral("0104106"), QStringLiteral("0104111"),
                {QStringLiteral("0104206"), QStringLiteral("0104207"), QStringLiteral("0104208"), QStringLiteral("0104209"),
                 QStringLiteral("0104205"), QStringLiteral("0104211"), QStringLiteral("0104210")}};
    k.refusalModule = QStringLiteral("拆装开单");
    k.noLinesText = QStringLiteral("成品明细不能为空，请新增！");
    k.focusBox = QStringLiteral("Box_CpStore");
    k.typeBox = QStringLiteral("Box_Billtype");
    k.header = header();
    // The words and the digit boxes follow the balance.
    k.saved = SavedHeadColumns()
              + QList<SavedColumn>{SavedNumber(QStringLiteral("billtype"), SavedFrom::TypeIndex),
                                   SavedId(QStringLiteral("cpstoreid")), SavedId(QStringLiteral("clstoreid"))}
              + SavedStaffColumns() + SavedTotalColumns(QStringLiteral("cp_"), 0) + SavedTotalColumns(QStringLiteral("cl_"), 1)
              + QList<SavedColumn>{SavedNumber(QStringLiteral("diff_amt"), SavedFrom::Balance).withWords()};
    // With fewer than two totals there is nothing to compare and the balance is 0. Otherwise it is
    // what enters stock less what leaves it: finished goods of 120 and materials of 100 give 20
    // for an assembly and -20 for a disassembly.
    k.balance = [](const QList<BillTotals> &t, int typeIndex) {
        return t.size() < 2 ? 0.0 : ComDisBalance(t[0], t[1], typeIndex);
    };
    // An amount that cannot be read makes the balance NaN, which must not end up in diff_amt.
    k.refusesUnreadableTotals = true;
    // A reference, so the settings below land in the descriptor itself; a copy would be lost on
    // return.
    DocQueryKind &q = k.query;
    q.windowName = QStringLiteral("Frm_SS_ComDisQuery1");
    q.caption = QStringLiteral("拆装查询");
    q.linesTab = SideTitle(ComDisSide::Finished);
    q.hasExport = false;
    q.billTypeItems = {QStringLiteral("拆卸单"), QStringLiteral("组装单")};
    q.search = search();
    // The non-zero and zero rules exclude each other, so a total of 0 gets just the grey 0x808080.
    // A billstate other than 0 or 2 matches no rule here.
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

void RegisterComDisKind()
{
    RegisterDocKind(makeKind());
}

void RegisterComDisWindows()
{
    // The kind is registered first, so that the commands name one that already exists.
    RegisterComDisKind();
    RegisterDocKindCommands(BillKindAssembly, QStringLiteral("B_S_CZKD"), QStringLiteral("B_S_CZCX"));
}
