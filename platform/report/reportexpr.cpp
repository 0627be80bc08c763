/*
 * Parses and evaluates the Pascal-like expressions found in report texts, and formats their
 * results. SplitReportText cuts a text into literal and bracketed parts and hands the bracketed
 * ones to ParseReportExpression, where Parser pulls tokens from Lexer one at a time and builds a
 * tree of ReportExprNode. EvaluateReportExpression later walks that tree, asking a
 * ReportEvalContext for fields, variables, aggregates and functions it does not handle itself.
 * Values travel as QVariant, and ReportToNumber, ReportValueText, toBool and toDateTime hold the
 * conversion rules that operators, comparisons and built-in functions share. Parsing needs no
 * context, so a tree can be built before data is available.
 */
#include "reportexpr.h"

#include "platform/numbermask.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace {

// Number and String tokens carry their content in value, while Ident, Ref and Op carry it in text.
// A default token is End, which is what the lexer returns once the input is used up, however often
// it is asked.
struct Token {
    enum Type { End, Number, String, Ident, Ref, Op, Error };
    Type type = End;
    QString text;
    QVariant value;
};

// Characters above 127 count as letters, surrogate halves included, so a name written in a
// non-Latin script, even outside the basic plane, stays one identifier.
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_' || c.unicode() > 127;
}

// The # is accepted inside a name but not at its start, where it begins a character code: Page# is
// one identifier, #13 is text.
bool isIdentPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c.unicode() > 127;
}

// Cuts the expression into tokens on demand. It only views the text, so the caller's string must
// outlive the lexer.
class Lexer {
public:
    explicit Lexer(QStringView s) : m_s(s) {}

