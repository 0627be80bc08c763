/*
 * Turns a product row into a document line, or raises the quantity of the line that already holds
 * its code. The product and the document's values are first copied into GoodsProduct and
 * GoodsLineContext, so a worker can use them without touching the source table or the frame.
 * FetchGoodsLineValues asks for the price or stock the rule needs, and FillGoodsLine then writes
 * the line as the picker's policy demands. RegisterGoodsLineLookup runs this whole path for the
 * in-grid lookup, skipping the worker when no query is needed.
 */
#include "goodsline.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "core/WaitLoading1.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"

#include <QPointer>

#include <cmath>
#include <cstring>

namespace {

// The position here is the index into GoodsProduct::values. Change kGoodsProductFields together
// with this list: with too few names the remaining entries would be null pointers, which strcmp in
// GoodsProductField must not get.
const char *const kProductFields[kGoodsProductFields] = {
    "goodsid",     "tablecode",   "name",        "r_unitflag",   "c_unitflag",       "z_unitid",        "by_zunit",
    "f_unit1id",   "by_funit1",   "f_unit2id",   "by_funit2",    "f_unit1rate",      "f_unit2rate",     "goodsmodal",
    "texture_name", "parea_name", "brand_name",  "color_name",   "price",            "price2",          "price3",
    "price4",      "price5",      "price6",      "costprice",    "barcode",          "packingtype_name", "approvalno_name",
    "pdays",       "suserdef1",   "suserdef2",   "suserdef3",    "suserdef4",        "suserdef5",       "suserdef6",
};

QString number(double v)
{
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3", not "0.30000000000000004".
    return QString::number(v, 'g', 15);
}

// A line field from a text: NULL for an empty text, nothing when the table lacks the field.
void setText(MemTable &lines, const char *field, const QString &text)
{
    const int f = lines.fieldIndex(QString::fromLatin1(field));
    if (f < 0)
        return;
    lines.setFieldValue(f, text.isEmpty() ? QVariant() : QVariant(text));
}

void copy(MemTable &lines, const GoodsProduct &p, const char *lineField, const char *productField)
{
    setText(lines, lineField, p.text(productField));
}

void copy(MemTable &lines, const GoodsProduct &p, const char *field)
{
    copy(lines, p, field, field);
}

// 0 base, 1 first auxiliary, 2 second auxiliary unit.
int unitOf(const GoodsProduct &p, int billType)
{
    // Kinds 0 and 2 follow r_unitflag, kinds 1 and 3 c_unitflag, the others use the base unit. A
    // flag naming an auxiliary unit the product lacks falls back to the base unit: kind 1 with
    // c_unitflag 2 and f_unit2id 0 returns 0.
    int flag = 0;
    if (billType == 0 || billType == 2)
        flag = p.text("r_unitflag").toInt();
    else if (billType == 1 || billType == 3)
        flag = p.text("c_unitflag").toInt();
    else
        return 0;
    if (flag == 0)
        return 0;
    if (flag == 1)
        return p.text("f_unit1id").toLongLong() != 0 ? 1 : 0;
    // Reached by any flag other than 0 and 1, not just by 2.
    return p.text("f_unit2id").toLongLong() != 0 ? 2 : 0;
}

double qtyOf(const MemTable &lines, int row)
{
    const int f = lines.fieldIndex(u"qty");
    return f < 0 ? 0 : lines.toDouble(row, f);
}

}  // namespace

int GoodsProductField(const char *field)
{
    for (int i = 0; i < kGoodsProductFields; ++i)
        if (std::strcmp(kProductFields[i], field) == 0)
            return i;
    return -1;
}

QString GoodsProduct::text(const char *field) const
{
    // An unknown name gives an empty text and no error, so a misspelled field shows up only as an
    // empty value.
    const int i = GoodsProductField(field);
    return i < 0 ? QString() : values[size_t(i)];
}

void GoodsProduct::setText(const char *field, const QString &text)
{
    const int i = GoodsProductField(field);
    if (i >= 0)
        values[size_t(i)] = text;
}

// Keeps a reference, so the table must outlive the reader, and its columns must not change after
// construction.
GoodsProductReader::GoodsProductReader(const MemTable &products) : m_products(products)
{
    for (int i = 0; i < kGoodsProductFields; ++i)
        m_columns[size_t(i)] = products.fieldIndex(QString::fromLatin1(kProductFields[i]));
}

GoodsProduct GoodsProductReader::of(int row) const
{
    GoodsProduct p;
    // A row out of range gives a product of empty texts, whose id() is 0.
    if (row < 0 || row >= m_products.rowCount())
        return p;
    for (int i = 0; i < kGoodsProductFields; ++i)
        if (const int f = m_columns[size_t(i)]; f >= 0)
            p.values[size_t(i)] = m_products.text(row, f);
    return p;
}

