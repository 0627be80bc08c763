/*
 * Parses an XML template into a tree whose nodes remember where they sat in the source text, lets
 * the tree be edited, and writes it back with everything unedited copied character for character.
 * load must succeed before there is anything to edit or save; it fills the nodes with offsets into
 * m_text. The edit methods change only the nodes and m_modified, never m_text, so the offsets stay
 * valid through any number of edits and saves. save walks the tree and mixes slices of m_text with
 * freshly written pieces for what changed. Deleted nodes stay in the tree with a mark, and the
 * lookups by position pass over them.
 */
#include "templatedoc.h"

#include <QSet>
#include <QXmlStreamReader>

namespace {

// Only finds where a name ends and does not enforce XML's naming rules; load has the document
// checked by QXmlStreamReader before this is used.
bool isNameChar(QChar c)
{
    return !c.isSpace() && c != u'=' && c != u'>' && c != u'/' && c != u'<' && c != u'"' && c != u'\'';
}

// Decodes an attribute value in a single pass, so decoded text is not decoded again: &amp;lt;
// gives the four characters &lt; and not a bracket. An ampersand with no semicolon after it is
// kept as it is.
QString unescape(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // Raw tabs and line breaks become spaces, while the same characters written as references,
        // such as &#10;, survive. TemplateEscape writes them as references for this reason.
        if (c == u'\t' || c == u'\n' || c == u'\r') {  // attribute-value normalisation
            out += u' ';
            continue;
        }
        if (c != u'&') {
            out += c;
            continue;
        }
        const qsizetype semi = raw.indexOf(u';', i);
        if (semi < 0) {
            out += c;
            continue;
        }
        const QStringView ent = raw.mid(i + 1, semi - i - 1);
        if (ent == u"lt") out += u'<';
        else if (ent == u"gt") out += u'>';
        else if (ent == u"amp") out += u'&';
        else if (ent == u"quot") out += u'"';
        else if (ent == u"apos") out += u'\'';
        else if (ent.startsWith(u'#')) {
            bool ok = false;
            // Hexadecimal and decimal references both work: &#x41; and &#65; each give A. Going
            // through UCS-4 lets a code above 0xFFFF become a surrogate pair.
            const uint code = ent.startsWith(u"#x") ? ent.mid(2).toUInt(&ok, 16) : ent.mid(1).toUInt(&ok, 10);
            if (ok)
                out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        }
        i = semi;
    }
    return out;
}


}  // namespace

// The counterpart of unescape. Only the quote that delimits the value is escaped, so a double
// quote inside a single-quoted value stays readable.
QString TemplateEscape(const QString &value, QChar quote)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '"':
            out += quote == u'"' ? QLatin1String("&quot;") : QLatin1String("\"");
            break;
        case '\'':
            out += quote == u'\'' ? QLatin1String("&apos;") : QLatin1String("'");
            break;
        default: out += c;
        }
    }
    return out;
}

int TemplateNode::childCount() const
{
    int n = 0;
    for (const auto &c : m_children)
        n += c->m_deleted ? 0 : 1;
    return n;
}

// Counts live children only, so an index here matches childCount and indexInParent. A negative or
// too large index gives null.
TemplateNode *TemplateNode::child(int index) const
{
    for (const auto &c : m_children) {
        if (c->m_deleted)
            continue;
        if (index-- == 0)
            return c.get();
    }
    return nullptr;
}

// For a deleted node this is the number of live siblings before it, which is the position it takes
// again when restored. The root gives -1.
int TemplateNode::indexInParent() const
{
    if (!m_parent)
        return -1;
    int n = 0;
    for (const auto &c : m_parent->m_children) {
        if (c.get() == this)
            return n;
        n += c->m_deleted ? 0 : 1;
    }
    return -1;
}

QString TemplateNode::attr(const QString &key, const QString &fallback) const
{
    for (const auto &a : m_attrs)
        if (a.first == key)
            return a.second;
    return fallback;
}

