#include "billkinds.h"

#include <QHash>

namespace {

using C = HeaderControl;
using D = HeaderDefault;

HeaderLookup one(const QString &table, const QString &key, const QString &condition = {})
{
    HeaderLookup l;
    l.table = table;
    l.key = key;
    l.sort = key;
    l.condition = condition;
    return l;
}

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

HeaderField field(const QString &component, const QString &label, const QString &caption, C control, int row,
                  const QString &column, D def, bool copied, int maxLength = 0)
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

HeaderField pick(const QString &component, const QString &label, const QString &caption, int row,
                 const QString &column, D def, bool copied, const HeaderLookup &lookup)
{
    HeaderField f = field(component, label, caption, C::Pick, row, column, def, copied);
    f.lookup = lookup;
    return f;
}

BillKindSpec saleKind(int billType)
{
    const bool in = billType == 0;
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
    k.gridConfigKey = t(u"入库查询明细1", u"出库查询明细1");
    k.masterView = QStringLiteral("v_ss_sale");
    k.masterKey = QStringLiteral("saleid");
    k.detailView = QStringLiteral("v_ss_saledetail");
    k.detailTable = QStringLiteral("ss_saledetail");
    k.detailKey = QStringLiteral("saledetailid");
    k.rightModule = in ? QStringLiteral("013") : QStringLiteral("016");
    k.refusalModule = k.hostCaption;
    k.printCondition = in ? QStringLiteral("flag1=0 and (flag2=0 or flag2=1)") : QStringLiteral("flag1=0 and (flag2=3 or flag2=4)");
    k.logflag = 2;
    k.lineRule = LineRule::Sale;
    k.hasCompany = true;
    k.hasFooter = true;
    k.hasCopy = true;
    k.hasPriceHistory = true;
    k.hasShippingText = true;
    k.shippingCaption = t(u"导出收货信息到粘贴板", u"导出发货信息到粘贴板");
    k.selectionBillType = billType;
    k.storeFilterBox = in ? QString() : QStringLiteral("Box_Store");
    k.focusBox = QStringLiteral("Box_Company");
    k.priceChoiceField = in ? QStringLiteral("by_p_useprice") : QStringLiteral("by_c_useprice");

    k.header << field(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), t(u"入库日期：", u"出库日期："), C::Date, 1,
                      QStringLiteral("billdate"), D::Today, false);
    k.header << field(QStringLiteral("Edit1"), QStringLiteral("Label30"), t(u"入库单号：", u"出库单号："), C::Text, 1,
                      QStringLiteral("billcode"), D::BillCode, false, 50);
    k.header << field(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                      QStringLiteral("op_name"), D::Operator, false);

