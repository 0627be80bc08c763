/*
 * Makes and edits workbook files for tests. The .xlsx side builds a package through libxlsxwriter,
 * and the ZIP helpers can then read or replace single parts of the closed file. The .xls side
 * turns a header and rows into an ExportSheet, which the export writer makes into a BIFF8 stream
 * that is then wrapped in a compound document. Stream and wrapping are separate calls, so a test
 * can alter the stream in between.
 */
#include "workbookmaker.h"

#include "platform/export.h"
#include "platform/exportsheet.h"

#include <QDate>
#include <QFile>

#include <xlsxwriter.h>
#include <zip.h>

namespace workbookmaker {

bool writeXlsx(const QString &path, const std::function<void(lxw_workbook *)> &build)
{
    const QByteArray p = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(p.constData());
    if (!wb)
        return false;
    build(wb);
    // libxlsxwriter assembles the file only on close, so write errors show up here. The call also
    // frees wb, and build must not keep the pointer.
    return workbook_close(wb) == LXW_NO_ERROR;
}

bool writeXlsxSheets(const QString &path, const QStringList &names, const QVector<QVector<QVector<QVariant>>> &sheets)
{
    return writeXlsx(path, [&](lxw_workbook *wb) {
        // names sets the number of sheets, so sheets needs at least as many entries.
        for (qsizetype s = 0; s < names.size(); ++s) {
            const QByteArray n = names.at(s).toUtf8();
            lxw_worksheet *ws = workbook_add_worksheet(wb, n.constData());
            const auto &rows = sheets.at(s);
            for (qsizetype r = 0; r < rows.size(); ++r)
                for (qsizetype c = 0; c < rows[r].size(); ++c) {
                    const QVariant &v = rows[r][c];
                    // Nothing is written for an invalid value, yet the column index still
                    // advances, so later cells keep their places.
                    if (!v.isValid())
                        continue;
                    // Other types are written as their text, so a bool true becomes the string
                    // "true".
                    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ||
                        v.typeId() == QMetaType::LongLong)
                        worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
                    else
                        worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), v.toString().toUtf8().constData(),
                                               nullptr);
                }
        }
    });
}

QByteArray zipPart(const QString &path, const QString &name)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QByteArray out;
    zip_stat_t st;
    // A missing part is no error for the caller: out stays empty.
    if (zip_stat(z, name.toUtf8().constData(), 0, &st) == 0) {
        if (zip_file_t *f = zip_fopen_index(z, st.index, 0)) {
            // st.size is the uncompressed size, which is what zip_fread delivers.
            out.resize(qsizetype(st.size));
            zip_fread(f, out.data(), st.size);
            zip_fclose(f);
        }
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return out;
}

bool setZipPart(const QString &path, const QString &name, const QByteArray &content)
{
    int err = 0;
    // Without ZIP_CREATE the archive must already exist.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &err);
    if (!z)
        return false;
    // libzip reads the buffer only in zip_close, so it gets a heap copy of its own; the final
    // argument 1 below makes the source free it. The extra byte keeps the allocation from being of
    // size zero for empty content.
    void *copy = malloc(size_t(content.size()) + 1);
    memcpy(copy, content.constData(), size_t(content.size()));
    zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(content.size()), 1);
    const bool ok = src && zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) >= 0;
    // After a successful add the archive owns the source, so it is freed here only when the add
    // failed.
    if (!ok && src)
        zip_source_free(src);
    // The close writes the change, and it runs after a failed add as well, to release the handle.
    return zip_close(z) == 0 && ok;
}

// Gives each header caption a typed column and makes every row exactly as wide as the header.
static ExportSheet exportSheet(const QStringList &header, const QVector<QVector<QVariant>> &rows)
{
    ExportSheet sheet;
    for (qsizetype c = 0; c < header.size(); ++c) {
        ExportColumn col;
        col.caption = header.at(c);
        for (const auto &row : rows) {
            // Blanks and rows too short for this column say nothing about its type, so the search
            // goes on to the next row.
            if (c >= row.size() || !row[c].isValid())
                continue;
            switch (row[c].typeId()) {
            case QMetaType::Double:
            case QMetaType::Int:
            case QMetaType::LongLong:
                col.type = ExportColumn::Type::Number;
                break;
            case QMetaType::Bool:
                col.type = ExportColumn::Type::Boolean;
                break;
            case QMetaType::QDate:
                col.type = ExportColumn::Type::Date;
                break;
            case QMetaType::QDateTime:
                col.type = ExportColumn::Type::DateTime;
                break;
            // Text keeps the column's default type but still ends the search: "x" followed by 3
            // does not make a number column.
            default:
                break;
            }
            // Leaves the row loop, not the switch: the first valid value decides. Blank, 3, "x"
            // gives a number column.
            break;
        }
        sheet.columns.append(col);
    }
    for (const auto &row : rows) {
        QVector<ExportCell> cells;
        for (qsizetype c = 0; c < header.size(); ++c) {
            ExportCell cell;
            // A short row is padded with blanks, and values beyond the header are dropped: with
            // three captions, a row of two gets one blank cell.
            const QVariant v = c < row.size() ? row[c] : QVariant();
            if (v.isValid()) {
                cell.value = v;
                if (v.typeId() == QMetaType::QString)
                    cell.text = v.toString();
            }
            cells.append(cell);
        }
        sheet.rows.append(cells);
    }
    return sheet;
}

QByteArray xlsStream(const QStringList &header, const QVector<QVector<QVariant>> &rows)
{
    return biff8Workbook(exportSheet(header, rows));
}

QByteArray compound(const QByteArray &stream)
{
    return compoundDocument(stream);
}

QByteArray xlsBytes(const QStringList &header, const QVector<QVector<QVariant>> &rows)
{
    return compound(xlsStream(header, rows));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A write shorter than the given bytes counts as failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace workbookmaker
