/*
 * Turns a sheet of columns, rows and an optional footer into separated text, HTML, XML, xlsx or
 * xls and writes it to a path. writeExport() picks the form: text, HTML, XML and xls are built
 * whole in memory and saved through saveBytes(), while writeXlsx() lets libxlsxwriter write a file
 * beside the target and then moves it into place. Text and HTML carry the shown text of the cells,
 * XML adds the typed value, and xlsx writes typed values with Excel number formats.
 */
#include "export.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <xlsxwriter.h>

#include <map>

namespace {

const char *typeName(ExportColumn::Type t)
{
    switch (t) {
    case ExportColumn::Type::Number: return "number";
    case ExportColumn::Type::Boolean: return "boolean";
    case ExportColumn::Type::Date: return "date";
    case ExportColumn::Type::DateTime: return "datetime";
    case ExportColumn::Type::Time: return "time";
    case ExportColumn::Type::Text: break;
    }
    return "text";
}

// Machine form of a typed cell value ("" for a blank).
QString valueText(const QVariant &v)
{
    if (!v.isValid())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        if (v.canConvert<double>())
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return v.toString();
    }
}

QString csvField(const QString &text, QChar sep)
{
    // Quotes a field just where the separator, a quote or a line break would split or garble it.
    // Quotes inside are doubled: a"b becomes "a""b".
    if (!text.contains(sep) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString q = text;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString htmlText(const QString &text)
{
    // Escaping comes first, since it would otherwise turn the inserted tags into visible text. The
    // pair \r\n goes before the single \n, so that one line end gives one break and no stray \r.
    QString s = text.toHtmlEscaped();
    s.replace(QLatin1String("\r\n"), QLatin1String("<br />"));
    s.replace(QLatin1Char('\n'), QLatin1String("<br />"));
    return s;
}

// QSaveFile writes to a temporary file and replaces the target in commit(), so a failed open, a
// short write or a failed commit leaves an existing file as it was. error may be null.
bool saveBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// These are Excel's codes, not Qt's: mm means minutes beside hh or ss and months elsewhere,
// whereas Qt writes months as MM.
QString dateFormatOf(ExportColumn::Type t)
{
    switch (t) {
    case ExportColumn::Type::Date: return QStringLiteral("yyyy-mm-dd");
    case ExportColumn::Type::DateTime: return QStringLiteral("yyyy-mm-dd hh:mm:ss");
    case ExportColumn::Type::Time: return QStringLiteral("hh:mm:ss");
    default: return {};
    }
}

// Serial number of a date/time cell value, false when it has none.
bool serialOf(const QVariant &v, double *out)
{
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        if (!v.toDate().isValid())
            return false;
        *out = excelSerial(v.toDate().startOfDay());
        return true;
    case QMetaType::QDateTime:
        if (!v.toDateTime().isValid())
            return false;
        *out = excelSerial(v.toDateTime());
        return true;
    // A time without a day is just the fraction of one: 18:00 is 64800000 ms, thus 0.75.
    case QMetaType::QTime:
        if (!v.toTime().isValid())
            return false;
        *out = v.toTime().msecsSinceStartOfDay() / 86400000.0;
        return true;
    default:
        return false;
    }
}

} // namespace

// Digit places, separators, signs, brackets and spaces pass as they are; the rest is gathered in
// literal and put out in quotes. The mask 0.00 'kg' becomes 0.00 "kg". An empty mask gives an
// empty result, which formatFor() in writeXlsx() takes as no number format.
QString excelNumberFormat(const QString &mask)
{
    if (mask.isEmpty())
        return {};
    QString out, literal;
    // Must run before a character that passes through, or the literal would land after it.
    // Neighbouring literals join into one quoted piece: x'y' gives "xy".
    auto flush = [&] {
        if (!literal.isEmpty()) {
            QString l = literal;
            l.replace(QLatin1String("\""), QLatin1String("\\\""));
            out += QLatin1Char('"') + l + QLatin1Char('"');
            literal.clear();
        }
    };
    for (int i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quoted piece ends at the next quote of the same kind, so the other kind can stand
            // inside. Without a closing quote the rest of the mask is literal, and i = stop ends
            // the loop.
            const int end = int(mask.indexOf(c, i + 1));
            const int stop = end < 0 ? int(mask.size()) : end;
            literal += mask.mid(i + 1, stop - i - 1);
            i = stop;
            continue;
        }
        // E counts as an exponent only with a sign after it: 0.00E+00 passes through, while the E
        // in 0 EUR is quoted text.
        if (c == QLatin1Char('E') || c == QLatin1Char('e')) {
            if (i + 1 < mask.size() && (mask[i + 1] == QLatin1Char('+') || mask[i + 1] == QLatin1Char('-'))) {
                flush();
                out += QLatin1Char('E');
                out += mask[++i];
                continue;
            }
        }
        if (QStringLiteral("0#.,;-+() ").contains(c)) {
            flush();
            out += c;
        } else {
            // A percent sign lands here too: 0% becomes 0"%", so Excel shows the sign without
            // multiplying by 100.
            literal += c;
        }
    }
    flush();
    return out;
}

