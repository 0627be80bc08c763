#pragma once
// The statistics windows as data: the filter rows, statistics types, texts, keys and rights of
// each window and direction, and the plain functions that turn the panel's values into the
// report request. The windows (statframe.*, RE_SS_SaleTotal2.*) only bind these to widgets.

#include "core/request.h"
#include "shell/celllook.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct SessionSettings;

// One text per direction (0 stock-in / receipts, 1 stock-out / payments).
struct DirText {
    QString in;
    QString out;
    DirText() = default;
    DirText(const QString &both) : in(both), out(both) {}
    DirText(const QString &i, const QString &o) : in(i), out(o) {}
    DirText(const char16_t *both) : in(QString::fromUtf16(both)), out(in) {}
    DirText(const char16_t *i, const char16_t *o) : in(QString::fromUtf16(i)), out(QString::fromUtf16(o)) {}
    const QString &of(int direction) const { return direction == 1 ? out : in; }
};

enum class StatRowKind {
    DateRange,  // two pickers, from and to
    Contains,   // typed edit: like '%t%'
    Equals,     // read-only lookup box: ='t'
    IdEquals,   // read-only lookup box: =id stored by the lookup
    State,      // fixed list: 全部, 待审核, 已审核 (, 已作废)
    Kinds,      // check list of document kinds, read at every read
    NoClause,   // a lookup row that builds no clause (shown disabled)
};

struct StatLookup {
    bool twoColumn = false;
    QString table;
    QString key;
    QString fields = QStringLiteral("*");
    DirText condition;
};

struct StatFilterRow {
    QString check;    // tick box name, "CheckBox1"
    QString labelName;// "Label3" or empty
    DirText label;    // label text
    StatRowKind kind = StatRowKind::Contains;
    QString input;    // "DateTimePicker1", "Edit2", "Box_KDR"
    QString input2;   // the second picker of a date range
    QString field;    // "a.billdate"
    int page = 0;
    bool ticked = false;  // at start
    int maxLength = 0;
    // Time-stamp rows: the upper bound is "< the day after", so all of day T counts.
    bool timeStamp = false;
    StatLookup lookup;
};

struct StatType {
    DirText text;
    QString group;  // detail: grouping column; summary: grouping expression
};

// The cell rule of a window: the look of a cell by field and value (as CellLookText gives it).
using StatCellRule = std::function<bool(const QString &field, const QString &value, const SessionSettings &s,
                                        CellLook &look)>;

struct StatWindowKind {
    QString className;       // "TFrm_RE_SS_SaleDetail1"
    int reportFlag = 0;
    bool summary = false;
    bool stock = false;      // data scope and document kinds
    QString alias = QStringLiteral("a");
    DirText caption;
    DirText gridKey;
    DirText captionKey;
    DirText exportRight;
    DirText printRight;      // empty: no print
    DirText printStyles;     // condition on the style catalogue
    QStringList pages;       // "统计条件1", ...
    QList<StatFilterRow> rows;
    QList<StatType> types;
    QList<DirText> documentKinds;  // stock windows
    QString detailSort;      // detail windows
    QString groupBoxCaption;
    int groupBoxWidth = 80;
    bool groupBoxTicked = false;
    bool voidState = false;  // the state list has 已作废
    StatCellRule cells;
};

// The value of one filter row as the panel holds it.
struct StatRowValue {
    bool ticked = false;
    QDate from, to;
    QString text;    // edit or box text
    int id = 0;      // IdEquals: the id the lookup stored
    int index = 0;   // State: list index
};

// The clause of one row (empty when unticked, or its input is empty); alias-qualified field names
// come from the row. Texts pass through QuotedSQLText.
QString StatRowClause(const StatFilterRow &row, const StatRowValue &value);
// "1=1" followed by the clause of every row, in the kind's order.
QString StatFilterCondition(const StatWindowKind &kind, const QList<StatRowValue> &values);
// The condition of a fresh window: " a.billdate>='from' and a.billdate<='to' and a.billstate=1".
QString StatStartCondition(const StatWindowKind &kind, const QDate &from, const QDate &to);
// " and (a.department_name=... )" and " and (a.ywy_name=... )" for an operator who is no
// administrator and holds "0103902" / "0104002".
QString StatDataScope(const SessionSettings &s);
// " and (a.by_billtype='k1' or a.by_billtype='k2')", empty for none.
QString StatKindsClause(const QStringList &checkedKinds);
// The filter condition, the direction and, in the stock windows, the data scope and kinds.
QString StatReportCondition(const StatWindowKind &kind, int direction, const QString &filterCondition,
                            const SessionSettings &s, bool kindsTicked, const QStringList &checkedKinds);

// The request values of one read (keys of RE_Report/).
using StatReportRequest = ReportRequest;

// Summary grouping: condition2, condition3 and sort of the type; the year-month prefix when
// monthly is on. LB_Msg text too.
struct StatGrouping {
    QString condition2, condition3, sort, message;
};
StatGrouping StatSummaryGrouping(const StatWindowKind &kind, int direction, int type, bool monthly);


// --- the stock summary by product ---------------------------------------------------------

// The period of a quick item ("今日" ... "去年") for today; false (nothing set) for any other caption.
bool DateRangeByPeriod(const QString &caption, const QDate &today, QDate &from, QDate &to);
QStringList QuickPeriodCaptions();

// Today for the date-only quick periods and the start dates; tests set their own.
QDate StatToday();
void SetStatClock(std::function<QDate()> today);

// " and 1=1" + the product-text clause (empty text: none).
QString StockSummaryProductCondition(bool ticked, const QString &text);
// " and 1=1" + " and a.storeid=" + id when the box has a text.
QString StockSummaryDocumentCondition(bool ticked, const QString &storeText, int storeId);
StatReportRequest StockSummaryRequest(const QDate &from, const QDate &to, int dateflag, const QString &productCondition,
                                      const QString &documentCondition, const SessionSettings &s);
// The rows of a stock summary with some movement (any of the eight values not zero), ascending:
// what the no-movement filter shows.
QVector<int> StockSummaryMovingRows(const class MemTable &rows);
// The window's cell rule.
bool StockSummaryCellLook(const QString &field, const QString &value, const SessionSettings &s, CellLook &look);

// The kinds of the four frame windows.
const StatWindowKind &SaleDetailStatKind();
const StatWindowKind &SaleTotalStatKind();
const StatWindowKind &ChargeDetailStatKind();
const StatWindowKind &ChargeTotalStatKind();