    // The order of the tests matters: numbers come before the lone dot operator, references before
    // the < operator, and two-character operators before their one-character prefixes.
    Token next()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
        Token t;
        if (m_i >= m_s.size())
            return t;
        const QChar c = m_s[m_i];
        // A dot starts a number only when a digit follows, so .5 is a number while the dot in
        // Orders.Total stays an operator.
        if (c.isDigit() || (c == u'.' && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit()))
            return number();
        // Pascal hexadecimal: $1F gives the integer 31. A $ without digits, or a value too large
        // for 64 signed bits, becomes an Error token with empty text, which the parser reports as
        // "bad character".
        if (c == u'$') {
            qsizetype j = m_i + 1;
            while (j < m_s.size() && isxdigit(m_s[j].toLatin1()))
                ++j;
            bool ok = false;
            const qlonglong v = m_s.mid(m_i + 1, j - m_i - 1).toString().toLongLong(&ok, 16);
            m_i = j;
            t.type = ok ? Token::Number : Token::Error;
            t.value = v;
            return t;
        }
        if (c == u'\'' || c == u'#' || c == u'"')
            return string();
        // Without a match the < falls through to the operators below. In a < b there is no closing
        // >, so it compares; in <Page#> the whole run is one Ref token.
        if (c == u'<') {
            // <dataset."field">, <Page#>: a reference when a name follows up to the closing >
            static const QRegularExpression ref(
                QStringLiteral(R"(^<\s*([\p{L}_][\p{L}\p{N}_#]*(\s*\.\s*("[^"]*"|[\p{L}_][\p{L}\p{N}_#]*))?)\s*>)"));
            const auto m = ref.match(m_s.mid(m_i).toString());
            if (m.hasMatch()) {
                t.type = Token::Ref;
                // The text keeps what stands between the brackets, such as Orders."Total", and is
                // split later by Parser::reference; the position moves past the whole match,
                // brackets included.
                t.text = m.captured(1);
                m_i += m.capturedLength(0);
                return t;
            }
        }
        if (isIdentStart(c)) {
            qsizetype j = m_i;
            while (j < m_s.size() && isIdentPart(m_s[j]))
                ++j;
            t.type = Token::Ident;
            t.text = m_s.mid(m_i, j - m_i).toString();
            m_i = j;
            return t;
        }
        // Tried before the single characters, otherwise <= would come out as < followed by =.
        static const char *const two[] = {"<=", ">=", "<>", ":="};
        for (const char *op : two)
            if (m_s.mid(m_i).startsWith(QLatin1String(op))) {
                t.type = Token::Op;
                t.text = QLatin1String(op);
                m_i += 2;
                return t;
            }
        if (QStringLiteral("+-*/=<>(),.").contains(c)) {
            t.type = Token::Op;
            t.text = c;
            ++m_i;
            return t;
        }
        t.type = Token::Error;
        t.text = c;
        ++m_i;
        return t;
    }

private:
    // Whole numbers stay 64-bit integers so that integer arithmetic and bitwise operators apply to
    // them; a fraction or an exponent makes the value a double. For example 12 is an integer, 12.0
    // and 12e0 are doubles.
    Token number()
    {
        qsizetype j = m_i;
        while (j < m_s.size() && m_s[j].isDigit())
            ++j;
        bool real = false;
        if (j < m_s.size() && m_s[j] == u'.' && j + 1 < m_s.size() && m_s[j + 1].isDigit()) {
            real = true;
            ++j;
            while (j < m_s.size() && m_s[j].isDigit())
                ++j;
        }
        // The exponent is taken only if a digit follows the e and its optional sign. In 2e+x the
        // number ends at 2 and the e is left for the next token, which is why the scan runs ahead
        // on k first.
        if (j < m_s.size() && (m_s[j] == u'e' || m_s[j] == u'E')) {
            qsizetype k = j + 1;
            if (k < m_s.size() && (m_s[k] == u'+' || m_s[k] == u'-'))
                ++k;
            if (k < m_s.size() && m_s[k].isDigit()) {
                real = true;
                j = k;
                while (j < m_s.size() && m_s[j].isDigit())
                    ++j;
            }
        }
        Token t;
        t.type = Token::Number;
        const QString text = m_s.mid(m_i, j - m_i).toString();
        bool ok = false;
        if (!real) {
            const qlonglong v = text.toLongLong(&ok);
            // An integer too large for 64 signed bits, such as 9223372036854775808, falls back to
            // a double and loses exactness instead of failing.
            t.value = ok ? QVariant(v) : QVariant(text.toDouble());
        } else {
            t.value = text.toDouble();
        }
        m_i = j;
        return t;
    }

    // Joins adjacent quoted pieces and character codes into one token, as Pascal does: 'a'#66'c'
    // gives aBc. Pieces must touch, since a space ends the token.
    Token string()
    {
        Token t;
        t.type = Token::String;
        QString out;
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i];
            if (c == u'\'' || c == u'"') {
                const QChar q = c;
                ++m_i;
                bool closed = false;
                while (m_i < m_s.size()) {
                    if (m_s[m_i] == q) {
                        // A doubled quote stands for one quote character and does not end the
                        // text: 'it''s' gives it's. The other kind of quote needs no doubling.
                        if (m_i + 1 < m_s.size() && m_s[m_i + 1] == q) {
                            out += q;
                            m_i += 2;
                            continue;
                        }
                        ++m_i;
                        closed = true;
                        break;
                    }
                    out += m_s[m_i++];
                }
                if (!closed) {
                    t.type = Token::Error;
                    t.text = QStringLiteral("unterminated text");
                    return t;
                }
            } else if (c == u'#') {
                qsizetype j = m_i + 1;
                while (j < m_s.size() && m_s[j].isDigit())
                    ++j;
                if (j == m_i + 1)
                    break;
                const uint code = m_s.mid(m_i + 1, j - m_i - 1).toString().toUInt();
                // Code 0 and codes beyond the Unicode range add nothing to the text, but their
                // digits are still consumed. Codes above 0xFFFF become a surrogate pair.
                if (code > 0 && code < 0x110000)
                    out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
                m_i = j;
            } else {
                break;
            }
        }
        t.value = out;
        return t;
    }

    QStringView m_s;
    qsizetype m_i = 0;
};

// Recursive descent with one token of lookahead in m_tok. The levels follow Pascal precedence,
// from loosest to tightest: relational, additive with or and xor, multiplicative with and, unary
// with not, primary. Thus a > 1 and b > 2 groups as (a > (1 and b)) > 2, and conditions joined by
// and need their own parentheses. A parser serves one parse, since its error and counters are not
// reset.
class Parser {
public:
    // Loads the first token, because the grammar methods expect m_tok to be filled already.
    explicit Parser(QStringView s) : m_lex(s) { advance(); }

    // Returns null on failure and then fills error if given; on success error is left untouched.
    std::unique_ptr<ReportExprNode> parse(QString *error)
    {
        auto n = relational();
        if (!m_error.isEmpty() || !n) {
            if (error)
                *error = m_error.isEmpty() ? QStringLiteral("syntax error") : m_error;
            return nullptr;
        }
        // The whole input has to be consumed. In a b the first name parses well, and the leftover
        // name gives "unexpected b".
        if (m_tok.type != Token::End) {
            if (error)
                *error = QStringLiteral("unexpected ") + m_tok.text;
            return nullptr;
        }
        return n;
    }

private:
    void advance() { m_tok = m_lex.next(); }
    bool isOp(const char *op) const { return m_tok.type == Token::Op && m_tok.text == QLatin1String(op); }
    bool isWord(const char *w) const
    {
        return m_tok.type == Token::Ident && m_tok.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    // Keeps the first message only. The innermost method fails first, so for 1 + the reader sees
    // "expression ends too early" and the later "operand missing after +" is dropped. The null
    // result makes each caller on the way up stop too.
    std::unique_ptr<ReportExprNode> fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return nullptr;
    }
    // The left operand is stored at args[0] and the right one at args[1]; the evaluator relies on
    // this order and on both being present.
    static std::unique_ptr<ReportExprNode> binary(const QString &op, std::unique_ptr<ReportExprNode> l,
                                                  std::unique_ptr<ReportExprNode> r)
    {
        auto n = std::make_unique<ReportExprNode>();
        n->kind = ReportExprNode::Kind::Binary;
        n->op = op;
        n->args.push_back(std::move(l));
        n->args.push_back(std::move(r));
        return n;
    }