bool TemplateNode::hasAttr(const QString &key) const
{
    for (const auto &a : m_attrs)
        if (a.first == key)
            return true;
    return false;
}

TemplateDoc::TemplateDoc() = default;
namespace {
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");
}  // namespace

TemplateDoc::~TemplateDoc() = default;

// Replaces the whole tree, so node pointers from an earlier load are dangling afterwards, even
// when this one fails. After a failure there is no root and save returns an empty array.
bool TemplateDoc::load(const QByteArray &bytes, QString *error)
{
    m_root.reset();
    m_modified = false;
    auto fail = [&](const QString &why) {
        m_root.reset();
        if (error)
            *error = why;
        return false;
    };
    // A byte order mark in front is read past, as the report engine does, and written back.
    const QByteArrayView body = bytes.startsWith(kUtf8Bom) ? QByteArrayView(bytes).sliced(3) : QByteArrayView(bytes);
    QString text = QString::fromUtf8(body);
    // Invalid bytes decode to replacement characters, which encode to different bytes. Comparing
    // the round trip therefore rejects any input that save could not reproduce exactly.
    if (text.toUtf8() != body)
        return fail(QStringLiteral("模板不是UTF-8文本"));
    {  // well-formed, no DTD
        // The full parser runs first and its tokens are thrown away; it gives no offsets that the
        // tree uses. The simple scanner below relies on this pass for matching tag names, unique
        // attributes and properly ended comments.
        QXmlStreamReader check(text);
        while (!check.atEnd()) {
            if (check.readNext() == QXmlStreamReader::DTD)
                return fail(QStringLiteral("模板不能含有DTD"));
        }
        if (check.hasError())
            return fail(check.errorString());
    }
    m_bytes = bytes;
    m_text = std::move(text);
    const QString &t = m_text;
    struct {
        qsizetype i = 0;
    } p;
    // Moves the position just behind the end mark, or leaves it alone and returns false when the
    // mark is absent.
    auto skipPast = [&](QStringView endMark) {
        const qsizetype at = t.indexOf(endMark, p.i);
        if (at < 0)
            return false;
        p.i = at + endMark.size();
        return true;
    };
    // Holds the elements still open, innermost last. The pointers do not own anything: each node
    // belongs to its parent's child list, or to root, and stays at the same address when those
    // lists grow.
    std::vector<TemplateNode *> stack;
    std::unique_ptr<TemplateNode> root;
    while (p.i < t.size()) {
        const qsizetype lt = t.indexOf(u'<', p.i);
        if (lt < 0)
            break;
        p.i = lt;
        const QStringView rest = QStringView(t).mid(lt);
        if (rest.startsWith(u"<?")) {
            skipPast(u"?>");
            continue;
        }
        if (rest.startsWith(u"<!--")) {
            skipPast(u"-->");
            continue;
        }
        if (rest.startsWith(u"<![CDATA[")) {
            skipPast(u"]]>");
            continue;
        }
        // The name in the end tag is not compared, since the parser has already matched it. The
        // innermost open element gets its end offset here, just behind the closing bracket.
        if (rest.startsWith(u"</")) {
            const qsizetype close = lt;
            if (!skipPast(u">") || stack.empty())
                return fail(QStringLiteral("unbalanced end tag"));
            stack.back()->m_closeStart = int(close);
            stack.back()->m_end = int(p.i);
            stack.pop_back();
            continue;
        }
        auto node = std::make_unique<TemplateNode>();
        node->m_fromSource = true;
        node->m_tagStart = int(lt);
        qsizetype k = lt + 1;
        while (k < t.size() && isNameChar(t[k]))
            ++k;
        node->m_name = t.mid(lt + 1, k - lt - 1);
        node->m_nameEnd = int(k);
        // Each span starts at the blank before the attribute, so dropping the span drops its
        // separator too. For a tag at offset 0 with name a and attributes x="1" y="2", x has
        // spanStart 2, valueStart 6 and valueEnd 7, and y has 8, 12 and 13. valueEnd is the offset
        // of the closing quote itself.
        for (;;) {
            const qsizetype blank = k;
            while (k < t.size() && t[k].isSpace())
                ++k;
            if (k >= t.size())
                return fail(QStringLiteral("unterminated tag"));
            if (t[k] == u'/' || t[k] == u'>')
                break;
            TemplateNode::AttrSpan span;
            span.spanStart = int(blank);
            const qsizetype nameStart = k;
            while (k < t.size() && isNameChar(t[k]))
                ++k;
            span.key = t.mid(nameStart, k - nameStart);
            while (k < t.size() && t[k].isSpace())
                ++k;
            if (k >= t.size() || t[k] != u'=')
                return fail(QStringLiteral("attribute without a value"));
            ++k;
            while (k < t.size() && t[k].isSpace())
                ++k;
            if (k >= t.size() || (t[k] != u'"' && t[k] != u'\''))
                return fail(QStringLiteral("attribute value without quotes"));
            span.quote = t[k];
            span.valueStart = int(++k);
            const qsizetype endQuote = t.indexOf(span.quote, k);
            if (endQuote < 0)
                return fail(QStringLiteral("unterminated attribute value"));
            span.valueEnd = int(endQuote);
            // The decoded value is kept twice: in the span as the reference for writeNode, and in
            // m_attrs as the copy that edits change.
            span.original = unescape(QStringView(t).mid(k, endQuote - k));
            k = endQuote + 1;
            node->m_attrs.append({span.key, span.original});
            node->m_spans.push_back(std::move(span));
        }
        node->m_selfClosing = t[k] == u'/';
        const qsizetype gt = t.indexOf(u'>', k);
        if (gt < 0)
            return fail(QStringLiteral("unterminated tag"));
        node->m_tagEnd = int(gt + 1);
        p.i = gt + 1;
        // With no content and no end tag, the element ends where its tag ends, and it is not
        // pushed on the stack.
        if (node->m_selfClosing)
            node->m_closeStart = node->m_end = node->m_tagEnd;
        TemplateNode *raw = node.get();
        if (stack.empty()) {
            if (root)
                return fail(QStringLiteral("more than one root element"));
            root = std::move(node);
        } else {
            raw->m_parent = stack.back();
            stack.back()->m_children.push_back(std::move(node));
        }
        if (!raw->m_selfClosing)
            stack.push_back(raw);
    }
    if (!root || !stack.empty())
        return fail(QStringLiteral("the template has no complete root element"));
    m_root = std::move(root);
    return true;
}

