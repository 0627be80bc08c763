/*
 * Reads a report template, plain or gzip-packed XML, into two linked forms: a tree that keeps
 * elements, attributes and text, and a typed model of pages, bands and objects. load unpacks the
 * bytes, readTree builds the tree within the given limits, and buildModel derives the model from
 * it, filling in defaults and clamping sizes. save writes the tree, not the model, so elements and
 * attributes the model does not know are kept. A change that should be both printed and saved must
 * therefore reach both, as setObjectText does. Pages, bands and objects find their tree nodes by
 * child index, so children must not be reordered after loading.
 */
#include "reporttemplate.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <cmath>
#include <functional>

// The first attribute whose name matches, ignoring case, wins. The fallback is for a missing
// attribute; one that is present but empty gives an empty string.
QString ReportNode::attr(QStringView key, const QString &fallback) const
{
    for (const auto &a : attrs)
        if (a.first.compare(key, Qt::CaseInsensitive) == 0)
            return a.second;
    return fallback;
}

// Lets callers tell a missing attribute from an empty one, which attr with its default fallback
// cannot do.
bool ReportNode::hasAttr(QStringView key) const
{
    for (const auto &a : attrs)
        if (a.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Replaces the value in place, keeping the attribute's position and the spelling of its name, so a
// saved template changes as little as possible. An unknown key is added at the end.
void ReportNode::setAttr(const QString &key, const QString &value)
{
    for (auto &a : attrs)
        if (a.first.compare(key, Qt::CaseInsensitive) == 0) {
            a.second = value;
            return;
        }
    attrs.append({key, value});
}

double ReportNumber(const QString &text, double fallback)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// Gives 0xRRGGBB, or -1 for "no colour". Empty, unreadable and out-of-range text gives the
// caller's fallback.
qint64 ReportColour(const QString &text, qint64 fallback)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    // Keys are in lower case because the lookup lowers the text first. The values are already
    // 0xRRGGBB and, unlike numeric colours, are not swapped below.
    static const QHash<QString, qint64> named = {
        {QStringLiteral("clnone"), -1},        {QStringLiteral("cldefault"), -1},
        {QStringLiteral("clblack"), 0x000000}, {QStringLiteral("clwhite"), 0xFFFFFF},
        {QStringLiteral("clred"), 0xFF0000},   {QStringLiteral("clgreen"), 0x008000},
        {QStringLiteral("clblue"), 0x0000FF},  {QStringLiteral("clyellow"), 0xFFFF00},
        {QStringLiteral("clgray"), 0x808080},  {QStringLiteral("clsilver"), 0xC0C0C0},
        {QStringLiteral("clnavy"), 0x000080},  {QStringLiteral("clmaroon"), 0x800000},
        {QStringLiteral("cllime"), 0x00FF00},  {QStringLiteral("claqua"), 0x00FFFF},
        {QStringLiteral("clfuchsia"), 0xFF00FF}, {QStringLiteral("clteal"), 0x008080},
        {QStringLiteral("clolive"), 0x808000}, {QStringLiteral("clpurple"), 0x800080},
        {QStringLiteral("clwindowtext"), 0x000000}, {QStringLiteral("clwindow"), 0xFFFFFF},
        {QStringLiteral("clbtnface"), 0xF0F0F0}, {QStringLiteral("clcream"), 0xFFFBF0},
    };
    if (t.startsWith(QLatin1String("cl"), Qt::CaseInsensitive))
        return named.value(t.toLower(), fallback);
    bool ok = false;
    // A leading $ marks hexadecimal; without it the number is decimal, so "$FF" and "255" are the
    // same colour.
    qint64 v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok);
    if (!ok)
        return fallback;
    if (v < 0 || v > 0xFFFFFF)
        return v == 0x1FFFFFFF || v == 0x20000000 ? -1 : fallback;  // clNone, clDefault; system colours
    // Delphi colours are 0x00BBGGRR
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

namespace {

// Unpacks one gzip stream into out, 64 KB at a time. The error pointer is written without a check
// and must not be null. From a successful init on, each way out has to call inflateEnd, or zlib's
// state leaks.
bool inflateGzip(const QByteArray &in, qint64 cap, QByteArray &out, QString *error)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("cannot unpack the template");
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    zs.avail_in = uInt(in.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            *error = QStringLiteral("the packed template is broken");
            return false;
        }
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        // Checked after each chunk, so a tiny file that unpacks to something huge is stopped at
        // most one buffer past the cap.
        if (out.size() > cap) {
            inflateEnd(&zs);
            *error = QStringLiteral("the template is too large");
            return false;
        }
        // All input is used and the buffer still has room, so zlib has nothing more to give
        // although the stream has not ended. With a full buffer the loop goes round again, since
        // output may still be waiting.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            *error = QStringLiteral("the packed template is cut short");
            return false;
        }
    }
    inflateEnd(&zs);
    return true;
}