    // The loop folds to the left, like the two levels below it: a < b = c becomes (a < b) = c. A
    // null left side ends the loop and is passed on, its reason already being in m_error.
    std::unique_ptr<ReportExprNode> relational()
    {
        auto l = additive();
        while (l && m_tok.type == Token::Op &&
               (isOp("=") || isOp("<>") || isOp("<") || isOp(">") || isOp("<=") || isOp(">="))) {
            const QString op = m_tok.text;
            advance();
            auto r = additive();
            if (!r)
                return fail(QStringLiteral("operand missing after ") + op);
            l = binary(op, std::move(l), std::move(r));
        }
        return l;
    }

    std::unique_ptr<ReportExprNode> additive()
    {
        auto l = multiplicative();
        while (l && (isOp("+") || isOp("-") || isWord("or") || isWord("xor"))) {
            // Word operators match in any case, so the name is lowered here and the evaluator can
            // compare with plain or, xor, div, mod and and.
            const QString op = m_tok.text.toLower();
            advance();
            auto r = multiplicative();
            if (!r)
                return fail(QStringLiteral("operand missing after ") + op);
            l = binary(op, std::move(l), std::move(r));
        }
        return l;
    }

    std::unique_ptr<ReportExprNode> multiplicative()
    {
        auto l = unary();
        while (l && (isOp("*") || isOp("/") || isWord("div") || isWord("mod") || isWord("and"))) {
            const QString op = m_tok.text.toLower();
            advance();
            auto r = unary();
            if (!r)
                return fail(QStringLiteral("operand missing after ") + op);
            l = binary(op, std::move(l), std::move(r));
        }
        return l;
    }

    // Prefix operators bind tighter than binary ones: -a * b is (-a) * b and not a = b is (not a)
    // = b.
    std::unique_ptr<ReportExprNode> unary()
    {
        // Nested parentheses, call arguments and repeated prefix operators pass through here on
        // their way down, so this single count bounds the parser's recursion. Failing paths skip
        // the decrement below, which does no harm because a failure ends the parse.
        if (++m_depth > 200)
            return fail(QStringLiteral("expression nested too deeply"));
        std::unique_ptr<ReportExprNode> result;
        if (isOp("-") || isOp("+") || isWord("not")) {
            const QString op = m_tok.text.toLower();
            advance();
            auto operand = unary();
            if (!operand)
                return fail(QStringLiteral("operand missing after ") + op);
            // A prefix plus leaves no node behind, so the evaluator meets only - and not as unary
            // operators.
            if (op == u"+") {
                result = std::move(operand);
            } else {
                result = std::make_unique<ReportExprNode>();
                result->kind = ReportExprNode::Kind::Unary;
                result->op = op;
                result->args.push_back(std::move(operand));
            }
        } else {
            result = primary();
        }
        --m_depth;
        return result;
    }

    // Splits the text of a Ref token at its first dot. Orders."Unit.Price" becomes data set Orders
    // and field Unit.Price: the lexer's pattern allows no dot in the part before the separator,
    // and the quotes are stripped. Without a dot, as in Page#, the result is a variable.
    static std::unique_ptr<ReportExprNode> reference(const QString &text)
    {
        auto n = std::make_unique<ReportExprNode>();
        const int dot = text.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            n->kind = ReportExprNode::Kind::Field;
            n->dataSet = text.left(dot).trimmed();
            QString f = text.mid(dot + 1).trimmed();
            if (f.size() >= 2 && f.startsWith(QLatin1Char('"')) && f.endsWith(QLatin1Char('"')))
                f = f.mid(1, f.size() - 2);
            n->name = f;
        } else {
            n->kind = ReportExprNode::Kind::Variable;
            n->name = text.trimmed();
        }
        return n;
    }

