/*
 * Turns the product editor's values into one save request and keeps the copy of the stored row
 * current. CheckGoods has to come first, since it corrects prices and rates inside the input and
 * the builders write them out as they find them. BuildGoodsSaveRequest picks the insert or the
 * update form for the master part and puts the detail changes behind it. SaveGoods posts the
 * request and loads the product's row again, because the update form is worked out by comparing
 * the input with a loaded row.
 */
#include "goodsrequests.h"

#include "recordrequests.h"

#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/texthelpers.h"
#include "platform/memtable.h"
#include "platform/numbermask.h"

#include <cmath>
#include <limits>

namespace {

const QString kView = QStringLiteral("v_aa_goodslist a");

// Both forms write their doubles through this, so a price or rate is spelled the same way in an
// insert and an update.
QString number(double v)
{
    return formatGeneral(v, 15);
}

// Takes the closing colon off a label, so "产品名称：" and the ending in CheckGoods join to
// "产品名称不能为空！".
QString withoutLast(const QString &caption)
{
    return DropLastChar(caption);
}

// Position i belongs to price[i] of the input: price[0] goes to "price" and price[1] to "price2".
// Both forms walk these arrays by index, so the order must stay.
const char *const kPriceFields[6] = {"price", "price2", "price3", "price4", "price5", "price6"};
const char *const kUserFields[6] = {"suserdef1", "suserdef2", "suserdef3", "suserdef4", "suserdef5", "suserdef6"};

// The dictionary names, in the order of both forms.
QList<QPair<const char *, QString>> attributeNames(const GoodsInput &in)
{
    return {{"texture_name", in.texture_name},   {"parea_name", in.parea_name},
            {"brand_name", in.brand_name},       {"color_name", in.color_name},
            {"packingtype_name", in.packingtype_name}, {"approvalno_name", in.approvalno_name}};
}

}  // namespace

// NaN compares false with everything, so the sign test alone would let it through; it is caught
// first. With amtMinus false -5 becomes 0, with amtMinus true it stays -5.
double NormalisePrice(double value, bool amtMinus)
{
    if (std::isnan(value) || std::isinf(value))
        return 0;
    if (value < 0 && !amtMinus)
        return 0;
    return value;
}

double NormaliseRate(double value)
{
    // NaN <= 0 is false, so NaN needs its own test. A rate of 0.5 is kept; 0, -2 and infinity all
    // become 1.
    if (std::isnan(value) || std::isinf(value) || value <= 0)
        return 1;
    return value;
}

// Takes each row's warehouse in turn and counts its uses from the top, reporting the second one.
// For warehouses A, B, B, A the answer is row 4, because A is tried before B. A closed table or
// one without storeid gives no message.
QString RepeatedStoreMessage(const MemTable &stores)
{
    if (!stores.isOpen())
        return QString();
    const int field = stores.fieldIndex(u"storeid");
    if (field < 0)
        return QString();
    const int rows = stores.rowCount();
    for (int i = 0; i < rows; ++i) {
        const QString id = stores.text(i, field);
        int count = 0;
        for (int j = 0; j < rows; ++j) {
            if (stores.text(j, field) != id)
                continue;
            // The user counts rows from 1, hence j + 1.
            if (++count == 2)
                return QStringLiteral("请删除第(") + QString::number(j + 1) + QStringLiteral(")行，存放仓库重复！");
        }
    }
    return QString();
}

