// Numbering of new records and documents in the test server, in the forms the demo data carries:
// products P0001, customers KH0001, suppliers GY0001, staff YG0001; documents by their
// xt_billconfig row (RK20240105-0001: mark, date parts, separator, serial).
#include "tscommands.h"

// The number of codes with the prefix plus one is only a first guess; the loop then steps to a
// free code. With P0001, P0002 and P0004 the count is 3, the guess P0004 is taken and P0005 is
// returned, so the gap at P0003 stays open.
QString tsNextCode(TsContext &c, const QString &table, const QString &prefix)
{
    // serials run per prefix: a supplier after GY0001 is GY0002, whatever the customers hold
    qint64 n = c.db.scalar(c.accountId, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE substr(tablecode, 1, ?)=?").arg(table), nullptr,
                           {qint64(prefix.size()), prefix})
                   .toLongLong() +
               1;
    for (;; ++n) {
        // Four digits is a minimum width: 12 gives 0012, and 10000 is written in full.
        const QString code = prefix + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
        if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM %1 WHERE tablecode=?").arg(table), nullptr, {code}).isValid())
            return code;
    }
}

// Cuts a list of SQL names or values at the commas that stand outside quotes and parentheses.
// 1,'a,b',f(2,3) gives three items: 1, 'a,b' and f(2,3), with the quotes kept.
QStringList tsSplitSqlList(const QString &text)
{
    QStringList items;
    QString cur;
    bool quoted = false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            cur += ch;
            if (ch == u'\'') {
                // A doubled quote is an escaped one: both characters are kept and the text stays
                // open, so 'it''s, ok' remains one item. Skipping the second with ++i keeps it
                // from being read as the end.
                if (i + 1 < text.size() && text.at(i + 1) == u'\'')
                    cur += text.at(++i);
                else
                    quoted = false;
            }
            continue;
        }
        if (ch == u'\'')
            quoted = true;
        else if (ch == u'(')
            ++depth;
        else if (ch == u')')
            --depth;
        // Only a comma at depth 0 separates; one inside a function call falls through and is kept
        // as text.
        if (ch == u',' && depth == 0) {
            items << cur.trimmed();
            cur.clear();
            continue;
        }
        cur += ch;
    }
    // A blank text gives an empty list, but after a comma the last item is kept even when empty:
    // "a," gives two items. Names and values are paired by position, so none may drop out.
    if (!cur.trimmed().isEmpty() || !items.isEmpty())
        items << cur.trimmed();
    return items;
}

// GY needs p_flag set and c_flag not set. A company that is both, or neither, is numbered as KH.
QString tsCompanyCodePrefix(const QString &fldname, const QString &fldcontent)
{
    const QStringList names = tsSplitSqlList(fldname);
    const QStringList values = tsSplitSqlList(fldcontent);
    auto flag = [&](const char *name) {
        // Pairs each name with the value at its position, stopping at the shorter list; the first
        // matching name decides.
        for (qsizetype i = 0; i < names.size() && i < values.size(); ++i)
            if (names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                // Dropping the quotes makes '1' and 1 count alike; -1 and true are also taken as
                // set.
                QString v = values[i];
                v.remove(QLatin1Char('\''));
                return v.trimmed() == u"1" || v.trimmed() == u"-1" || v.trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
            }
        return false;
    };
    return flag("p_flag") && !flag("c_flag") ? QStringLiteral("GY") : QStringLiteral("KH");
}

namespace {

// The initial values are the rule for a kind without an xt_billconfig row: on 2024-01-05 the first
// code is BH20240105-0001. startno gives both the first serial and, by its length, the number of
// digits.
struct BillRule {
    QString mark = QStringLiteral("BH");
    QString codetype = QStringLiteral("年月日");
    QString separator = QStringLiteral("-");
    QString startno = QStringLiteral("0001");
    bool dateSeparator = false;
    bool perDay = true;
};

BillRule ruleOf(TsContext &c, int kind)
{
    BillRule r;
    TsTable t;
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT billmark, codetype, separator, startno, dateseparator, notype FROM xt_billconfig "
                                    "WHERE billtype=? ORDER BY billconfigid LIMIT 1"),
                     t, nullptr, {QString::number(kind)}) ||
        t.rows.isEmpty())
        return r;
    const auto &row = t.rows[0];
    r.mark = row[0].toString();
    r.codetype = row[1].toString();
    r.separator = row[2].toString();
    static const QStringList serials = {QStringLiteral("01"), QStringLiteral("001"), QStringLiteral("0001"),
                                        QStringLiteral("00001"), QStringLiteral("000001"), QStringLiteral("0000001"),
                                        QStringLiteral("00000001")};
    // The serial's width and start are taken from this text, so anything outside the list, such as
    // an empty value, falls back to 0001.
    r.startno = serials.contains(row[3].toString()) ? row[3].toString() : QStringLiteral("0001");
    r.dateSeparator = row[4].toInt() != 0;
    r.perDay = row[5].toInt() != 0;
    return r;
}

QString datePart(const BillRule &r, const QDate &day)
{
    const QString y = day.toString(QStringLiteral("yyyy")), m = day.toString(QStringLiteral("MM")),
                  d = day.toString(QStringLiteral("dd"));
    // The separator goes between the date parts only when the rule asks for it: 2024-01-05 with
    // it, 20240105 without.
    const QString s = r.dateSeparator ? r.separator : QString();
    if (r.codetype == u"年")
        return y;
    if (r.codetype == u"年月")
        return y + s + m;
    if (r.codetype == u"月年")
        return m + s + y;
    if (r.codetype == u"年月日")
        return y + s + m + s + d;
    if (r.codetype == u"月日年")
        return m + s + d + s + y;
    // Any other codetype leaves the date out, and the code is just mark, separator and serial.
    return {};
}

}  // namespace

// Builds the head from the rule and the date, then counts and steps as tsNextCode does. With three
// codes under RK20240105- and startno 0001 the first try is 3 + 1, RK20240105-0004. Without perDay
// only the mark is counted, so twelve RK documents of any date lead to 0013 behind today's date.
QString tsNextBillCode(TsContext &c, int kind, const QString &header, QString *err)
{
    const BillRule r = ruleOf(c, kind);
    const QString head = r.mark + datePart(r, c.db.now().date()) + r.separator;
    // Serials restart with each date part when numbered per day, else run on across the kind.
    const QString counted = r.perDay ? head : r.mark;
    qint64 n = c.db.scalar(c.accountId, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE substr(billcode, 1, ?)=?").arg(header), err,
                           {qint64(counted.size()), counted})
                   .toLongLong() +
               r.startno.toLongLong();
    // Startno 001 pads to three digits; a larger serial is written in full.
    const int width = int(r.startno.size());
    for (;; ++n) {
        const QString code = head + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM %1 WHERE billcode=?").arg(header), nullptr, {code}).isValid())
            return code;
    }
}