// Only characters XML 1.0 can carry; a declared encoding such as UTF-7 can decode to others
// (lone surrogates, control characters) that would not survive a save.
bool xmlCharsOk(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A high surrogate must be followed by a low one, and the pair is stepped over together:
        // D83D DE00 passes, while either half alone is refused.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode()))
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c) || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) ||
                   c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

// Builds the tree without recursion, tracking the open elements on a stack. The error pointer must
// not be null. On failure root may be partly filled, and load then discards it.
bool readTree(const QByteArray &xml, const ReportReadLimits &limits, ReportNode &root, QString *error)
{
    const auto badChars = [error] {
        *error = QStringLiteral("the template holds characters XML cannot carry");
        return false;
    };
    QXmlStreamReader r(xml);
    // Pointers into the children lists stay valid because only the innermost open element gets new
    // children. Appending may move its earlier children, but those are closed and no longer on the
    // stack.
    QList<ReportNode *> stack;
    int nodes = 0;
    bool haveRoot = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        switch (token) {
        // Without a DTD no entities can be declared, which rules out small files that expand to
        // enormous text.
        case QXmlStreamReader::DTD:
            *error = QStringLiteral("a template may not hold a DTD");
            return false;
        // Built-in references such as &amp; and numeric ones arrive as ordinary characters and are
        // not affected.
        case QXmlStreamReader::EntityReference:
            *error = QStringLiteral("a template may not use entities");
            return false;
        case QXmlStreamReader::StartElement: {
            // Both limits are tested before the node is created. The root is opened with an empty
            // stack, so maxDepth is the number of elements that may be open at once, root
            // included.
            if (++nodes > limits.maxNodes) {
                *error = QStringLiteral("the template has too many elements");
                return false;
            }
            if (stack.size() >= limits.maxDepth) {
                *error = QStringLiteral("the template is nested too deeply");
                return false;
            }
            ReportNode *node;
            if (stack.isEmpty()) {
                if (haveRoot) {
                    *error = QStringLiteral("the template has more than one root");
                    return false;
                }
                haveRoot = true;
                node = &root;
            } else {
                stack.last()->children.append(ReportNode{});
                node = &stack.last()->children.last();
            }
            node->name = r.name().toString();
            if (!xmlCharsOk(node->name))
                return badChars();
            const auto attrs = r.attributes();
            node->attrs.reserve(attrs.size());
            for (const auto &a : attrs) {
                if (!xmlCharsOk(a.qualifiedName()) || !xmlCharsOk(a.value()))
                    return badChars();
                node->attrs.append({a.qualifiedName().toString(), a.value().toString()});
            }
            stack.append(node);
            break;
        }
        case QXmlStreamReader::EndElement:
            stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            // Dropping text made only of white space removes the indentation that save adds, so it
            // does not build up over repeated loading and saving. Text that arrives in several
            // pieces is joined.
            if (!stack.isEmpty() && !r.isWhitespace()) {
                if (!xmlCharsOk(r.text()))
                    return badChars();
                stack.last()->text += r.text();
            }
            break;
        default:
            break;
        }
    }
    // A parse error also ends the loop, so malformed or cut-off XML is noticed only here, after
    // part of the tree has been built.
    if (r.hasError()) {
        *error = QStringLiteral("the template is not valid XML: ") + r.errorString();
        return false;
    }
    if (!haveRoot) {
        *error = QStringLiteral("the template is empty");
        return false;
    }
    return true;
}

