#pragma once
// Expressions of report templates: what stands inside "[...]" of a memo (and a barcode's
// expression). Literals, data-set fields (<frxDBDataset1."单据编号"> or frxDBDataset1."单据编号"),
// variables (<Page#>, <Date> ...), arithmetic, comparisons, and/or/not, function calls. Nothing in
// an expression can run code: only the functions the evaluation context offers exist.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

struct ReportExprNode {
    enum class Kind { Constant, Field, Variable, Unary, Binary, Call };
    Kind kind = Kind::Constant;
    QVariant value;           // Constant
    QString dataSet, name;    // Field: data set and field; Variable and Call: the name
    QString op;               // Unary and Binary: "-", "not", "+", "*", "div", "=", "and" ...
    std::vector<std::unique_ptr<ReportExprNode>> args;
};
using ReportExprPtr = std::shared_ptr<ReportExprNode>;

// Parses one expression; null with *error on a syntax error.
ReportExprPtr ParseReportExpression(QStringView text, QString *error = nullptr);

// What an expression reads. Aggregates (SUM, COUNT, AVG, MIN, MAX) are answered by the context
// from the node itself, so the engine can keep a running figure per call.
class ReportEvalContext {
public:
    virtual ~ReportEvalContext() = default;
    virtual QVariant fieldValue(const QString &dataSet, const QString &field) = 0;
    // False when there is no such variable.
    virtual bool variableValue(const QString &name, QVariant &out) = 0;
    virtual QVariant aggregateValue(const ReportExprNode &call) = 0;
    // Functions beyond the built-in ones; false when there is no such function.
    virtual bool callFunction(const QString &name, const QVariantList &args, QVariant &out) = 0;
};

bool IsReportAggregate(const QString &name);  // SUM, COUNT, AVG, MIN, MAX (any case)

// Evaluates; errors (unknown names, bad arguments) give an invalid value and set *error.
QVariant EvaluateReportExpression(const ReportExprNode &node, ReportEvalContext &ctx, QString *error = nullptr);

// The parts of a memo text: literal runs and expressions between the delimiters.
struct ReportTextPart {
    QString literal;
    ReportExprPtr expr;  // null for a literal run
    QString source;      // the expression's text
};
std::vector<ReportTextPart> SplitReportText(const QString &text, const QString &open, const QString &close);

// Text of a value as a memo shows it without a display format.
QString ReportValueText(const QVariant &v);
double ReportToNumber(const QVariant &v, bool *ok = nullptr);

// Delphi's FormatDateTime and Format("%2.2f") notations.
QString ReportFormatDateTime(const QString &format, const QDateTime &value);
QString ReportFormatPrintf(const QString &format, double value, const QString &decimalSeparator = QStringLiteral("."));

// Walks every node of the tree.
template <class F>
void ForEachReportNode(const ReportExprNode &node, F &&fn)
{
    fn(node);
    for (const auto &a : node.args)
        ForEachReportNode(*a, fn);
}
