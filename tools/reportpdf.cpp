// reportpdf TEMPLATE OUT.pdf [--dataset NAME=FILE ...]: renders a report template with its data
// sets into a PDF, for checking templates without the client. NAME is the data set's name in the
// template (frxDBDataset1 ...); FILE holds a table payload (the JSON storage format, raw or base64)
// or a plain JSON array of row objects. Objects the engine does not print are listed on stderr.

#include "core/amounts.h"
#include "payload.h"
#include "report/reportengine.h"
#include "report/reportoutput.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

namespace {

// Returns 2 for a wrong command line, so scripts can tell it from 1, which main() returns when
// loading, preparing or writing fails.
int usage()
{
    std::fprintf(stderr, "usage: reportpdf TEMPLATE OUT.pdf [--dataset NAME=FILE ...]\n");
    return 2;
}

void err(const QString &text)
{
    std::fprintf(stderr, "reportpdf: %s\n", text.toUtf8().constData());
}

// A JSON array of objects; the fields are the keys in the order first seen.
bool readRows(const QByteArray &bytes, ValueReportSource &out, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    // Covers two cases: broken JSON gives the parser's message, while valid JSON of another shape
    // has no parse error and gets its own text.
    if (!doc.isArray()) {
        *error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not an array of rows");
        return false;
    }
    const QJsonArray rows = doc.array();
    for (const QJsonValue &r : rows) {
        if (!r.isObject()) {
            *error = QStringLiteral("a row is not an object");
            return false;
        }
        // QJsonObject iterates its keys sorted, so "first seen" runs row by row and alphabetically
        // within a row: [{"b":1,"a":2},{"c":3}] gives the fields a, b, c.
        const QJsonObject o = r.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!out.fields.contains(it.key()))
                out.fields.append(it.key());
    }
    // A second pass, because the field list is complete only after all rows were seen. Every row
    // then gets one value per field: with the fields a, b, c the row {"c":3} becomes NULL, NULL,
    // 3.
    for (const QJsonValue &r : rows) {
        const QJsonObject o = r.toObject();
        QVariantList values;
        for (const QString &f : std::as_const(out.fields)) {
            // A missing key, a JSON null and a nested array or object all end as an invalid
            // QVariant. Numbers go through double, so integers beyond 2^53 can be rounded.
            const QJsonValue v = o.value(f);
            values.append(v.isDouble() ? QVariant(v.toDouble()) : v.isBool() ? QVariant(v.toBool())
                          : v.isString() ? QVariant(v.toString()) : QVariant());
        }
        out.rows.append(values);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to happen before QGuiApplication is constructed, which picks its platform plugin then. A
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    ReportTemplate tpl;
    QString error;
    if (!tpl.loadFile(args[0], &error)) {
        err(args[0] + QStringLiteral(": ") + error);
        return 1;
    }
    ReportEngine engine;
    // The engine is given raw pointers, so these vectors keep the data alive until main() returns.
    // Tables are declared before sources because a MemTableReportSource is built on a table
    // pointer, and locals are destroyed in reverse order.
    std::vector<std::unique_ptr<MemTable>> tables;
    std::vector<std::unique_ptr<ReportDataSource>> sources;
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] != u"--dataset" || i + 1 >= args.size())
            return usage();
        const QString dataset = args[++i];
        const int eq = dataset.indexOf(QLatin1Char('='));
        // Rejects a missing "=" (-1) and an empty name (0). Only the first "=" splits, so
        // A=x=y.json gives the name A and the path x=y.json.
        if (eq <= 0)
            return usage();
        const QString name = dataset.left(eq), path = dataset.mid(eq + 1);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            err(path + QStringLiteral(": ") + f.errorString());
            return 1;
        }
        const QByteArray bytes = f.readAll();
        const QByteArray trimmed = bytes.trimmed();
        // The first non-blank byte picks the format: "[" for plain rows, "{" for the JSON storage
        // format, anything else for base64.
        if (trimmed.startsWith('[')) {
            auto src = std::make_unique<ValueReportSource>();
            if (!readRows(bytes, *src, &error)) {
                err(path + QStringLiteral(": ") + error);
                return 1;
            }
            engine.setDataSet(name, src.get());
            sources.push_back(std::move(src));
        } else {
            auto table = std::make_unique<MemTable>();
            const bool ok = trimmed.startsWith('{') ? loadPayloadJson(*table, bytes, &error)
                                                     : loadPayloadBase64(*table, bytes, &error);
            if (!ok) {
                err(path + QStringLiteral(": ") + error);
                return 1;
            }
            auto src = std::make_unique<MemTableReportSource>(table.get());
            engine.setDataSet(name, src.get());
            tables.push_back(std::move(table));
            sources.push_back(std::move(src));
        }
    }
    engine.setFunctionHandler(CallAmountFunction);
    PreparedReport report;
    if (!engine.prepare(tpl, report, false, &error)) {
        err(error);
        return 1;
    }
    // Warnings do not stop the run: the PDF is still written and the exit code stays 0.
    for (const QString &w : engine.warnings())
        err(w);
    if (!WriteReportPdf(report, args[1], {}, &error)) {
        err(error);
        return 1;
    }
    std::fprintf(stderr, "reportpdf: %d page(s)\n", report.pageCount());
    return 0;
}
