// The report statements' SQL Server forms in SQLite terms.
#include "tscommands.h"

#include <QRegularExpression>

// Rewrites four T-SQL calls by pattern and leaves other text as it is.
QString TranslateReportSql(const QString &sql)
{
    // Takes a plain field name with style 120 or 121: convert(varchar(10), a.billdate, 120)
    // becomes substr(a.billdate,1,10).
    static const QRegularExpression convert(
        QStringLiteral(R"(convert\s*\(\s*n?varchar\s*\(\s*(\d+)\s*\)\s*,\s*([A-Za-z_][A-Za-z0-9_.]*)\s*,\s*12[01]\s*\))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression datediff(
        QStringLiteral(R"(datediff\s*\(\s*(?:day|dd|d)\s*,\s*([^,()]+?)\s*,\s*([^,()]+?)\s*\))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression getdate(QStringLiteral(R"(getdate\s*\(\s*\))"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression isnull(QStringLiteral(R"(\bisnull\s*\()"), QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    out.replace(convert, QStringLiteral("substr(\\2,1,\\1)"));
    // The captures are swapped because T-SQL names the start first and a difference needs end
    // minus start: from 2024-01-01 to 2024-01-03 gives 2.
    out.replace(datediff, QStringLiteral("CAST(julianday(\\2)-julianday(\\1) AS INTEGER)"));
    out.replace(getdate, QStringLiteral("datetime('now','localtime')"));
    out.replace(isnull, QStringLiteral("ifnull("));
    return out;
}
