/*
 * Gives SQL scripts a function that reads one file from a template folder fixed at build time and
 * returns its bytes as a blob.
 */
#include "tsdemoprint.h"

#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace {

void fnSampleTemplate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *raw = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QString name = QString::fromUtf8(raw ? raw : "");
    // Separators and a leading dot are refused, so ../x cannot leave the folder. A NULL argument
    // has become an empty name and also gives NULL.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('.'))) {
        sqlite3_result_null(ctx);
        return;
    }
    QFile file(QStringLiteral(WH_SAMPLE_TEMPLATES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray bytes = file.readAll();
    // SQLite must copy the bytes, because the array is destroyed on return.
    sqlite3_result_blob64(ctx, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
}

}  // namespace

void RegisterScriptFileFunctions(sqlite3 *db)
{
    sqlite3_create_function(db, "sample_template", 1, SQLITE_UTF8, nullptr, fnSampleTemplate, nullptr, nullptr);
}
