/*
 * Turns a report template and its data sources into pages of positioned draw operations, with
 * fonts and images held once in the report and named by index. A layout object compiles each
 * object's expressions and registers the aggregates in them, then sorts the bands into data plans,
 * walks the rows, builds each band at its own origin and commits it at the current vertical
 * position. Expressions read the current row, page number and running totals from layout state, so
 * a band must be built while that state is right: set the row, break the page, accumulate, then
 * build the final copy. The design view shares the build step but flows nothing and shows memo
 * texts as written.
 */
#include "reportengine.h"

#include "reportexpr.h"

#include "platform/memtable.h"

#include <QBuffer>
#include <QColor>
#include <QRegularExpression>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

// ---- prepared report ---------------------------------------------------------------------

void PreparedReport::clear()
{
    pages.clear();
    fonts.clear();
    images.clear();
    // The key cache must go together with the font list: a key left behind would make fontIndex()
    // hand out an index into the emptied list.
    m_fontKeys.clear();
}

// Returns the index of the Qt font for this spec and creates the font on first use. The key joins
// family, pixel size and the four style flags packed as bits, so bold with underline gives 1 | 4 =
// 5. Colour is not in the key, which is why draw operations carry their own colour. Fonts are
// appended, so an index already stored in an operation stays good until clear().
int PreparedReport::fontIndex(const ReportFontSpec &font)
{
    const QString key = font.family + QLatin1Char('|') + QString::number(font.pixelSize) + QLatin1Char('|') +
                        QString::number(int(font.bold) | int(font.italic) << 1 | int(font.underline) << 2 |
                                        int(font.strikeOut) << 3);
    auto it = m_fontKeys.constFind(key);
    if (it != m_fontKeys.constEnd())
        return it.value();
    fonts.append(ReportQtFont(font));
    const int index = int(fonts.size()) - 1;
    m_fontKeys.insert(key, index);
    return index;
}

// Texts come in drawing order, which is not always reading order. A page number out of range gives
// an empty list.
QStringList PreparedReport::pageTexts(int page) const
{
    QStringList out;
    if (page < 0 || page >= pages.size())
        return out;
    for (const auto &op : pages[page].ops)
        if (op.type == ReportDrawOp::Type::Text && !op.text.isEmpty())
            out << op.text;
    return out;
}