    std::unique_ptr<ReportExprNode> primary()
    {
        // Operator chains loop instead of recursing while parsing, but they build a tree that
        // leans left and grows one level deeper per operator. Limiting the operands therefore also
        // limits how deep evaluating and destroying the tree can recurse.
        if (++m_nodes > 1000)
            return fail(QStringLiteral("expression too long"));
        auto n = std::make_unique<ReportExprNode>();
        // Each successful case leaves m_tok on the token after the operand, which is what the
        // operator loops above test next.
        switch (m_tok.type) {
        case Token::Number:
        case Token::String:
            n->value = m_tok.value;
            advance();
            return n;
        case Token::Ref: {
            auto r = reference(m_tok.text);
            advance();
            return r;
        }
        case Token::Op:
            if (isOp("(")) {
                advance();
                auto inner = relational();
                if (!inner)
                    return fail(QStringLiteral("expression missing after ("));
                if (!isOp(")"))
                    return fail(QStringLiteral(") missing"));
                advance();
                return inner;
            }
            return fail(QStringLiteral("unexpected ") + m_tok.text);
        case Token::Ident: {
            // Copied before advance() overwrites m_tok, because what the name means depends on the
            // token after it.
            const QString name = m_tok.text;
            advance();
            if (name.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
                n->value = true;
                return n;
            }
            if (name.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
                n->value = false;
                return n;
            }
            // The value is left unset, so Null evaluates to an invalid QVariant.
            if (name.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0 ||
                name.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
                return n;
            // Both Orders.Total and Orders."Total" end up as the same Field node. In the second
            // form the lexer delivers the quoted name as a String token, hence the two sources for
            // the name.
            if (isOp(".")) {
                advance();
                n->kind = ReportExprNode::Kind::Field;
                n->dataSet = name;
                if (m_tok.type == Token::String || m_tok.type == Token::Ident) {
                    n->name = m_tok.type == Token::String ? m_tok.value.toString() : m_tok.text;
                    advance();
                    return n;
                }
                return fail(QStringLiteral("field name missing after ") + name);
            }
            if (isOp("(")) {
                advance();
                n->kind = ReportExprNode::Kind::Call;
                n->name = name;
                if (isOp(")")) {
                    advance();
                    return n;
                }
                // Arguments are full expressions and may contain comparisons. After a comma
                // another argument must follow, so F(1,) fails.
                for (;;) {
                    auto a = relational();
                    if (!a)
                        return fail(QStringLiteral("argument missing in ") + name);
                    n->args.push_back(std::move(a));
                    if (isOp(",")) {
                        advance();
                        continue;
                    }
                    if (isOp(")")) {
                        advance();
                        return n;
                    }
                    return fail(QStringLiteral(") missing after the arguments of ") + name);
                }
            }
            n->kind = ReportExprNode::Kind::Variable;
            n->name = name;
            return n;
        }
        case Token::Error:
            return fail(m_tok.text.isEmpty() ? QStringLiteral("bad character") : m_tok.text);
        case Token::End:
            return fail(QStringLiteral("expression ends too early"));
        }
        return fail(QStringLiteral("syntax error"));
    }

    Lexer m_lex;
    Token m_tok;
    QString m_error;
    int m_depth = 0;
    int m_nodes = 0;
};

// Booleans count as numbers here but not in isIntegerType. That difference lets a boolean be
// compared with 1 or 0 while and, or and xor on booleans stay logical instead of bitwise.
bool isNumberType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool: case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Text is true when it reads True in any case or holds a nonzero number: '2' is true, '0' and
// 'abc' are false. Other types follow QVariant::toBool.
bool toBool(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || (ReportToNumber(v) != 0);
    }
    return v.toBool();
}

// Brings the supported date forms to one type and returns an invalid QDateTime when that fails. A
// bare time is placed on day zero, 1899-12-30, to agree with the numeric form below.
QDateTime toDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        for (const char *f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
            const QDateTime d = QDateTime::fromString(s, QLatin1String(f));
            if (d.isValid())
                return d;
        }
        return {};
    }
    // The fraction is the time of day: 2.25 gives 1900-01-01 06:00. The range check rejects NaN,
    // infinity and huge values before llround, whose result would otherwise not be defined for
    // them.
    if (isNumberType(v)) {  // Delphi's day count from 1899-12-30
        const double d = v.toDouble();
        if (std::isfinite(d) && qAbs(d) < 3e6)
            return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(std::llround(d * 86400000.0)));
    }
    return {};
}

// Returns -1, 0 or 1, or the sign of a text comparison. Dates are tried first, then numbers, then
// text, and a stage that cannot convert both sides passes on to the next.
int compareValues(const QVariant &a, const QVariant &b)
{
    bool okA = false, okB = false;
    const bool dateA = a.typeId() == QMetaType::QDate || a.typeId() == QMetaType::QDateTime;
    const bool dateB = b.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDateTime;
    // One date is enough to try this, so a date field can be compared with '2024-01-05'. If the
    // other side cannot be read as a date, the later rules decide.
    if (dateA || dateB) {
        const QDateTime x = toDateTime(a), y = toDateTime(b);
        if (x.isValid() && y.isValid())
            return x < y ? -1 : x > y ? 1 : 0;
    }
    // Two texts skip this step, so '10' sorts before '9', whereas 10 against '9' compares as
    // numbers. An invalid value counts as 0 against a number; against an empty text the conversion
    // fails and the text comparison finds them equal.
    if (isNumberType(a) || isNumberType(b) || !a.isValid() || !b.isValid()) {
        const double x = ReportToNumber(a, &okA), y = ReportToNumber(b, &okB);
        if ((okA || !a.isValid()) && (okB || !b.isValid()))
            return x < y ? -1 : x > y ? 1 : 0;
    }
    return QString::compare(ReportValueText(a), ReportValueText(b));
}

}  // namespace

// The nodes hold their own strings, so the viewed text is needed only during this call.
ReportExprPtr ParseReportExpression(QStringView text, QString *error)
{
    Parser p(text);
    auto n = p.parse(error);
    return n ? ReportExprPtr(std::move(n)) : nullptr;
}