// Writes an element that has no source text, with all its live descendants. The indent goes before
// the outermost element only; nested ones follow each other without line breaks.
void TemplateDoc::writeNew(const TemplateNode &node, QString &out, const QString &indent) const
{
    out += indent;
    out += u'<';
    out += node.m_name;
    for (const auto &a : node.m_attrs) {
        out += u' ';
        out += a.first;
        out += QLatin1String("=\"");
        out += TemplateEscape(a.second);
        out += u'"';
    }
    if (node.childCount() == 0) {
        out += QLatin1String("/>");
        return;
    }
    out += u'>';
    for (const auto &c : node.m_children)
        if (!c->m_deleted)
            writeNew(*c, out, QString());
    out += QLatin1String("</");
    out += node.m_name;
    out += u'>';
}

// Walks the source with pos as the first character not yet dealt with: slices up to an edit are
// copied, the edited part is written anew, and pos jumps behind it. An untouched element thus
// comes out exactly as read, including its blanks, quotes and entity spelling.
void TemplateDoc::writeNode(const TemplateNode &node, QString &out) const
{
    if (!node.m_fromSource) {
        writeNew(node, out, QString());
        return;
    }
    const QString &t = m_text;
    // the start tag: values changed in place, removed attributes dropped, new ones at the end
    int pos = node.m_tagStart;
    // Ends up behind the last attribute's closing quote, or behind the name when there were no
    // attributes. New attributes go there, ahead of any blank or slash that closes the tag.
    int afterAttrs = node.m_nameEnd;
    QSet<QString> seen;
    for (const auto &span : node.m_spans) {
        seen.insert(span.key);
        afterAttrs = span.valueEnd + 1;
        const bool present = node.hasAttr(span.key);
        const QString now = node.attr(span.key);
        // Compares with the value as read, so an attribute changed and then set back, or removed
        // and added again with the same value, keeps its source spelling.
        if (present && now == span.original)
            continue;
        // Copies up to the blank before the attribute. In the tag with x="1" y="2", changing x to
        // 9 copies offsets 0 to 1, then the part up to the opening quote, writes 9 and a quote,
        // and continues at 8. If x was removed, the part from 2 to 7 simply disappears.
        out += QStringView(t).mid(pos, span.spanStart - pos);
        if (present) {
            out += QStringView(t).mid(span.spanStart, span.valueStart - span.spanStart);
            out += TemplateEscape(now, span.quote);
            out += span.quote;
        }
        pos = span.valueEnd + 1;
    }
    out += QStringView(t).mid(pos, afterAttrs - pos);
    pos = afterAttrs;
    for (const auto &a : node.m_attrs) {
        if (seen.contains(a.first))
            continue;
        out += u' ';
        out += a.first;
        out += QLatin1String("=\"");
        out += TemplateEscape(a.second);
        out += u'"';
    }
    const bool hasNew = std::any_of(node.m_children.begin(), node.m_children.end(),
                                    [](const auto &c) { return !c->m_fromSource && !c->m_deleted; });
    if (node.m_selfClosing) {
        if (!hasNew) {
            out += QStringView(t).mid(pos, node.m_tagEnd - pos);
            return;
        }
        // "<a .../>" takes children: "<a ...>children</a>"
        const qsizetype slash = t.lastIndexOf(u'/', node.m_tagEnd - 1);
        // The slash is searched backwards from the end of the tag, so one inside an attribute
        // value, such as a path, is not mistaken for it. Load gives a self-closing element no
        // children, so all its children are new and writeNew suffices.
        out += QStringView(t).mid(pos, slash - pos);
        out += u'>';
        for (const auto &c : node.m_children)
            if (!c->m_deleted)
                writeNew(*c, out, QString());
        out += QLatin1String("</") + node.m_name + u'>';
        return;
    }
    out += QStringView(t).mid(pos, node.m_tagEnd - pos);
    // the content: the text between the children as read, each child written in its turn
    pos = node.m_tagEnd;
    // The last blank run before a kept child, typically a line break with indentation. New
    // children are written with it in front, so they line up with their siblings; it stays empty
    // when there is no such child.
    QString lastGap;
    for (const auto &c : node.m_children) {
        // Children read from the source must be visited in text order, because pos only moves
        // forward. New ones have no offsets and wait for the loop after this one.
        if (!c->m_fromSource)
            continue;
        const QStringView gap = QStringView(t).mid(pos, c->m_tagStart - pos);
        if (c->m_deleted) {
            // A blank gap goes away with the deleted element, leaving no empty line. A gap holding
            // text or a comment is kept.
            if (!gap.trimmed().isEmpty())
                out += gap;
        } else {
            out += gap;
            if (gap.trimmed().isEmpty())
                lastGap = gap.toString();
            writeNode(*c, out);
        }
        // Also done for a deleted child: moving past its end is what leaves its text out.
        pos = c->m_end;
    }
    for (const auto &c : node.m_children)
        if (!c->m_fromSource && !c->m_deleted)
            writeNew(*c, out, lastGap);
    out += QStringView(t).mid(pos, node.m_end - pos);
}

