/*
 * Turns a document kind's descriptor into SQL conditions, captions, refusals and cell colours for
 * the query window. A typed text is quoted once in DocSearchCondition and handed to the chosen
 * search item, whose condition can be put together from the DocLike pieces; DocListCondition then
 * appends the tree, billtype and scope clauses. Cell looks run through DocCellLookOf, which
 * SetDocCellLook hooks into a grid. The printer and the edit host are process-wide hooks that
 * other modules register and the window fetches when it needs them.
 */
#include "docquery.h"
#include "core/registry.h"

#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "shell/celllook.h"

// t goes between the quotes unchanged, so a caller that skips QuotedSQLText breaks the statement
// at the first quote in the text.
QString DocLike(const char *field, const QString &t)
{
    return QStringLiteral(" a.") + QLatin1String(field) + QStringLiteral(" like '%") + t + QStringLiteral("%'");
}

QString DocLikeOr(std::initializer_list<const char *> fields, const QString &t)
{
    QString out = QStringLiteral(" (");
    bool first = true;
    for (const char *f : fields) {
        if (!first)
            out += QStringLiteral(" or");
        // The first piece loses its leading blank after the bracket: fields f and g with text 12
        // give " (a.f like '%12%' or a.g like '%12%')".
        out += first ? DocLike(f, t).mid(1) : DocLike(f, t);
        first = false;
    }
    return out + QLatin1Char(')');
}

QString DocLineExists(const char *table, const char *key, const char *field, const QString &t)
{
    return QStringLiteral(" exists (select 1 from ") + QLatin1String(table) + QStringLiteral(" x where a.")
           + QLatin1String(key) + QStringLiteral("=x.") + QLatin1String(key) + QStringLiteral(" and x.")
           + QLatin1String(field) + QStringLiteral(" like '%") + t + QStringLiteral("%')");
}

namespace {

QColor colourOf(int code, const SessionSettings &s)
{
    // Negative codes pick from the session or mean no colour; other codes are the colour itself,
    // so a rule may carry either in the same int.
    switch (code) {
    case DocCellRule::None:
        return QColor();
    case DocCellRule::Cell1:
        return QColor::fromRgb(ColourToRgb(s.CellColour1));
    case DocCellRule::Cell2:
        return QColor::fromRgb(ColourToRgb(s.CellColour2));
    case DocCellRule::Cell3:
        return QColor::fromRgb(ColourToRgb(s.CellColour3));
    default:
        return QColor::fromRgb(ColourToRgb(code));
    }
}

DocQueryPrinter &printer()
{
    // A local static is built on first use, so a hook can be registered during static
    // initialisation whatever the order of the source files.
    static DocQueryPrinter p;
    return p;
}

BillEditHost &editHost()
{
    static BillEditHost h;
    return h;
}

}  // namespace

void SetDocCellLook(GridView *grid, const QList<DocCellRule> &rules)
{
    // The rules are captured by copy because the grid calls this long after the caller's list may
    // be gone. A text such as "0.00" is passed on as "0", which the Zero and NonZero rules compare
    // as text.
    SetGridCellLook(grid, [rules](const QString &field, const QString &value, CellLook &look) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        DocCellLook doc;
        if (!DocCellLookOf(rules, field, ok && d == 0 ? QStringLiteral("0") : value, Session(), doc))
            return false;
        look.text = doc.text;
        look.background = doc.background;
        look.bold = doc.bold;
        return true;
    });
}

QStringList DocQueryTreeCaptions()
{
    // The order matters to the window, which selects the first child when it is first shown. The
    // captions are also the keys that QuickFilterCondition gets.
    return {QStringLiteral("今日"), QStringLiteral("昨日"), QStringLiteral("本周"), QStringLiteral("上周"),
            QStringLiteral("本月"), QStringLiteral("上月"), QStringLiteral("今年"), QStringLiteral("去年"),
            QStringLiteral("待审核"), QStringLiteral("已审核"), QStringLiteral("已作废")};
}