// Accepts "True" in any case, "1" and "-1". The fallback is for a missing attribute; other values,
// even an empty one, count as false.
bool boolAttr(const ReportNode &n, QStringView key, bool fallback)
{
    if (!n.hasAttr(key))
        return fallback;
    const QString v = n.attr(key).trimmed();
    return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1") ||
           v == QLatin1String("-1");
}

// A missing attribute reads as empty text, so missing, empty and unreadable values all end in the
// fallback.
double numAttr(const ReportNode &n, QStringView key, double fallback = 0)
{
    return ReportNumber(n.attr(key), fallback);
}

ReportBandKind bandKindOf(const QString &cls)
{
    static const QHash<QString, ReportBandKind> kinds = {
        {QStringLiteral("TfrxReportTitle"), ReportBandKind::ReportTitle},
        {QStringLiteral("TfrxReportSummary"), ReportBandKind::ReportSummary},
        {QStringLiteral("TfrxPageHeader"), ReportBandKind::PageHeader},
        {QStringLiteral("TfrxPageFooter"), ReportBandKind::PageFooter},
        {QStringLiteral("TfrxColumnHeader"), ReportBandKind::ColumnHeader},
        {QStringLiteral("TfrxColumnFooter"), ReportBandKind::ColumnFooter},
        {QStringLiteral("TfrxHeader"), ReportBandKind::Header},
        {QStringLiteral("TfrxFooter"), ReportBandKind::Footer},
        {QStringLiteral("TfrxMasterData"), ReportBandKind::MasterData},
        {QStringLiteral("TfrxDetailData"), ReportBandKind::DetailData},
        {QStringLiteral("TfrxChild"), ReportBandKind::Child},
        {QStringLiteral("TfrxGroupHeader"), ReportBandKind::GroupHeader},
        {QStringLiteral("TfrxGroupFooter"), ReportBandKind::GroupFooter},
        {QStringLiteral("TfrxSubdetailData"), ReportBandKind::SubdetailData},
    };
    return kinds.value(cls, ReportBandKind::Unsupported);
}

// Also recognises band classes that bandKindOf does not support. buildModel then keeps them as
// bands with their objects, so setObjectText can still reach those, instead of treating them as
// loose objects on the page.
bool isBandClass(const QString &cls)
{
    return bandKindOf(cls) != ReportBandKind::Unsupported || cls == u"TfrxGroupHeader" || cls == u"TfrxGroupFooter" ||
           cls == u"TfrxOverlay" || cls == u"TfrxSubdetailData" || cls == u"TfrxDataBand4" || cls == u"TfrxDataBand5" ||
           cls == u"TfrxDataBand6";
}

// Reads either a number or a list of names into bits: left 1, right 2, top 4, bottom 8.
// "[ftLeft,ftTop]" gives 5. A number is cut to these four bits, so 31 becomes 15.
int frameSides(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        return v & 15;
    int sides = 0;
    if (text.contains(QLatin1String("ftLeft"), Qt::CaseInsensitive)) sides |= 1;
    if (text.contains(QLatin1String("ftRight"), Qt::CaseInsensitive)) sides |= 2;
    if (text.contains(QLatin1String("ftTop"), Qt::CaseInsensitive)) sides |= 4;
    if (text.contains(QLatin1String("ftBottom"), Qt::CaseInsensitive)) sides |= 8;
    return sides;
}