// Text before and after the root, such as the XML declaration and comments, is copied as read.
// Nothing is changed here, neither offsets nor the modified flag.
QByteArray TemplateDoc::save() const
{
    if (!m_root)
        return {};
    QString out;
    out.reserve(m_text.size() + 256);
    out += QStringView(m_text).left(m_root->m_tagStart);
    writeNode(*m_root, out);
    out += QStringView(m_text).mid(m_root->m_end);
    return m_bytes.startsWith(kUtf8Bom) ? kUtf8Bom + out.toUtf8() : out.toUtf8();
}

// An equal value leaves the modified flag alone. A new key goes to the end of the list, which is
// also where it is written in the tag.
void TemplateDoc::setAttr(TemplateNode *node, const QString &key, const QString &value)
{
    for (auto &a : node->m_attrs)
        if (a.first == key) {
            if (a.second != value) {
                a.second = value;
                m_modified = true;
            }
            return;
        }
    node->m_attrs.append({key, value});
    m_modified = true;
}

void TemplateDoc::removeAttr(TemplateNode *node, const QString &key)
{
    const auto before = node->m_attrs.size();
    node->m_attrs.removeIf([&](const auto &a) { return a.first == key; });
    m_modified = m_modified || node->m_attrs.size() != before;
}

// The parent owns the new node; the returned pointer is for further edits.
TemplateNode *TemplateDoc::addChild(TemplateNode *parent, const QString &name,
                                    const QList<QPair<QString, QString>> &attrs, int index)
{
    auto node = std::make_unique<TemplateNode>();
    node->m_name = name;
    node->m_attrs = attrs;
    node->m_parent = parent;
    TemplateNode *raw = node.get();
    // new elements follow the ones read; among the new ones, index orders them
    auto at = parent->m_children.end();
    if (index >= 0) {
        int live = 0;
        for (auto it = parent->m_children.begin(); it != parent->m_children.end(); ++it) {
            if ((*it)->m_deleted)
                continue;
            // Only a new element can be the insertion point, which keeps the elements read in
            // front, as writeNode will write them. With two read and two new children, index 3
            // inserts before the last one, while index 1 meets a read element and the node is
            // appended.
            if (live++ == index && !(*it)->m_fromSource) {
                at = it;
                break;
            }
        }
    }
    parent->m_children.insert(at, std::move(node));
    m_modified = true;
    return raw;
}