// Takes date and time as they read in dt, with no time zone conversion. Noon on 1 January 2000 is
// day 36526 plus 43200000 / 86400000, thus 36526.5.
double excelSerial(const QDateTime &dt)
{
    // Excel's day 1 is 1 January 1900, but it counts a 29 February 1900 that never was; starting
    // at 30 December 1899 makes the numbers agree from 1 March 1900 on.
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}


// ---------------------------------------------------------------------------------------------
QByteArray exportText(const ExportSheet &sheet, QChar sep)
{
    QString out;
    auto line = [&](const QStringList &fields) {
        QStringList q;
        for (const QString &f : fields)
            q.append(csvField(f, sep));
        out += q.join(sep);
        out += QLatin1String("\r\n");
    };
    QStringList captions;
    for (const ExportColumn &c : sheet.columns)
        captions.append(c.caption);
    line(captions);
    for (const QVector<ExportCell> &row : sheet.rows) {
        QStringList f;
        for (const ExportCell &cell : row)
            f.append(cell.text);
        line(f);
    }
    if (sheet.hasFooter) {
        QStringList f;
        for (const ExportCell &cell : sheet.footer)
            f.append(cell.text);
        line(f);
    }
    return out.toUtf8();
}

QByteArray exportHtml(const ExportSheet &sheet)
{
    QString out;
    out += QLatin1String("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\" />\r\n<title>");
    out += htmlText(sheet.title);
    out += QLatin1String("</title>\r\n</head>\r\n<body>\r\n"
                         "<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\r\n<thead>\r\n");
    const QList<ExportHeaderBlock> blocks = sheet.headerBlocks();
    const int headerRows = sheet.bandLevels() + 1;
    int b = 0;
    for (int r = 0; r < headerRows; ++r) {
        out += QLatin1String("<tr>");
        // b runs on across the header rows and never goes back, so the blocks must come ordered by
        // row0; one out of order would keep the rest from being written. A block over several rows
        // is written where it starts, and its rowspan covers the others.
        for (; b < blocks.size() && blocks[b].row0 == r; ++b) {
            const ExportHeaderBlock &h = blocks[b];
            out += QLatin1String("<th");
            if (h.col1 > h.col0)
                out += QStringLiteral(" colspan=\"%1\"").arg(h.col1 - h.col0 + 1);
            if (h.row1 > h.row0)
                out += QStringLiteral(" rowspan=\"%1\"").arg(h.row1 - h.row0 + 1);
            if (h.isBand)
                out += QLatin1String(" class=\"band\"");
            out += QLatin1Char('>') + htmlText(h.text) + QLatin1String("</th>");
        }
        out += QLatin1String("</tr>\r\n");
    }
    out += QLatin1String("</thead>\r\n<tbody>\r\n");
    auto cells = [&](const QVector<ExportCell> &row) {
        out += QLatin1String("<tr>");
        for (int c = 0; c < row.size(); ++c) {
            const bool right = c < sheet.columns.size() && sheet.columns[c].type == ExportColumn::Type::Number;
            out += right ? QLatin1String("<td align=\"right\">") : QLatin1String("<td>");
            out += htmlText(row[c].text);
            out += QLatin1String("</td>");
        }
        out += QLatin1String("</tr>\r\n");
    };
    for (const QVector<ExportCell> &row : sheet.rows)
        cells(row);
    out += QLatin1String("</tbody>\r\n");
    if (sheet.hasFooter) {
        out += QLatin1String("<tfoot>\r\n");
        cells(sheet.footer);
        out += QLatin1String("</tfoot>\r\n");
    }
    out += QLatin1String("</table>\r\n</body>\r\n</html>\r\n");
    return out.toUtf8();
}