// Works like frameSides, with bold 1, italic 2, underline 4 and strike-out 8; "fsBold,fsItalic"
// gives 3. A number is returned as it is, and the caller tests single bits.
int fontStyle(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        return v;
    int s = 0;
    if (text.contains(QLatin1String("fsBold"), Qt::CaseInsensitive)) s |= 1;
    if (text.contains(QLatin1String("fsItalic"), Qt::CaseInsensitive)) s |= 2;
    if (text.contains(QLatin1String("fsUnderline"), Qt::CaseInsensitive)) s |= 4;
    if (text.contains(QLatin1String("fsStrikeOut"), Qt::CaseInsensitive)) s |= 8;
    return s;
}

// Characters that are not hex digits, such as line breaks, are skipped, and a last digit without a
// partner is dropped: "42 4D 5" gives the two bytes 42 4D. The cap is compared with half the raw
// text length, skipped characters included, and text beyond it gives an empty result.
QByteArray fromHexLenient(const QString &hex, qint64 cap)
{
    if (hex.size() / 2 > cap)
        return {};
    QByteArray out;
    out.reserve(hex.size() / 2);
    // Holds the first digit of a pair; -1 means none is waiting.
    int hi = -1;
    for (QChar c : hex) {
        int v;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9') v = u - '0';
        else if (u >= 'a' && u <= 'f') v = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F') v = u - 'A' + 10;
        else continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.append(char(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

}  // namespace

// Clears the results of an earlier load first, so one object can be used for several templates. A
// failure empties the tree and the pages again.
bool ReportTemplate::load(const QByteArray &bytes, QString *error, const ReportReadLimits &limits)
{
    QString err;
    m_root = ReportNode{};
    m_pages.clear();
    m_skipped.clear();
    m_dataSets.clear();
    m_variables.clear();
    m_hasScript = false;
    auto fail = [&](const QString &why) {
        m_root = ReportNode{};
        m_pages.clear();
        if (error)
            *error = why;
        return false;
    };
    if (bytes.size() > limits.maxFileBytes)
        return fail(QStringLiteral("the template is too large"));
    QByteArray xml;
    // These two bytes open a gzip file; anything else is taken as plain XML.
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b) {
        if (!inflateGzip(bytes, limits.maxXmlBytes, xml, &err))
            return fail(err);
    } else {
        xml = bytes;
    }
    if (!readTree(xml, limits, m_root, &err))
        return fail(err);
    // Tested before the model is built, so other well-formed XML is refused with the name of its
    // root element in the message.
    if (m_root.name != u"TfrxReport")
        return fail(QStringLiteral("not a report template (root element ") + m_root.name + QLatin1Char(')'));
    buildModel(limits);
    if (m_pages.isEmpty())
        return fail(QStringLiteral("the template has no report page"));
    return true;
}

// The size is tested before reading, so an oversized file is not brought into memory.
bool ReportTemplate::loadFile(const QString &path, QString *error, const ReportReadLimits &limits)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    if (f.size() > limits.maxFileBytes) {
        if (error)
            *error = QStringLiteral("the template is too large");
        return false;
    }
    // One byte beyond the limit is enough for load to refuse a file that grew after the size test
    // or did not report its true size.
    return load(f.read(limits.maxFileBytes + 1), error, limits);
}

// Derives the model from m_root and relies on load having cleared the lists it appends to. It does
// not fail: missing or unreadable values get defaults, and classes it cannot handle are noted in
// m_skipped.
void ReportTemplate::buildModel(const ReportReadLimits &limits)
{
    // Notes a class once, however often it occurs, in the order of first appearance.
    auto skip = [this](const QString &cls) {
        if (!m_skipped.contains(cls))
            m_skipped.append(cls);
    };
    const QString script = m_root.attr(u"ScriptText.Text");
    // An empty script still has its "begin" and "end." frame. With both words removed,
    // "begin\r\n\r\nend." leaves only line breaks and does not count, while anything else left
    // over does.
    QString scriptBody = script;
    scriptBody.remove(QLatin1String("begin"), Qt::CaseInsensitive).remove(QLatin1String("end."), Qt::CaseInsensitive);
    if (!scriptBody.trimmed().isEmpty())
        m_hasScript = true;

    // Event handlers are attributes whose names begin with "On", case included; one with a value
    // anywhere in the tree marks the template as scripted. The recursion is bounded by the depth
    // limit of readTree.
    std::function<void(const ReportNode &)> scanEvents = [&](const ReportNode &n) {
        for (const auto &a : n.attrs)
            if (a.first.startsWith(QLatin1String("On")) && !a.second.trimmed().isEmpty())
                m_hasScript = true;
        for (const auto &c : n.children)
            scanEvents(c);
    };
    scanEvents(m_root);

    // pi counts all children of the root, not just pages, because setObjectText uses it to find
    // the node again. With Datasets and Variables ahead of it, the first page has index 2.
    for (int pi = 0; pi < m_root.children.size(); ++pi) {
        const ReportNode &pn = m_root.children[pi];
        if (pn.name == u"Datasets") {
            for (const auto &item : pn.children)
                if (!item.attr(u"DataSetName").isEmpty())
                    m_dataSets.append(item.attr(u"DataSetName"));
            continue;
        }
        if (pn.name == u"Variables") {
            for (const auto &item : pn.children) {
                const QString name = item.attr(u"Name");
                // The name is tested untrimmed, so an entry whose name begins with a space is left
                // out of the variables.
                if (!name.trimmed().isEmpty() && !name.startsWith(QLatin1Char(' ')))
                    m_variables.append({name, item.attr(u"Value")});
            }
            continue;
        }
        if (pn.name != u"TfrxReportPage")
            continue;
        ReportPageDef page;
        page.name = pn.attr(u"Name");
        page.nodeIndex = pi;
        // Missing sizes give an upright A4 sheet, and the clamp keeps absurd values from producing
        // an empty or gigantic page.
        page.paperWidthMm = qBound(10.0, numAttr(pn, u"PaperWidth", 210), 5000.0);
        page.paperHeightMm = qBound(10.0, numAttr(pn, u"PaperHeight", 297), 5000.0);
        // Swaps only when the stored size is upright: 210 x 297 becomes 297 x 210, while a size
        // already stored as 297 x 210 stays. It must come before the margins and band heights,
        // which are limited by the final paper size.
        if (pn.attr(u"Orientation") == u"poLandscape" && page.paperWidthMm < page.paperHeightMm)
            std::swap(page.paperWidthMm, page.paperHeightMm);
        // Each margin is held to half the paper, so two opposite margins together cannot exceed it
        // and the space between them is never negative.
        page.leftMm = qBound(0.0, numAttr(pn, u"LeftMargin", 10), page.paperWidthMm / 2);
        page.rightMm = qBound(0.0, numAttr(pn, u"RightMargin", 10), page.paperWidthMm / 2);
        page.topMm = qBound(0.0, numAttr(pn, u"TopMargin", 10), page.paperHeightMm / 2);
        page.bottomMm = qBound(0.0, numAttr(pn, u"BottomMargin", 10), page.paperHeightMm / 2);
        page.titleBeforeHeader = boolAttr(pn, u"TitleBeforeHeader", true);
        for (int bi = 0; bi < pn.children.size(); ++bi) {
            const ReportNode &bn = pn.children[bi];
            if (!isBandClass(bn.name)) {
                skip(bn.name);  // objects straight on the page are not printed
                continue;
            }
            ReportBand band;
            band.kind = bandKindOf(bn.name);
            band.className = bn.name;
            if (band.kind == ReportBandKind::Unsupported)
                skip(bn.name);
            band.nodeIndex = bi;
            band.name = bn.attr(u"Name");
            band.top = numAttr(bn, u"Top");
            band.left = numAttr(bn, u"Left");
            band.width = numAttr(bn, u"Width");
            // Limited to the paper height converted to pixels, so no band is taller than its
            // sheet.
            band.height = qBound(0.0, numAttr(bn, u"Height"), page.paperHeightMm * kReportPxPerMm);
            band.visible = boolAttr(bn, u"Visible", true);
            band.stretched = boolAttr(bn, u"Stretched", false);
            band.startNewPage = boolAttr(bn, u"StartNewPage", false);
            band.reprintOnNewPage = boolAttr(bn, u"ReprintOnNewPage", false);
            band.printOnFirstPage = boolAttr(bn, u"PrintOnFirstPage", true);
            band.printOnLastPage = boolAttr(bn, u"PrintOnLastPage", true);
            // DataSet is consulted only when DataSetName is missing; an empty DataSetName still
            // wins.
            band.dataSet = bn.attr(u"DataSetName", bn.attr(u"DataSet"));
            band.rowCount = qBound(0, int(numAttr(bn, u"RowCount")), 10000);
            band.childName = bn.attr(u"Child");
            band.condition = bn.attr(u"Condition");
            for (int oi = 0; oi < bn.children.size(); ++oi) {
                const ReportNode &on = bn.children[oi];
                ReportObject o;
                o.className = on.name;
                o.nodeIndex = oi;
                o.name = on.attr(u"Name");
                // Negative sizes become 0, while negative positions are kept.
                o.rect = QRectF(numAttr(on, u"Left"), numAttr(on, u"Top"), qMax(0.0, numAttr(on, u"Width")),
                                qMax(0.0, numAttr(on, u"Height")));
                o.visible = boolAttr(on, u"Visible", true);
                o.frame.sides = frameSides(on.attr(u"Frame.Typ"));
                o.frame.width = qBound(0.1, numAttr(on, u"Frame.Width", 1), 50.0);
                // A colour of "none" is -1 and would turn into 0xFFFFFFFF in the unsigned field,
                // so it becomes black.
                o.frame.color = quint32(qMax<qint64>(0, ReportColour(on.attr(u"Frame.Color"), 0)));
                static const QStringList frameStyles = {QStringLiteral("fsSolid"), QStringLiteral("fsDash"),
                                                        QStringLiteral("fsDot"), QStringLiteral("fsDashDot"),
                                                        QStringLiteral("fsDashDotDot"), QStringLiteral("fsDouble")};
                // The position in the list is the style number. A missing or unknown name gives
                // -1, which qMax turns into 0, solid.
                o.frame.style = qMax(0, frameStyles.indexOf(on.attr(u"Frame.Style")));
                o.fill = ReportColour(on.attr(u"Color", on.attr(u"Fill.BackColor")), -1);
                const QString &cls = on.name;
                if (cls == u"TfrxMemoView" || cls == u"TfrxSysMemoView" || cls == u"TfrxRichView") {
                    o.kind = ReportObject::Kind::Memo;
                    // Rich text is handled as a memo and also listed as skipped, so the user can
                    // be told about it.
                    if (cls == u"TfrxRichView")
                        skip(cls);
                    o.text = on.attr(u"Text");
                    if (o.text.isEmpty() && on.hasAttr(u"Memo.UTF8W"))
                        o.text = on.attr(u"Memo.UTF8W");
                    // Changes the model only; the tree keeps the original line ends for saving.
                    o.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                    o.dataSet = on.attr(u"DataSetName", on.attr(u"DataSet"));
                    o.dataField = on.attr(u"DataField");
                    o.font.family = on.attr(u"Font.Name", QStringLiteral("Arial"));
                    // A negative height is valid, so its size is taken without the sign. Points
                    // are converted at 96 dpi: 10 * 96 / 72 + 0.5 is 13.8 and is cut to 13 pixels.
                    // Height wins when both are given.
                    if (on.hasAttr(u"Font.Height"))
                        o.font.pixelSize = qBound(1, qAbs(int(numAttr(on, u"Font.Height", -13))), 500);
                    else if (on.hasAttr(u"Font.Size"))
                        o.font.pixelSize = qBound(1, int(numAttr(on, u"Font.Size", 10) * 96 / 72 + 0.5), 500);
                    const int st = fontStyle(on.attr(u"Font.Style"));
                    o.font.bold = st & 1;
                    o.font.italic = st & 2;
                    o.font.underline = st & 4;
                    o.font.strikeOut = st & 8;
                    o.font.color = quint32(qMax<qint64>(0, ReportColour(on.attr(u"Font.Color"), 0)));
                    const QString h = on.attr(u"HAlign");
                    o.hAlign = h == u"haRight" ? 1 : h == u"haCenter" ? 2 : h == u"haBlock" ? 3 : 0;
                    const QString v = on.attr(u"VAlign");
                    o.vAlign = v == u"vaBottom" ? 1 : v == u"vaCenter" ? 2 : 0;
                    o.wordWrap = boolAttr(on, u"WordWrap", true);
                    o.allowExpressions = boolAttr(on, u"AllowExpressions", true);
                    o.allowHtml = boolAttr(on, u"AllowHTMLTags", false);
                    const QString delims = on.attr(u"ExpressionDelimiters", QStringLiteral("[,]"));
                    const int comma = delims.indexOf(QLatin1Char(','));
                    // Both sides of the first comma must hold something: "<%,%>" gives "<%" and
                    // "%>". Otherwise the object's own default delimiters stay.
                    if (comma > 0 && comma < delims.size() - 1) {
                        o.openDelimiter = delims.left(comma);
                        o.closeDelimiter = delims.mid(comma + 1);
                    }
                    o.hideZeros = boolAttr(on, u"HideZeros", false);
                    const QString kind = on.attr(u"DisplayFormat.Kind");
                    o.displayKind = kind == u"fkNumeric" ? 1 : kind == u"fkDateTime" ? 2 : kind == u"fkBoolean" ? 3 : 0;
                    o.formatStr = on.attr(u"DisplayFormat.FormatStr");
                    o.decimalSeparator = on.attr(u"DisplayFormat.DecimalSeparator", QStringLiteral("."));
                    const QString sm = on.attr(u"StretchMode");
                    o.stretchMode = sm == u"smActualHeight" ? 1 : sm == u"smMaxHeight" ? 2 : 0;
                    o.gapX = numAttr(on, u"GapX", 2);
                    o.gapY = numAttr(on, u"GapY", 1);
                    o.rotation = int(numAttr(on, u"Rotation"));
                } else if (cls == u"TfrxLineView") {
                    o.kind = ReportObject::Kind::Line;
                    o.diagonal = boolAttr(on, u"Diagonal", false);
                    // A line without frame sides gets all four bits, so a later test of the sides
                    // does not take it for an object without a frame.
                    if (o.frame.sides == 0)
                        o.frame.sides = 15;
                } else if (cls == u"TfrxShapeView") {
                    o.kind = ReportObject::Kind::Shape;
                    static const QStringList shapes = {QStringLiteral("skRectangle"), QStringLiteral("skRoundRectangle"),
                                                       QStringLiteral("skEllipse"), QStringLiteral("skTriangle"),
                                                       QStringLiteral("skDiamond")};
                    o.shape = qMax(0, shapes.indexOf(on.attr(u"Shape", QStringLiteral("skRectangle"))));
                } else if (cls == u"TfrxPictureView") {
                    o.kind = ReportObject::Kind::Picture;
                    // Data over the picture limit comes back empty, while the object itself stays
                    // in the model.
                    o.pictureData = fromHexLenient(on.attr(u"Picture.PropData"), limits.maxPictureBytes);
                    o.keepAspect = boolAttr(on, u"KeepAspectRatio", true);
                    o.stretchPicture = boolAttr(on, u"Stretched", true);
                    o.dataSet = on.attr(u"DataSetName", on.attr(u"DataSet"));
                    o.dataField = on.attr(u"DataField");
                } else if (cls == u"TfrxBarCodeView" || cls == u"TfrxBarcode2DView") {
                    o.kind = ReportObject::Kind::Barcode;
                    o.barType = on.attr(u"BarType", cls == u"TfrxBarcode2DView" ? QStringLiteral("bcCodeQR")
                                                                              : QStringLiteral("bcCode128"));
                    o.expression = on.attr(u"Expression");
                    o.text = on.attr(u"Text");
                    o.dataSet = on.attr(u"DataSetName", on.attr(u"DataSet"));
                    o.dataField = on.attr(u"DataField");
                    o.showText = boolAttr(on, u"ShowText", true);
                    o.rotation = int(numAttr(on, u"Rotation"));
                    o.font.family = on.attr(u"Font.Name", QStringLiteral("Arial"));
                    o.font.pixelSize = qBound(1, qAbs(int(numAttr(on, u"Font.Height", -12))), 200);
                } else {
                    skip(cls);
                }
                // Objects of skipped classes are added too, so they can still be found by name.
                band.objects.append(o);
            }
            page.bands.append(band);
        }
        m_pages.append(page);
    }
}

// Writes the tree as plain XML, even when the template was loaded from a packed file. An element's
// text goes ahead of its children, since the tree does not record where between them it stood.
QByteArray ReportTemplate::save() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartDocument(QStringLiteral("1.0"), false);
    std::function<void(const ReportNode &)> write = [&](const ReportNode &n) {
        w.writeStartElement(n.name);
        for (const auto &a : n.attrs)
            w.writeAttribute(a.first, a.second);
        if (!n.text.isEmpty()) {
            // a carriage return stays one only as a character reference
            const QStringList pieces = n.text.split(QLatin1Char('\r'));
            // An XML reader turns a bare carriage return into a line feed. Splitting "a\r\nb"
            // gives "a" and "\nb", and the reference is written before each piece but the first.
            for (int i = 0; i < pieces.size(); ++i) {
                if (i)
                    w.writeEntityReference(QStringLiteral("#13"));
                if (!pieces[i].isEmpty())
                    w.writeCharacters(pieces[i]);
            }
        }
        for (const auto &c : n.children)
            write(c);
        w.writeEndElement();
    };
    // With nothing loaded the root has no name, and only the XML declaration is written.
    if (!m_root.name.isEmpty())
        write(m_root);
    w.writeEndDocument();
    return out;
}

// Returns the first match in page, band and object order, ignoring case, or null. The pointer
// leads into m_pages and is no longer valid after the next load.
const ReportObject *ReportTemplate::findObject(const QString &name) const
{
    for (const auto &p : m_pages)
        for (const auto &b : p.bands)
            for (const auto &o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

// Changes the first object of that name in the model, for printing, and in the tree, for saving.
// False means that no object has the name and nothing was changed.
bool ReportTemplate::setObjectText(const QString &name, const QString &text)
{
    for (auto &p : m_pages)
        for (auto &b : p.bands)
            for (auto &o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0) {
                    o.text = text;
                    o.visible = true;
                    o.allowExpressions = false;  // a name is printed as it is
                    // Each index counts all children of its parent, unsupported ones included, so
                    // the three steps lead to the very node the object was read from.
                    ReportNode &node = m_root.children[p.nodeIndex].children[b.nodeIndex].children[o.nodeIndex];
                    node.setAttr(QStringLiteral("Text"), text);
                    node.setAttr(QStringLiteral("Visible"), QStringLiteral("True"));
                    return true;
                }
    return false;
}