    HeaderLookup company;
    company.twoColumn = true;
    company.table = QStringLiteral("aa_company");
    company.key = QStringLiteral("companyid");
    company.sort = QStringLiteral("companyid");
    company.condition = in ? QStringLiteral("p_flag=1") : QStringLiteral("c_flag=1");
    company.companyTargets = true;
    HeaderField c = pick(QStringLiteral("Box_Company"), QStringLiteral("Label1"), t(u"厂商名称：", u"客户名称："), 2,
                         QStringLiteral("by_companyname"), D::Empty, true, company);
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
    store.idField = QStringLiteral("storeid");
    store.nameField = QStringLiteral("by_store");
    store.required = true;
    k.header << store;
    k.header << pick(QStringLiteral("Box_InOuttype"), QStringLiteral("Label20"), t(u"入库类型：", u"出库类型："), 3,
                     QStringLiteral("crklx_name"), in ? D::DefaultInType : D::DefaultOutType, true,
                     one(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"),
                         in ? QStringLiteral("typeflag=0") : QStringLiteral("typeflag=1")));
    k.header << field(QStringLiteral("Edit8"), QStringLiteral("Label8"), QStringLiteral("合同号码："), C::Text, 3,
                      QStringLiteral("pactno"), D::Empty, true, 50);
    k.header << field(QStringLiteral("Edit9"), QStringLiteral("Label13"), t(u"厂商订单：", u"客户订单："), C::Text, 3,
                      QStringLiteral("m_orderno"), D::Empty, true, 50);
    HeaderLookup keeper = staff(QStringLiteral("zg_flag=1"));
    keeper.departmentTarget = false;
    k.header << pick(QStringLiteral("Box_ZG"), QStringLiteral("Label10"), QStringLiteral("主管："), 4,
                     QStringLiteral("zg_name"), D::DefaultKeeper, true, keeper);
    k.header << pick(QStringLiteral("Box_YWY"), QStringLiteral("Label11"), QStringLiteral("业务员："), 4,
                     QStringLiteral("ywy_name"), D::Operator, true, staff(QStringLiteral("ywy_flag=1")));
    k.header << pick(QStringLiteral("Box_Department"), QStringLiteral("Label12"), QStringLiteral("业务部门："), 4,
                     QStringLiteral("department_name"), D::Department, true,
                     one(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    k.header << field(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 4,
                      QStringLiteral("m_remark"), D::Empty, true, 255);
    k.footerOrder = {QStringLiteral("Edit7"), QStringLiteral("Edit11")};
    return k;
}

BillKindSpec transferKind()
{
    BillKindSpec k;
    k.moduleKind = BillKindTransfer;
    k.billType = 0;
    k.frameClass = QStringLiteral("TFrm_SS_AllotInfo1");
    k.hostCaption = QStringLiteral("调拨开单");
    k.title = QStringLiteral("调拨单");
    k.labelConfigKey = QStringLiteral("调拨查询主项");
    k.gridConfigKey = QStringLiteral("调拨查询明细1");
    k.masterView = QStringLiteral("v_ss_allot");
    k.masterKey = QStringLiteral("allotid");
    k.detailView = QStringLiteral("v_ss_allotdetail");
    k.detailTable = QStringLiteral("ss_allotdetail");
    k.detailKey = QStringLiteral("allotdetailid");
    k.rightModule = QStringLiteral("043");
    k.refusalModule = QStringLiteral("调拨开单");
    k.printCondition = QStringLiteral("flag1=0 and flag2=9");
    k.logflag = 5;
    k.lineRule = LineRule::Transfer;
    k.selectionBillType = 4;
    k.storeFilterBox = QStringLiteral("Box_DcStore");
    k.focusBox = QStringLiteral("Box_DcStore");

    k.header << field(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), QStringLiteral("调拨日期："), C::Date, 1,
                      QStringLiteral("billdate"), D::Today, false);
    HeaderField code = field(QStringLiteral("Edit1"), QStringLiteral("Label30"), QStringLiteral("调拨单号："), C::Text, 1,
                             QStringLiteral("billcode"), D::BillCode, false, 50);
    code.greyCaption = true;
    k.header << code;
    HeaderField op = field(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                           QStringLiteral("op_name"), D::Operator, false);
    op.greyCaption = true;
    k.header << op;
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
                     QStringLiteral("crklx_name"), D::DefaultTransferType, false,
                     one(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"), QStringLiteral("typeflag=3")));
    HeaderLookup keeper = staff(QStringLiteral("zg_flag=1"));
    k.header << pick(QStringLiteral("Box_ZG"), QStringLiteral("Label3"), QStringLiteral("主管："), 2,
                     QStringLiteral("zg_name"), D::DefaultKeeper, false, keeper);
    k.header << pick(QStringLiteral("Box_YWY"), QStringLiteral("Label19"), QStringLiteral("业务员："), 3,
                     QStringLiteral("ywy_name"), D::Operator, false, staff(QStringLiteral("ywy_flag=1")));
    k.header << pick(QStringLiteral("Box_Department"), QStringLiteral("Label18"), QStringLiteral("业务部门："), 3,
                     QStringLiteral("department_name"), D::Department, false,
                     one(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    k.header << field(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 3,
                      QStringLiteral("m_remark"), D::Empty, false, 255);
    return k;
}

BillKindSpec stockTakeKind()
{
    BillKindSpec k;
    k.moduleKind = BillKindStockTake;
    k.billType = 0;
    k.frameClass = QStringLiteral("TFrm_SS_BalInfo1");
    k.hostCaption = QStringLiteral("盘点开单");
    k.title = QStringLiteral("盘点单");
    k.labelConfigKey = QStringLiteral("盘点查询主项");
    k.gridConfigKey = QStringLiteral("盘点查询明细1");
    k.masterView = QStringLiteral("v_ss_bal");
    k.masterKey = QStringLiteral("balid");
    k.detailView = QStringLiteral("v_ss_baldetail");
    k.detailTable = QStringLiteral("ss_baldetail");
    k.detailKey = QStringLiteral("baldetailid");
    k.rightModule = QStringLiteral("045");
    k.refusalModule = QStringLiteral("盘点开单");
    k.printCondition = QStringLiteral("flag1=0 and flag2=10");
    k.logflag = 9;
    k.lineRule = LineRule::StockTake;
    k.selectionBillType = 5;
    k.storeFilterBox = QStringLiteral("Box_PdStore");
    k.focusBox = QStringLiteral("Box_PdStore");

    k.header << field(QStringLiteral("DateTimePicker1"), QStringLiteral("Label23"), QStringLiteral("盘点日期："), C::Date, 1,
                      QStringLiteral("billdate"), D::Today, false);
    HeaderField code = field(QStringLiteral("Edit1"), QStringLiteral("Label30"), QStringLiteral("盘点单号："), C::Text, 1,
                             QStringLiteral("billcode"), D::BillCode, false, 50);
    code.greyCaption = true;
    k.header << code;
    HeaderField op = field(QStringLiteral("EditOP"), QStringLiteral("Label31"), QStringLiteral("开单人："), C::ReadOnly, 1,
                           QStringLiteral("op_name"), D::Operator, false);
    op.greyCaption = true;
    k.header << op;
    HeaderField store = pick(QStringLiteral("Box_PdStore"), QStringLiteral("Label16"), QStringLiteral("盘点仓库："), 2,
                             QStringLiteral("by_pdstore"), D::DefaultStore, false,
                             one(QStringLiteral("aa_store"), QStringLiteral("storeid")));
    store.idField = QStringLiteral("pdstoreid");
    store.nameField = QStringLiteral("by_pdstore");
    store.required = true;
    store.fixedWhenExisting = true;
    k.header << store;
    k.header << pick(QStringLiteral("Box_InOuttype"), QStringLiteral("Label20"), QStringLiteral("盘点类型："), 2,
                     QStringLiteral("crklx_name"), D::DefaultStockTakeType, false,
                     one(QStringLiteral("aa_inouttype"), QStringLiteral("inouttypeid"), QStringLiteral("typeflag=4")));
    HeaderLookup keeper = staff(QStringLiteral("zg_flag=1"));
    keeper.departmentTarget = false;
    k.header << pick(QStringLiteral("Box_ZG"), QStringLiteral("Label3"), QStringLiteral("主管："), 2,
                     QStringLiteral("zg_name"), D::DefaultKeeper, false, keeper);
    k.header << pick(QStringLiteral("Box_YWY"), QStringLiteral("Label19"), QStringLiteral("业务员："), 2,
                     QStringLiteral("ywy_name"), D::Operator, false, staff(QStringLiteral("ywy_flag=1")));
    k.header << pick(QStringLiteral("Box_Department"), QStringLiteral("Label18"), QStringLiteral("业务部门："), 3,
                     QStringLiteral("department_name"), D::Department, false,
                     one(QStringLiteral("aa_department"), QStringLiteral("departmentid")));
    k.header << field(QStringLiteral("Edit2"), QStringLiteral("Label9"), QStringLiteral("备注："), C::Remark, 3,
                      QStringLiteral("m_remark"), D::Empty, false, 255);
    return k;
}

QHash<int, BillFrameFactory> &factories()
{
    static QHash<int, BillFrameFactory> f;
    return f;
}

}  // namespace

const HeaderField *BillKindSpec::headerField(const QString &component) const
{
    for (const HeaderField &f : header)
        if (f.component == component)
            return &f;
    return nullptr;
}

const BillKindSpec &StockInKind()
{
    static const BillKindSpec k = saleKind(0);
    return k;
}

const BillKindSpec &StockOutKind()
{
    static const BillKindSpec k = saleKind(1);
    return k;
}

const BillKindSpec &TransferKind()
{
    static const BillKindSpec k = transferKind();
    return k;
}

const BillKindSpec &StockTakeKind()
{
    static const BillKindSpec k = stockTakeKind();
    return k;
}

const BillKindSpec *FindBillKind(int moduleKind)
{
    switch (moduleKind) {
    case BillKindStockIn: return &StockInKind();
    case BillKindStockOut: return &StockOutKind();
    case BillKindTransfer: return &TransferKind();
    case BillKindStockTake: return &StockTakeKind();
    default: return nullptr;
    }
}

void SetBillFrameFactory(int moduleKind, BillFrameFactory factory)
{
    factories().insert(moduleKind, factory);
}

BillFrameFactory BillFrameFactoryOf(int moduleKind)
{
    return factories().value(moduleKind, nullptr);
}
