#pragma once
// The goods-line rule: how one product becomes a document line (or counts one up). The three
// product pickers (selection dialog, in-grid lookup, scan dialog) share it with their own policy.
//
// A fill has two halves: the price and book-stock queries it needs run on a worker
// (FetchGoodsLineValues), then the line is written on the GUI thread (FillGoodsLine) only
// when every query answered, so a failed query leaves the line table as it was.

#include "shell/AA_TwoQuery.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

// The product fields the rule reads, as texts (a row of v_aa_goodslist).
constexpr int kGoodsProductFields = 35;
struct GoodsProduct {
    std::array<QString, kGoodsProductFields> values;  // in the order of GoodsProductField ("" for NULL)
    // "" also for a field the rule does not read
    QString text(const char *field) const;
    void setText(const char *field, const QString &text);  // ignored for a field the rule does not read
    qint64 id() const { return text("goodsid").toLongLong(); }
};
// The place of a lower-case field name in GoodsProduct::values, -1 for a field the rule does not read.
int GoodsProductField(const char *field);

// Products from rows of a table, the fields' columns looked up once.
class GoodsProductReader {
public:
    explicit GoodsProductReader(const MemTable &products);
    GoodsProduct of(int row) const;

private:
    const MemTable &m_products;
    std::array<int, kGoodsProductFields> m_columns;
};
GoodsProduct GoodsProductOfRow(const MemTable &products, int row);

// The open document's values a fill reads (taken on the GUI thread).
struct GoodsLineContext {
    int billType = 0;          // SelectionBillType: 0 in, 1 out, 2/3 assembly sides, 4 transfer, 5 stock-taking
    int companyOrStoreId = 0;  // company (0, 1), counted warehouse (5)
    int supplierPriceChoice = 1;
    int customerPriceChoice = 0;
    double companyDisc = 1.0;
    double taxRate = 0.0;
    int lineTypeFlag = 0;      // typeflag of the line: 0 finished goods, 1 materials (assembly)
};
// The context of a fill from the document's company context, with the tax rate of the settings.
GoodsLineContext GoodsLineContextFor(const CompanyContext &company, int billType, int companyOrStoreId,
                                     int lineTypeFlag = 0);

class GridView;

// What a document frame gives the product pickers (the selection and the scan dialog).
struct GoodsPickTarget {
    int CompanyOrStoreId = 0;       // company (stock-in/out), counted warehouse (stock-taking), else 0
    QPointer<GridView> TargetGrid;  // the line grid, locked while a pick loads or fills
    MemTable *TargetTable = nullptr;
    int TargetTypeFlag = 0;         // typeflag of the lines it fills (assembly: 0 finished goods, 1 materials)
    int SelectionBillType = 0;
    QString ExtraCondition;         // product condition (alias a), empty for none
    CompanyContext Company;         // the document's company context
    GoodsLineContext LineContext() const
    {
        return GoodsLineContextFor(Company, SelectionBillType, CompanyOrStoreId, TargetTypeFlag);
    }
};

// Which picker fills, and how it treats the line.
enum class GoodsLinePolicy {
    Selection,  // count up by 1, else insert before the current line; qty 1 (stock-taking 0)
    Lookup,     // always the current line (appended when none); missing price 0
    Scan,       // count up by the scanned quantity, else append with it
};

// One query of the rule: table, fields, sort, condition and the field read from its first row.
struct GoodsLineQuery {
    QString table;
    QString fields;
    QString sort;
    QString condition;
    QString field;
    bool operator==(const GoodsLineQuery &) const = default;
};

// The price choice that applies (the supplier's for stock-in, the customer's for stock-out);
// -1 for the kinds that take the cost price.
int GoodsLinePriceChoice(const GoodsLineContext &context);
// The price query of choices 6, 7 and 8; none for the other choices and kinds.
std::optional<GoodsLineQuery> GoodsLinePriceQuery(const GoodsProduct &product, const GoodsLineContext &context);
// The book-stock query of stock-taking; none for the other kinds.
std::optional<GoodsLineQuery> GoodsLineStockQuery(const GoodsProduct &product, const GoodsLineContext &context);

// What the queries answered. ok is false when a reply carried no table (error says why).
struct GoodsLineFetched {
    bool ok = true;
    QString error;
    bool pricePresent = false;  // a price query ran and found a row
    QString price;
    bool stockPresent = false;
    QString stock;
};
// Worker: runs the queries the product needs (none when the line only counts up).
GoodsLineFetched FetchGoodsLineValues(const HttpClient &client, const GoodsProduct &product,
                                      const GoodsLineContext &context);

// The price text of a new line (no query, or the fetched answer).
QString GoodsLinePrice(const GoodsProduct &product, const GoodsLineContext &context, const GoodsLineFetched &fetched,
                       GoodsLinePolicy policy);

// The line of lines that holds the product's code (letters in any case), -1 when none.
int FindGoodsLine(const MemTable &lines, const QString &tablecode);

// GUI thread: writes the line by the policy and posts it. quantity is the scanned quantity
// (Scan); the other policies count by 1. knownNew: the caller knows that no line holds the
// product (a bulk fill that looked before it read), so it is not searched for. False (error set)
// when the line could not be posted; the line table is then as it was before.
bool FillGoodsLine(MemTable &lines, const GoodsProduct &product, const GoodsLineContext &context,
                   const GoodsLineFetched &fetched, GoodsLinePolicy policy, double quantity = 1,
                   QString *error = nullptr, bool knownNew = false);

// A scanned or typed quantity as the operator's number: "," separators allowed; false when it
// is not a positive number.
bool ParseLineQuantity(const QString &text, double &quantity);

// Registers the rule for the product picks of the line grids' in-grid lookup.
void RegisterGoodsLineLookup();