GoodsProduct GoodsProductOfRow(const MemTable &products, int row)
{
    // Looks up all columns again on each call; for many rows, keep one GoodsProductReader instead.
    return GoodsProductReader(products).of(row);
}

GoodsLineContext GoodsLineContextFor(const CompanyContext &company, int billType, int companyOrStoreId,
                                     int lineTypeFlag)
{
    GoodsLineContext c;
    c.billType = billType;
    c.companyOrStoreId = companyOrStoreId;
    c.supplierPriceChoice = company.supplierPriceChoice;
    c.customerPriceChoice = company.customerPriceChoice;
    c.companyDisc = company.disc;
    c.taxRate = Session().TaxRate;
    c.lineTypeFlag = lineTypeFlag;
    return c;
}

int GoodsLinePriceChoice(const GoodsLineContext &c)
{
    if (c.billType == 0)
        return c.supplierPriceChoice;
    if (c.billType == 1)
        return c.customerPriceChoice;
    // Matches no case of the price query, so these kinds never ask for a price.
    return -1;
}

std::optional<GoodsLineQuery> GoodsLinePriceQuery(const GoodsProduct &p, const GoodsLineContext &c)
{
    const int choice = GoodsLinePriceChoice(c);
    const QString kind = QString::number(c.billType);
    const QString company = QString::number(c.companyOrStoreId);
    const QString code = QuotedSQLText(p.text("tablecode"));
    const QString history = QStringLiteral("ss_saledetail a left join ss_sale b on a.saleid=b.saleid");
    switch (choice) {
    // The latest price of this code in documents of the same kind, whatever the company; the
    // highest saledetailid counts as the latest.
    case 6:
        return GoodsLineQuery{history, QStringLiteral("top 1 price"), QStringLiteral("saledetailid desc"),
                              QStringLiteral(" b.billtype=") + kind + QStringLiteral(" and a.tablecode='") + code
                                  + QStringLiteral("'"),
                              QStringLiteral("price")};
    // As choice 6, but for this company alone. Kind 1, code A1 and company 7 give " b.billtype=1
    // and a.tablecode='A1' and b.companyid=7".
    case 8:
        return GoodsLineQuery{history, QStringLiteral("top 1 price"), QStringLiteral("saledetailid desc"),
                              QStringLiteral(" b.billtype=") + kind + QStringLiteral(" and a.tablecode='") + code
                                  + QStringLiteral("' and b.companyid=") + company,
                              QStringLiteral("price")};
    // Reads a price kept per product and company, found by goodsid instead of by code.
    case 7:
        return GoodsLineQuery{QStringLiteral("v_aa_goodsprice a"), QStringLiteral("top 1 price"),
                              QStringLiteral("goodspriceid asc"),
                              QStringLiteral(" typeflag=") + kind + QStringLiteral(" and goodsid=")
                                  + QString::number(p.id()) + QStringLiteral(" and companyid=") + company,
                              QStringLiteral("price")};
    default:
        return std::nullopt;
    }
}

std::optional<GoodsLineQuery> GoodsLineStockQuery(const GoodsProduct &p, const GoodsLineContext &c)
{
    if (c.billType != 5)
        return std::nullopt;
    // For this kind companyOrStoreId holds a warehouse id, not a company id.
    return GoodsLineQuery{QStringLiteral("aa_partstore a"), QStringLiteral("top 1 stock"), QStringLiteral("partstoreid asc"),
                          QStringLiteral(" goodsid=") + QString::number(p.id()) + QStringLiteral(" and storeid=")
                              + QString::number(c.companyOrStoreId),
                          QStringLiteral("stock")};
}

namespace {

// Runs one query; false when its reply carried no table with the field.
bool runQuery(const HttpClient &client, const GoodsLineQuery &q, bool &present, QString &value, QString &error)
{
    MemTable rows;
    PageInfo page;
    LoadPage(rows, client, 0, q.table, q.fields, q.sort, 1, q.condition, &page);
    // A missing table or field is the failure here. A reply without rows succeeds, with present
    // false and an empty value, and the fill decides what that means.
    const int f = rows.isOpen() ? rows.fieldIndex(q.field) : -1;
    if (f < 0) {
        error = QStringLiteral("Field '") + q.field + QStringLiteral("' not found");
        return false;
    }
    present = rows.rowCount() > 0;
    value = present ? rows.text(0, f) : QString();
    return true;
}

}  // namespace

