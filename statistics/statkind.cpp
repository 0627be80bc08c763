/*
 * Turns plain filter values into the SQL condition texts and report requests of the statistics
 * windows, without touching a widget. For the filter windows, StatRowClause yields one clause per
 * row, StatFilterCondition joins them, and StatReportCondition adds direction, data scope and
 * document kinds. The pieces are joined as plain text, so nearly every optional one starts with "
 * and " and needs a condition in front of it. The second half serves the stock summary by product:
 * quick periods, its request, the rows with movement and the cell colours.
 */
#include "statkind.h"

#include "core/clock.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/memtable.h"

#include <algorithm>

namespace {

QString day(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// Style 120 writes a date as yyyy-mm-dd, so its first seven characters are year and month, such as
// 2024-05. The placeholder takes the table alias.
const QString kMonthExpr = QStringLiteral("convert(nvarchar(7),%1.billdate,120)");

}  // namespace

// Returns either an empty string or a clause starting with " and ", so that results can be
// appended without looking at their neighbours. A ticked row with no text, or with the state list
// on 全部, filters nothing.
QString StatRowClause(const StatFilterRow &row, const StatRowValue &v)
{
    if (!v.ticked)
        return QString();
    const QString &f = row.field;
    switch (row.kind) {
    case StatRowKind::DateRange:
        // A field with a time of day needs an open upper bound at the next day: for an end of 31
        // March the clause asks for < 1 April, which keeps documents from 15:00 on the 31st. A
        // plain <= would stop at midnight when that day begins.
        if (row.timeStamp)
            return QStringLiteral(" and ") + f + QStringLiteral(">='") + day(v.from) + QStringLiteral("' and ") + f
                   + QStringLiteral("<'") + day(v.to.addDays(1)) + QLatin1Char('\'');
        return QStringLiteral(" and ") + f + QStringLiteral(">='") + day(v.from) + QStringLiteral("' and ") + f
               + QStringLiteral("<='") + day(v.to) + QLatin1Char('\'');
    case StatRowKind::Contains:
        if (v.text.isEmpty())
            return QString();
        return QStringLiteral(" and ") + f + QStringLiteral(" like '%") + QuotedSQLText(v.text) + QStringLiteral("%'");
    case StatRowKind::Equals:
        if (v.text.isEmpty())
            return QString();
        return QStringLiteral(" and ") + f + QStringLiteral("='") + QuotedSQLText(v.text) + QLatin1Char('\'');
    case StatRowKind::IdEquals:
        if (v.text.isEmpty())
            return QString();
        return QStringLiteral(" and ") + f + QLatin1Char('=') + QString::number(v.id);
    case StatRowKind::State:
        // Index 0 means all states and gives no clause; 1 to 3 become the stored states 0 to 2. An
        // index of -1, for no selection, is ignored as well.
        if (v.index >= 1 && v.index <= 3)
            return QStringLiteral(" and ") + f + QLatin1Char('=') + QString::number(v.index - 1);
        return QString();
    case StatRowKind::Kinds:
    case StatRowKind::NoClause:
        return QString();
    }
    return QString();
}

// Starts with 1=1 so the result is a valid condition even when no row contributes. Rows and values
// are paired by index, and the loop stops at the shorter list.
QString StatFilterCondition(const StatWindowKind &kind, const QList<StatRowValue> &values)
{
    QString c = QStringLiteral("1=1");
    for (int i = 0; i < kind.rows.size() && i < values.size(); ++i)
        c += StatRowClause(kind.rows.at(i), values.at(i));
    return c;
}

// Stands in for StatFilterCondition at the first read. It starts without " and " because it is the
// head of the condition, and both days are included.
QString StatStartCondition(const StatWindowKind &kind, const QDate &from, const QDate &to)
{
    const QString a = kind.alias;
    return QLatin1Char(' ') + a + QStringLiteral(".billdate>='") + day(from) + QStringLiteral("' and ") + a
           + QStringLiteral(".billdate<='") + day(to) + QStringLiteral("' and ") + a + QStringLiteral(".billstate=1");
}

QString StatDataScope(const SessionSettings &s) { return StockDataScopeCondition(s); }

// The brackets keep the alternatives together; without them, and would bind tighter than or, and
// the second kind would escape the other filters. No checked kind gives no clause, hence no
// restriction.
QString StatKindsClause(const QStringList &checkedKinds)
{
    if (checkedKinds.isEmpty())
        return QString();
    QString list;
    for (const QString &k : checkedKinds) {
        list += list.isEmpty() ? QStringLiteral("a.by_billtype='") : QStringLiteral(" or a.by_billtype='");
        list += QuotedSQLText(k) + QLatin1Char('\'');
    }
    return QStringLiteral(" and (") + list + QLatin1Char(')');
}

// filterCondition must not be empty, since " and " follows it directly; both builders above see to
// that. Data scope and document kinds apply to stock windows only, and a ticked kinds row with
// nothing checked adds nothing.
QString StatReportCondition(const StatWindowKind &kind, int direction, const QString &filterCondition,
                            const SessionSettings &s, bool kindsTicked, const QStringList &checkedKinds)
{
    QString c = filterCondition + QStringLiteral(" and ") + kind.alias + QStringLiteral(".billtype=")
                + QString::number(direction);
    if (kind.stock) {
        c += StatDataScope(s);
        if (kindsTicked)
            c += StatKindsClause(checkedKinds);
    }
    return c;
}

// condition2 is the select form and condition3 the group form of the same expressions: the month
// gets its name by_date only in the first, because SQL Server does not accept a column alias in
// GROUP BY. With monthly set, the month stands first in both and the newest month sorts first.
StatGrouping StatSummaryGrouping(const StatWindowKind &kind, int direction, int type, bool monthly)
{
    StatGrouping g;
    const StatType t = kind.types.value(type);
    const QString month = kMonthExpr.arg(kind.alias);
    const QString selectPrefix = monthly ? month + QStringLiteral(" as by_date,") : QString();
    const QString groupPrefix = monthly ? month + QLatin1Char(',') : QString();
    g.condition2 = selectPrefix + t.group;
    g.condition3 = groupPrefix + t.group;
    g.sort = monthly ? QStringLiteral("by_date desc,by_name asc") : QStringLiteral("by_name asc");
    g.message = t.text.of(direction);
    if (monthly)
        g.message += QStringLiteral("【") + kind.groupBoxCaption + QStringLiteral("】");
    return g;
}

// --- the stock summary by product -------------------------------------------------------

QStringList QuickPeriodCaptions()
{
    return {QStringLiteral("今日"), QStringLiteral("昨日"), QStringLiteral("本周"), QStringLiteral("上周"),
            QStringLiteral("本月"), QStringLiteral("上月"), QStringLiteral("本季"), QStringLiteral("上季"),
            QStringLiteral("今年"), QStringLiteral("去年")};
}

namespace {

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday goes back six days and belongs to
// the week that is ending.
QDate mondayOf(const QDate &d) { return d.addDays(-(d.dayOfWeek() - 1)); }
QDate monthStart(const QDate &d) { return QDate(d.year(), d.month(), 1); }
QDate monthEnd(const QDate &d) { return QDate(d.year(), d.month(), d.daysInMonth()); }
// First and last month of the quarter of d, moved by whole months (QDate::addMonths clamps the day).
QDate quarterStart(const QDate &d) { return monthStart(d.addMonths((1 - d.month()) % 3)); }
// In C++ the remainder keeps the sign of the dividend. For May, quarterStart moves by (1 - 5) % 3
// = -1 month to April, and here 2 - 4 % 3 = 1 month leads to June.
QDate quarterEnd(const QDate &d) { return monthEnd(d.addMonths(2 - (d.month() - 1) % 3)); }

}  // namespace

// Recognises the captions of QuickPeriodCaptions, so both lists must change together. An unknown
// caption returns false and leaves from and to untouched. 本周 and 本季 run to the end of their
// period, while 本月 and 今年 stop at today.
bool DateRangeByPeriod(const QString &caption, const QDate &today, QDate &from, QDate &to)
{
    if (caption == QStringLiteral("今日")) {
        from = to = today;
    } else if (caption == QStringLiteral("昨日")) {
        from = to = today.addDays(-1);
    } else if (caption == QStringLiteral("本周")) {
        from = mondayOf(today);
        to = from.addDays(6);
    } else if (caption == QStringLiteral("上周")) {
        // The day before this Monday is last week's Sunday, and its Monday starts that week. From
        // Wednesday the 15th: the 13th, the 12th, then the 6th.
        from = mondayOf(mondayOf(today).addDays(-1));
        to = from.addDays(6);
    } else if (caption == QStringLiteral("本月")) {
        from = monthStart(today);
        to = today;
    } else if (caption == QStringLiteral("上月")) {
        const QDate d = monthStart(today).addDays(-1);
        from = monthStart(d);
        to = monthEnd(d);
    } else if (caption == QStringLiteral("本季")) {
        from = quarterStart(today);
        to = quarterEnd(today);
    } else if (caption == QStringLiteral("上季")) {
        // The day before the quarter's first day lies in the previous quarter, also across the
        // year: from February it is 31 December, giving October to December.
        const QDate q = quarterStart(today).addDays(-1);
        from = quarterStart(q);
        to = quarterEnd(q);
    } else if (caption == QStringLiteral("今年")) {
        from = QDate(today.year(), 1, 1);
        to = today;
    } else if (caption == QStringLiteral("去年")) {
        const QDate y = QDate(today.year(), 1, 1).addDays(-1);
        from = QDate(y.year(), 1, 1);
        to = QDate(y.year(), 12, 31);
    } else {
        return false;
    }
    return true;
}

QDate StatToday()
{
    return ClientToday();
}

void SetStatClock(std::function<QDate()> today)
{
    SetClientToday(std::move(today));
}

// The outer brackets hold all the alternatives, so the product text cannot loosen conditions
// joined to it. Without a tick or text only the neutral " and 1=1" remains.
QString StockSummaryProductCondition(bool ticked, const QString &text)
{
    QString c = QStringLiteral(" and 1=1");
    if (!ticked || text.isEmpty())
        return c;
    const QString t = QuotedSQLText(text);
    c += QStringLiteral(" and (a.tablecode like '%") + t + QStringLiteral("%' or ");
    c += QStringLiteral(" (a.name like '%") + t + QStringLiteral("%' or a.namecode like '%") + t + QStringLiteral("%') or");
    c += QStringLiteral(" a.goodsmodal like '%") + t + QStringLiteral("%'  or");
    c += QStringLiteral(" a.remark like '%") + t + QStringLiteral("%')");
    return c;
}

// The text decides whether a warehouse is chosen, the id goes into the clause; an id left over
// beside an empty text is ignored.
QString StockSummaryDocumentCondition(bool ticked, const QString &storeText, int storeId)
{
    QString c = QStringLiteral(" and 1=1");
    if (ticked && !storeText.isEmpty())
        c += QStringLiteral(" and a.storeid=") + QString::number(storeId);
    return c;
}

// Product and document conditions travel in separate fields, and the period goes as plain dates
// beside them. State 1 is required whichever dateflag is sent.
StatReportRequest StockSummaryRequest(const QDate &from, const QDate &to, int dateflag, const QString &productCondition,
                                      const QString &documentCondition, const SessionSettings &s)
{
    StatReportRequest r;
    r.reportflag = 4;
    r.dateflag = dateflag;
    r.startdate = day(from);
    r.enddate = day(to);
    r.condition1 = productCondition;
    r.condition2 = documentCondition + QStringLiteral(" and a.billstate=1") + StatDataScope(s);
    return r;
}

namespace {

const char16_t *const kMovementFields[] = {u"by_start_qty", u"by_start_amt", u"by_curin_qty", u"by_curin_amt",
                                           u"by_curout_qty", u"by_curout_amt", u"by_end_qty", u"by_end_amt"};

// Looks the columns up once for all rows. A column the report does not return is skipped.
QVector<int> movementFieldIndexes(const MemTable &rows)
{
    QVector<int> fields;
    for (const char16_t *name : kMovementFields)
        if (const int f = rows.fieldIndex(QStringView(name)); f >= 0)
            fields << f;
    return fields;
}

// Tests each figure by itself instead of a sum, so 5 in and -5 out still count. Opening stock
// alone is enough, too.
bool hasMovement(const MemTable &rows, int row, const QVector<int> &fields)
{
    return std::any_of(fields.cbegin(), fields.cend(), [&](int f) { return rows.toDouble(row, f) != 0; });
}

}  // namespace

// Returns ascending row indexes into this very table, so they must be computed again after each
// read. A closed table, or one with none of the movement columns, yields an empty list.
QVector<int> StockSummaryMovingRows(const MemTable &rows)
{
    QVector<int> moving;
    if (!rows.isOpen())
        return moving;
    const QVector<int> fields = movementFieldIndexes(rows);
    for (int r = 0; r < rows.rowCount(); ++r)
        if (hasMovement(rows, r, fields))
            moving << r;
    return moving;
}

// Zero is judged by the text "0" alone; "0.00" or an empty value is not taken as zero. look is
// changed only when the result is true.
bool StockSummaryCellLook(const QString &field, const QString &value, const SessionSettings &s, CellLook &look)
{
    const QString f = field.toLower();
    const bool zero = value == QLatin1String("0");
    bool set = false;
    if (f == QLatin1String("by_end_qty") && !zero) {
        look = TextLook(QColor::fromRgb(ColourToRgb(s.CellColour1)), true);
        set = true;
    }
    if (f == QLatin1String("by_end_amt") && !zero) {
        look = TextLook(QColor(Qt::white), true);
        // Set after TextLook, whose result replaces the whole look.
        look.background = QColor::fromRgb(ColourToRgb(s.CellColour3));
        set = true;
    }
    if ((f.contains(QLatin1String("_qty")) || f.contains(QLatin1String("_amt"))) && zero) {
        look.text = QColor(0x80, 0x80, 0x80);
        set = true;
    }
    return set;
}