// Only marks the node. It keeps its memory, subtree and place, so pointers to it stay valid,
// restoreChild can undo the removal, and writeNode still has the offsets needed to skip its text.
void TemplateDoc::removeChild(TemplateNode *node)
{
    node->m_deleted = true;
    m_modified = true;
}

void TemplateDoc::restoreChild(TemplateNode *node)
{
    node->m_deleted = false;
    m_modified = true;
}

// Indexes from the root down: the second child of the root's first child is 0, 1, and the root
// itself is the empty path. Adding or removing an earlier sibling shifts the indexes, so a path
// holds only for the state it was taken in.
QList<int> TemplateDoc::pathOf(const TemplateNode *node) const
{
    QList<int> path;
    while (node && node->m_parent) {
        path.prepend(node->indexInParent());
        node = node->m_parent;
    }
    return path;
}

// Undoes pathOf; a step that leads nowhere gives null.
TemplateNode *TemplateDoc::nodeAt(const QList<int> &path) const
{
    TemplateNode *n = m_root.get();
    for (int i : path) {
        if (!n)
            return nullptr;
        n = n->child(i);
    }
    return n;
}

// Returns the prefix with the lowest free number, ignoring case: with Memo1 and memo2 present,
// Memo gives Memo3. Names inside deleted elements count as free, and without a root the answer
// ends in 1.
QString TemplateDoc::freeName(const QString &prefix) const
{
    QSet<QString> names;
    std::vector<const TemplateNode *> todo{m_root.get()};
    while (!todo.empty()) {
        const TemplateNode *n = todo.back();
        todo.pop_back();
        if (!n)
            continue;
        names.insert(n->attr(QStringLiteral("Name")).toLower());
        for (const auto &c : n->m_children)
            if (!c->m_deleted)
                todo.push_back(c.get());
    }
    for (int i = 1;; ++i)
        if (!names.contains((prefix + QString::number(i)).toLower()))
            return prefix + QString::number(i);
}

// Destroys all nodes, so pointers to them must not be used afterwards. The source text may stay
// behind, but without a root save returns an empty array.
void TemplateDoc::clear()
{
    m_root.reset();
    m_modified = false;
}