GoodsLineFetched FetchGoodsLineValues(const HttpClient &client, const GoodsProduct &product, const GoodsLineContext &c)
{
    GoodsLineFetched out;
    // ok starts out true, so a product without a query counts as fetched. At most one of the two
    // queries runs, since prices are asked for kinds 0 and 1 and stock for kind 5.
    if (const auto q = GoodsLinePriceQuery(product, c))
        out.ok = runQuery(client, *q, out.pricePresent, out.price, out.error);
    if (out.ok)
        if (const auto q = GoodsLineStockQuery(product, c))
            out.ok = runQuery(client, *q, out.stockPresent, out.stock, out.error);
    return out;
}

QString GoodsLinePrice(const GoodsProduct &p, const GoodsLineContext &c, const GoodsLineFetched &fetched,
                       GoodsLinePolicy policy)
{
    // Kinds other than stock-in and stock-out take the cost price, whatever choices the company
    // has.
    if (c.billType != 0 && c.billType != 1)
        return p.text("costprice");
    switch (GoodsLinePriceChoice(c)) {
    case 0: return p.text("price");
    case 1: return p.text("price2");
    case 2: return p.text("price3");
    case 3: return p.text("price4");
    case 4: return p.text("price5");
    case 5: return p.text("price6");
    case 6:
    case 7:
    case 8:
        // A found row with an empty price is treated like no row. Lookup then writes 0, while the
        // other policies return an empty text that setText stores as NULL.
        if (!fetched.pricePresent || fetched.price.isEmpty())
            return policy == GoodsLinePolicy::Lookup ? QStringLiteral("0") : QString();
        return fetched.price;
    // The cost price is offered for stock-in only; a stock-out line with this choice gets 0.
    case 9: return c.billType == 0 ? p.text("costprice") : QStringLiteral("0");
    default: return QStringLiteral("0");
    }
}

