/*
 * Builds the fixed table of the program's commands and keeps what other units register to carry
 * them out. The table is built on the first call of CommandTable, and the lookups, the ribbon
 * pages, the ribbon items and the refusal test read from it. Window factories, actions and the
 * dispatcher live in a separate registry keyed by command name, so a command can stand in the
 * table with nothing registered for it. RunCommand passes a name to the dispatcher, and
 * CommandRefusal and CommandRequest give the answers needed to run a row: whether the operator
 * may, and with which request.
 */
#include "commandtable.h"
#include "core/registry.h"

#include "core/rights.h"
#include "core/sessionsettings.h"

#include <QHash>

namespace {

// Collects rows while it remembers the current page and group, which add copies into each new row.
// Call beginPage, then beginGroup, then add: a row added straight after beginPage would get group
// -1.
struct TableBuilder {
    QVector<CommandDef> rows;
    QString page;
    int group = -1;
    QString groupCaption;

    void beginPage(const QString &p)
    {
        page = p;
        // Starts at -1 because beginGroup counts up before use, so the first group of a page is 0.
        // The group caption is left alone here; the next beginGroup replaces it.
        group = -1;
    }
    void beginGroup(const QString &caption = QString())
    {
        ++group;
        groupCaption = caption;
    }
    // Appends a row with the current page and group and returns a reference to it, so that the
    // caller can set the rarer fields. The reference points into rows and holds only until the
    // next add, which may move the elements; use it at once and don't keep it.
    CommandDef &add(const char *name, const QString &caption, CommandShape shape, CommandRight right,
                    const QString &code, const QString &module, const QString &target)
    {
        CommandDef d;
        d.name = QString::fromLatin1(name);
        d.caption = caption;
        d.page = page;
        d.group = group;
        d.groupCaption = groupCaption;
        d.shape = shape;
        d.right = right;
        d.rightCode = code;
        d.refusalModule = module;
        d.target = target;
        rows.append(d);
        return rows.last();
    }
    // A command of a right code whose refusal names its caption.
    CommandDef &coded(const char *name, const QString &caption, CommandShape shape, const QString &code,
                      const QString &target)
    {
        // The caption is passed twice, as the button text and as the module the refusal names. A
        // command whose refusal must name something else calls add directly, as 批量导入入库单 does with
        // 导入入库单.
        return add(name, caption, shape, CommandRight::Code, code, caption, target);
    }
    // Leaves the right code and the refusal module empty, since CommandRefusal returns before it
    // reads them for CommandRight::None. The target may be left out for commands that open no
    // window.
    CommandDef &free(const char *name, const QString &caption, CommandShape shape, const QString &target = {})
    {
        return add(name, caption, shape, CommandRight::None, QString(), QString(), target);
    }
};

// Lists the commands in the order in which the ribbon and the menu receive them, so moving a line
// moves its button. Names must be unique because FindCommand stops at the first match. The name's
// prefix doesn't tell the page: B_S_ occurs under both 仓库 and 系统, and B_T_ under both 统计 and 工具.
QVector<CommandDef> buildTable()
{
    using S = CommandShape;
    TableBuilder b;

    b.beginPage(QStringLiteral("基础数据"));
    // Each beginGroup raises the index by one: on this page 系统字典 gets group 0, 部门目录 and 员工目录 get
    // 1, the customer commands 2, the product commands 3 and 退出系统 4.
    b.beginGroup();
    b.coded("B_B_BaseList", QStringLiteral("系统字典"), S::Modal, QStringLiteral("0100102"),
            QStringLiteral("TFrm_AA_BaseList"));
    b.beginGroup();
    b.coded("B_B_DepartmentList", QStringLiteral("部门目录"), S::Modal, QStringLiteral("0100202"),
            QStringLiteral("TFrm_Clt_DepartmentList"));
    b.coded("B_B_StaffList", QStringLiteral("员工目录"), S::Mdi, QStringLiteral("0100302"),
            QStringLiteral("TFrm_Clt_StaffList"));
    b.beginGroup();
    // 客户分类 and 产品分类 open the same target, TFrm_Clt_TreeList; the tree part of the request tells
    // them apart by table and key field.
    b.coded("B_B_CustomerType", QStringLiteral("客户分类"), S::Modal, QStringLiteral("0100502"),
            QStringLiteral("TFrm_Clt_TreeList"))
        .request.tree = {QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"), 0};
    b.coded("B_B_CustomerList", QStringLiteral("客户目录"), S::Mdi, QStringLiteral("0100602"),
            QStringLiteral("TFrm_AA_CompanyList"));
    // The number in request.kind has a meaning only together with its target. For
    // TFrm_Clt_InputData1, 2 is customers, 0 product data, 3 入库单 and 5 出库单, while for other
    // targets the same numbers select other things.
    b.coded("B_B_CustomerInput", QStringLiteral("导入客户"), S::Import, QStringLiteral("0100703"),
            QStringLiteral("TFrm_Clt_InputData1"))
        .request.kind = 2;
    b.beginGroup();
    b.coded("B_B_GoodsType", QStringLiteral("产品分类"), S::Modal, QStringLiteral("0100802"),
            QStringLiteral("TFrm_Clt_TreeList"))
        .request.tree = {QStringLiteral("aa_goodstype"), QStringLiteral("goodstypeid"), 0};
    b.coded("B_B_GoodsList", QStringLiteral("产品目录"), S::Mdi, QStringLiteral("0100902"),
            QStringLiteral("TFrm_AA_GoodsList"));
    {
        // Uses add because the button reads 产品资料 but the refusal must name 导入产品资料. This row and
        // the next share the parent 导入产品, which places both under one drop-down button. The block
        // ends the life of d before the next add can make it stale.
        CommandDef &d = b.add("B_B_Input_GoodsInfo", QStringLiteral("产品资料"), S::Import, CommandRight::Code,
                              QStringLiteral("0101103"), QStringLiteral("导入产品资料"),
                              QStringLiteral("TFrm_Clt_InputData1"));
        d.parent = QStringLiteral("导入产品");
        d.request.kind = 0;
    }
    {
        CommandDef &d = b.add("B_B_Input_GoodsPic1", QStringLiteral("产品图文"), S::Import, CommandRight::Code,
                              QStringLiteral("0101203"), QStringLiteral("导入产品图文"),
                              QStringLiteral("TFrm_Clt_InputFile1"));
        d.parent = QStringLiteral("导入产品");
    }
    b.beginGroup();
    // The caption 退出系统 appears again in the application menu as B_S_Close2, so a command must be
    // looked up by its name and not by its caption.
    b.free("B_B_Close1", QStringLiteral("退出系统"), S::Action);

    b.beginPage(QStringLiteral("仓库"));
    b.beginGroup(QStringLiteral("库存查询"));
    b.coded("B_S_FCKC", QStringLiteral("分仓库存"), S::Mdi, QStringLiteral("0103802"),
            QStringLiteral("TFrm_SS_StockQuery2"));
    b.beginGroup(QStringLiteral("入库业务"));
    // Five commands open TFrm_AA_ModalAdd1, and kind selects the document: 0 入库, 1 出库, 2 拆装, 3 调拨
    // and 4 盘点.
    b.coded("B_S_RKKD", QStringLiteral("入库开单"), S::Mdi, QStringLiteral("0101302"), QStringLiteral("TFrm_AA_ModalAdd1"))
        .request.kind = 0;
    b.add("B_S_PLDRRKD", QStringLiteral("批量导入入库单"), S::Import, CommandRight::Code, QStringLiteral("0101403"),
          QStringLiteral("导入入库单"), QStringLiteral("TFrm_Clt_InputData1"))
        .request.kind = 3;
    b.coded("B_S_RKCX", QStringLiteral("入库查询"), S::Mdi, QStringLiteral("0101502"), QStringLiteral("TFrm_SS_SaleQuery1"))
        .request.kind = 0;
    b.beginGroup(QStringLiteral("出库业务"));
    b.coded("B_S_CKKD", QStringLiteral("出库开单"), S::Mdi, QStringLiteral("0101602"), QStringLiteral("TFrm_AA_ModalAdd1"))
        .request.kind = 1;
    b.add("B_S_PLDRCKD", QStringLiteral("批量导入出库单"), S::Import, CommandRight::Code, QStringLiteral("0101703"),
          QStringLiteral("导入出库单"), QStringLiteral("TFrm_Clt_InputData1"))
        .request.kind = 5;
    b.coded("B_S_CKCX", QStringLiteral("出库查询"), S::Mdi, QStringLiteral("0101802"), QStringLiteral("TFrm_SS_SaleQuery1"))
        .request.kind = 1;
    b.beginGroup(QStringLiteral("拆装业务"));
    b.coded("B_S_CZKD", QStringLiteral("拆装开单"), S::Mdi, QStringLiteral("0104102"), QStringLiteral("TFrm_AA_ModalAdd1"))
        .request.kind = 2;
    b.coded("B_S_CZCX", QStringLiteral("拆装查询"), S::Mdi, QStringLiteral("0104202"),
            QStringLiteral("TFrm_SS_ComDisQuery1"));
    b.beginGroup(QStringLiteral("调拨业务"));
    b.coded("B_S_DBKD", QStringLiteral("调拨开单"), S::Mdi, QStringLiteral("0104302"), QStringLiteral("TFrm_AA_ModalAdd1"))
        .request.kind = 3;
    b.coded("B_S_DBCX", QStringLiteral("调拨查询"), S::Mdi, QStringLiteral("0104402"),
            QStringLiteral("TFrm_SS_AllotQuery1"));
    b.beginGroup(QStringLiteral("盘点业务"));
    b.coded("B_S_PDKD", QStringLiteral("盘点开单"), S::Mdi, QStringLiteral("0104502"), QStringLiteral("TFrm_AA_ModalAdd1"))
        .request.kind = 4;
    b.coded("B_S_PDCX", QStringLiteral("盘点查询"), S::Mdi, QStringLiteral("0104602"),
            QStringLiteral("TFrm_SS_BalQuery1"));

    b.beginPage(QStringLiteral("账款"));
    b.beginGroup(QStringLiteral("付款业务"));
    b.coded("B_Z_DFKRKD", QStringLiteral("待付款入库单"), S::Mdi, QStringLiteral("0101902"),
            QStringLiteral("TFrm_SS_ChargeQuery1"))
        .request.kind = 0;
    // The two charge windows number their kinds the opposite way round. In TFrm_SS_ChargeQuery1
    // the payment side is 0 and the receipt side 1; in TFrm_SS_ChargeQuery2 payment is 1 and
    // receipt 0. Copying a row from one to the other must therefore swap the number.
    b.coded("B_Z_FKCX", QStringLiteral("付款查询"), S::Mdi, QStringLiteral("0102002"), QStringLiteral("TFrm_SS_ChargeQuery2"))
        .request.kind = 1;
    b.beginGroup(QStringLiteral("收款业务"));
    b.coded("B_Z_DSKCKD", QStringLiteral("待收款出库单"), S::Mdi, QStringLiteral("0102102"),
            QStringLiteral("TFrm_SS_ChargeQuery1"))
        .request.kind = 1;
    b.coded("B_Z_SKCX", QStringLiteral("收款查询"), S::Mdi, QStringLiteral("0102202"), QStringLiteral("TFrm_SS_ChargeQuery2"))
        .request.kind = 0;

    b.beginPage(QStringLiteral("统计"));
    // The missing argument matters: it clears the caption left by the previous page, and without
    // that this group would be headed 收款业务.
    b.beginGroup();
    b.coded("B_T_Kchztj", QStringLiteral("库存汇总统计"), S::Mdi, QStringLiteral("0104702"),
            QStringLiteral("TFrm_RE_SS_SaleTotal2"));
    b.beginGroup(QStringLiteral("入库统计"));
    b.coded("B_R_RKMXTJ", QStringLiteral("入库明细统计"), S::Mdi, QStringLiteral("0102302"),
            QStringLiteral("TFrm_RE_SS_SaleDetail1"))
        .request.kind = 0;
    b.coded("B_R_RKHZTJ", QStringLiteral("入库汇总统计"), S::Mdi, QStringLiteral("0102402"),
            QStringLiteral("TFrm_RE_SS_SaleTotal1"))
        .request.kind = 0;
    b.beginGroup(QStringLiteral("出库统计"));
    b.coded("B_R_CKMXTJ", QStringLiteral("出库明细统计"), S::Mdi, QStringLiteral("0102502"),
            QStringLiteral("TFrm_RE_SS_SaleDetail1"))
        .request.kind = 1;
    b.coded("B_R_CKHZTJ", QStringLiteral("出库汇总统计"), S::Mdi, QStringLiteral("0102602"),
            QStringLiteral("TFrm_RE_SS_SaleTotal1"))
        .request.kind = 1;
    b.beginGroup(QStringLiteral("付款统计"));
    // The payment and receipt statistics follow TFrm_SS_ChargeQuery2, with 1 for 付款 and 0 for 收款,
    // whereas the stock statistics above use 0 for 入库 and 1 for 出库.
    b.coded("B_R_FKMXTJ", QStringLiteral("付款明细统计"), S::Mdi, QStringLiteral("0102702"),
            QStringLiteral("TFrm_RE_SS_ChargeDetail1"))
        .request.kind = 1;
    b.coded("B_R_FKHZTJ", QStringLiteral("付款汇总统计"), S::Mdi, QStringLiteral("0102802"),
            QStringLiteral("TFrm_RE_SS_ChargeTotal1"))
        .request.kind = 1;
    b.beginGroup(QStringLiteral("收款统计"));
    b.coded("B_R_SKMXTJ", QStringLiteral("收款明细统计"), S::Mdi, QStringLiteral("0102902"),
            QStringLiteral("TFrm_RE_SS_ChargeDetail1"))
        .request.kind = 0;
    b.coded("B_R_SKHZTJ", QStringLiteral("收款汇总统计"), S::Mdi, QStringLiteral("0103002"),
            QStringLiteral("TFrm_RE_SS_ChargeTotal1"))
        .request.kind = 0;

    b.beginPage(QStringLiteral("办公"));
    b.beginGroup();
    b.coded("B_O_Jsb", QStringLiteral("记事本"), S::Modal, QStringLiteral("0103102"), QStringLiteral("TFrm_Clt_NoteList"));
    b.coded("B_O_Nbgg", QStringLiteral("内部公告"), S::Modal, QStringLiteral("0103202"),
            QStringLiteral("TFrm_Clt_CallboardList"));
    b.beginGroup();
    b.coded("B_O_Dypz", QStringLiteral("打印配置"), S::Modal, QStringLiteral("0103302"),
            QStringLiteral("TFrm_PR_PrintCfgList"));

    b.beginPage(QStringLiteral("工具"));
    b.beginGroup();
    b.free("B_T_Wdsz", QStringLiteral("我的设置"), S::Modal, QStringLiteral("TFrm_Clt_MyCfg"));
    b.beginGroup();
    // An action that still needs a right; its target is empty because it names no window. The code
    // ends in 03, so a refusal speaks of 新增.
    b.coded("B_T_Bfsj", QStringLiteral("备份数据"), S::Action, QStringLiteral("0103403"), QString());
    b.beginGroup();
    // The four refresh tools differ by refreshFlag, 0 to 3. Zero is a real flag here, which is why
    // rows that are no refresh tool carry -1.
    b.free("B_T_Sxst", QStringLiteral("刷新视图"), S::Action).refreshFlag = 0;
    b.free("B_T_Sxzjz", QStringLiteral("刷新主键值"), S::Action).refreshFlag = 1;
    b.free("B_T_Sxspm", QStringLiteral("刷新首拼码"), S::Action).refreshFlag = 2;
    b.free("B_T_Sxdnsj", QStringLiteral("刷新电脑时间"), S::Action).refreshFlag = 3;
    b.beginGroup();
    b.free("B_T_Azml", QStringLiteral("安装目录"), S::Action);
    b.free("B_T_Jsq", QStringLiteral("计算器"), S::Action);

    b.beginPage(QStringLiteral("窗口"));
    b.beginGroup();
    b.free("B_C_Cd", QStringLiteral("层叠"), S::Action);
    b.free("B_C_Pp", QStringLiteral("平铺"), S::Action);
    b.free("B_C_Pltb", QStringLiteral("排列图标"), S::Action);
    b.free("B_C_Qbgb", QStringLiteral("全部关闭"), S::Action);
    b.free("B_C_Qbzxh", QStringLiteral("全部最小化"), S::Action);

    b.beginPage(QStringLiteral("帮助"));
    b.beginGroup();
    b.free("B_M_Update", QStringLiteral("在线升级"), S::Modal, QStringLiteral("TFrm_PC_UpdateVer"));
    b.free("B_M_Updatelog", QStringLiteral("升级日志"), S::Mdi, QStringLiteral("TFrm_Clt_UpdateLog"));
    b.free("B_M_Zswj", QStringLiteral("使用说明"), S::Action);
    b.beginGroup();
    b.free("B_M_URL", QStringLiteral("官方网站"), S::Action);
    b.beginGroup();
    b.free("B_M_About", QStringLiteral("关于我们"), S::Modal, QStringLiteral("TFrm_About"));

    b.beginPage(QStringLiteral("系统"));
    b.beginGroup();
    // The administrator test looks at the operator's role and not at a code, so the code and the
    // module stay empty; the refusal is one fixed text.
    b.add("B_S_SysSet", QStringLiteral("系统设置"), S::Modal, CommandRight::Admin, {}, {}, QStringLiteral("TFrm_Clt_SysCfg"));
    b.add("B_S_SysLog", QStringLiteral("系统日志"), S::Mdi, CommandRight::Admin, {}, {}, QStringLiteral("TFrm_Clt_SysLog"));
    // The whole 系统 page is one group, because its rows go into a menu; the sections are made with
    // separatorBefore on the first row of each.
    b.free("B_S_ConCfg", QStringLiteral("服务器配置"), S::Action).separatorBefore = true;
    b.free("B_S_EditMyPWD", QStringLiteral("更改登陆密码"), S::Modal, QStringLiteral("TFrm_Clt_UserChangePWD"))
        .separatorBefore = true;
    b.free("B_S_ChangeOP", QStringLiteral("更换操作员"), S::Action);
    b.free("B_S_Lock", QStringLiteral("离开锁定"), S::Action).shortcut = QStringLiteral("F12");
    b.free("B_S_ChangeAct", QStringLiteral("更换账套"), S::Action);
    b.free("B_S_Close2", QStringLiteral("退出系统"), S::Action).separatorBefore = true;

    // Run from code only.
    b.beginPage(QString());
    // With an empty page these rows are left out by RibbonPages, but FindCommand still finds them
    // and CommandRibbonItems still lists them.
    b.beginGroup();
    b.free("XT_Welcome", QStringLiteral("导航窗口"), S::Mdi, QStringLiteral("TFrm_XT_Welcome"));
    return b.rows;
}

// What other units have registered, by command name. Windows and actions are kept in separate
// maps, so a test for either must look in both, as CommandProvided does.
struct Registry {
    QHash<QString, CommandWindowFactory> windows;
    QHash<QString, CommandAction> actions;
    std::function<void(const QString &)> dispatcher;
};

Registry &registry()
{
    // Created on first use, so a unit may register before anything else here has run.
    static Registry r;
    return r;
}

}  // namespace

const QVector<CommandDef> &CommandTable()
{
    // Built once and never changed afterwards, so references and pointers to its rows stay valid
    // while the program runs.
    static const QVector<CommandDef> table = buildTable();
    return table;
}

// Walks the table from the start and compares exactly, including case. The pointer goes into the
// static table; the caller must not delete it.
const CommandDef *FindCommand(const QString &name)
{
    for (const CommandDef &d : CommandTable())
        if (d.name == name)
            return &d;
    return nullptr;
}

// Takes each page at its first appearance, which keeps table order and drops repeats. The result
// is 基础数据, 仓库, 账款, 统计, 办公, 工具, 窗口, 帮助; a new page appears as soon as a row names it.
QStringList RibbonPages()
{
    QStringList pages;
    for (const CommandDef &d : CommandTable())
        if (!d.page.isEmpty() && d.page != QStringLiteral("系统") && !pages.contains(d.page))
            pages.append(d.page);
    return pages;
}

// An empty string means that the command may run, so callers test for emptiness. A missing code
// right gives a text built from the row's module and the operation.
QString CommandRefusal(const SessionSettings &s, const CommandDef &def)
{
    switch (def.right) {
    case CommandRight::None:
        return QString();
    case CommandRight::Admin:
        return IsAdministrator(s) ? QString() : kRefusalAdminOnly;
    case CommandRight::Code:
        if (HasRight(s, def.rightCode))
            return QString();
        // The last two digits of the code choose the word: 0101403 (批量导入入库单) ends in 03 and gives
        // 新增, while 0101302 (入库开单) gives 浏览. A new code with another ending is also worded as 浏览.
        return RefusalText(QStringLiteral("员工目录"), def.refusalModule,
                           def.rightCode.endsWith(QStringLiteral("03")) ? QStringLiteral("新增") : QStringLiteral("浏览"));
    }
    return QString();
}

OpenRequest CommandRequest(const CommandDef &def, const CopySource &copy)
{
    // Works on a copy, so a copy source given for one run doesn't stay in the table row for the
    // next.
    OpenRequest request = def.request;
    request.caption = def.caption;
    request.copy = copy;
    return request;
}

void SetCommandWindow(const QString &name, CommandWindowFactory factory)
{
    SetKeyedHook(registry().windows, name, std::move(factory), "SetCommandWindow", name);
}

void SetCommandAction(const QString &name, CommandAction action)
{
    SetKeyedHook(registry().actions, name, std::move(action), "SetCommandAction", name);
}

CommandWindowFactory CommandWindow(const QString &name)
{
    // A name without an entry yields an empty function and adds nothing to the map; callers must
    // test the result before calling it, since calling an empty std::function throws.
    return registry().windows.value(name);
}

CommandAction CommandActionOf(const QString &name)
{
    return registry().actions.value(name);
}

// Returns an empty string for a name that isn't in the list, so a new command needs a pair here as
// well as its row in buildTable to get a picture.
QString CommandIconName(const QString &name)
{
    // Pictures of the icon theme (Breeze names), by command.
    static const QHash<QString, QString> icons = [] {
        static const char *const pairs[][2] = {
        {"B_B_BaseList", "view-list-details"},
        {"B_B_DepartmentList", "folder-network"},
        {"B_B_StaffList", "system-users"},
        {"B_B_CustomerType", "category"},
        {"B_B_CustomerList", "contact-new"},
        {"B_B_CustomerInput", "document-import"},
        {"B_B_GoodsType", "view-list-tree"},
        {"B_B_GoodsList", "package-x-generic"},
        {"B_B_Input_GoodsInfo", "document-import"},
        {"B_B_Input_GoodsPic1", "image-x-generic"},
        {"B_B_Close1", "application-exit"},
        {"B_S_FCKC", "view-bank"},
        {"B_S_RKKD", "document-new"},
        {"B_S_PLDRRKD", "document-import"},
        {"B_S_RKCX", "edit-find"},
        {"B_S_CKKD", "document-send"},
        {"B_S_PLDRCKD", "document-import"},
        {"B_S_CKCX", "system-search"},
        {"B_S_CZKD", "split"},
        {"B_S_CZCX", "view-filter"},
        {"B_S_DBKD", "transform-move"},
        {"B_S_DBCX", "view-list-text"},
        {"B_S_PDKD", "checkbox"},
        {"B_S_PDCX", "view-task"},
        {"B_Z_DFKRKD", "wallet-open"},
        {"B_Z_FKCX", "view-financial-list"},
        {"B_Z_DSKCKD", "view-financial-account-savings"},
        {"B_Z_SKCX", "view-financial-list"},
        {"B_T_Kchztj", "view-statistics"},
        {"B_R_RKMXTJ", "office-chart-bar"},
        {"B_R_RKHZTJ", "office-chart-pie"},
        {"B_R_CKMXTJ", "office-chart-line"},
        {"B_R_CKHZTJ", "office-chart-area"},
        {"B_R_FKMXTJ", "office-chart-bar-stacked"},
        {"B_R_FKHZTJ", "office-chart-pie"},
        {"B_R_SKMXTJ", "office-chart-bar-percentage"},
        {"B_R_SKHZTJ", "office-chart-ring"},
        {"B_O_Jsb", "accessories-text-editor"},
        {"B_O_Nbgg", "mail-message"},
        {"B_O_Dypz", "document-print"},
        {"B_T_Wdsz", "configure"},
        {"B_T_Bfsj", "document-save-all"},
        {"B_T_Sxst", "view-refresh"},
        {"B_T_Sxzjz", "view-refresh"},
        {"B_T_Sxspm", "format-text-capitalize"},
        {"B_T_Sxdnsj", "clock"},
        {"B_T_Azml", "folder-open"},
        {"B_T_Jsq", "accessories-calculator"},
        {"B_C_Cd", "window-duplicate"},
        {"B_C_Pp", "view-grid"},
        {"B_C_Pltb", "view-list-icons"},
        {"B_C_Qbgb", "window-close"},
        {"B_C_Qbzxh", "window-minimize"},
        {"B_M_Update", "system-software-update"},
        {"B_M_Updatelog", "view-history"},
        {"B_M_Zswj", "help-contents"},
        {"B_M_URL", "internet-web-browser"},
        {"B_M_About", "help-about"},
        {"B_S_SysSet", "preferences-system"},
        {"B_S_SysLog", "text-x-log"},
        {"B_S_ConCfg", "network-server"},
        {"B_S_EditMyPWD", "dialog-password"},
        {"B_S_ChangeOP", "system-switch-user"},
        {"B_S_Lock", "system-lock-screen"},
        {"B_S_ChangeAct", "folder-database"},
        {"B_S_Close2", "application-exit"},
        {"XT_Welcome", "go-home"},
        };
        // The lambda runs once, on the first call, and the map is then reused. If a name stood
        // twice in the list, the later pair would replace the earlier one.
        QHash<QString, QString> h;
        for (const auto &p : pairs)
            h.insert(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
        return h;
    }();
    return icons.value(name);
}

QVector<RibbonItem> CommandRibbonItems()
{
    QVector<RibbonItem> items;
    // The values are matched by position, so their order must follow the members of RibbonItem.
    // Nothing is filtered: rows of the application menu and rows without a page are passed on too,
    // with the page to tell them apart.
    for (const CommandDef &d : CommandTable())
        items.append({d.name, d.caption, d.page, d.group, d.groupCaption, d.parent, d.shortcut, d.separatorBefore,
                      CommandIconName(d.name)});
    return items;
}

bool CommandProvided(const QString &name)
{
    // Tells only whether something is registered. A command that the main window carries out
    // itself can give false here and still work.
    return CommandWindow(name) || CommandActionOf(name);
}

void ClearCommandRegistry()
{
    // Empties both maps but leaves the dispatcher in place, so RunCommand still reaches it
    // afterwards.
    registry().windows.clear();
    registry().actions.clear();
}

// Hands the name on unchecked: neither the table nor the operator's right is looked at here, so
// both are left to the dispatcher.
void RunCommand(const QString &name)
{
    if (registry().dispatcher)
        registry().dispatcher(name);
}

void SetCommandDispatcher(std::function<void(const QString &name)> dispatcher)
{
    // Replaces the earlier dispatcher; passing an empty function makes RunCommand do nothing
    // again. Whatever the dispatcher captures must outlive its stay here.
    registry().dispatcher = std::move(dispatcher);
}