QByteArray exportXml(const ExportSheet &sheet)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("grid"));
    w.writeAttribute(QStringLiteral("title"), sheet.title);
    if (!sheet.bands.isEmpty()) {
        w.writeStartElement(QStringLiteral("bands"));
        for (int i = 0; i < sheet.bands.size(); ++i) {
            w.writeEmptyElement(QStringLiteral("band"));
            w.writeAttribute(QStringLiteral("index"), QString::number(i));
            w.writeAttribute(QStringLiteral("caption"), sheet.bands[i].caption);
            if (sheet.bands[i].parent >= 0)
                w.writeAttribute(QStringLiteral("parent"), QString::number(sheet.bands[i].parent));
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("columns"));
    for (int i = 0; i < sheet.columns.size(); ++i) {
        const ExportColumn &c = sheet.columns[i];
        w.writeEmptyElement(QStringLiteral("column"));
        w.writeAttribute(QStringLiteral("index"), QString::number(i));
        w.writeAttribute(QStringLiteral("caption"), c.caption);
        w.writeAttribute(QStringLiteral("type"), QLatin1String(typeName(c.type)));
        if (!c.numberFormat.isEmpty())
            w.writeAttribute(QStringLiteral("format"), c.numberFormat);
        w.writeAttribute(QStringLiteral("width"), QString::number(c.width));
        if (c.band >= 0 && !sheet.bands.isEmpty())
            w.writeAttribute(QStringLiteral("band"), QString::number(c.band));
    }
    w.writeEndElement();
    auto cells = [&](const QVector<ExportCell> &row) {
        for (const ExportCell &cell : row) {
            w.writeStartElement(QStringLiteral("cell"));
            const QString v = valueText(cell.value);
            // A cell without a valid value gets no value attribute, but its shown text is written
            // all the same.
            if (cell.value.isValid())
                w.writeAttribute(QStringLiteral("value"), v);
            w.writeCharacters(cell.text);
            w.writeEndElement();
        }
    };
    w.writeStartElement(QStringLiteral("rows"));
    for (const QVector<ExportCell> &row : sheet.rows) {
        w.writeStartElement(QStringLiteral("row"));
        cells(row);
        w.writeEndElement();
    }
    w.writeEndElement();
    if (sheet.hasFooter) {
        w.writeStartElement(QStringLiteral("footer"));
        cells(sheet.footer);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return bytes;
}

// ---------------------------------------------------------------------------------------------
bool writeXlsx(const ExportSheet &sheet, const QString &path, QString *error)
{
    const int headerRows = sheet.bandLevels() + 1;
    const qint64 totalRows = headerRows + sheet.rows.size() + (sheet.hasFooter ? 1 : 0);
    // Checked before any file is made, so a sheet that is too large leaves nothing behind. One
    // band level and a footer take three rows, which leaves 1048573 of Excel's 1048576 for data.
    if (totalRows > LXW_ROW_MAX || sheet.columns.size() > LXW_COL_MAX) {
        if (error)
            *error = QStringLiteral("too many rows or columns for an xlsx sheet");
        return false;
    }
    // Written beside the target and renamed over it at the end.
    const QString tmp = path + QStringLiteral(".part");
    const QByteArray tmpName = QFile::encodeName(tmp);
    lxw_workbook_options options{};
    options.constant_memory = sheet.bandLevels() <= 1 ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(tmpName.constData(), &options);
    if (!wb) {
        if (error)
            *error = QStringLiteral("cannot create the workbook");
        return false;
    }
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_border(header, LXW_BORDER_THIN);
    // One format per mask and weight, shared by the cells that need it: a column of 10000 numbers
    // adds one format to the workbook, not 10000. The workbook owns the formats, so these pointers
    // hold until workbook_close().
    std::map<std::pair<QString, bool>, lxw_format *> formats;
    auto formatFor = [&](const QString &numFormat, bool bold) -> lxw_format * {
        if (numFormat.isEmpty() && !bold)
            return nullptr;
        auto key = std::make_pair(numFormat, bold);
        auto it = formats.find(key);
        if (it != formats.end())
            return it->second;
        lxw_format *f = workbook_add_format(wb);
        if (!numFormat.isEmpty())
            format_set_num_format(f, numFormat.toUtf8().constData());
        if (bold)
            format_set_bold(f);
        formats[key] = f;
        return f;
    };
    lxw_error err = LXW_NO_ERROR;
    // Keeps the first error and lets the writing go on: returning early would skip
    // workbook_close(), which also frees the workbook.
    auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR && err == LXW_NO_ERROR)
            err = e;
    };
    // A width under 8 pixels, zero included, is raised to 8, so that the column can still be seen.
    for (int c = 0; c < sheet.columns.size(); ++c)
        check(worksheet_set_column_pixels(ws, lxw_col_t(c), lxw_col_t(c), qMax(8, sheet.columns[c].width), nullptr));

    // Header. In constant-memory mode rows are written in order and a row once left is final:
    // the blocks go by their last row, which keeps the first cell of every block writable as long
    // as there is at most one band level (more levels are written without that mode).
    QList<ExportHeaderBlock> blocks = sheet.headerBlocks();
    std::stable_sort(blocks.begin(), blocks.end(), [](const ExportHeaderBlock &a, const ExportHeaderBlock &b) {
        return a.row1 < b.row1;
    });
    for (const ExportHeaderBlock &b : blocks) {
        const QByteArray text = b.text.toUtf8();
        // The library refuses to merge a range of one cell, so such a block is written as a plain
        // cell.
        if (b.row1 > b.row0 || b.col1 > b.col0)
            check(worksheet_merge_range(ws, lxw_row_t(b.row0), lxw_col_t(b.col0), lxw_row_t(b.row1),
                                        lxw_col_t(b.col1), text.constData(), header));
        else
            check(worksheet_write_string(ws, lxw_row_t(b.row0), lxw_col_t(b.col0), text.constData(), header));
    }

    // summaryFormats: a row of summaries (the footer, a group row), bold, with these number masks.
    auto writeRow = [&](lxw_row_t r, const QVector<ExportCell> &row, const QStringList *summaryFormats) {
        for (int c = 0; c < row.size() && c < sheet.columns.size(); ++c) {
            const ExportCell &cell = row[c];
            const ExportColumn &col = sheet.columns[c];
            const lxw_col_t cc = lxw_col_t(c);
            // A summary goes by its own value, not by the column's type: a count under a text
            // column is still a number. value(c) gives an empty mask when the list is shorter than
            // the row, which leaves the number bold and otherwise unformatted.
            if (summaryFormats) {
                if (cell.value.isValid())
                    check(worksheet_write_number(ws, r, cc, cell.value.toDouble(),
                                                 formatFor(excelNumberFormat(summaryFormats->value(c)), true)));
                else if (!cell.text.isEmpty())
                    check(worksheet_write_string(ws, r, cc, cell.text.toUtf8().constData(), formatFor({}, true)));
                continue;
            }
            double serial = 0;
            switch (col.type) {
            case ExportColumn::Type::Number:
                if (cell.value.isValid())
                    check(worksheet_write_number(ws, r, cc, cell.value.toDouble(),
                                                 formatFor(excelNumberFormat(col.numberFormat), false)));
                break;
            case ExportColumn::Type::Boolean:
                if (cell.value.isValid())
                    check(worksheet_write_boolean(ws, r, cc, cell.value.toBool() ? 1 : 0, nullptr));
                break;
            case ExportColumn::Type::Date:
            case ExportColumn::Type::DateTime:
            case ExportColumn::Type::Time:
                // Excel keeps dates and times as plain numbers, and just the format makes them
                // read as dates. A value without a serial falls back to its shown text.
                if (serialOf(cell.value, &serial))
                    check(worksheet_write_number(ws, r, cc, serial, formatFor(dateFormatOf(col.type), false)));
                else if (!cell.text.isEmpty())
                    check(worksheet_write_string(ws, r, cc, cell.text.toUtf8().constData(), nullptr));
                break;
            case ExportColumn::Type::Text:
                // Excel holds at most 32767 characters in a cell; the library returns an error for
                // more, and through check() that would fail the whole export.
                if (!cell.text.isEmpty())
                    check(worksheet_write_string(ws, r, cc, cell.text.left(32767).toUtf8().constData(), nullptr));
                break;
            }
        }
    };
    lxw_row_t r = lxw_row_t(headerRows);
    for (int i = 0; i < sheet.rows.size(); ++i) {
        // The keys count from the first data row, not from the top of the sheet: with two header
        // rows, key 0 is sheet row 2 counted from 0. Rows without a key are written by column
        // type.
        const auto group = sheet.groupRowFormats.constFind(i);
        writeRow(r++, sheet.rows[i], group != sheet.groupRowFormats.cend() ? &*group : nullptr);
    }
    if (sheet.hasFooter)
        writeRow(r, sheet.footer, &sheet.footerFormats);
    // Closing writes the file itself and frees the workbook with its formats, so it runs after
    // errors too; its own error counts only if none came before.
    const lxw_error closeErr = workbook_close(wb);
    if (err == LXW_NO_ERROR)
        err = closeErr;
    if (err != LXW_NO_ERROR) {
        QFile::remove(tmp);
        if (error)
            *error = QString::fromUtf8(lxw_strerror(err));
        return false;
    }
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        QFile::remove(tmp);
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// The workbook is built whole in memory, wrapped by compoundDocument() and saved by saveBytes().
// An empty stream is taken as failure, and error is then whatever biff8Workbook() left in it.
bool writeXls(const ExportSheet &sheet, const QString &path, QString *error)
{
    const QByteArray stream = biff8Workbook(sheet, error);
    if (stream.isEmpty())
        return false;
    return saveBytes(path, compoundDocument(stream), error);
}

bool writeExport(ExportFormat format, const ExportSheet &sheet, const QString &path, QString *error)
{
    switch (format) {
    case ExportFormat::Xlsx: return writeXlsx(sheet, path, error);
    case ExportFormat::Xls: return writeXls(sheet, path, error);
    case ExportFormat::Text: return saveBytes(path, exportText(sheet), error);
    case ExportFormat::Html: return saveBytes(path, exportHtml(sheet), error);
    case ExportFormat::Xml: return saveBytes(path, exportXml(sheet), error);
    }
    // Reached only for a format without a case above; error is left as it was.
    return false;
}