int FindGoodsLine(const MemTable &lines, const QString &tablecode)
{
    const int f = lines.fieldIndex(u"tablecode");
    if (f < 0 || !lines.isOpen())
        return -1;
    // Returns the topmost match, so with several lines of one code the first is the one counted
    // up.
    for (int row = 0; row < lines.rowCount(); ++row)
        if (lines.text(row, f).compare(tablecode, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

bool FillGoodsLine(MemTable &lines, const GoodsProduct &p, const GoodsLineContext &c, const GoodsLineFetched &fetched,
                   GoodsLinePolicy policy, double quantity, QString *error, bool knownNew)
{
    auto fail = [&](const QString &why) {
        // Drops the half-written line before the error is reported, so a failed fill leaves no
        // open edit behind.
        lines.cancel();
        if (error)
            *error = why;
        return false;
    };
    if (!lines.isOpen())
        return fail(QStringLiteral("The line table is closed."));
    if (!fetched.ok)
        return fail(fetched.error);
    QString postError;
    // Selection and Scan are about to move to another row or add one, so an open edit is posted
    // first, and if that fails nothing is filled. Lookup keeps the edit, because that is the very
    // line it fills.
    const bool editing = lines.state() != MemTable::State::Browse;
    if (editing && policy != GoodsLinePolicy::Lookup && !lines.post(&postError))
        return fail(postError);

    // Find or add.
    if (policy != GoodsLinePolicy::Lookup) {
        const int row = knownNew ? -1 : FindGoodsLine(lines, p.text("tablecode"));
        if (row >= 0) {
            lines.setCurrentRow(row);
            // Counting up changes qty alone and keeps the line's price, unit and discount. A line
            // with qty 3 becomes 5.5 after a scan of 2.5, and 4 after a selection.
            const double by = policy == GoodsLinePolicy::Scan ? quantity : 1;
            lines.edit();
            setText(lines, "qty", number(qtyOf(lines, row) + by));
            if (!lines.post(&postError))
                return fail(postError);
            return true;
        }
        if (policy == GoodsLinePolicy::Scan)
            lines.append();
        else
            lines.insert();
    } else if (editing) {
        // the lookup has put the current line into edit already
    } else if (lines.rowCount() == 0) {
        // An empty table has no current line to edit, so the lookup starts one.
        lines.append();
    } else if (!lines.edit()) {
        return fail(QStringLiteral("No current line."));
    }

    copy(lines, p, "goodsid");
    copy(lines, p, "tablecode");
    copy(lines, p, "name");
    // unitid and by_unit hold the unit the line is counted in. With the first auxiliary unit
    // chosen, unitid comes from f_unit1id; an auxiliary unit the product lacks has already become
    // the base unit.
    switch (unitOf(p, c.billType)) {
    case 1:
        copy(lines, p, "unitid", "f_unit1id");
        copy(lines, p, "by_unit", "by_funit1");
        break;
    case 2:
        copy(lines, p, "unitid", "f_unit2id");
        copy(lines, p, "by_unit", "by_funit2");
        break;
    default:
        copy(lines, p, "unitid", "z_unitid");
        copy(lines, p, "by_unit", "by_zunit");
        break;
    }
    // Written whichever unit was chosen, so the line carries all three units and both rates.
    copy(lines, p, "by_zunitid", "z_unitid");
    copy(lines, p, "by_zunit");
    copy(lines, p, "by_funit1id", "f_unit1id");
    copy(lines, p, "by_funit1");
    copy(lines, p, "by_funit2id", "f_unit2id");
    copy(lines, p, "by_funit2");
    copy(lines, p, "by_funit1rate", "f_unit1rate");
    copy(lines, p, "by_funit2rate", "f_unit2rate");
    for (const char *f : {"goodsmodal", "texture_name", "parea_name", "brand_name", "color_name"})
        copy(lines, p, f);
    // A starting value: stock-taking replaces it below for Selection and Lookup.
    setText(lines, "qty", policy == GoodsLinePolicy::Scan ? number(quantity) : QStringLiteral("1"));
    setText(lines, "price", GoodsLinePrice(p, c, fetched, policy));
    copy(lines, p, "barcode");
    setText(lines, "barcodecnt", QStringLiteral("1"));
    for (const char *f : {"packingtype_name", "approvalno_name", "pdays", "costprice"})
        copy(lines, p, f);
    // Only stock-out lines take the company's discount and the tax rate; the others get the
    // neutral 1 and 0.
    if (c.billType == 1) {
        setText(lines, "disc", number(c.companyDisc));
        setText(lines, "taxrate", number(c.taxRate));
    } else {
        setText(lines, "disc", QStringLiteral("1"));
        setText(lines, "taxrate", QStringLiteral("0"));
    }
    for (const char *f : {"suserdef1", "suserdef2", "suserdef3", "suserdef4", "suserdef5", "suserdef6"})
        copy(lines, p, f);
    if (lines.hasField(u"typeflag"))
        setText(lines, "typeflag", QString::number(c.lineTypeFlag));
    // acc_qty takes the fetched stock, or NULL when no row was found. qty goes back to 0 because
    // nothing is counted yet, except in a scan, whose quantity is the count: stock 12 and a scan
    // of 3 give acc_qty 12 and qty 3.
    if (c.billType == 5) {
        setText(lines, "acc_qty", fetched.stockPresent ? fetched.stock : QString());
        if (policy != GoodsLinePolicy::Scan)
            setText(lines, "qty", QStringLiteral("0"));
    }
    if (policy == GoodsLinePolicy::Lookup)
        return true;  // the lookup posts the line itself and moves on
    if (!lines.post(&postError))
        return fail(postError);
    return true;
}

bool ParseLineQuantity(const QString &text, double &quantity)
{
    QString t = text.trimmed();
    // Commas are dropped wherever they stand: "1,200.5" reads as 1200.5 and "1,5" as 15.
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return false;
    quantity = v;
    return true;
}

void RegisterGoodsLineLookup()
{
    SetGoodsLineFiller([](TFrm_AA_TwoQuery &frame, const MemTable &products, int row) {
        // Copied out of the row at once, because the fill may finish after this callback has
        // returned.
        const GoodsProduct product = GoodsProductOfRow(products, row);
        const GoodsLineContext context = GoodsLineContextFor(frame.Company, frame.LineKind, EditTag(frame.TargetEdit),
                                                                   frame.LineTypeFlag);
        const bool queries = GoodsLinePriceQuery(product, context) || GoodsLineStockQuery(product, context);
        // Captures product and context by value for the same reason. The frame is a parameter, so
        // the direct path and the worker path can share this function.
        auto write = [product, context](TFrm_AA_TwoQuery *f, const GoodsLineFetched &fetched) {
            f->WriteGoodsLine([&](MemTable &line) {
                return FillGoodsLine(line, product, context, fetched, GoodsLinePolicy::Lookup);
            });
        };
        // Nothing to wait for: a default GoodsLineFetched has ok true and no values, so the line
        // is written straight away.
        if (!queries) {
            write(&frame, GoodsLineFetched{});
            return;
        }
        // The queries run before anything is written; a failed one leaves the line as it was.
        QPointer<TFrm_AA_TwoQuery> target(&frame);
        // Shared ownership keeps the client alive inside the worker's lambda after this function
        // ends, while the QPointer turns null if the frame is destroyed meanwhile.
        auto client = std::make_shared<HttpClient>();
        RunOperation(frame.window(), Session().WaitLoadText, [target, client, product, context, write] {
            const GoodsLineFetched fetched = FetchGoodsLineValues(*client, product, context);
            // The line is written back on the GUI thread. The lambda holds fetched by reference,
            // so it has to run before the worker function returns.
            onMain(target, [&](TFrm_AA_TwoQuery *f) { write(f, fetched); });
        });
    });
}