// These names are routed to the context before built-in functions are looked up, in any letter
// case.
bool IsReportAggregate(const QString &name)
{
    for (const char *a : {"SUM", "COUNT", "AVG", "MIN", "MAX"})
        if (name.compare(QLatin1String(a), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Returns 0 where there is no number, so ok is the only way to tell a real 0 from a missing or
// unreadable value. Null and invalid values report false.
double ReportToNumber(const QVariant &v, bool *ok)
{
    if (ok)
        *ok = true;
    if (!v.isValid() || v.isNull()) {
        if (ok)
            *ok = false;
        return 0;
    }
    if (isNumberType(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        // Commas are dropped as thousands separators, so "1,234.5" reads as 1234.5. They are not
        // taken as decimal commas: "1,5" reads as 15.
        s.remove(QLatin1Char(','));
        bool good = false;
        const double d = s.toDouble(&good);
        if (ok)
            *ok = good;
        return good && std::isfinite(d) ? d : 0;
    }
    bool good = false;
    const double d = v.toDouble(&good);
    if (ok)
        *ok = good;
    return good ? d : 0;
}

// Gives the text used for printing, joining with + and text comparison. Null values and byte
// arrays yield an empty string, so binary data does not end up in the text.
QString ReportValueText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return formatGeneral(v.toDouble(), 15);
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        // A time of exactly midnight is left out, so a plain date stored as a date and time prints
        // without 00:00:00.
        return d.time() == QTime(0, 0) ? d.toString(QStringLiteral("yyyy-MM-dd"))
                                       : d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QByteArray:
        return {};
    default:
        return v.toString();
    }
}

// Walks a Delphi-style mask, taking runs of the same letter in any case as one field. For
// 2024-03-05 14:07 the mask yyyy/mm/dd hh:mm gives 2024-03-05 14:07.
QString ReportFormatDateTime(const QString &format, const QDateTime &value)
{
    if (!value.isValid())
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    bool lastWasHour = false;
    // Looked up ahead of the loop because the marker usually stands after the hour, which has to
    // know already whether to use the 12-hour clock.
    const bool twelve = format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                        format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    auto run = [&](qsizetype i, QChar c) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toLower() == c)
            ++n;
        return n;
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        // Quoted text is copied without being read as fields. A missing end quote takes in the
        // rest of the mask.
        if (c == u'"' || c == u'\'') {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // Must be tested before the letter runs, otherwise the m of the marker would be read as a
        // month.
        if (format.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        if (format.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("上午") : QStringLiteral("下午");
            i += 4;
            continue;
        }
        const qsizetype n = run(i, lc);
        if (lc == u'y') {
            out += n <= 2 ? QString::number(d.year() % 100).rightJustified(2, u'0') : QString::number(d.year());
            lastWasHour = false;
        } else if (lc == u'm') {
            // An m or mm after an hour means minutes, otherwise the month. Separators do not clear
            // lastWasHour, so the mm in hh:mm is still minutes, while a year, day or second in
            // between makes it a month again.
            if (lastWasHour && n <= 2) {
                out += n == 2 ? QString::number(t.minute()).rightJustified(2, u'0') : QString::number(t.minute());
            } else if (n >= 4) {
                out += QString::number(d.month()) + QStringLiteral("月");
            } else if (n == 3) {
                out += QString::number(d.month()) + QStringLiteral("月");
            } else {
                out += n == 2 ? QString::number(d.month()).rightJustified(2, u'0') : QString::number(d.month());
            }
            lastWasHour = false;
        } else if (lc == u'd') {
            static const char16_t *const days[] = {u"星期一", u"星期二", u"星期三", u"星期四", u"星期五", u"星期六", u"星期日"};
            // Three or more letters give the weekday name. dayOfWeek() runs from 1 for Monday to 7
            // for Sunday, matching the table after subtracting 1.
            if (n >= 3)
                out += QString::fromUtf16(days[d.dayOfWeek() - 1]);
            else
                out += n == 2 ? QString::number(d.day()).rightJustified(2, u'0') : QString::number(d.day());
            lastWasHour = false;
        } else if (lc == u'h') {
            int h = t.hour();
            if (twelve) {
                // Hour 0 and hour 12 both show as 12, and 14 shows as 2.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n >= 2 ? QString::number(h).rightJustified(2, u'0') : QString::number(h);
            lastWasHour = true;
        } else if (lc == u'n') {
            out += n >= 2 ? QString::number(t.minute()).rightJustified(2, u'0') : QString::number(t.minute());
        } else if (lc == u's') {
            out += n >= 2 ? QString::number(t.second()).rightJustified(2, u'0') : QString::number(t.second());
            lastWasHour = false;
        } else if (lc == u'z') {
            out += n >= 3 ? QString::number(t.msec()).rightJustified(3, u'0') : QString::number(t.msec());
        } else if (c == u'/') {
            out += u'-';
        } else {
            out += c;
        }
        i += qMax<qsizetype>(n, 1);
    }
    return out;
}

// Fills the first % specifier of a Delphi Format string and keeps the text around it. For "Sum
// %2.1n kg" the value goes through the mask #,##0.0 between "Sum " and " kg". A format without %
// is taken as a number mask instead.
QString ReportFormatPrintf(const QString &format, double value, const QString &decimalSeparator)
{
    const qsizetype pct = format.indexOf(QLatin1Char('%'));
    if (pct < 0)
        return formatMask(format, value);
    qsizetype i = pct + 1;
    // The minus sign and the width are skipped but not applied, so the result is not padded.
    if (i < format.size() && format[i] == u'-')
        ++i;
    while (i < format.size() && format[i].isDigit())
        ++i;
    // -1 means no precision was given, which differs from an explicit 0: %f uses two decimals,
    // %.0f none.
    int precision = -1;
    if (i < format.size() && format[i] == u'.') {
        ++i;
        const qsizetype s = i;
        while (i < format.size() && format[i].isDigit())
            ++i;
        precision = qMin(18, format.mid(s, i - s).toInt());
    }
    // The specifier has no type letter, as in "%5.2", so the format is returned unchanged.
    if (i >= format.size())
        return format;
    const QChar type = format[i].toLower();
    QString body;
    const QString zeros = precision > 0 ? QStringLiteral(".") + QString(precision, u'0') : QString();
    switch (type.unicode()) {
    case 'f':
        body = formatMask(QStringLiteral("0") + (precision < 0 ? QStringLiteral(".00") : zeros), value);
        break;
    case 'n':
    case 'm':
        body = formatMask(QStringLiteral("#,##0") + (precision < 0 ? QStringLiteral(".00") : zeros), value);
        break;
    case 'd':
    case 'u':
        body = formatMask(QStringLiteral("0"), value);
        break;
    case 'e':
        body = QString::number(value, 'E', precision < 0 ? 15 : precision);
        break;
    case 's':
        body = formatGeneral(value, 15);
        break;
    default:  // g
        body = formatGeneral(value, precision < 0 ? 15 : qMax(1, precision));
        break;
    }
    // Only the last dot of the formatted number is replaced, before the surrounding text is added,
    // so dots in that text stay as they are.
    if (decimalSeparator != QLatin1String(".") && !decimalSeparator.isEmpty() && type != u'e') {
        const qsizetype dot = body.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            body.replace(dot, 1, decimalSeparator);
    }
    return format.left(pct) + body + format.mid(i + 1);
}

// Expects a tree shaped as the parser builds it, with one argument for unary and two for binary
// nodes, because args is indexed without a check. An operand that fails yields an invalid value
// and evaluation continues, so a result can come back although error was set: with x unknown, x +
// 1 gives 1. Callers need to look at error as well.
QVariant EvaluateReportExpression(const ReportExprNode &node, ReportEvalContext &ctx, QString *error)
{
    auto fail = [&](const QString &why) {
        // The first error wins, so the string has to be empty on entry for anything to be
        // reported.
        if (error && error->isEmpty())
            *error = why;
        return QVariant();
    };
    switch (node.kind) {
    case ReportExprNode::Kind::Constant:
        return node.value;
    case ReportExprNode::Kind::Field:
        return ctx.fieldValue(node.dataSet, node.name);
    case ReportExprNode::Kind::Variable: {
        QVariant v;
        if (ctx.variableValue(node.name, v))
            return v;
        return fail(QStringLiteral("unknown variable ") + node.name);
    }
    case ReportExprNode::Kind::Unary: {
        const QVariant v = EvaluateReportExpression(*node.args[0], ctx, error);
        if (node.op == u"not")
            return !toBool(v);
        // Integers stay integers under negation; other values are negated as doubles.
        if (isIntegerType(v))
            return -v.toLongLong();
        return -ReportToNumber(v);
    }
    case ReportExprNode::Kind::Binary: {
        const QString &op = node.op;
        const QVariant a = EvaluateReportExpression(*node.args[0], ctx, error);
        // Short circuit: the right side is not evaluated, so its errors do not appear either.
        // Integers are excluded because they may need the bitwise result of both sides, as in 6
        // and 3, which is 2.
        if (op == u"and" && !isIntegerType(a) && !toBool(a))
            return false;
        if (op == u"or" && !isIntegerType(a) && toBool(a) && a.typeId() == QMetaType::Bool)
            return true;
        const QVariant b = EvaluateReportExpression(*node.args[1], ctx, error);
        if (op == u"=")
            return compareValues(a, b) == 0;
        if (op == u"<>")
            return compareValues(a, b) != 0;
        if (op == u"<")
            return compareValues(a, b) < 0;
        if (op == u">")
            return compareValues(a, b) > 0;
        if (op == u"<=")
            return compareValues(a, b) <= 0;
        if (op == u">=")
            return compareValues(a, b) >= 0;
        if (op == u"and" || op == u"or" || op == u"xor") {
            // Bitwise only when both sides are integers: 6 or 1 is 7. As soon as one side is
            // something else, both are reduced to true or false.
            if (isIntegerType(a) && isIntegerType(b)) {
                const qlonglong x = a.toLongLong(), y = b.toLongLong();
                return op == u"and" ? (x & y) : op == u"or" ? (x | y) : (x ^ y);
            }
            const bool x = toBool(a), y = toBool(b);
            return op == u"and" ? (x && y) : op == u"or" ? (x || y) : (x != y);
        }
        bool okA = false, okB = false;
        const double x = ReportToNumber(a, &okA), y = ReportToNumber(b, &okB);
        if (op == u"+") {
            // One text operand turns + into joining: '5' + 3 gives 53, while '5' * 3 gives 15. A
            // null operand joins as empty text.
            if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
                return ReportValueText(a) + ReportValueText(b);
            if (isIntegerType(a) && isIntegerType(b))
                return a.toLongLong() + b.toLongLong();
            return x + y;
        }
        if (op == u"-") {
            if (isIntegerType(a) && isIntegerType(b))
                return a.toLongLong() - b.toLongLong();
            return x - y;
        }
        if (op == u"*") {
            if (isIntegerType(a) && isIntegerType(b))
                return a.toLongLong() * b.toLongLong();
            return x * y;
        }
        // Division gives a double even for two integers: 6 / 4 is 1.5.
        if (op == u"/") {
            if (y == 0)
                return fail(QStringLiteral("division by zero"));
            return x / y;
        }
        if (op == u"div" || op == u"mod") {
            // Both operands are truncated first, so 7.9 div 2.9 is 7 / 2, which is 3. The zero
            // test has to follow the truncation, since a divisor of 0.5 becomes 0. The remainder
            // takes the sign of the left operand: -7 mod 3 is -1.
            const qlonglong p = qlonglong(x), q = qlonglong(y);
            if (q == 0)
                return fail(QStringLiteral("division by zero"));
            return op == u"div" ? p / q : p % q;
        }
        return fail(QStringLiteral("unknown operator ") + op);
    }
    case ReportExprNode::Kind::Call:
        break;
    }

    const QString name = node.name.toLower();
    // The node is passed on with its arguments unevaluated; evaluating them here would reduce them
    // to a single value before the context sees them.
    if (IsReportAggregate(name))
        return ctx.aggregateValue(node);
    const auto argc = node.args.size();
    // Handled before the arguments are evaluated so that only the chosen branch runs: IIF(Qty = 0,
    // 0, Total / Qty) does not report a division by zero.
    if (name == u"iif") {
        if (argc != 3)
            return fail(QStringLiteral("IIF needs three arguments"));
        const bool c = toBool(EvaluateReportExpression(*node.args[0], ctx, error));
        return EvaluateReportExpression(*node.args[c ? 1 : 2], ctx, error);
    }
    QVariantList args;
    args.reserve(qsizetype(argc));
    for (const auto &a : node.args)
        args.append(EvaluateReportExpression(*a, ctx, error));
    auto arg = [&](int i) { return i < args.size() ? args[i] : QVariant(); };
    // Only a minimum is checked, and extra arguments are ignored. A built-in called with too few
    // arguments matches none of the tests below and is offered to the context under its name.
    auto need = [&](qsizetype n) { return qsizetype(argc) >= n; };

    if (name == u"formatfloat" && need(2))
        return formatMask(ReportValueText(arg(0)), ReportToNumber(arg(1)));
    if (name == u"formatdatetime" && need(2))
        return ReportFormatDateTime(ReportValueText(arg(0)), toDateTime(arg(1)));
    if (name == u"format" && need(2))
        return ReportFormatPrintf(ReportValueText(arg(0)), ReportToNumber(arg(1)));
    if ((name == u"inttostr" || name == u"floattostr" || name == u"vartostr" || name == u"datetostr" ||
         name == u"datetimetostr") && need(1)) {
        if (name == u"inttostr")
            return QString::number(qlonglong(ReportToNumber(arg(0))));
        if (name == u"datetostr")
            return toDateTime(arg(0)).date().toString(QStringLiteral("yyyy-MM-dd"));
        if (name == u"datetimetostr")
            return ReportValueText(toDateTime(arg(0)));
        return ReportValueText(arg(0));
    }
    if (name == u"timetostr" && need(1))
        return toDateTime(arg(0)).time().toString(QStringLiteral("HH:mm:ss"));
    if ((name == u"strtofloat" || name == u"strtoint") && need(1)) {
        bool ok = false;
        // The same conversion as elsewhere, but unreadable text is an error here instead of a
        // silent 0. StrToInt accepts a fraction and cuts it off: '12.7' gives 12.
        const double d = ReportToNumber(arg(0), &ok);
        if (!ok)
            return fail(QStringLiteral("not a number: ") + ReportValueText(arg(0)));
        return name == u"strtoint" ? QVariant(qlonglong(d)) : QVariant(d);
    }
    // Positions count from 1: Copy('abcdef', 2, 3) gives bcd. A start below 1 is raised to 1 and a
    // negative count becomes 0, because QString::mid would take a count of -1 as the whole rest.
    if (name == u"copy" && need(3)) {
        const QString s = ReportValueText(arg(0));
        const qsizetype from = qMax<qsizetype>(1, qsizetype(ReportToNumber(arg(1))));
        const qsizetype count = qMax<qsizetype>(0, qsizetype(ReportToNumber(arg(2))));
        return s.mid(from - 1, count);
    }
    if (name == u"length" && need(1))
        return qlonglong(ReportValueText(arg(0)).size());
    // The text to find is the first argument. The result counts from 1, and adding 1 turns the -1
    // of a failed search into 0.
    if (name == u"pos" && need(2))
        return qlonglong(ReportValueText(arg(1)).indexOf(ReportValueText(arg(0))) + 1);
    if (name == u"uppercase" && need(1))
        return ReportValueText(arg(0)).toUpper();
    if (name == u"lowercase" && need(1))
        return ReportValueText(arg(0)).toLower();
    if (name == u"trim" && need(1))
        return ReportValueText(arg(0)).trimmed();
    if ((name == u"round" || name == u"trunc" || name == u"int" || name == u"frac" || name == u"abs") && need(1)) {
        const double d = ReportToNumber(arg(0));
        // Halves are rounded away from zero: 2.5 gives 3 and -2.5 gives -3.
        if (name == u"round")
            return qlonglong(std::llround(d));
        if (name == u"trunc")
            return qlonglong(std::trunc(d));
        // Int drops the fraction like Trunc but returns a double, whereas Trunc returns an
        // integer.
        if (name == u"int")
            return std::trunc(d);
        if (name == u"frac")
            return d - std::trunc(d);
        return isIntegerType(arg(0)) ? QVariant(qAbs(arg(0).toLongLong())) : QVariant(std::fabs(d));
    }
    if (name == u"chr" && need(1))
        return QString(QChar(char16_t(qBound(0, int(ReportToNumber(arg(0))), 0xFFFF))));
    // The context's variable of that name is asked first, so Now() gives the same value as a bare
    // Now, which parses as a variable. If there is none, the call goes on to callFunction.
    if (argc == 0 && (name == u"date" || name == u"time" || name == u"now")) {
        QVariant v;
        if (ctx.variableValue(node.name, v))
            return v;
    }
    QVariant out;
    // The name is passed as written in the expression, not lowered, so the context sees the
    // original case.
    if (ctx.callFunction(node.name, args, out))
        return out;
    return fail(QStringLiteral("unknown function ") + node.name);
}

// Returns the parts in text order. With [ and ] as delimiters, "Page [Page#] of [Total]" gives the
// literal "Page ", an expression, the literal " of " and another expression.
std::vector<ReportTextPart> SplitReportText(const QString &text, const QString &open, const QString &close)
{
    std::vector<ReportTextPart> parts;
    // An empty delimiter would match at every position, so the whole text is returned as one
    // literal.
    if (open.isEmpty() || close.isEmpty()) {
        parts.push_back({text, nullptr, {}});
        return parts;
    }
    QString literal;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text.mid(i).startsWith(open)) {
            literal += text[i++];
            continue;
        }
        // find the matching close: nested delimiters and quoted texts are skipped
        qsizetype j = i + open.size();
        int depth = 1;
        // A null QChar means no quote is open. Quotes matter only inside the delimiters, so that
        // the ] in [IIF(a, ']', '')] does not end the expression. A doubled quote closes and
        // reopens at once, which keeps the state right.
        QChar quote;
        while (j < text.size()) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++j;
                continue;
            }
            if (c == u'\'' || c == u'"') {
                quote = c;
                ++j;
                continue;
            }
            // The close is tested before the open, so that identical delimiters work: in %x% the
            // second % ends the expression instead of nesting.
            if (text.mid(j).startsWith(close)) {
                if (--depth == 0)
                    break;
                j += close.size();
                continue;
            }
            if (text.mid(j).startsWith(open)) {
                ++depth;
                j += open.size();
                continue;
            }
            ++j;
        }
        // An unpaired quote inside the delimiters leads here too, since it hides the close. The
        // opening delimiter is kept in the literal.
        if (j >= text.size()) {  // no close: the rest is text
            literal += text.mid(i);
            break;
        }
        // Pending text is stored ahead of the expression, which keeps the order and joins
        // neighbouring characters into one part.
        if (!literal.isEmpty()) {
            parts.push_back({literal, nullptr, {}});
            literal.clear();
        }
        ReportTextPart p;
        p.source = text.mid(i + open.size(), j - i - open.size());
        // No error text is requested. A part that does not parse has a null expr but keeps its
        // source.
        p.expr = ParseReportExpression(p.source);
        parts.push_back(std::move(p));
        i = j + close.size();
    }
    if (!literal.isEmpty())
        parts.push_back({literal, nullptr, {}});
    return parts;
}