QString DocSearchCondition(const DocQueryKind &kind, int item, const QString &text, bool *runs)
{
    const QString t = QuotedSQLText(text);
    if (runs)
        *runs = true;
    // Tested before the item, so an empty text lists everything even when the item has no
    // condition.
    if (t.isEmpty())
        return QStringLiteral(" 1=1");
    if (item < 0 || item >= kind.search.size() || !kind.search[item].condition) {
        if (runs)
            *runs = false;
        return QString();
    }
    return kind.search[item].condition(t);
}

QString DocListCondition(const DocQueryKind &kind, const QString &searchCondition, const QString &treeCaption,
                         const SessionSettings &s)
{
    // With an empty searchCondition the result is a tail whose tree and billtype clauses start
    // with " and ", ready to follow a condition held elsewhere.
    QString c = searchCondition;
    if (!treeCaption.isEmpty() && treeCaption != QStringLiteral("全部"))
        c += QStringLiteral(" and ") + QuickFilterCondition(treeCaption, QStringLiteral("billdate"));
    if (kind.billType >= 0)
        c += QStringLiteral(" and billtype=") + QString::number(kind.billType);
    if (kind.dataScope)
        c += StockDataScopeCondition(s);
    return c;
}

int DocStateBillFlag(const DocQueryKind &kind, int proflag)
{
    // Void (2) and unvoid (3) use the negative range: a billFlag of 5 gives -105 for them and
    // stays 5 for the other commands.
    return proflag == 2 || proflag == 3 ? -(100 + kind.billFlag) : kind.billFlag;
}

QString DocStateName(int proflag)
{
    static const char16_t *names[] = {u"审核", u"反审核", u"作废", u"反作废", u"删除", u"打印", u"导出"};
    return proflag >= 0 && proflag < 7 ? QString::fromUtf16(names[proflag]) : QString();
}

QString DocStateQuestion(int proflag)
{
    if (proflag == 4)
        return QStringLiteral("是否确定删除？");
    return QStringLiteral("是否确定") + DocStateName(proflag) + QStringLiteral("单据？");
}

QString DocQueryRefusal(const DocQueryKind &kind, int command)
{
    // The range test comes first because command indexes rights[7]; a number outside 0 to 6 yields
    // no refusal.
    if (command < 0 || command > 6 || HasRight(kind.rights[command]))
        return QString();
    return RefusalText(QStringLiteral("员工目录"), kind.module, DocStateName(command));
}

bool DocCellLookOf(const QList<DocCellRule> &rules, const QString &field, const QString &value, const SessionSettings &s,
                   DocCellLook &look)
{
    bool matched = false;
    for (const DocCellRule &r : rules) {
        // The list is split without trimming, so a blank after a comma in fields would keep that
        // name from matching.
        if (!r.fields.split(QLatin1Char(',')).contains(field, Qt::CaseInsensitive))
            continue;
        const bool zero = value == QStringLiteral("0");
        bool hit = false;
        switch (r.when) {
        case DocCellRule::NonZero: hit = !zero; break;
        case DocCellRule::Zero: hit = zero; break;
        case DocCellRule::Equals: hit = value == r.value; break;
        case DocCellRule::Negative:
        case DocCellRule::NotNegative: {
            bool ok = false;
            // Thousands separators are taken out before parsing: "-1,234.50" becomes -1234.5 and
            // hits Negative, while a text that is no number hits neither sign rule.
            const double v = QString(value).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
            hit = !zero && ok && (r.when == DocCellRule::Negative ? v < 0 : v >= 0);
            break;
        }
        }
        if (!hit)
            continue;
        // No early exit: a later matching rule overrides the colours it sets and leaves the
        // others, so a rule for the font and one for the background can add up.
        matched = true;
        if (r.font != DocCellRule::None)
            look.text = colourOf(r.font, s);
        if (r.background != DocCellRule::None)
            look.background = colourOf(r.background, s);
        if (r.bold)
            look.bold = true;
    }
    return matched;
}

void SetDocQueryPrinter(DocQueryPrinter p)
{
    SetHook(printer(), std::move(p), "SetDocQueryPrinter");
}

DocQueryPrinter DocQueryPrinterOf()
{
    return printer();
}

void SetBillEditHost(BillEditHost host)
{
    SetHook(editHost(), std::move(host), "SetBillEditHost");
}

BillEditHost BillEditHostOf()
{
    return editHost();
}