// The lookup uses the trimmed, lower-case name, so new keys must be written in lower case:
// "SimSun" finds "simsun". A name with no entry comes back trimmed but with its own case.
QString ReportFontFamily(const QString &templateFamily)
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("新宋体"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("仿宋"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("仿宋_gb2312"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("楷体"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("楷体_gb2312"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("simsun"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("nsimsun"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("fangsong"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("kaiti"), QStringLiteral("Noto Serif CJK SC")},
        {QStringLiteral("黑体"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("幼圆"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("simhei"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("microsoft yahei"), QStringLiteral("Noto Sans CJK SC")},
        {QStringLiteral("microsoft yahei ui"), QStringLiteral("Noto Sans CJK SC")},
    };
    return map.value(templateFamily.trimmed().toLower(), templateFamily.trimmed());
}

// Builds a two-step family list, a Latin face and then a CJK face. For 宋体 the mapped family is
// Noto Serif CJK SC, so the result is DejaVu Serif followed by Noto Serif CJK SC. An installed
// family with no mapping keeps its place as the Latin face.
QFont ReportQtFont(const ReportFontSpec &font)
{
    // Latin letters and digits come from a Latin face: text drawn with the CJK faces' Latin glyphs
    // cannot be read back from a PDF. CJK characters fall back to the mapped CJK face.
    QFont f;
    const QString family = ReportFontFamily(font.family);
    // The template's own name is tested as well, because a name such as "Times New Roman" has no
    // mapping and does not contain "Serif".
    const bool serif = family.contains(QLatin1String("Serif"), Qt::CaseInsensitive) ||
                       font.family.contains(QLatin1String("Times"), Qt::CaseInsensitive);
    const QString cjk = serif ? QStringLiteral("Noto Serif CJK SC") : QStringLiteral("Noto Sans CJK SC");
    QString latin = family;
    if (family.startsWith(QLatin1String("Noto ")) || family.isEmpty() || !QFontDatabase::hasFamily(family))
        latin = serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans");
    f.setFamilies({latin, cjk});
    // Qt does not accept a pixel size of zero or less, so a spec without a usable size becomes 1
    // pixel.
    f.setPixelSize(qMax(1, font.pixelSize));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikeOut);
    f.setKerning(false);
    return f;
}

// ---- data sources --------------------------------------------------------------------------

int MemTableReportSource::rowCount() const
{
    // A missing or closed table counts as empty, which makes fieldValue() and runPlan() stop
    // before they ask for a value.
    return m_table && m_table->isOpen() ? m_table->rowCount() : 0;
}

int MemTableReportSource::fieldIndex(const QString &name) const
{
    return m_table ? m_table->fieldIndex(name) : -1;
}

// Uses the table without a null test. Callers must first have seen a row count above zero and a
// field index that is not negative, as fieldValue() does.
QVariant MemTableReportSource::value(int row, int field) const
{
    return m_table->value(row, field);
}

// Names match without regard to case, and the first of two equal names wins.
int ValueReportSource::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant ValueReportSource::value(int row, int field) const
{
    // value() gives a default result for an index out of range, so a row with too few cells reads
    // as an empty value instead of failing.
    return rows.value(row).value(field);
}

// Names are stored in lower case because fieldValue() and runPlan() look them up that way. Just
// the pointer is kept, so the source must live as long as a layout may read it. Setting a name
// again replaces the earlier source.
void ReportEngine::setDataSet(const QString &name, const ReportDataSource *source)
{
    m_dataSets.insert(name.toLower(), source);
}

void ReportEngine::clearDataSets()
{
    m_dataSets.clear();
}

// ---- layout ----------------------------------------------------------------------------------

namespace {

// What compile() prepares for one template object. The parts and the barcode expression own the
// expression trees, and the aggregate tables refer to nodes in them by address, so the trees must
// stay alive for the whole layout.
struct CompiledObject {
    std::vector<ReportTextPart> parts;
    ReportExprPtr valueExpr;  // barcode expression
    // Index into the report's font list, or -1 where compile() needed no font.
    int font = -1;
    int image = -2;           // -2 not decoded yet, -1 none
};

// The running total of one aggregate call. accumulate() adds a value for each row of dataBand. The
// state is cleared at the start of a pass, at a page end for page scope, when its group opens, and
// when its detail band starts again. A count of 0 means that min and max hold no real value yet.
struct AggState {
    const ReportExprNode *node = nullptr;
    const ReportBand *dataBand = nullptr;
    const ReportBand *owner = nullptr;  // the band of the object
    const ReportBand *group = nullptr;  // group header whose new group resets it
    bool pageScope = false;
    double sum = 0, min = 0, max = 0;
    qint64 count = 0;
    void reset() { sum = min = max = 0; count = 0; }
};

// A data band with the bands that belong to it. Plans nest through details: a master holds its
// details and a detail holds its subdetails.
struct DataPlan {
    const ReportBand *band = nullptr;
    const ReportBand *header = nullptr;
    const ReportBand *footer = nullptr;
    QList<DataPlan> details;
    // This list and groupFooters run in parallel and must keep the same length, since runPlan()
    // uses one index for both.
    QList<const ReportBand *> groups;        // group headers, outermost first
    QList<const ReportBand *> groupFooters;  // the footer of each group, or null
};

// One styled run of an HTML-tagged memo.
struct HtmlRun {
    QString text;
    bool bold = false, italic = false, underline = false, strike = false;
    qint64 color = -1;
};

// A band ready to be put on a page. Its operations are relative to the band's own top left corner,
// and commit() or design() moves them into place.
struct BandInstance {
    double height = 0;
    QVector<ReportDrawOp> ops;
};

// Maps the template's alignment numbers to Qt flags. For example, hAlign 2 with vAlign 1 gives
// centred text at the bottom. Numbers not listed fall back to left and top.
Qt::Alignment alignOf(const ReportObject &o)
{
    Qt::Alignment a;
    switch (o.hAlign) {
    case 1: a |= Qt::AlignRight; break;
    case 2: a |= Qt::AlignHCenter; break;
    case 3: a |= Qt::AlignJustify; break;
    default: a |= Qt::AlignLeft; break;
    }
    switch (o.vAlign) {
    case 1: a |= Qt::AlignBottom; break;
    case 2: a |= Qt::AlignVCenter; break;
    default: a |= Qt::AlignTop; break;
    }
    return a;
}

void setFramePen(ReportDrawOp &op, const ReportFrame &frame)
{
    op.color = frame.color;
    op.penWidth = float(frame.width);
    op.penStyle = quint8(frame.style);
}

}  // namespace

// Lays out one template and, as the evaluation context, answers what expressions ask meanwhile. It
// keeps pointers to bands, objects and expression nodes, so the template must not change while
// this object lives. Use one object for one run() or one design(): both call compile(), which
// appends to the aggregate list.
class ReportLayout : public ReportEvalContext {
public:
    ReportLayout(ReportEngine &engine, const ReportTemplate &tpl, PreparedReport &out)
        : m_engine(engine), m_tpl(tpl), m_out(out)
    {
    }

    // Compiles once and then lays out the template pages in one or two passes. With an expression
    // such as TotalPages# + 1, the first pass calculates with a total of 0 and serves to count the
    // pages, and the second pass uses that count. On failure the pages added here are dropped,
    // while pages that were in the report before remain.
    bool run(QString *error)
    {
        compile();
        // Total pages shown as a memo's own expression are filled in after the layout; used in a
        // computation they need a second pass.
        m_deferTotal = m_usesTotalPages && !m_totalInComputation;
        const int passes = m_usesTotalPages && m_totalInComputation ? 2 : 1;
        // When appending, the report already holds pages. They are left alone, and page numbers
        // and the total count just the pages of this run.
        const int firstPage = int(m_out.pages.size());
        for (int pass = 0; pass < passes; ++pass) {
            m_out.pages.resize(firstPage);
            m_pageNo = 0;
            m_failed.clear();
            // Without this the second pass would add its rows on top of the totals of the first.
            for (auto &a : m_aggs)
                a.reset();
            for (const ReportPageDef &page : m_tpl.pages()) {
                if (!runPage(page))
                    break;
            }
            if (!m_failed.isEmpty()) {
                m_out.pages.resize(firstPage);
                if (error)
                    *error = m_failed;
                return false;
            }
            m_totalPages = m_pageNo;
        }
        // The count is known only now, so the placeholder that variableValue() put into texts is
        // exchanged for the number. Pages before firstPage are not searched.
        if (m_deferTotal) {
            const QString total = QString::number(m_totalPages);
            for (int i = firstPage; i < m_out.pages.size(); ++i)
                for (ReportDrawOp &op : m_out.pages[i].ops)
                    if (op.type == ReportDrawOp::Type::Text && op.text.contains(totalMark()))
                        op.text.replace(totalMark(), total);
        }
        return true;
    }

    // ReportEvalContext
    QVariant fieldValue(const QString &dataSet, const QString &field) override
    {
        // Reads a field at the row m_rows remembers for its source. The row is kept per source, so
        // an expression in a detail band can still read the current row of the master. Unknown
        // names give an empty value and a warning instead of stopping the report.
        const ReportDataSource *src = m_engine.m_dataSets.value(dataSet.toLower());
        if (!src) {
            warn(QStringLiteral("unknown data set ") + dataSet);
            return {};
        }
        // An empty source returns before the field is looked up, so on empty data a wrong field
        // name gives no warning.
        const int rows = src->rowCount();
        if (rows == 0)
            return {};
        const int f = src->fieldIndex(field);
        if (f < 0) {
            warn(QStringLiteral("unknown field ") + dataSet + QStringLiteral(".") + field);
            return {};
        }
        // A source that no data band is walking is read at row 0. The bound keeps a remembered row
        // inside the source: row 7 of a source with 5 rows reads row 4.
        const int row = qBound(0, m_rows.value(src, 0), rows - 1);
        return src->value(row, f);
    }

    // Resolves a name in a fixed order: built-in names, then variables set on the engine, then the
    // template's own variables. A built-in name therefore hides an equal name further down. False
    // tells the evaluator that the name is unknown.
    bool variableValue(const QString &name, QVariant &out) override
    {
        const QString n = name.toLower();
        if (n == u"page#" || n == u"page") {
            out = m_pageNo;
            return true;
        }
        if (n == u"totalpages#" || n == u"totalpages") {
            // With a deferred total this is a marker text, not a number. That works because
            // compile() chose this mode only after it found no computation that uses the total.
            out = m_deferTotal ? QVariant(totalMark()) : QVariant(m_totalPages);
            return true;
        }
        if (n == u"line#" || n == u"line") {
            out = m_line;
            return true;
        }
        if (n == u"date") {
            out = now().date();
            return true;
        }
        if (n == u"time") {
            out = now().time();
            return true;
        }
        if (n == u"now") {
            out = now();
            return true;
        }
        if (n == u"copyname#") {
            out = QString();
            return true;
        }
        auto it = m_engine.m_variables.constFind(n);
        if (it != m_engine.m_variables.constEnd()) {
            out = it.value();
            return true;
        }
        // A template variable is itself an expression, parsed and evaluated at each use with this
        // same context, so it sees the current row and may refer to other variables.
        for (const auto &v : m_tpl.variables())
            if (v.first.compare(name, Qt::CaseInsensitive) == 0) {
                // Stops variables that refer to themselves or to each other in a circle. Nine
                // evaluations may nest, and the tenth gets an empty value instead of overflowing
                // the stack.
                if (m_varDepth > 8) {
                    out = QVariant();
                    return true;
                }
                ++m_varDepth;
                QString err;
                auto e = ParseReportExpression(v.second, &err);
                out = e ? EvaluateReportExpression(*e, *this, &err) : QVariant();
                --m_varDepth;
                return true;
            }
        return false;
    }

    // Gives the total as it stands at this moment, so the result depends on when the band is built
    // relative to accumulate(). The call is found by its node's address, and one that compile()
    // did not register reads as 0. The average of no rows is 0, and a name that is not tested here
    // gives the sum.
    QVariant aggregateValue(const ReportExprNode &call) override
    {
        const int i = m_aggIndex.value(&call, -1);
        if (i < 0)
            return 0;
        const AggState &a = m_aggs[i];
        const QString n = call.name.toLower();
        if (n == u"count")
            return a.count;
        if (n == u"avg")
            return a.count ? a.sum / double(a.count) : 0.0;
        if (n == u"min")
            return a.min;
        if (n == u"max")
            return a.max;
        return a.sum;
    }

    // Returns false both when no function handler is set and when the handler does not know the
    // name.
    bool callFunction(const QString &name, const QVariantList &args, QVariant &out) override
    {
        return m_engine.m_functions && m_engine.m_functions(name, args, out);
    }

private:
    // The marker is framed by two private-use characters, so ordinary report text will not match
    // it by accident in run().
    static const QString &totalMark()
    {
        static const QString mark = QStringLiteral(u"\uE000TotalPages\uE001");
        return mark;
    }

    static bool isTotalPages(const ReportExprNode &n)
    {
        return n.kind == ReportExprNode::Kind::Variable &&
               (n.name.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0 ||
                n.name.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0);
    }

    // A time set on the engine makes the whole report show one moment. Without it each use reads
    // the clock, so two fields may differ slightly.
    QDateTime now() const { return m_engine.m_now.isValid() ? m_engine.m_now : QDateTime::currentDateTime(); }

    // A band may be built several times for each row, so repeated messages are kept once, and the
    // list stops growing at 200 entries.
    void warn(const QString &w)
    {
        if (m_engine.m_warnings.size() < 200 && !m_engine.m_warnings.contains(w))
            m_engine.m_warnings.append(w);
    }

    // Prepares every object of every page before layout starts, because run() must know whether
    // and how the total page count is used before it picks the number of passes.
    void compile()
    {
        for (const ReportPageDef &page : m_tpl.pages()) {
            // The topmost master band of the page. Aggregates in bands without rows of their own,
            // such as a title or a page footer, count its rows unless they name another band.
            const ReportBand *firstData = nullptr;
            for (const ReportBand &b : page.bands)
                if (b.kind == ReportBandKind::MasterData && (!firstData || b.top < firstData->top))
                    firstData = &b;
            for (const ReportBand &b : page.bands) {
                for (const ReportObject &o : b.objects) {
                    CompiledObject c;
                    if (o.kind == ReportObject::Kind::Memo) {
                        // A memo bound to a field gets no parts, since memoText() reads the field
                        // directly.
                        if (o.dataField.isEmpty()) {
                            if (o.allowExpressions)
                                c.parts = SplitReportText(o.text, o.openDelimiter, o.closeDelimiter);
                            else
                                c.parts.push_back({o.text, nullptr, {}});
                        }
                        c.font = m_out.fontIndex(o.font);
                    } else if (o.kind == ReportObject::Kind::Barcode) {
                        if (!o.expression.trimmed().isEmpty()) {
                            QString err;
                            c.valueExpr = ParseReportExpression(o.expression, &err);
                            if (!c.valueExpr)
                                warn(o.name + QStringLiteral(": ") + err);
                        } else if (o.dataField.isEmpty()) {
                            c.parts = SplitReportText(o.text, QStringLiteral("["), QStringLiteral("]"));
                        }
                        if (o.showText)
                            c.font = m_out.fontIndex(o.font);
                    }
                    // A part has one of three forms: an expression; a literal, with no expression
                    // and an empty source; or a bracket that could not be read, with no expression
                    // and its source kept. The last form is reported here and prints nothing.
                    for (const auto &p : c.parts) {
                        // A part that is exactly TotalPages# can be filled in after layout. Once
                        // it sits inside a larger expression, as in [TotalPages# * 2], the number
                        // is needed during evaluation and forces a second pass.
                        if (p.expr && !isTotalPages(*p.expr))
                            ForEachReportNode(*p.expr, [&](const ReportExprNode &n) {
                                m_totalInComputation = m_totalInComputation || isTotalPages(n);
                            });
                        if (p.expr)
                            registerNodes(*p.expr, b, page, firstData);
                        else if (!p.source.isEmpty())
                            warn(o.name + QStringLiteral(": cannot read [") + p.source + QLatin1Char(']'));
                    }
                    if (c.valueExpr) {
                        // Here even a bare TotalPages# counts as a computation: the bars are made
                        // from the value during layout, and there is no text left to correct
                        // later.
                        ForEachReportNode(*c.valueExpr, [&](const ReportExprNode &n) {
                            m_totalInComputation = m_totalInComputation || isTotalPages(n);
                        });
                        registerNodes(*c.valueExpr, b, page, firstData);
                    }
                    // Moving the compiled object does not move the expression nodes, which live
                    // behind pointers, so the addresses registered above stay valid.
                    m_compiled.insert(&o, std::move(c));
                }
            }
        }
        for (const ReportPageDef &page : m_tpl.pages())
            for (const ReportBand &b : page.bands) {
                if (b.kind != ReportBandKind::GroupHeader)
                    continue;
                // A condition may be written in brackets like a memo expression, so [Orders.No]
                // becomes Orders.No. An empty or unreadable condition is stored as a null
                // expression. Its group value is then constantly empty, so the group does not
                // change by itself from row to row.
                QString cond = b.condition.trimmed();
                if (cond.startsWith(QLatin1Char('[')) && cond.endsWith(QLatin1Char(']')))
                    cond = cond.mid(1, cond.size() - 2);
                QString err;
                ReportExprPtr e = cond.isEmpty() ? nullptr : ParseReportExpression(cond, &err);
                if (!e && !cond.isEmpty())
                    warn(b.name + QStringLiteral(": ") + err);
                m_groupExpr.insert(&b, e);
            }
        for (const QString &s : m_tpl.skipped())
            warn(QStringLiteral("not printed: ") + s);
    }

    // Enters every aggregate call of an expression and decides whose rows it counts. The order is:
    // a band named by the second argument, for COUNT a band named by the first argument, the
    // owning band if it is a master or detail band, and last the page's first master band. So
    // SUM(x, Detail1) in a title counts the rows of Detail1.
    void registerNodes(const ReportExprNode &root, const ReportBand &band, const ReportPageDef &page,
                       const ReportBand *firstData)
    {
        ForEachReportNode(root, [&](const ReportExprNode &n) {
            if (isTotalPages(n))
                m_usesTotalPages = true;
            if (n.kind != ReportExprNode::Kind::Call || !IsReportAggregate(n.name))
                return;
            AggState a;
            a.node = &n;
            a.owner = &band;
            auto bandNamed = [&](const ReportExprNode *arg) -> const ReportBand * {
                if (!arg || arg->kind != ReportExprNode::Kind::Variable)
                    return nullptr;
                for (const ReportBand &b : page.bands)
                    if ((b.kind == ReportBandKind::MasterData || b.kind == ReportBandKind::DetailData) &&
                        b.name.compare(arg->name, Qt::CaseInsensitive) == 0)
                        return &b;
                return nullptr;
            };
            const bool isCount = n.name.compare(QLatin1String("COUNT"), Qt::CaseInsensitive) == 0;
            a.dataBand = bandNamed(n.args.size() > 1 ? n.args[1].get() : nullptr);
            if (!a.dataBand && isCount)
                a.dataBand = bandNamed(n.args.empty() ? nullptr : n.args[0].get());
            if (!a.dataBand && (band.kind == ReportBandKind::MasterData || band.kind == ReportBandKind::DetailData))
                a.dataBand = &band;
            if (!a.dataBand)
                a.dataBand = firstData;
            // Totals in page and column headers and footers belong to one page, and endPage()
            // clears them.
            a.pageScope = band.kind == ReportBandKind::PageFooter || band.kind == ReportBandKind::PageHeader ||
                          band.kind == ReportBandKind::ColumnFooter || band.kind == ReportBandKind::ColumnHeader;
            // The index is the position that the next append will fill, so this must come before
            // the append.
            m_aggIndex.insert(&n, int(m_aggs.size()));
            m_aggs.append(a);
        });
    }

    // -- pages

    bool runPage(const ReportPageDef &page)
    {
        // Lays out one template page, which may fill many report pages. The bands are read from
        // top to bottom into data plans, and after that the first page is started, the plans are
        // run, the summary is placed and the last page is closed.
        m_page = &page;
        m_pageSize = QSizeF(page.paperWidthMm * kReportPxPerMm, page.paperHeightMm * kReportPxPerMm);
        m_left = page.leftMm * kReportPxPerMm;
        m_top = page.topMm * kReportPxPerMm;
        m_bottom = m_pageSize.height() - page.bottomMm * kReportPxPerMm;
        // These point into the previous template page and would otherwise keep its bands, as the
        // first band of a kind found below wins.
        m_title = m_summary = m_pageHeader = m_pageFooter = m_columnHeader = m_columnFooter = nullptr;
        m_children.clear();
        QList<const ReportBand *> sorted;
        for (const ReportBand &b : page.bands)
            sorted.append(&b);
        // Position alone decides which band belongs to which. The stable sort keeps bands of equal
        // top in their template order.
        std::stable_sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->top < b->top; });
        QList<DataPlan> plans;
        const ReportBand *pendingHeader = nullptr;
        QList<const ReportBand *> pendingGroups;
        DataPlan *current = nullptr;
        for (const ReportBand *b : sorted) {
            if (!b->name.isEmpty())
                m_children.insert(b->name.toLower(), b);
            switch (b->kind) {
            case ReportBandKind::ReportTitle: if (!m_title) m_title = b; break;
            case ReportBandKind::ReportSummary: if (!m_summary) m_summary = b; break;
            case ReportBandKind::PageHeader: if (!m_pageHeader) m_pageHeader = b; break;
            case ReportBandKind::PageFooter: if (!m_pageFooter) m_pageFooter = b; break;
            case ReportBandKind::ColumnHeader: if (!m_columnHeader) m_columnHeader = b; break;
            case ReportBandKind::ColumnFooter: if (!m_columnFooter) m_columnFooter = b; break;
            // A header waits for the next data band below it. If two headers follow each other,
            // the later one is used.
            case ReportBandKind::Header: pendingHeader = b; break;
            case ReportBandKind::GroupHeader:
                pendingGroups.append(b);
                break;
            case ReportBandKind::MasterData:
                plans.append(DataPlan{b, pendingHeader, nullptr, {}, pendingGroups, {}});
                // Filled with nulls so that footers match the groups by index from the start.
                plans.last().groupFooters.resize(pendingGroups.size());
                pendingHeader = nullptr;
                pendingGroups.clear();
                // Taken anew after each append, because a growing list may move its elements and
                // leave an older pointer dangling.
                current = &plans.last();
                break;
            case ReportBandKind::DetailData:
            case ReportBandKind::SubdetailData: {
                // A detail goes under the latest master, and a subdetail under the latest detail
                // of that master. Master M, detail D and subdetail S give
                // plans[0].details[0].details[0] for S.
                QList<DataPlan> *level = plans.isEmpty() ? nullptr : &plans.last().details;
                if (level && b->kind == ReportBandKind::SubdetailData)
                    level = level->isEmpty() ? nullptr : &level->last().details;
                if (!level) {
                    warn(QStringLiteral("not printed: ") + b->name + QStringLiteral(" (data band without the band above it)"));
                    break;
                }
                level->append(DataPlan{b, pendingHeader, nullptr, {}, pendingGroups, {}});
                level->last().groupFooters.resize(pendingGroups.size());
                pendingHeader = nullptr;
                pendingGroups.clear();
                current = &level->last();
                break;
            }
            case ReportBandKind::Footer:
                if (current && !current->footer)
                    current->footer = b;
                break;
            case ReportBandKind::GroupFooter:
            {
                // closes the innermost open group of the data bands above it (deepest first)
                QList<DataPlan *> chain;
                for (QList<DataPlan> *level = &plans; !level->isEmpty(); level = &level->last().details)
                    chain.prepend(&level->last());
                bool placed = false;
                for (DataPlan *plan : std::as_const(chain)) {
                    // Walking backwards gives the first footer to the innermost group. With groups
                    // A and B, B being inside A, the first footer closes B and the next one closes
                    // A.
                    for (qsizetype g = plan->groups.size() - 1; g >= 0 && !placed; --g)
                        if (!plan->groupFooters[g]) {
                            plan->groupFooters[g] = b;
                            placed = true;
                        }
                    if (placed)
                        break;
                }
                if (!placed)
                    warn(QStringLiteral("not printed: ") + b->name + QStringLiteral(" (group footer without a group header)"));
                break;
            }
            default:
                break;
            }
        }
        for (const ReportBand *g : std::as_const(pendingGroups))
            warn(QStringLiteral("not printed: ") + g->name + QStringLiteral(" (group header without a data band)"));
        // Must happen before the first band is placed, since the rows an aggregate counts and the
        // group that clears it are settled here.
        for (const DataPlan &p : plans)
            bindGroupAggregates(p);
        // True just for the first template page of a run, so a report title on a later template
        // page is not placed.
        m_firstPageOfDoc = m_pageNo == 0;
        startPage();
        for (const DataPlan &p : plans)
            if (!runPlan(p))
                return false;
        if (m_summary)
            place(m_summary, true);
        endPage(true);
        return m_failed.isEmpty();
    }

    // Totals in a group's header or footer count the rows of the group's data band.
    void bindGroupAggregates(const DataPlan &plan)
    {
        // This replaces the data band chosen in registerNodes(), and the group pointer makes
        // runPlan() clear the total whenever the group opens. The extra test of the owner keeps a
        // group without a footer from matching an aggregate without an owner.
        for (qsizetype g = 0; g < plan.groups.size(); ++g)
            for (auto &a : m_aggs)
                if (a.owner == plan.groups[g] || (a.owner && a.owner == plan.groupFooters[g])) {
                    a.dataBand = plan.band;
                    a.group = plan.groups[g];
                }
        for (const DataPlan &d : plan.details)
            bindGroupAggregates(d);
    }

    // Group values are compared as text, the same text that a plain memo would show for the value.
    QString groupValue(const ReportBand *header)
    {
        const ReportExprPtr e = m_groupExpr.value(header);
        if (!e)
            return {};
        QString err;
        const QVariant v = EvaluateReportExpression(*e, *this, &err);
        return ReportValueText(v);
    }

    // Opens a page and places the bands that stand above the body. The page number goes up first
    // so that these bands already show it. They are placed without permission to break, since a
    // break here would call this method again.
    void startPage()
    {
        ++m_pageNo;
        // The limit applies to the whole report, including pages that were there before an append.
        // Setting m_failed is what makes the loops and place() stop.
        if (m_out.pages.size() >= m_engine.m_maxPages) {
            m_failed = QStringLiteral("the report has more than %1 pages").arg(m_engine.m_maxPages);
            return;
        }
        m_out.pages.append(PreparedPage{m_pageSize, {}});
        m_y = m_top;
        m_bodyPlaced = false;
        // The lowest position body bands may reach. With m_bottom at 1000, a page footer of 40 and
        // a column footer of 20, the body ends at 940. The space is kept for a visible footer even
        // on a first or last page where it is not printed.
        m_freeBottom = m_bottom - (m_pageFooter && m_pageFooter->visible ? m_pageFooter->height : 0) -
                       (m_columnFooter && m_columnFooter->visible ? m_columnFooter->height : 0);
        const bool first = m_firstPageOfDoc;
        if (first && m_title && m_page->titleBeforeHeader)
            place(m_title, false);
        if (m_pageHeader && (!first || m_pageHeader->printOnFirstPage))
            place(m_pageHeader, false);
        if (first && m_title && !m_page->titleBeforeHeader)
            place(m_title, false);
        if (m_columnHeader)
            place(m_columnHeader, false);
        // Headers of the data bands now running that ask to be repeated. runPlan() keeps this
        // list.
        for (const ReportBand *h : std::as_const(m_reprint))
            place(h, false);
        m_firstPageOfDoc = false;
        m_bodyPlaced = false;
    }

    void endPage(bool last)
    {
        // After a failure startPage() has added no page, so placing footers would put them on the
        // wrong one.
        if (m_out.pages.isEmpty() || !m_failed.isEmpty())
            return;
        if (m_columnFooter && m_columnFooter->visible) {
            // Footers ignore where the body ended. The column footer starts where the body area
            // stops, and the page footer sits directly above the bottom margin.
            m_y = m_freeBottom;
            place(m_columnFooter, false);
        }
        if (m_pageFooter && m_pageFooter->visible && (!last || m_pageFooter->printOnLastPage) &&
            (m_pageNo > 1 || m_pageFooter->printOnFirstPage)) {
            m_y = m_bottom - m_pageFooter->height;
            place(m_pageFooter, false);
        }
        // Cleared after the footers are placed, or they would print 0. The next page starts from
        // nothing.
        for (auto &a : m_aggs)
            if (a.pageScope)
                a.reset();
    }

    void newPage()
    {
        endPage(false);
        startPage();
    }

    // Places a band (and its child bands) at the current position; with allowBreak a band that
    // does not fit starts a new page first.
    bool place(const ReportBand *band, bool allowBreak, int depth = 0)
    {
        // Child bands may name each other in a circle, and the depth limit ends such a chain.
        if (!m_failed.isEmpty() || depth > 16)
            return false;
        if (band->visible) {
            BandInstance inst = build(*band);
            // A break is made only if the page already holds a body band. A band taller than a
            // whole page is therefore placed where it is, instead of starting one empty page after
            // another. The 0.01 absorbs rounding in sums of heights.
            if (allowBreak && m_bodyPlaced && m_y + inst.height > m_freeBottom + 0.01) {
                newPage();
                if (!m_failed.isEmpty())
                    return false;
                // The band is built again because the new page changes the page number and page
                // totals that its texts may show.
                inst = build(*band);
            }
            commit(inst);
            if (allowBreak)
                m_bodyPlaced = true;
        }
        // The child is placed even when the band itself is not visible.
        if (!band->childName.isEmpty())
            if (const ReportBand *child = m_children.value(band->childName.toLower()); child && child != band)
                return place(child, allowBreak, depth + 1);
        return true;
    }

    // Copies each operation with the margin and the current position added, then moves the
    // position down by the band's height, which also happens for a band that draws nothing.
    void commit(const BandInstance &inst)
    {
        PreparedPage &page = m_out.pages.last();
        for (ReportDrawOp op : inst.ops) {
            op.rect.translate(m_left, m_y);
            page.ops.append(std::move(op));
        }
        m_y += inst.height;
    }

    // Prints a data band once for each row of its source, with its header, footer, groups and
    // details. Details call this method again for each row of their parent. It returns false once
    // the layout has failed.
    bool runPlan(const DataPlan &plan)
    {
        const ReportBand *band = plan.band;
        const ReportDataSource *src = band->dataSet.isEmpty() ? nullptr : m_engine.m_dataSets.value(band->dataSet.toLower());
        if (!band->dataSet.isEmpty() && !src)
            warn(QStringLiteral("unknown data set ") + band->dataSet);
        // A band without a data set repeats as often as its own row count says. A data set name
        // that is not found gives no rows.
        const int rows = src ? src->rowCount() : band->dataSet.isEmpty() ? band->rowCount : 0;
        // With no rows neither the header nor the footer is printed.
        if (rows <= 0)
            return true;
        // A detail band runs again for every row of its master, so its totals start afresh each
        // time. Totals with page scope are left to endPage().
        for (auto &a : m_aggs)
            if (a.dataBand == band && !a.pageScope && band->kind == ReportBandKind::DetailData)
                a.reset();
        if (plan.header)
            place(plan.header, true);
        // Added after the header is placed. If the header itself causes a page break, startPage()
        // would otherwise print it and it would then follow a second time.
        if (plan.header && plan.header->reprintOnNewPage)
            m_reprint.append(plan.header);
        // Line number and source row are saved because plans nest. When a detail is done, the
        // bands of its master must again see the master's own values.
        const int savedLine = m_line;
        const int savedRow = src ? m_rows.value(src, 0) : 0;
        bool hasOwnAggs = false;
        for (const auto &a : m_aggs)
            if (a.dataBand == band)
                for (const auto &o : band->objects)
                    hasOwnAggs = hasOwnAggs || objectHasAgg(o);
        // The group texts of the previous row, to compare with the current one.
        QStringList groupValues(plan.groups.size());
        for (int r = 0; r < rows && m_failed.isEmpty(); ++r) {
            if (src)
                m_rows.insert(src, r);
            m_line = r + 1;
            if (!plan.groups.isEmpty()) {
                // the outermost group whose value changed closes the groups inside it and opens them anew
                qsizetype changed = r == 0 ? 0 : plan.groups.size();
                QStringList now;
                for (qsizetype g = 0; g < plan.groups.size(); ++g) {
                    now.append(groupValue(plan.groups[g]));
                    if (r > 0 && changed == plan.groups.size() && now[g] != groupValues[g])
                        changed = g;
                }
                if (r > 0 && changed < plan.groups.size()) {
                    // The footers belong to the group that has just ended, so their fields must be
                    // read from its last row. The row is put back before the new headers are
                    // built.
                    if (src)
                        m_rows.insert(src, r - 1);
                    for (qsizetype g = plan.groups.size() - 1; g >= changed; --g)
                        if (plan.groupFooters[g])
                            place(plan.groupFooters[g], true);
                    if (src)
                        m_rows.insert(src, r);
                }
                // Outer groups open first. Each total is cleared before its header is placed, and
                // the current row is added later, so it counts for the new group.
                for (qsizetype g = changed; g < plan.groups.size(); ++g) {
                    for (auto &a : m_aggs)
                        if (a.group == plan.groups[g])
                            a.reset();
                    place(plan.groups[g], true);
                }
                groupValues = now;
            }
            if (band->startNewPage && r > 0)
                newPage();
            if (band->visible) {
                BandInstance inst = build(*band);
                // The break is decided before the row is accumulated. The page footer of the old
                // page then leaves this row out, and the row counts for the page on which it is
                // printed.
                if (m_bodyPlaced && m_y + inst.height > m_freeBottom + 0.01) {
                    newPage();
                    if (!m_failed.isEmpty())
                        break;
                    inst = build(*band);
                }
                accumulate(band);
                // The first build was made before this row was added. Building again lets a
                // running total include its own row: with values 10 and 20 the second row shows
                // 30, not 10. Bands without such a total skip the extra work.
                if (hasOwnAggs)
                    inst = build(*band);
                commit(inst);
                m_bodyPlaced = true;
            } else {
                // An invisible band prints nothing, but its rows still count in totals elsewhere.
                accumulate(band);
            }
            if (!band->childName.isEmpty())
                if (const ReportBand *child = m_children.value(band->childName.toLower()); child && child != band)
                    place(child, true, 1);
            for (const DataPlan &d : plan.details)
                runPlan(d);
        }
        // The loop closes a group only when a later row differs, so the groups still open after
        // the last row are closed here, innermost first.
        if (!plan.groups.isEmpty() && m_failed.isEmpty()) {
            if (src)
                m_rows.insert(src, rows - 1);
            for (qsizetype g = plan.groups.size() - 1; g >= 0; --g)
                if (plan.groupFooters[g])
                    place(plan.groupFooters[g], true);
        }
        // Removed before the footer is placed, so a page started for the footer does not repeat
        // the header above it.
        if (plan.header && plan.header->reprintOnNewPage)
            m_reprint.removeAll(plan.header);
        if (plan.footer)
            place(plan.footer, true);
        m_line = savedLine;
        if (src)
            m_rows.insert(src, savedRow);
        return m_failed.isEmpty();
    }

    bool objectHasAgg(const ReportObject &o) const
    {
        auto it = m_compiled.constFind(&o);
        if (it == m_compiled.constEnd())
            return false;
        bool found = false;
        for (const auto &p : it->parts)
            if (p.expr)
                ForEachReportNode(*p.expr, [&](const ReportExprNode &n) { found = found || m_aggIndex.contains(&n); });
        return found;
    }

    // Adds the current row to each aggregate bound to this band, so it must run once per row and
    // after m_rows is set. COUNT adds 1 without looking at its argument. For other aggregates the
    // first argument is evaluated at that row.
    void accumulate(const ReportBand *band)
    {
        for (auto &a : m_aggs) {
            if (a.dataBand != band)
                continue;
            const bool isCount = a.node->name.compare(QLatin1String("COUNT"), Qt::CaseInsensitive) == 0;
            double v = 1;
            if (!isCount) {
                if (a.node->args.empty())
                    continue;
                QString err;
                v = ReportToNumber(EvaluateReportExpression(*a.node->args[0], *this, &err));
                if (!err.isEmpty())
                    warn(err);
            }
            a.sum += v;
            // The first value sets both limits. Otherwise the starting 0 would win, and the values
            // 5 and 8 would give a minimum of 0.
            a.min = a.count == 0 ? v : qMin(a.min, v);
            a.max = a.count == 0 ? v : qMax(a.max, v);
            ++a.count;
        }
    }

    // -- one band

    QString formatValue(const ReportObject &o, const QVariant &v)
    {
        // A zero that is to be hidden prints as nothing, whatever format is set. False also
        // converts to 0 but is a real answer, so booleans are left out of this rule.
        if (o.hideZeros) {
            bool ok = false;
            const double d = ReportToNumber(v, &ok);
            if (ok && d == 0 && v.typeId() != QMetaType::Bool)
                return {};
        }
        if (!v.isValid() || v.isNull())
            return {};
        switch (o.displayKind) {
        case 1: {
            bool ok = false;
            const double d = ReportToNumber(v, &ok);
            if (!ok)
                return ReportValueText(v);
            return ReportFormatPrintf(o.formatStr.isEmpty() ? QStringLiteral("%g") : o.formatStr, d, o.decimalSeparator);
        }
        // Everything is first brought to a date with time. A plain time gets the day 1899-12-30,
        // which is day zero in Delphi and OLE dates. Text is tried with a time and then as a date
        // alone, and text that fits neither is printed as it is.
        case 2: {
            QDateTime dt;
            if (v.typeId() == QMetaType::QDateTime) dt = v.toDateTime();
            else if (v.typeId() == QMetaType::QDate) dt = QDateTime(v.toDate(), QTime(0, 0));
            else if (v.typeId() == QMetaType::QTime) dt = QDateTime(QDate(1899, 12, 30), v.toTime());
            else dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(v.toString(), QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
            if (!dt.isValid())
                return ReportValueText(v);
            // The pattern is read by ReportFormatDateTime(), not by Qt, so mm in the default
            // stands for the month.
            return ReportFormatDateTime(o.formatStr.isEmpty() ? QStringLiteral("yyyy-mm-dd") : o.formatStr, dt);
        }
        // The format holds the text for false and then the text for true: "No,Yes" prints Yes for
        // true. A format that does not split into exactly two pieces is ignored. Text values count
        // as true if they are "1" or "True" in any case.
        case 3: {
            const QStringList pair = o.formatStr.split(QLatin1Char(','));
            const bool b = v.typeId() == QMetaType::QString ? (v.toString() == u"1" || v.toString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) : v.toBool();
            if (pair.size() == 2)
                return b ? pair[1] : pair[0];
            return ReportValueText(v);
        }
        default:
            return ReportValueText(v);
        }
    }

    QString memoText(const ReportObject &o, const CompiledObject &c)
    {
        if (m_design)  // as written: nothing is evaluated
            return o.dataField.isEmpty() ? o.text
                                         : QLatin1Char('[') + o.dataSet + QStringLiteral(".\"") + o.dataField + QStringLiteral("\"]");
        // A memo bound to a field ignores its own text. Otherwise the text is put together from
        // its parts, and each expression's value is formatted on its own.
        if (!o.dataField.isEmpty())
            return formatValue(o, fieldValue(o.dataSet, o.dataField));
        QString out;
        for (const auto &p : c.parts) {
            if (!p.expr) {
                if (p.source.isEmpty())
                    out += p.literal;
                continue;
            }
            QString err;
            const QVariant v = EvaluateReportExpression(*p.expr, *this, &err);
            if (!err.isEmpty())
                warn(o.name + QStringLiteral(": ") + err);
            out += formatValue(o, v);
        }
        return out;
    }

    // The sides are bits: 1 left, 2 right, 4 top, 8 bottom. A value of 12 draws the lines above
    // and below, and 15 draws a closed box.
    void addFrame(QVector<ReportDrawOp> &ops, const ReportObject &o, const QRectF &r)
    {
        const int s = o.frame.sides;
        if (!s)
            return;
        auto line = [&](QPointF a, QPointF b) {
            ReportDrawOp op;
            op.type = ReportDrawOp::Type::Line;
            op.rect = QRectF(a, b);
            setFramePen(op, o.frame);
            ops.append(op);
        };
        if (s & 4) line(r.topLeft(), r.topRight());
        if (s & 8) line(r.bottomLeft(), r.bottomRight());
        if (s & 1) line(r.topLeft(), r.bottomLeft());
        if (s & 2) line(r.topRight(), r.bottomRight());
    }

    // A picture stored in the template is decoded on first use and its index is kept, as is the -1
    // of a failed attempt. A picture from a field is decoded at each call, since the row may have
    // changed.
    int pictureIndex(const ReportObject &o, CompiledObject &c)
    {
        if (!o.dataField.isEmpty()) {
            const QVariant v = fieldValue(o.dataSet, o.dataField);
            return decodePicture(v.toByteArray());
        }
        if (c.image == -2)
            c.image = decodePicture(o.pictureData);
        return c.image;
    }

    int decodePicture(const QByteArray &data)
    {
        // Once the report holds more than 1000 images, further pictures are left out, which bounds
        // the memory used.
        if (data.isEmpty() || m_out.images.size() > 1000)
            return -1;
        // a stored picture may begin with its class name as a short string
        QList<QByteArray> candidates{data};
        // The first byte may be the length of a name. If it is 7, a second try skips 8 bytes and a
        // third skips 4 more. PNG and JPEG data begin with bytes above 63, so they are tried only
        // as they are.
        const int n = uchar(data[0]);
        if (n > 0 && n < 64 && data.size() > n + 1) {
            const QByteArray rest = data.mid(n + 1);
            candidates << rest;
            if (rest.size() > 4)
                candidates << rest.mid(4);
        }
        for (const QByteArray &bytes : candidates) {
            QBuffer buf;
            buf.setData(bytes);
            buf.open(QIODevice::ReadOnly);
            QImageReader reader(&buf);
            reader.setAllocationLimit(64);  // MiB
            // The size comes from the image header, before the pixels are decoded. An image of
            // more than 8000 pixels in one direction ends the search at once.
            const QSize size = reader.size();
            if (size.isValid() && (size.width() > 8000 || size.height() > 8000))
                return -1;
            QImage img;
            if (reader.read(&img) && !img.isNull()) {
                m_out.images.append(img);
                return int(m_out.images.size()) - 1;
            }
        }
        return -1;
    }

    // Encodes the value with Zint and turns the symbol into filled rectangles, with a line of text
    // below if asked for. The value comes from the expression, else from the data field, else from
    // the text parts. An empty value or one above 1000 characters draws nothing.
    void addBarcode(QVector<ReportDrawOp> &ops, const ReportObject &o, const CompiledObject &c, const QRectF &r)
    {
        QString value;
        if (c.valueExpr) {
            QString err;
            value = ReportValueText(EvaluateReportExpression(*c.valueExpr, *this, &err));
        } else if (!o.dataField.isEmpty()) {
            value = ReportValueText(fieldValue(o.dataSet, o.dataField));
        } else {
            for (const auto &p : c.parts)
                value += p.expr ? ReportValueText(EvaluateReportExpression(*p.expr, *this)) : p.literal;
        }
        if (value.isEmpty() || value.size() > 1000)
            return;
        // The type is recognised by a piece of its name, tested in this order, and a name that
        // matches none is drawn as Code 128.
        int symbology = BARCODE_CODE128;
        const QString t = o.barType.toLower();
        if (t.contains(QLatin1String("qr"))) symbology = BARCODE_QRCODE;
        else if (t.contains(QLatin1String("ean13")) || t.contains(QLatin1String("ean8"))) symbology = BARCODE_EANX;
        else if (t.contains(QLatin1String("39"))) symbology = BARCODE_CODE39;
        else if (t.contains(QLatin1String("datamatrix"))) symbology = BARCODE_DATAMATRIX;
        const QByteArray data = value.toUtf8();
        // The deleter frees the symbol on each way out of this method.
        std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> sym(ZBarcode_Create(), ZBarcode_Delete);
        if (!sym)
            return;
        sym->symbology = symbology;
        sym->show_hrt = 0;
        sym->input_mode = UNICODE_MODE;
        // Results below ZINT_ERROR are warnings for which Zint still makes a symbol, so they are
        // drawn.
        if (ZBarcode_Encode_and_Buffer_Vector(sym.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                              int(data.size()), 0) >= ZINT_ERROR || !sym->vector) {
            warn(o.name + QStringLiteral(": cannot encode the barcode ") + value);
            return;
        }
        const bool twoD = symbology == BARCODE_QRCODE || symbology == BARCODE_DATAMATRIX;
        // The text strip is taken from the object's height. With a 10 pixel font it is 12 pixels
        // high, which leaves 38 for the bars of an object 50 pixels high. Two-dimensional codes
        // get no strip.
        const double textH = (o.showText && !twoD) ? m_out.fonts.value(c.font).pixelSize() * 1.2 : 0;
        QRectF area(r.left(), r.top(), r.width(), qMax(1.0, r.height() - textH));
        // Scales from Zint's units to the object's size. Linear codes may stretch differently in
        // each direction, but two-dimensional codes need square modules and take the smaller
        // factor: a 50 by 50 symbol in an area of 100 by 60 has factors 2 and 1.2 and uses 1.2. It
        // starts at the top left corner.
        double sx = area.width() / qMax(1.0f, sym->vector->width);
        double sy = area.height() / qMax(1.0f, sym->vector->height);
        if (twoD)
            sx = sy = qMin(sx, sy);
        for (zint_vector_rect *v = sym->vector->rectangles; v; v = v->next) {
            ReportDrawOp op;
            op.type = ReportDrawOp::Type::Rect;
            op.rect = QRectF(area.left() + v->x * sx, area.top() + v->y * sy, v->width * sx, v->height * sy);
            op.fill = 0x000000;
            ops.append(op);
        }
        if (textH > 0) {
            ReportDrawOp op;
            op.type = ReportDrawOp::Type::Text;
            op.rect = QRectF(r.left(), r.bottom() - textH, r.width(), textH);
            op.text = value;
            op.font = c.font;
            op.flags = int(Qt::AlignHCenter | Qt::AlignVCenter);
            ops.append(op);
        }
    }

    // Height of a memo's text at its width; a short single line is not laid out.
    double textHeight(const ReportObject &o, const CompiledObject &c, const QString &text)
    {
        const QFont &f = m_out.fonts[c.font];
        const double w = qMax(1.0, o.rect.width() - 2 * o.gapX);
        auto line = m_lineHeights.constFind(c.font);
        if (line == m_lineHeights.constEnd())
            line = m_lineHeights.insert(c.font, QFontMetricsF(f).height());
        // Estimates each character as 1.05 times the pixel size wide. Ten characters at 12 pixels
        // come to 126, so a memo at least that wide inside its gaps takes the font's line height,
        // and the slower measurement is skipped.
        if (!text.contains(QLatin1Char('\n')) && text.size() * f.pixelSize() * 1.05 <= w)
            return line.value();
        QFontMetricsF fm(f);
        return fm.boundingRect(QRectF(0, 0, w, 1e6), int(alignOf(o)) | (o.wordWrap ? Qt::TextWordWrap : 0), text).height();
    }

    // An HTML-tagged memo's text as styled runs in lines; tags it does not know are dropped and
    // named once in the warnings.
    QList<QList<HtmlRun>> htmlLines(const QString &text, const ReportFontSpec &base)
    {
        // Starts with one empty line, so even an empty text gives one line.
        QList<QList<HtmlRun>> lines(1);
        struct Style {
            bool b, i, u, s;
            qint64 color;
        };
        // The bottom entry is the memo's own style and is not removed, so surplus closing tags do
        // no harm. A known closing tag takes off the latest style without comparing names.
        QList<Style> stack{{base.bold, base.italic, base.underline, base.strikeOut, qint64(base.color)}};
        QString pending;
        auto flush = [&] {
            if (pending.isEmpty())
                return;
            const Style &st = stack.last();
            lines.last().append(HtmlRun{pending, st.b, st.i, st.u, st.s, st.color});
            pending.clear();
        };
        auto entity = [](QStringView e) -> QString {
            if (e == u"lt") return QStringLiteral("<");
            if (e == u"gt") return QStringLiteral(">");
            if (e == u"amp") return QStringLiteral("&");
            if (e == u"quot") return QStringLiteral("\"");
            if (e == u"nbsp") return QStringLiteral(" ");
            return {};
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            if (ch == u'\n') {
                flush();
                lines.append(QList<HtmlRun>());
                continue;
            }
            if (ch == u'&') {
                // The distance limit is enough for the longest entity known here and keeps a lone
                // & from reaching for a distant semicolon. What is not recognised is printed as
                // written.
                const qsizetype semi = text.indexOf(u';', i);
                const QString e = semi > i && semi - i <= 6 ? entity(QStringView(text).mid(i + 1, semi - i - 1)) : QString();
                if (!e.isEmpty()) {
                    pending += e;
                    i = semi;
                    continue;
                }
            }
            if (ch != u'<') {
                pending += ch;
                continue;
            }
            const qsizetype close = text.indexOf(u'>', i);
            // A < with no > after it is ordinary text.
            if (close < 0) {
                pending += ch;
                continue;
            }
            const QString tag = text.mid(i + 1, close - i - 1).trimmed();
            const bool end = tag.startsWith(u'/');
            // Leaves the bare tag name, so <br>, <br/> and <br /> all become br.
            const QString name = (end ? tag.mid(1) : tag).section(u' ', 0, 0).toLower().remove(u'/');
            i = close;
            // The text collected so far must get the style that was valid before this tag.
            flush();
            if (name == u"br") {
                lines.append(QList<HtmlRun>());
                continue;
            }
            if (name != u"b" && name != u"i" && name != u"u" && name != u"s" && name != u"font") {
                warn(QStringLiteral("not printed: HTML tag <") + name + u'>');
                continue;
            }
            if (end) {
                if (stack.size() > 1)
                    stack.removeLast();
                continue;
            }
            Style st = stack.last();
            if (name == u"b") st.b = true;
            else if (name == u"i") st.i = true;
            else if (name == u"u") st.u = true;
            else if (name == u"s") st.s = true;
            else {
                static const QRegularExpression colour(QStringLiteral("color\\s*=\\s*[\"']?([#A-Za-z0-9]+)"),
                                                       QRegularExpression::CaseInsensitiveOption);
                const auto m = colour.match(tag);
                if (m.hasMatch()) {
                    const QColor c = QColor::fromString(m.captured(1));
                    if (c.isValid())
                        st.color = c.rgb() & 0xFFFFFF;
                }
            }
            stack.append(st);
        }
        flush();
        return lines;
    }

    // Works in two steps, because alignment needs the width of each line and the height of all of
    // them: first every run is measured, then the runs are placed. Lines are not wrapped, and
    // justified text is placed at the left.
    void addHtmlText(QVector<ReportDrawOp> &ops, const ReportObject &o, const CompiledObject &c, const QString &text,
                     const QRectF &r)
    {
        const QList<QList<HtmlRun>> lines = htmlLines(text, o.font);
        struct Placed {
            HtmlRun run;
            int font;
            double width;
        };
        QList<QList<Placed>> placed;
        QList<double> heights, widths;
        double total = 0;
        for (const auto &line : lines) {
            QList<Placed> row;
            // Starts from the height of the memo's own font, so an empty line still takes up
            // space.
            double h = QFontMetricsF(m_out.fonts[c.font]).height(), w = 0;
            for (const HtmlRun &run : line) {
                ReportFontSpec spec = o.font;
                spec.bold = run.bold;
                spec.italic = run.italic;
                spec.underline = run.underline;
                spec.strikeOut = run.strike;
                // A new style may add a font to the report and move the list, so the index is kept
                // instead of a reference.
                const int font = m_out.fontIndex(spec);
                const QFontMetricsF fm(m_out.fonts[font]);
                const double rw = fm.horizontalAdvance(run.text);
                row.append(Placed{run, font, rw});
                w += rw;
                h = qMax(h, fm.height());
            }
            placed.append(row);
            heights.append(h);
            widths.append(w);
            total += h;
        }
        // For text 40 high in a space 100 high, bottom alignment starts 60 below the top and
        // centring 30. Text higher than the space starts above it in both cases.
        double y = r.top();
        if (o.vAlign == 1)
            y = r.bottom() - total;
        else if (o.vAlign == 2)
            y = r.top() + (r.height() - total) / 2;
        for (qsizetype l = 0; l < placed.size(); ++l) {
            double x = r.left();
            if (o.hAlign == 1)
                x = r.right() - widths[l];
            else if (o.hAlign == 2)
                x = r.left() + (r.width() - widths[l]) / 2;
            for (const Placed &p : placed[l]) {
                ReportDrawOp op;
                op.type = ReportDrawOp::Type::Text;
                // The extra pixel gives the run room for rounding. The next run still starts at
                // the measured width, so the line does not grow.
                op.rect = QRectF(x, y, p.width + 1, heights[l]);
                op.text = p.run.text;
                op.font = p.font;
                op.color = p.run.color >= 0 ? quint32(p.run.color) : o.font.color;
                op.flags = int(Qt::AlignLeft | Qt::AlignVCenter);
                ops.append(op);
                x += p.width;
            }
            y += heights[l];
        }
    }

    // Evaluates, measures and draws one band at its own origin. The first loop gets the texts and
    // heights, from which the band's height follows. The second loop draws, as some objects need
    // that final height. The page position and the totals stay untouched, so callers may build a
    // band again after they change.
    BandInstance build(const ReportBand &band)
    {
        BandInstance inst;
        inst.height = band.height;
        struct Pending {
            const ReportObject *o;
            QString text;
            double height;
        };
        QVector<Pending> items;
        items.reserve(band.objects.size());
        for (const ReportObject &o : band.objects) {
            if (!o.visible || o.kind == ReportObject::Kind::Unsupported)
                continue;
            Pending p{&o, {}, o.rect.height()};
            if (o.kind == ReportObject::Kind::Memo) {
                CompiledObject &c = m_compiled[&o];
                p.text = memoText(o, c);
                // The gaps above and below and one spare pixel are added to the text. A text 14
                // high with a gap of 2 needs 19, so a memo 18 high grows to 19. It does not shrink
                // below its template height.
                if (band.stretched && o.stretchMode != 0 && !p.text.isEmpty())
                    p.height = qMax(o.rect.height(), textHeight(o, c, p.text) + 2 * o.gapY + 1);
            }
            inst.height = qMax(inst.height, o.rect.top() + p.height);
            items.append(std::move(p));
        }
        // A band that may not stretch keeps its template height, even if an object reaches below
        // it.
        if (!band.stretched)
            inst.height = band.height;
        for (Pending &p : items) {
            const ReportObject &o = *p.o;
            // Mode 2 fills the band down to its bottom, so neighbouring cells of a row end at the
            // same height as the tallest one.
            if (o.kind == ReportObject::Kind::Memo && o.stretchMode == 2 && band.stretched)
                p.height = qMax(p.height, inst.height - o.rect.top());
            const QRectF r(o.rect.left(), o.rect.top(), o.rect.width(), p.height);
            CompiledObject &c = m_compiled[&o];
            switch (o.kind) {
            case ReportObject::Kind::Memo: {
                // A negative fill means none. The fill goes in first so that text and frame lie on
                // top of it.
                if (o.fill >= 0) {
                    ReportDrawOp op;
                    op.type = ReportDrawOp::Type::Rect;
                    op.rect = r;
                    op.fill = o.fill;
                    inst.ops.append(op);
                }
                if (!p.text.isEmpty() && o.allowHtml) {
                    addHtmlText(inst.ops, o, c, p.text, r.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY));
                } else if (!p.text.isEmpty()) {
                    ReportDrawOp op;
                    op.type = ReportDrawOp::Type::Text;
                    op.rect = r.adjusted(o.gapX, o.gapY, -o.gapX, -o.gapY);
                    op.text = p.text;
                    op.font = c.font;
                    op.color = o.font.color;
                    op.rotation = qint16(o.rotation);
                    op.flags = int(alignOf(o)) | (o.wordWrap ? int(Qt::TextWordWrap) : 0);
                    inst.ops.append(op);
                }
                addFrame(inst.ops, o, r);
                break;
            }
            case ReportObject::Kind::Line: {
                ReportDrawOp op;
                op.type = ReportDrawOp::Type::Line;
                op.rect = QRectF(r.topLeft(), o.diagonal ? r.bottomRight() : QPointF(r.right(), r.bottom()));
                if (!o.diagonal) {
                    // A line that is not diagonal follows the longer side of its box. One of 100
                    // by 2 runs along the top edge, and one of 2 by 100 along the left edge.
                    if (r.width() >= r.height())
                        op.rect = QRectF(r.topLeft(), QPointF(r.right(), r.top()));
                    else
                        op.rect = QRectF(r.topLeft(), QPointF(r.left(), r.bottom()));
                }
                setFramePen(op, o.frame);
                inst.ops.append(op);
                break;
            }
            case ReportObject::Kind::Shape: {
                ReportDrawOp op;
                static const ReportDrawOp::Type types[] = {ReportDrawOp::Type::Rect, ReportDrawOp::Type::RoundRect,
                                                           ReportDrawOp::Type::Ellipse, ReportDrawOp::Type::Triangle,
                                                           ReportDrawOp::Type::Diamond};
                // The order of the table is the template's shape number, and numbers outside it
                // take the nearest entry.
                op.type = types[qBound(0, o.shape, 4)];
                op.rect = r;
                op.fill = o.fill;
                setFramePen(op, o.frame);
                inst.ops.append(op);
                break;
            }
            case ReportObject::Kind::Picture: {
                const int img = pictureIndex(o, c);
                if (img >= 0) {
                    ReportDrawOp op;
                    op.type = ReportDrawOp::Type::Image;
                    op.rect = r;
                    op.image = img;
                    // For an image the flags hold just the wish to keep the aspect ratio, not the
                    // alignment they hold for text.
                    op.flags = o.keepAspect ? 1 : 0;
                    inst.ops.append(op);
                }
                addFrame(inst.ops, o, r);
                break;
            }
            case ReportObject::Kind::Barcode:
                addBarcode(inst.ops, o, c, r);
                break;
            case ReportObject::Kind::Unsupported:
                break;
            }
        }
        return inst;
    }

public:
    // The design view of one page: each band at its place in the template, its objects as printed
    // with their texts as written, and the band's outline and name.
    void design(int pageIndex)
    {
        // Makes memoText() return the template text, so it must be set before the bands are built.
        // The page index is used unchecked, and prepareDesign() tests it first.
        m_design = true;
        compile();
        const ReportPageDef &page = m_tpl.pages().at(pageIndex);
        m_pageSize = QSizeF(page.paperWidthMm * kReportPxPerMm, page.paperHeightMm * kReportPxPerMm);
        m_left = page.leftMm * kReportPxPerMm;
        m_top = page.topMm * kReportPxPerMm;
        PreparedPage out{m_pageSize, {}};
        ReportFontSpec captionFont;
        captionFont.pixelSize = 10;
        const int caption = m_out.fontIndex(captionFont);
        for (const ReportBand &band : page.bands) {
            const QPointF at(m_left + band.left, m_top + band.top);
            ReportDrawOp outline;
            outline.type = ReportDrawOp::Type::Rect;
            // A band without a width of its own spans the page between two margins as wide as the
            // left one.
            outline.rect = QRectF(at, QSizeF(band.width > 0 ? band.width : m_pageSize.width() - 2 * m_left, band.height));
            outline.penWidth = 1;
            outline.penStyle = 2;
            outline.color = 0xA0A0A0;
            out.ops.append(outline);
            ReportDrawOp name;
            name.type = ReportDrawOp::Type::Text;
            name.rect = QRectF(outline.rect.right() - 200, outline.rect.top(), 198, 12);
            name.font = caption;
            name.color = 0xA0A0A0;
            name.flags = int(Qt::AlignRight | Qt::AlignTop);
            name.text = band.name;
            out.ops.append(name);
            BandInstance inst = build(band);
            for (ReportDrawOp op : inst.ops) {
                // Bands stand where the template puts them, so each is moved by its own position
                // and nothing flows or breaks.
                op.rect.translate(at);
                out.ops.append(std::move(op));
            }
        }
        m_out.pages.append(std::move(out));
    }

private:
    bool m_design = false;
    ReportEngine &m_engine;
    const ReportTemplate &m_tpl;
    PreparedReport &m_out;
    // Keyed by the address of the object in the template. compile() fills it for every object, so
    // the later [] lookups find their entry.
    QHash<const ReportObject *, CompiledObject> m_compiled;
    QVector<AggState> m_aggs;
    QHash<const ReportExprNode *, int> m_aggIndex;
    // The row each source is at. runPlan() sets it, restores it when done, and fieldValue() reads
    // it.
    QHash<const ReportDataSource *, int> m_rows;
    // The bands of the current page by lower-case name, for finding child bands. Of two bands with
    // the same name the lower one stays.
    QHash<QString, const ReportBand *> m_children;
    QHash<const ReportBand *, ReportExprPtr> m_groupExpr;
    QList<const ReportBand *> m_reprint;
    const ReportPageDef *m_page = nullptr;
    const ReportBand *m_title = nullptr, *m_summary = nullptr, *m_pageHeader = nullptr, *m_pageFooter = nullptr;
    const ReportBand *m_columnHeader = nullptr, *m_columnFooter = nullptr;
    QSizeF m_pageSize;
    // Page positions in pixels from the paper's top left corner. m_bottom is the bottom margin,
    // m_freeBottom the end of the body area and m_y the place of the next band.
    double m_left = 0, m_top = 0, m_bottom = 0, m_freeBottom = 0, m_y = 0;
    // m_bodyPlaced tells whether the current page already holds a body band, without which no
    // automatic break is made.
    bool m_bodyPlaced = false, m_firstPageOfDoc = true, m_usesTotalPages = false;
    bool m_totalInComputation = false, m_deferTotal = false;
    // Line heights by font index, so that the metrics of a font are made once and not for every
    // memo.
    QHash<int, double> m_lineHeights;
    int m_pageNo = 0, m_totalPages = 0, m_line = 0, m_varDepth = 0;
    // A text here means that the layout has failed. The loops test it, and run() hands it to the
    // caller.
    QString m_failed;
};

// Lays out the template into the report. With append the earlier pages, fonts and images stay, and
// new ones are added behind them, so their indices remain valid. Warnings are those of the latest
// call alone.
bool ReportEngine::prepare(const ReportTemplate &tpl, PreparedReport &report, bool append, QString *error)
{
    m_warnings.clear();
    if (!append)
        report.clear();
    if (tpl.isEmpty()) {
        if (error)
            *error = QStringLiteral("the template is empty");
        return false;
    }
    ReportLayout layout(*this, tpl, report);
    return layout.run(error);
}

// The report is cleared even if the page number turns out to be out of range, in which case the
// caller gets false and an empty report.
bool ReportEngine::prepareDesign(const ReportTemplate &tpl, int page, PreparedReport &report)
{
    m_warnings.clear();
    report.clear();
    if (page < 0 || page >= tpl.pages().size())
        return false;
    ReportLayout layout(*this, tpl, report);
    layout.design(page);
    return true;
}

// Picks out the warnings about things left off the paper and joins them, each named once, into one
// message for the user. "not printed: A" and "not printed: B" become 不能打印：A、B. Other warnings are
// passed over, and with none of this kind the result is empty. The prefix must stay the same as in
// the warn() calls above.
QString ReportNotPrintedText(const QStringList &warnings)
{
    QStringList parts;
    const QLatin1String mark("not printed: ");
    for (const QString &w : warnings)
        if (w.startsWith(mark) && !parts.contains(w.mid(mark.size())))
            parts.append(w.mid(mark.size()));
    return parts.isEmpty() ? QString() : QStringLiteral("不能打印：") + parts.join(QStringLiteral("、"));
}
