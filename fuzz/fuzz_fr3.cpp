// libFuzzer target: report templates (XML, gzip-packed XML). A read either fails with a message
// and an empty template, or gives a template that saves and reads back the same; every memo's
// expressions are parsed and evaluated against empty data.

#include "report/reportexpr.h"
#include "report/reporttemplate.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class EmptyContext : public ReportEvalContext {
public:
    QVariant fieldValue(const QString &, const QString &) override { return {}; }
    bool variableValue(const QString &, QVariant &out) override
    {
        out = 1;
        return true;
    }
    QVariant aggregateValue(const ReportExprNode &) override { return 0; }
    bool callFunction(const QString &, const QVariantList &, QVariant &) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    ReportTemplate tpl;
    QString error;
    ReportReadLimits limits;
    limits.maxXmlBytes = 4 * 1024 * 1024;
    if (!tpl.load(input, &error, limits)) {
        check(tpl.isEmpty() && !error.isEmpty());
        return 0;
    }
    const QByteArray saved = tpl.save();
    ReportTemplate back;
    check(back.load(saved, &error, limits));
    check(back.save() == saved);
    check(back.pages().size() == tpl.pages().size());
    EmptyContext ctx;
    for (const auto &page : tpl.pages())
        for (const auto &band : page.bands)
            for (const auto &o : band.objects)
                for (const auto &part : SplitReportText(o.text, o.openDelimiter, o.closeDelimiter))
                    if (part.expr)
                        (void)ReportValueText(EvaluateReportExpression(*part.expr, ctx));
    return 0;
}