// Stops at the first failure. The three early returns leave the input untouched and name the box
// to focus; a detail table failure comes after the corrections and leaves focus at None.
GoodsCheck CheckGoods(GoodsInput &in, int saveAction, const GoodsCaptions &captions, bool amtMinus,
                      const MemTable &customerPrices, const MemTable &supplierPrices, const MemTable &stores)
{
    const QString empty = QStringLiteral("不能为空！");
    if (in.name.trimmed().isEmpty())
        return {withoutLast(captions.name) + empty, GoodsCheck::Name};
    // Only an update insists on a code. An insert may leave it empty, which BuildGoodsInsert
    // handles.
    if (saveAction == 2 && in.tablecode.trimmed().isEmpty())
        return {withoutLast(captions.code) + empty, GoodsCheck::Code};
    if (in.z_unitname.trimmed().isEmpty())
        return {withoutLast(captions.unit) + empty, GoodsCheck::Unit};

    for (double &p : in.price)
        p = NormalisePrice(p, amtMinus);
    in.costprice = NormalisePrice(in.costprice, amtMinus);
    in.f_unit1rate = NormaliseRate(in.f_unit1rate);
    in.f_unit2rate = NormaliseRate(in.f_unit2rate);

    GoodsCheck check;
    // Set before the detail checks, so the caller learns that the numbers were changed even when a
    // message follows.
    check.normalised = true;
    const QList<QPair<QString, const MemTable *>> rows = {{QStringLiteral("客户价格"), &customerPrices},
                                                          {QStringLiteral("厂商价格"), &supplierPrices}};
    for (const auto &r : rows) {
        check.message = FindEmptyDetailRow(r.first, *r.second, QStringLiteral("companyid"));
        if (!check.message.isEmpty())
            return check;
    }
    // Repeats are looked for only when no empty row was reported, otherwise the second call would
    // overwrite that message.
    check.message = FindEmptyDetailRow(QStringLiteral("存放仓库"), stores, QStringLiteral("storeid"));
    if (check.message.isEmpty())
        check.message = RepeatedStoreMessage(stores);
    return check;
}

// Builds two parallel lists, column names and values, matched by position. Tablecode must stay
// last: without a code it adds a name but no value, and the pairs before it still line up.
GoodsMaster BuildGoodsInsert(const GoodsInput &in, const QDateTime &now, const QString &operatorName)
{
    QStringList names;
    QStringList values;
    auto add = [&](const char *field, const QString &value) {
        names << QLatin1String(field);
        values << value;
    };
    // An empty text is left out of both lists, whereas the update form does write an emptied box.
    auto addText = [&](const char *field, const QString &text) {
        if (!text.isEmpty())
            add(field, SqlQuoted(text));
    };
    // Id 0 means nothing is chosen and the column is left out. Flags such as goodsflag go through
    // add instead, because their 0 is a real value.
    auto addId = [&](const char *field, int id) {
        if (id != 0)
            add(field, QString::number(id));
    };
    addText("name", in.name);
    addText("namecode", in.namecode);
    add("goodsflag", QString::number(in.goodsflag));
    addId("z_unitid", in.z_unitid);
    addId("f_unit1id", in.f_unit1id);
    add("f_unit1rate", number(in.f_unit1rate));
    addId("f_unit2id", in.f_unit2id);
    add("f_unit2rate", number(in.f_unit2rate));
    addText("goodsmodal", in.goodsmodal);
    addText("providerno", in.providerno);
    addId("goodstypeid", in.goodstypeid);
    for (const auto &a : attributeNames(in))
        addText(a.first, a.second);
    addText("pdays", in.pdays);
    for (int i = 0; i < 6; ++i)
        add(kPriceFields[i], number(in.price[i]));
    add("costprice", number(in.costprice));
    addText("barcode", in.barcode);
    add("r_unitflag", QString::number(in.r_unitflag));
    add("c_unitflag", QString::number(in.c_unitflag));
    for (int i = 0; i < 6; ++i)
        addText(kUserFields[i], in.suserdef[i]);
    addText("remark", in.remark);
    add("useflag", in.useflag ? QStringLiteral("1") : QStringLiteral("0"));
    add("startdate", SqlQuoted(now.date().toString(QStringLiteral("yyyy-MM-dd"))));
    add("updatetime", SqlQuoted(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    add("updateop", SqlQuoted(operatorName));
    // Without a code the server numbers the product: the column stands without a value.
    if (in.tablecode.isEmpty())
        names << QStringLiteral("tablecode");
    else
        add("tablecode", SqlQuoted(in.tablecode));

    GoodsMaster m;
    m.fldname = names.join(QLatin1Char(','));
    m.fldcontent = values.join(QLatin1Char(','));
    m.condition = CodeCondition(in.tablecode);
    m.billflag = CodeBillflag(in.tablecode);
    return m;
}

// Compares each box with the stored row and writes only what differs. A price changed from 10 to
// 12 alone gives "price=12," and then the two update stamps. The input should have been through
// CheckGoods, so that a corrected number is compared and not the raw one.
GoodsMaster BuildGoodsUpdate(const GoodsInput &in, const MemTable &loaded, int goodsId, const QDateTime &now,
                             const QString &operatorName)
{
    const RowCells stored = RowCells::Current(loaded);

    QString set;
    // Every piece ends in a comma. That works because updatetime and updateop always follow, and
    // updateop is written without one.
    auto piece = [&](const char *name, const QString &value) {
        set += QLatin1String(name) + QLatin1Char('=') + value + QLatin1Char(',');
    };
    auto text = [&](const char *name, const QString &typed) {
        if (typed != stored.text(name))
            piece(name, SqlQuoted(typed));
    };
    auto integer = [&](const char *name, int typed) {
        if (typed != stored.toInt(name))
            piece(name, QString::number(typed));
    };
    // The comparison is exact, with no tolerance, so even a tiny difference from the stored number
    // sends the column.
    auto real = [&](const char *name, double typed) {
        if (typed != stored.toDouble(name))
            piece(name, number(typed));
    };
    text("name", in.name);
    text("namecode", in.namecode);
    text("tablecode", in.tablecode);
    integer("goodsflag", in.goodsflag);
    integer("z_unitid", in.z_unitid);
    integer("f_unit1id", in.f_unit1id);
    real("f_unit1rate", in.f_unit1rate);
    integer("f_unit2id", in.f_unit2id);
    real("f_unit2rate", in.f_unit2rate);
    text("goodsmodal", in.goodsmodal);
    text("providerno", in.providerno);
    integer("goodstypeid", in.goodstypeid);
    for (const auto &a : attributeNames(in))
        text(a.first, a.second);
    text("pdays", in.pdays);
    for (int i = 0; i < 6; ++i)
        real(kPriceFields[i], in.price[i]);
    real("costprice", in.costprice);
    text("barcode", in.barcode);
    integer("r_unitflag", in.r_unitflag);
    integer("c_unitflag", in.c_unitflag);
    for (int i = 0; i < 6; ++i)
        text(kUserFields[i], in.suserdef[i]);
    text("remark", in.remark);
    if (in.useflag != stored.toBool("useflag"))
        piece("useflag", in.useflag ? QStringLiteral("1") : QStringLiteral("0"));
    set += QStringLiteral("updatetime=") + SqlQuoted(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + QLatin1Char(',');
    set += QStringLiteral("updateop=") + SqlQuoted(operatorName);

    GoodsMaster m;
    m.fldcontent = set;
    m.condition = QStringLiteral("goodsid=") + QString::number(goodsId);
    // An unchanged code would match the product's own row, so the condition names the code only
    // when it is new. Otherwise goodsid<0 is used, which no positive id meets.
    m.checkfld = in.tablecode != stored.text("tablecode") ? QStringLiteral("tablecode=") + SqlQuoted(in.tablecode)
                                                           : QStringLiteral("goodsid<0");
    m.billflag = 0;
    return m;
}

// The head is made first and the encoder then adds to the same object, slot by slot in the order
// 0, 1, 2. Any saveAction other than 2 is treated as an insert.
JsonObject BuildGoodsSaveRequest(const GoodsInput &in, int saveAction, const MemTable &loaded, int goodsId,
                                 const GoodsDetails &details, DetailChangeEncoder &encoder, const QDateTime &now,
                                 const QString &operatorName)
{
    const bool isNew = saveAction != 2;
    const GoodsMaster m = isNew ? BuildGoodsInsert(in, now, operatorName)
                                : BuildGoodsUpdate(in, loaded, goodsId, now, operatorName);
    JsonObject out = MultiTableSaveHead({u"aa_goods", u"goodsid", u"产品编号", u"1", 3}, m, isNew, goodsId);
    // Stands in for a table that is null or closed, so the encoder is still called for all three
    // slots.
    static const MemTable none;
    const MemTable *tables[3] = {details.customerPrices, details.supplierPrices, details.stores};
    for (int n = 0; n < 3; ++n) {
        const MemTable &t = tables[n] && tables[n]->isOpen() ? *tables[n] : none;
        // Customer and supplier prices share one server table and key; only the slot number n
        // tells them apart here.
        if (n < 2)
            encoder.AddDetailChangesToJson(t, out, n, QStringLiteral("aa_goodsprice"), QStringLiteral("goodspriceid"));
        else
            encoder.AddDetailChangesToJson(t, out, n, QStringLiteral("aa_partstore"), QStringLiteral("partstoreid"));
    }
    return out;
}

void LoadGoodsRecord(MemTable &table, const HttpClient &client, int goodsId)
{
    LoadPage(table, client, 0, kView, QStringLiteral("*"), QStringLiteral("goodsid asc"), 1,
             QStringLiteral("goodsid=") + QString::number(goodsId));
}

// The reload shares the try block with the post. If it throws after a good reply, the outcome
// already stored in r is kept and only the reloaded row is lacking.
GoodsSaveResult SaveGoods(const HttpClient &client, const JsonObject &request, bool isNew, int goodsId,
                          MemTable &reloaded)
{
    GoodsSaveResult r;
    // The failure text is set before anything is sent, so an exception while posting leaves it in
    // place.
    r.write.text = QString::fromUtf16(kSaveFailedText);
    r.goodsId = goodsId;
    try {
        CommandReply reply = PostCommand(client, QStringLiteral("AA_EditMulit/"), request);
        r.write = WriteResultOf(ReadSaveReply(reply, isNew ? "tbid" : ""), isNew);
        // An update, or an insert without a new id, keeps the id passed in. If that is 0 there is
        // no row to read and the reload is skipped.
        if (isNew && r.write.newId > 0)
            r.goodsId = int(r.write.newId);
        reply.wipe();
        // Also after a refusal: the next save compares with the server's row. Not after an
        // unknown outcome: the next save reads it back first.
        if (r.goodsId > 0 && r.write.outcome != SaveOutcome::Unknown)
            LoadGoodsRecord(reloaded, client, r.goodsId);
    } catch (...) {
    }
    return r;
}

// Both price tables come from one view and are split by typeflag, 1 for customers and 0 for
// suppliers. Swapping them would save each side's prices in the other's slot.
void LoadGoodsDetails(MemTable &customerPrices, MemTable &supplierPrices, MemTable &stores, const HttpClient &c1,
                      const HttpClient &c2, const HttpClient &c3, int goodsId)
{
    const QString id = QString::number(goodsId);
    LoadPage(customerPrices, c1, 0, QStringLiteral("v_aa_goodsprice a"), QStringLiteral("*"),
             QStringLiteral("by_companyno asc"), 1, QStringLiteral("typeflag=1 and goodsid=") + id);
    LoadPage(supplierPrices, c2, 0, QStringLiteral("v_aa_goodsprice a"), QStringLiteral("*"),
             QStringLiteral("by_companyno asc"), 1, QStringLiteral("typeflag=0 and goodsid=") + id);
    LoadPage(stores, c3, 0, QStringLiteral("v_aa_partstorelist a"), QStringLiteral("*"), QStringLiteral("by_store asc"),
             1, QStringLiteral("goodsid=") + id);
    // Done after the loads, so it works on the fields the tables have by then.
    for (MemTable *t : {&customerPrices, &supplierPrices, &stores})
        SetFieldsReadOnly(*t, false);
}

QStringList GoodsListKeptFields()
{
    return {QStringLiteral("picfile"), QStringLiteral("by_filename")};
}
