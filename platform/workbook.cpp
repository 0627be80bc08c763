/*
 * Turns the sheets of an Excel file into texts, the first row as column names and the rest as
 * string rows. The leading bytes choose the path: a ZIP package is parsed in this process with
 * libzip and QXmlStreamReader, an OLE2 file by a child process whose binary frames are decoded
 * here. Both paths fill a WorkbookSheet and share the number, date and format helpers, so equal
 * values read alike. A workbook must be opened before a sheet is read, because opening gathers the
 * sheet list and the date styles. WorkbookLimits caps file size, unpacked bytes and cells.
 */
#include "workbook.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryFile>
#include <QtEndian>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

QString WorkbookErrorText(const QString &reason)
{
    return QStringLiteral("您要导入的文件错误，请重新选择！详细信息：") + reason;
}

QString WorkbookNumberText(double value)
{
    if (!std::isfinite(value))
        return {};
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    // Below 2^53 a whole double is exact and fits qint64, so its integer digits are final. Larger
    // whole numbers take the digit path below.
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) {
        const auto r = std::to_chars(buf, buf + sizeof buf, qint64(value));
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    // The shortest digits that read back as the value, at most 15 of them, written out without an
    // exponent: 1e20 as "100000000000000000000", 1.234e-06 as "0.000001234".
    auto scientific = [&](int precision, QByteArray &digits, int &exponent) {
        // Precision -1 asks for the shortest digits that read back as the value. Scientific form
        // has one digit before the point, so the exponent gives the place of the first digit.
        const auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific)
                                     : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
        const char *e = std::find(buf, r.ptr, 'e');
        digits.clear();
        for (const char *p = buf; p < e; ++p)
            if (*p >= '0' && *p <= '9')
                digits.append(*p);
        while (digits.size() > 1 && digits.endsWith('0'))
            digits.chop(1);
        // std::from_chars takes a minus sign but no plus: "e+20" is read from the 2, "e-06" from
        // the minus.
        std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, exponent);
    };
    QByteArray digits;
    int exponent = 0;
    scientific(-1, digits, exponent);
    // 0.1 + 0.2 needs 17 digits (30000000000000004). The second pass rounds to 15, the zeros are
    // dropped and "0.3" is left. The exponent is read again because rounding may carry into a new
    // digit.
    if (digits.size() > 15)
        scientific(14, digits, exponent);
    QByteArray text = value < 0 ? QByteArray("-") : QByteArray();
    // Digits "5" with exponent -2 (0.05) get one zero after the point.
    if (exponent < 0) {
        text += "0." + QByteArray(-exponent - 1, '0') + digits;
    } else if (digits.size() <= exponent + 1) {
        // Digits "15" with exponent 20 need 21 places, so 19 zeros follow.
        text += digits + QByteArray(exponent + 1 - digits.size(), '0');
    } else {
        // Digits "125" with exponent 1 split after two digits: "12.5".
        text += digits.left(exponent + 1) + '.' + digits.mid(exponent + 1);
    }
    return QString::fromLatin1(text);
}

QString WorkbookDateText(double serial, bool date1904)
{
    // The upper bound also keeps the multiplication by 86400 far inside qint64.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return {};
    // Rounding to whole seconds comes before the split, so 0.9999999 carries into the next day
    // instead of showing a time just short of midnight. 45000.5 gives day 45000 and 43200 seconds:
    // "2023-03-15 12:00:00".
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    const int secs = int(seconds % 86400);
    QDate date;
    // In the 1904 system serial 0 is 1 January 1904 itself, so the days are added as they stand.
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // Serial 60 is the 29 February 1900 that never was; it reads as 1 March.
        if (days >= 60)
            date = QDate(1899, 12, 30).addDays(days);
        else
            date = QDate(1899, 12, 31).addDays(days);
    }
    const QTime time = QTime(0, 0).addSecs(secs);
    // A serial below 1 is a time of day without a date: 0.5 reads "12:00:00". In the 1904 system
    // day 0 is a real date, so the date is kept there.
    if (days == 0 && secs != 0 && !date1904)
        return time.toString(QStringLiteral("HH:mm:ss"));
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (secs != 0)
        text += QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
    return text;
}

bool IsDateFormatCode(const QString &code)
{
    // One pass over the code: quoted text, brackets and escaped characters are stepped over, and
    // the first date or time letter left decides. "yyyy/m/d" shows a date; "0.00" and "0\d" do
    // not.
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (bracket) {
            bracket = c != u']';
            continue;
        }
        switch (c.unicode()) {
        case u'"':
            quoted = true;
            break;
        case u'[': {
            // [h], [mm], [ss]: elapsed time; [Red], [$-804]: not a date part
            const qsizetype end = code.indexOf(u']', i);
            // An unclosed bracket takes the rest of the code as its content.
            const QString inner = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            if (!inner.isEmpty() && (inner.count(u'h') == inner.size() || inner.count(u'm') == inner.size() ||
                                     inner.count(u's') == inner.size()))
                return true;
            bracket = true;
            break;
        }
        case u'\\':
        case u'_':
        case u'*':
            ++i;  // the next character is shown as it is
            break;
        case u'y': case u'Y': case u'm': case u'M': case u'd': case u'D':
        case u'h': case u'H': case u's': case u'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

namespace {

const QString kBroken = QStringLiteral("文件已损坏或不是Excel工作簿");
const QString kEncrypted = QStringLiteral("工作簿已加密，请先取消密码保护");
const QString kXlsb = QStringLiteral("不支持二进制工作簿(.xlsb)，请另存为.xlsx或.xls");
const QString kTooBig = QStringLiteral("文件过大");
const QString kTooManyCells = QStringLiteral("工作表的单元格过多");
const QString kNoSheet = QStringLiteral("工作表不存在");
// a boolean cell, as the text of a boolean field
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

bool isOle2(const QByteArray &b)
{
    return b.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
}

// The second signature is the end record of an archive without entries. It counts as ZIP here and
// then fails in openZip as a broken workbook.
bool isZip(const QByteArray &b)
{
    return b.startsWith(QByteArrayLiteral("PK\x03\x04")) || b.startsWith(QByteArrayLiteral("PK\x05\x06"));
}

// An OLE2 file that holds an encrypted OOXML package (a password-protected .xlsx).
bool holdsEncryptedPackage(const QByteArray &b)
{
    // Names in an OLE2 directory are UTF-16LE, so each letter is followed by a zero byte. The
    // pattern is built once and looked for anywhere in the bytes, without walking the directory.
    static const QByteArray name = [] {
        QByteArray n;
        for (char c : QByteArrayLiteral("EncryptedPackage"))
            if (c) {
                n.append(c);
                n.append('\0');
            }
        return n;
    }();
    return b.contains(name);
}

// "AB12" -> column 28, row 12 (1-based; 0 when absent).
void parseRef(QStringView ref, int &col, int &row)
{
    // In the results 0 means absent and -1 out of range; readZipSheet fills in the first from the
    // position it tracks and refuses the sheet for the second.
    col = 0;
    row = 0;
    qsizetype i = 0;
    for (; i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c - u'A' + 1);
        else if (c >= u'a' && c <= u'z')
            col = col * 26 + (c - u'a' + 1);
        else
            break;
        // 16384 is the column XFD, the last one Excel has. Testing after each letter keeps col far
        // from overflow however long the reference is.
        if (col > 16384) {
            col = -1;
            return;
        }
    }
    for (; i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        // The size is tested before each further digit is taken, so row cannot overflow an int.
        if (c < u'0' || c > u'9' || row > 1048576) {
            row = -1;
            return;
        }
        row = row * 10 + (c - u'0');
    }
}

// A number of a sheet's XML ("12", "-1.5E-3").
double parseNumber(const QString &text, bool &ok)
{
    // std::from_chars works on char and ignores the locale, so the text is first copied as ASCII.
    // A text of 64 characters or more, or with another character in it, leaves ok false.
    char buf[64];
    const QStringView t = QStringView(text).trimmed();
    ok = false;
    if (t.isEmpty() || t.size() >= qsizetype(sizeof buf))
        return 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c > 127)
            return 0;
        buf[i] = char(c);
    }
    const char *begin = buf + (buf[0] == '+' ? 1 : 0);
    double v = 0;
    const auto r = std::from_chars(begin, buf + t.size(), v);
    // The number must use up the whole text: "12abc" is refused, not read as 12.
    ok = r.ec == std::errc() && r.ptr == buf + t.size();
    return v;
}

// The cells of a sheet as they are read, before they are laid out.
struct Grid {
    std::vector<std::vector<QString>> rows;  // index: sheet row - 1
    int columns = 0;
    qint64 cells = 0;

    bool put(int row, int col, QString text, const WorkbookLimits &limits)
    {
        // A cell without a position is dropped and still counts as success; false is kept for a
        // limit that was passed.
        if (row < 1 || col < 1)
            return true;
        // The product stops a lone far cell before rows grows to reach it: a single text in row
        // 1000000, column 20 counts as 20 million cells.
        if (++cells > limits.maxCells || qint64(row) * std::max(col, columns) > limits.maxCells)
            return false;
        if (size_t(row) > rows.size())
            rows.resize(size_t(row));
        auto &r = rows[size_t(row - 1)];
        // A row grows only as far as its own last cell, so rows differ in length and layOut must
        // check each index.
        if (size_t(col) > r.size())
            r.resize(size_t(col));
        // When a position occurs twice, the later text replaces the earlier one.
        r[size_t(col - 1)] = std::move(text);
        columns = std::max(columns, col);
        return true;
    }

    void layOut(WorkbookSheet &out)
    {
        // Columns up to the last one that holds a text; rows up to the last non-empty one.
        int cols = 0;
        qsizetype last = 0;
        // Each row is searched from its right end for its last text. Empty rows between filled
        // ones stay; those after the last filled one are dropped.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = rows[r].size(); c > 0; --c)
                if (!rows[r][c - 1].isEmpty()) {
                    cols = std::max(cols, int(c));
                    last = qsizetype(r + 1);
                    break;
                }
        out.columns.clear();
        out.rows.clear();
        for (int c = 0; c < cols; ++c) {
            // Row 0 gives the headings. A blank one becomes F and its 1-based number, so a blank
            // third heading is "F3".
            QString h = rows.empty() || size_t(c) >= rows[0].size() ? QString() : rows[0][size_t(c)];
            if (h.isEmpty())
                h = QStringLiteral("F") + QString::number(c + 1);
            out.columns.append(h);
        }
        if (last > 1)
            out.rows.reserve(last - 1);
        // Starts at 1, since row 0 has become the headings. The texts are moved out, so the Grid
        // is spent afterwards.
        for (qsizetype r = 1; r < last; ++r) {
            QStringList line;
            line.reserve(cols);
            auto &src = rows[size_t(r)];
            for (int c = 0; c < cols; ++c)
                line.append(size_t(c) < src.size() ? std::move(src[size_t(c)]) : QString());
            out.rows.append(std::move(line));
        }
        rows.clear();
    }
};

// ---- ZIP (.xlsx / .xlsm) ----

struct ZipBook {
    // The zip source reads straight from this buffer and does not own it. The bytes must stay
    // unchanged while zip is open; the destructor discards zip before the members are freed.
    QByteArray bytes;
    zip_t *zip = nullptr;
    bool date1904 = false;
    QStringList names;
    QStringList paths;
    QVector<QString> strings;
    QVector<bool> dateXf;
    // Bytes of all parts unpacked so far, set against maxUnpackedBytes. It is not reset between
    // sheets, so reading one sheet twice counts it twice.
    qint64 unpacked = 0;

    ~ZipBook()
    {
        if (zip)
            zip_discard(zip);
    }

    // One part, unpacked; *missing when there is none of that name.
    bool part(const QString &name, QByteArray &out, const WorkbookLimits &limits, QString *error,
              bool *missing = nullptr)
    {
        out.clear();
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip, n.constData(), ZIP_FL_NOCASE, &st) != 0) {
            // With missing given, an absent part is no error and error stays untouched. Callers
            // treat false with missing unset as a real failure.
            if (missing) {
                *missing = true;
                return false;
            }
            *error = kBroken;
            return false;
        }
        if (missing)
            *missing = false;
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            *error = kEncrypted;
            return false;
        }
        // The stated size is checked against what is left of the budget before the buffer is
        // taken. With a budget of 100 and 70 used, a part of 40 is refused.
        if (!(st.valid & ZIP_STAT_SIZE) || qint64(st.size) > limits.maxUnpackedBytes - unpacked) {
            *error = kTooBig;
            return false;
        }
        unpacked += qint64(st.size);
        zip_file_t *f = zip_fopen_index(zip, st.index, 0);
        if (!f) {
            *error = kBroken;
            return false;
        }
        out.resize(qsizetype(st.size));
        qint64 got = 0;
        // zip_fread may return fewer bytes than asked for, so it is called until the stated size
        // is reached; a part that ends early is broken.
        while (got < qint64(st.size)) {
            const zip_int64_t n = zip_fread(f, out.data() + got, zip_uint64_t(qint64(st.size) - got));
            if (n <= 0)
                break;
            got += n;
        }
        const bool ok = got == qint64(st.size);
        zip_fclose(f);
        if (!ok) {
            out.clear();
            *error = kBroken;
        }
        return ok;
    }
};

QString joinPath(const QString &base, const QString &target)
{
    // A leading slash means the root of the package, so base is ignored. Otherwise "xl/" with
    // "../docProps/app.xml" gives "docProps/app.xml", and a ".." above the root has no effect.
    if (target.startsWith(u'/'))
        return target.mid(1);
    QStringList parts = base.split(u'/', Qt::SkipEmptyParts);
    for (const QString &p : target.split(u'/', Qt::SkipEmptyParts)) {
        if (p == QStringLiteral(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (p != QStringLiteral("."))
            parts.append(p);
    }
    return parts.join(u'/');
}

// The text of an <si> or <is>: its own <t> and the <t> of its runs, without phonetic runs.
QString readStringItem(QXmlStreamReader &x)
{
    QString text;
    // Called with the reader on the opening tag, and returns with it on the matching end tag. The
    // name is copied because the view does not outlast the next read.
    const QStringView end = x.name();
    const QString endName = end.toString();
    int skipDepth = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            // A phonetic run holds its reading in a <t> as well; the depth keeps it out, so a text
            // with a reading beside it yields the text alone.
            if (x.name() == u"rPh" || x.name() == u"phoneticPr")
                ++skipDepth;
            else if (x.name() == u"t" && skipDepth == 0)
                text += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == u"rPh" || x.name() == u"phoneticPr")
                --skipDepth;
            else if (x.name() == endName)
                break;
        }
    }
    return text;
}

// Whether number format id shows a date: a format the workbook defines (custom: id -> shows a
// date) by its code, a built-in one by its id (27-36 and 50-58: the East-Asian dates).
bool formatShowsDate(int id, const QHash<int, bool> &custom)
{
    // The workbook's own definition comes first, even for an id in the built-in ranges.
    const auto it = custom.constFind(id);
    if (it != custom.constEnd())
        return it.value();
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// Gathers what the sheets need later, in order of dependence: the package relations name the
// workbook part, that part lists the sheets, its relations give their paths, then come shared
// strings and styles. On failure the caller drops the half-filled ZipBook.
bool openZip(ZipBook &b, const WorkbookLimits &limits, QString *error)
{
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *src = zip_source_buffer_create(b.bytes.constData(), zip_uint64_t(b.bytes.size()), 0, &zerr);
    if (!src) {
        zip_error_fini(&zerr);
        *error = kBroken;
        return false;
    }
    // On success the archive takes over src and frees it when it is discarded; on failure src is
    // still ours and is freed below.
    b.zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    zip_error_fini(&zerr);
    if (!b.zip) {
        zip_source_free(src);
        *error = kBroken;
        return false;
    }
    QByteArray xml;
    bool missing = false;
    // The workbook part named by the package relations, else the usual place.
    QString workbookPath = QStringLiteral("xl/workbook.xml");
    if (b.part(QStringLiteral("_rels/.rels"), xml, limits, error, &missing)) {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            // Only the end of the type is compared, because its beginning differs between the
            // transitional and the strict form of the format.
            if (x.isStartElement() && x.name() == u"Relationship" &&
                x.attributes().value(QLatin1String("Type")).endsWith(u"/officeDocument"))
                workbookPath = joinPath(QString(), x.attributes().value(QLatin1String("Target")).toString());
        }
    } else if (!missing) {
        return false;
    }
    // A binary workbook is told apart before parsing, since its workbook part is not XML and would
    // only be reported as broken.
    if (workbookPath.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive) ||
        zip_name_locate(b.zip, "xl/workbook.bin", ZIP_FL_NOCASE) >= 0) {
        *error = kXlsb;
        return false;
    }
    if (!b.part(workbookPath, xml, limits, error))
        return false;
    // "xl/workbook.xml" gives "xl/"; a path without a slash gives an empty base.
    const QString base = workbookPath.left(workbookPath.lastIndexOf(u'/') + 1);
    QStringList ids;
    {
        QXmlStreamReader x(xml);
        // the workbook's own elements, not those of an extension of the same name (x14:workbookPr)
        QString ns;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            // The root element is the first to start, so its namespace is taken as the workbook's
            // own. It is not fixed in the code because strict files use another one.
            if (ns.isNull())
                ns = x.namespaceUri().toString();
            if (x.namespaceUri() != ns)
                continue;
            if (x.name() == u"workbookPr") {
                const QStringView v = x.attributes().value(QLatin1String("date1904"));
                b.date1904 = v == u"1" || v == u"true";
            } else if (x.name() == u"sheet") {
                b.names.append(x.attributes().value(QLatin1String("name")).toString());
                QString id;
                // The relation id carries a namespace prefix, so it is found by its local name;
                // sheetId is a different name and does not match. A sheet without one adds an
                // empty id, which keeps ids in step with names.
                for (const QXmlStreamAttribute &a : x.attributes())
                    if (a.name() == u"id")
                        id = a.value().toString();
                ids.append(id);
            }
        }
        if (x.hasError()) {
            *error = kBroken;
            return false;
        }
    }
    // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels".
    QString relsPath = base + QStringLiteral("_rels/") + workbookPath.mid(base.size()) + QStringLiteral(".rels");
    QHash<QString, QString> rels;
    // The usual places, used unless the relations below name others.
    QString sharedPath = base + QStringLiteral("sharedStrings.xml");
    QString stylesPath = base + QStringLiteral("styles.xml");
    if (b.part(relsPath, xml, limits, error, &missing)) {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement() || x.name() != u"Relationship")
                continue;
            const QString target = joinPath(base, x.attributes().value(QLatin1String("Target")).toString());
            const QStringView type = x.attributes().value(QLatin1String("Type"));
            rels.insert(x.attributes().value(QLatin1String("Id")).toString(), target);
            if (type.endsWith(u"/sharedStrings"))
                sharedPath = target;
            else if (type.endsWith(u"/styles"))
                stylesPath = target;
        }
    } else if (!missing) {
        return false;
    }
    // paths gets exactly one entry per name, since readZipSheet uses one index for both. A sheet
    // without a relation is looked for by its position: the second at "worksheets/sheet2.xml"
    // under base.
    for (qsizetype i = 0; i < b.names.size(); ++i) {
        QString p = rels.value(ids.at(i));
        if (p.isEmpty())
            p = base + QStringLiteral("worksheets/sheet") + QString::number(i + 1) + QStringLiteral(".xml");
        b.paths.append(p);
    }
    // A workbook may lack this part. A cell that still refers to a shared string then fails the
    // index check in readZipSheet.
    if (b.part(sharedPath, xml, limits, error, &missing)) {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == u"si") {
                if (qint64(b.strings.size()) >= limits.maxCells) {
                    *error = kTooManyCells;
                    return false;
                }
                // Empty items are kept too, because cells refer to shared strings by position.
                b.strings.append(readStringItem(x));
            }
        }
        if (x.hasError()) {
            *error = kBroken;
            return false;
        }
    } else if (!missing) {
        return false;
    }
    if (b.part(stylesPath, xml, limits, error, &missing)) {
        QHash<int, bool> custom;
        QXmlStreamReader x(xml);
        // Only the xf entries inside cellXfs count. cellStyleXfs holds elements of the same name,
        // and taking them in would shift the index that a cell's style refers to.
        bool inXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == u"numFmt")
                    custom.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                  IsDateFormatCode(x.attributes().value(QLatin1String("formatCode")).toString()));
                else if (x.name() == u"cellXfs")
                    inXfs = true;
                else if (inXfs && x.name() == u"xf") {
                    const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                    // Number formats stand before cellXfs in a styles part, so the custom ones are
                    // known by now. The result is stored per cell style, and a cell then needs
                    // only one lookup.
                    b.dateXf.append(formatShowsDate(id, custom));
                }
            } else if (x.isEndElement() && x.name() == u"cellXfs") {
                inXfs = false;
            }
        }
    } else if (!missing) {
        return false;
    }
    return true;
}

// Goes through the sheet's XML once, puts each text that is not empty into a Grid and lays it out
// at the end. Nothing is written to out before that, so a sheet that fails halfway leaves no
// partial rows.
bool readZipSheet(ZipBook &b, int index, WorkbookSheet &out, const WorkbookLimits &limits, QString *error)
{
    QByteArray xml;
    if (!b.part(b.paths.at(index), xml, limits, error))
        return false;
    Grid grid;
    QXmlStreamReader x(xml);
    // The last position seen. Rows and cells may leave out their reference, and then follow on
    // from it: after C5 an unnumbered cell is D5.
    int row = 0;
    int col = 0;
    while (!x.atEnd()) {
        const QXmlStreamReader::TokenType t = x.readNext();
        if (t != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = x.name();
        if (name == u"c") {
            const QXmlStreamAttributes attrs = x.attributes();
            int r = 0, c = 0;
            const QStringView ref = attrs.value(QLatin1String("r"));
            if (ref.isEmpty()) {
                c = col + 1;
            } else {
                parseRef(ref, c, r);
                if (c < 0 || r < 0) {
                    *error = kBroken;
                    return false;
                }
                if (c == 0)
                    c = col + 1;
                // A row number in the cell's own reference outweighs the one tracked from the row
                // element.
                if (r != 0 && r != row)
                    row = r;
            }
            col = c;
            const QStringView type = attrs.value(QLatin1String("t"));
            const int style = attrs.value(QLatin1String("s")).toInt();
            QString value;
            QString inl;
            bool hasInline = false;
            // Each child of the cell is consumed whole, so the first end tag met here is the
            // cell's own. A formula is skipped this way; the value stored beside it is what gets
            // read.
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement()) {
                    if (x.name() == u"v") {
                        value = x.readElementText();
                    } else if (x.name() == u"is") {
                        inl = readStringItem(x);
                        hasInline = true;
                    } else {
                        x.skipCurrentElement();
                    }
                } else if (x.isEndElement()) {
                    break;  // </c>
                }
            }
            QString text;
            if (type == u"s") {
                bool ok = false;
                // The value is an index into the shared strings. A bad index fails the sheet,
                // unlike an unreadable number, which only leaves its cell empty.
                const qsizetype i = value.toLongLong(&ok);
                if (!ok || i < 0 || i >= b.strings.size()) {
                    *error = kBroken;
                    return false;
                }
                text = b.strings.at(i);
            } else if (type == u"inlineStr") {
                text = hasInline ? inl : value;
            } else if (type == u"str") {
                text = value;
            } else if (type == u"b") {
                // Whatever is not "0" counts as true; a cell without a value stays empty.
                if (!value.isEmpty())
                    text = value.trimmed() == u"0" ? kFalse : kTrue;
            } else if (type == u"e") {
                // errors read as empty
            } else if (type == u"d") {
                const QDateTime dt = QDateTime::fromString(value, Qt::ISODate);
                if (dt.isValid())
                    text = dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("yyyy-MM-dd"))
                                                    : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            } else if (!value.isEmpty()) {
                bool ok = false;
                // With 45000 as the value, a date style gives "2023-03-15" and another style
                // "45000". A style number beyond the list counts as plain.
                const double v = parseNumber(value, ok);
                if (ok && std::isfinite(v))
                    text = style >= 0 && style < b.dateXf.size() && b.dateXf.at(style) ? WorkbookDateText(v, b.date1904)
                                                                                         : WorkbookNumberText(v);
            }
            // Empty texts are not put, so they do not count against the limit; layOut fills the
            // gaps.
            if (!text.isEmpty() && !grid.put(row, c, std::move(text), limits)) {
                *error = kTooManyCells;
                return false;
            }
        } else if (name == u"row") {
            const QStringView r = x.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int n = r.toInt(&ok);
            if (!r.isEmpty() && (!ok || n < 1 || n > 1048576)) {
                *error = kBroken;
                return false;
            }
            // A row without a number follows the previous one. The column goes back to 0, so that
            // a first cell without a reference lands in column 1.
            row = r.isEmpty() ? row + 1 : n;
            col = 0;
        } else if (name == u"dimension") {
            // A stated size over the cap is refused before any cell is kept.
            const QString ref = x.attributes().value(QLatin1String("ref")).toString();
            // A single reference such as "A1" has no colon and needs no check. "A1:J1000" states
            // 10 x 1000 = 10000 cells. The figure is only a claim of the file, so Grid::put still
            // counts the cells that really come.
            const qsizetype colon = ref.indexOf(u':');
            if (colon > 0) {
                int c0, r0, c1, r1;
                parseRef(QStringView(ref).left(colon), c0, r0);
                parseRef(QStringView(ref).mid(colon + 1), c1, r1);
                if (c0 > 0 && r0 > 0 && c1 >= c0 && r1 >= r0 &&
                    qint64(c1 - c0 + 1) * qint64(r1 - r0 + 1) > limits.maxCells) {
                    *error = kTooManyCells;
                    return false;
                }
            }
        }
    }
    if (x.hasError()) {
        *error = kBroken;
        return false;
    }
    out.name = b.names.at(index);
    grid.layOut(out);
    return true;
}

// ---- OLE2 (.xls) ----
// The workbook is read in the child process wh-xlsread (see platform/xlsread): a damaged file can
// only make that process fail.

QString xlsReaderPath()
{
    // The program's folder is known only once an application object exists. A reader beside the
    // program is preferred to the path set at build time.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/wh-xlsread");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStringLiteral(WH_XLSREAD_PATH);
}

// One answer of the child: "WHXL4\n", then frames (a u32 byte count and the bytes), read as
// they come, every count checked against the bytes still allowed before memory is taken.
class XlsFrames {
public:
    // Made anew for each answer: allowed covers all frames of the answer with their length words,
    // and the clock covers the whole answer, not a single read.
    XlsFrames(QProcess &child, qint64 allowed) : m_child(child), m_allowed(allowed) { m_clock.start(); }

    enum class Got { Frame, TooBig, Broken };
    Got next()
    {
        // Each answer opens with these bytes, so an XlsFrames must begin exactly where the answer
        // before it ended. Bytes left unread from an earlier one show up here as Broken.
        if (!m_started) {
            char magic[6];
            if (!read(magic, sizeof magic) || std::memcmp(magic, "WHXL4\n", 6) != 0)
                return Got::Broken;
            m_started = true;
        }
        uchar head[4];
        if (!read(reinterpret_cast<char *>(head), sizeof head))
            return Got::Broken;
        const quint32 n = qFromLittleEndian<quint32>(head);
        // Compared as 64-bit numbers and before the resize: with 10 bytes allowed, a frame of 8
        // needs 12 and is refused without taking memory.
        if (qint64(n) + 4 > m_allowed)
            return Got::TooBig;
        m_allowed -= qint64(n) + 4;
        if (n == 0)
            return Got::Broken;  // every frame has its kind
        m_frame.resize(qsizetype(n));
        if (!read(m_frame.data(), n))
            return Got::Broken;
        // The first byte is the kind, so the content starts at the second. Both pointers lead into
        // m_frame and hold only until the next call.
        m_at = reinterpret_cast<const uchar *>(m_frame.constData()) + 1;
        m_end = reinterpret_cast<const uchar *>(m_frame.constData()) + n;
        return Got::Frame;
    }
    char kind() const { return m_frame.at(0); }

    bool u8(quint8 &v)
    {
        if (m_at == m_end)
            return false;
        v = *m_at++;
        return true;
    }
    bool u16(quint16 &v) { return little(v); }
    bool u32(quint32 &v) { return little(v); }
    bool f64(double &d)
    {
        // The bits are read as a little-endian integer and then copied, which gives the same
        // double whatever the byte order of the machine.
        quint64 v = 0;
        if (!little(v))
            return false;
        std::memcpy(&d, &v, sizeof d);
        return true;
    }
    bool text(QString &t)
    {
        quint32 n = 0;
        // The stated length is checked against the bytes left in the frame, so a wrong count
        // cannot lead the reader past its end.
        if (!u32(n) || n > quint64(m_end - m_at))
            return false;
        t = QString::fromUtf8(reinterpret_cast<const char *>(m_at), qsizetype(n));
        m_at += n;
        return true;
    }
    bool atEnd() const { return m_at == m_end; }

private:
    template <typename T>
    bool little(T &v)
    {
        if (m_end - m_at < qsizetype(sizeof v))
            return false;
        v = qFromLittleEndian<T>(m_at);
        m_at += sizeof v;
        return true;
    }
    // Exactly n bytes of the child; false when it ends first or the time is up.
    bool read(char *at, qint64 n)
    {
        while (n > 0) {
            if (m_child.bytesAvailable() == 0) {
                // The limit of 150 seconds is looked at between waits of at most a second, so a
                // silent child cannot hold the caller much longer than that.
                if (m_clock.elapsed() > 150'000)
                    return false;
                // The bytes are asked for once more because the child's last output may arrive
                // together with its end; it counts as cut short only when nothing is left to read.
                if (!m_child.waitForReadyRead(1000) && m_child.bytesAvailable() == 0 &&
                    m_child.state() == QProcess::NotRunning)
                    return false;
            }
            const qint64 got = m_child.read(at, n);
            if (got < 0)
                return false;
            at += got;
            n -= got;
        }
        return true;
    }

    QProcess &m_child;
    qint64 m_allowed = 0;
    QElapsedTimer m_clock;
    bool m_started = false;
    QByteArray m_frame;
    const uchar *m_at = nullptr;
    const uchar *m_end = nullptr;
};

// cell = text, for a cell that holds no text yet (inline, where QString's assignment is not)
inline void share(QString &cell, const QString &text)
{
    QString copy(text);
    cell.swap(copy);
}

// The texts of the numbers of one sheet: a value met lately shares the text of the cell that had
// it (the cells stay where they are while the sheet is read).
class NumberTexts {
public:
    void put(double value, QString &cell)
    {
        // Values are compared by their bits, so 0.0 and -0.0 take separate entries though both
        // read "0".
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // The multiplication spreads the bits and the top 11 choose one of 2048 slots. A different
        // value in the slot is simply replaced, which costs a new conversion later but never gives
        // a wrong text.
        Slot &s = m_slots[size_t((bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits))];
        if (s.cell && s.bits == bits) {
            share(cell, *s.cell);
            return;
        }
        cell = WorkbookNumberText(value);
        s = {bits, &cell};
    }

private:
    static constexpr int kBits = 11;
    struct Slot {
        quint64 bits = 0;
        // Points into a row's own buffer, which stays put even when the list of rows grows. The
        // cell must keep its text for as long as the table is used.
        const QString *cell = nullptr;
    };
    std::vector<Slot> m_slots = std::vector<Slot>(size_t(1) << kBits);
};

struct XlsBook {
    QString path;
    // Holds the workbook when it was given as bytes. It must live as long as the book, since a
    // child started again reads the same path; the destructor ends the child before the file goes.
    std::unique_ptr<QTemporaryFile> temp;
    QStringList names;
    bool date1904 = false;
    QVector<bool> dateXf;  // by cell format: whether its numbers show dates
    qint64 maxFileBytes = 0;
    std::unique_ptr<QProcess> child;  // the reader of this workbook, kept for its sheets
    int ahead = -1;                   // the sheet it answers unasked, until that answer is read

    ~XlsBook()
    {
        // it keeps nothing worth an orderly end, and may be busy with a sheet never asked for
        if (child && child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished(5000);
        }
    }
};

void endChild(XlsBook &b)
{
    // An answer still on its way dies with the child. May be called without a child; readXlsSheet
    // starts a new one when it finds none.
    b.ahead = -1;
    if (!b.child)
        return;
    if (b.child->state() != QProcess::NotRunning) {
        b.child->kill();
        b.child->waitForFinished(5000);
    }
    b.child.reset();
}

// Starts the child for the workbook; its first answer is the list of the sheets.
bool spawnXlsReader(XlsBook &b, const WorkbookLimits &limits, QString *error, int first = 0)
{
    endChild(b);
    b.child = std::make_unique<QProcess>();
    b.child->setProcessChannelMode(QProcess::SeparateChannels);
    b.child->setStandardErrorFile(QProcess::nullDevice());
    // The arguments are the file, the cell limit and the sheet to send right after the list
    // without being asked, which b.ahead then records.
    b.child->start(xlsReaderPath(), {b.path, QString::number(limits.maxCells), QString::number(first)});
    b.ahead = first;
    if (!b.child->waitForStarted(10'000)) {
        b.child.reset();
        b.ahead = -1;
        *error = QStringLiteral("无法启动.xls读取程序");
        return false;
    }
    return true;
}

// 64 MiB for the sheet list and the formats; answers with cells are held to maxUnpackedBytes
// instead.
constexpr qint64 kMaxListAnswer = qint64(64) << 20;

// Whether the file is a password-protected .xlsx; asked only when the child finds it broken.
bool xlsHoldsEncryptedPackage(const XlsBook &b)
{
    QFile f(b.path);
    return f.open(QIODevice::ReadOnly) && holdsEncryptedPackage(f.read(b.maxFileBytes));
}

QString xlsReason(int reason, const XlsBook &b)
{
    switch (reason) {
    case 1:
        // An encrypted .xlsx is an OLE2 file too but holds no .xls workbook, so the child's report
        // of a broken file is looked into before it is passed on.
        return xlsHoldsEncryptedPackage(b) ? kEncrypted : kBroken;
    case 2:
        return kEncrypted;
    case 3:
        return kTooManyCells;
    case 4:
        return kNoSheet;
    default:
        return kBroken;
    }
}

// The next frame of an answer, of one of the kinds asked for; false with the reason otherwise
// (the child is ended when the answer cannot go on, its reason frame is read whole).
bool nextFrame(XlsBook &b, XlsFrames &frames, const char *kinds, QString *error)
{
    const XlsFrames::Got got = frames.next();
    // An error frame may come in place of any kind, so it is handled here and callers name only
    // the kinds they want. After a reason other than 1 the child stays for the next request.
    if (got == XlsFrames::Got::Frame && frames.kind() == 'E') {
        quint8 reason = 0;
        const bool read = frames.u8(reason) && frames.atEnd();
        *error = read ? xlsReason(reason, b) : kBroken;
        if (!read || reason == 1)
            endChild(b);  // a broken workbook ends its reader
        return false;
    }
    if (got == XlsFrames::Got::Frame && std::strchr(kinds, frames.kind()))
        return true;
    // After an unexpected frame the place in the stream is unknown, so the child is not used
    // again.
    endChild(b);
    *error = got == XlsFrames::Got::TooBig ? kTooManyCells : kBroken;
    return false;
}

// A FILEPASS record right after the BOF of the workbook globals: a password-protected .xls.
bool holdsFilePass(const QByteArray &b)
{
    // The two patterns are the opening records of the workbook globals in BIFF8 and BIFF5.
    for (const QByteArray &bof : {QByteArray("\x09\x08\x10\x00\x00\x06\x05\x00", 8),
                                  QByteArray("\x09\x08\x08\x00\x00\x05\x05\x00", 8)}) {
        const qsizetype at = b.indexOf(bof);
        if (at < 0)
            continue;
        // A record has 4 bytes of header and then its content: a BOF at 512 with 16 bytes of
        // content puts the next record at 532. The match is 8 bytes long, so the length bytes are
        // certainly there.
        const qsizetype next = at + 4 + quint8(b[at + 2]) + (quint8(b[at + 3]) << 8);
        if (next + 2 <= b.size() && quint8(b[next]) == 0x2F && quint8(b[next + 1]) == 0)
            return true;
    }
    return false;
}

// The list of the sheets and the workbook's cell formats, the first answer of a child.
bool readXlsList(XlsBook &b, QStringList &names, QString *error)
{
    names.clear();
    XlsFrames frames(*b.child, kMaxListAnswer);
    if (!nextFrame(b, frames, "L", error))
        return false;
    quint32 count = 0;
    // From here on good carries the first failure through to the end: later loops do not run, and
    // the frame is judged once below.
    bool good = frames.u32(count) && count <= 65535;
    for (quint32 i = 0; good && i < count; ++i) {
        QString name;
        good = frames.text(name);
        names.append(name);
    }
    quint8 date1904 = 0;
    quint32 xfs = 0, formats = 0;
    QVector<quint16> xfFormats;
    good = good && frames.u8(date1904) && frames.u32(xfs) && xfs <= 65536;
    for (quint32 i = 0; good && i < xfs; ++i)
        good = frames.u16(xfFormats.emplace_back());
    good = good && frames.u32(formats) && formats <= 65536;
    QHash<int, bool> custom;
    for (quint32 i = 0; good && i < formats; ++i) {
        quint16 id = 0;
        QString code;
        good = frames.u16(id) && frames.text(code);
        custom.insert(id, IsDateFormatCode(code));
    }
    // The codes come after the cell formats in the frame, so the date flags can be worked out only
    // now. A cell format with id 164 and the code "yyyy-mm-dd" is marked as a date.
    b.date1904 = date1904 != 0;
    b.dateXf.clear();
    for (quint16 id : std::as_const(xfFormats))
        b.dateXf.append(formatShowsDate(id, custom));
    if (!good || !frames.atEnd()) {
        endChild(b);
        *error = kBroken;
        return false;
    }
    // The sheet was chosen when the child started, before the number of sheets was known.
    if (b.ahead >= names.size())
        b.ahead = -1;  // no such sheet: nothing comes unasked
    return true;
}

// Reads past the answer for the sheet sent unasked.
void skipXlsAnswer(XlsBook &b, const WorkbookLimits &limits)
{
    // The answer must be read to its Z frame, because the next one follows it in the same stream.
    // An error stops the loop as well; if it ended the child, readXlsSheet starts another.
    XlsFrames frames(*b.child, limits.maxUnpackedBytes);
    QString error;
    while (nextFrame(b, frames, "SCZ", &error) && frames.kind() != 'Z') {
    }
    b.ahead = -1;
}

bool openXls(XlsBook &b, const QByteArray &bytes, const WorkbookLimits &limits, QString *error)
{
    // the child reads the workbook while the bytes are looked through here
    b.maxFileBytes = limits.maxFileBytes;
    // open has started the child already; for data given as bytes it starts here.
    if (!b.child && !spawnXlsReader(b, limits, error))
        return false;
    if (holdsFilePass(bytes)) {
        endChild(b);
        *error = kEncrypted;
        return false;
    }
    return readXlsList(b, b.names, error);
}

// The cells of a sheet's answer into rows x cols texts, as the frames come.
bool readXlsCells(XlsBook &b, XlsFrames &frames, quint32 rows, quint32 cols, QStringList &header,
                  QVector<QStringList> &lines, QString *error)
{
    // Texts of tag 3 in order of arrival, which a later cell of tag 1 refers to by index. The
    // place in the sheet (r, c and cell) carries over from frame to frame, so a row may be split
    // between two.
    QVector<QString> texts;
    NumberTexts numbers;
    quint32 r = 0, c = 0;
    QString *cell = nullptr;
    for (;;) {
        if (!nextFrame(b, frames, "CZ", error))
            return false;
        if (frames.kind() == 'Z') {
            // The end counts only when all rows announced are filled.
            if (r == rows && frames.atEnd())
                return true;
            break;
        }
        bool good = true;
        while (good && !frames.atEnd()) {
            // More cells than were announced are an error. The test comes before cell is touched
            // and also covers an empty sheet, where no row exists to point into.
            if (r == rows) {
                good = false;
                break;
            }
            // At the start of a row the pointer moves to a new list of cols empty texts; the first
            // row goes into header instead.
            if (c == 0)
                cell = (r == 0 ? header : lines.emplace_back(qsizetype(cols))).data();
            quint8 tag = 0;
            quint32 at = 0;
            quint16 xf = 0;
            double number = 0;
            good = frames.u8(tag);
            // Tag 0 is an empty cell, 1 an earlier text, 2 a double, 3 a text that may come again,
            // 4 a text used once, 5 a whole number, 6 a boolean. A failed read takes the default
            // branch.
            switch (good ? tag : 255) {
            case 0:
                break;
            case 1:
                good = frames.u32(at) && at < quint32(texts.size());
                if (good)
                    share(*cell, texts.at(at));
                break;
            case 2:
            case 5:
                good = tag == 2 ? frames.f64(number) : frames.u32(at);
                good = good && frames.u16(xf);
                // The 32 bits are a signed number: 0xFFFFFFFF is -1.
                if (tag == 5)
                    number = double(qint32(at));
                // Dates go round the table of number texts, so the same value in a date cell and
                // in a plain one cannot share a text.
                if (good && xf < b.dateXf.size() && b.dateXf.at(xf))
                    *cell = WorkbookDateText(number, b.date1904);
                else if (good)
                    numbers.put(number, *cell);
                break;
            case 3:
                good = frames.text(texts.emplace_back());
                if (good)
                    share(*cell, texts.constLast());
                break;
            case 4:
                good = frames.text(*cell);
                break;
            case 6: {
                quint8 value = 0;
                good = frames.u8(value);
                if (good)
                    share(*cell, value ? kTrue : kFalse);
                break;
            }
            default:
                good = false;
                break;
            }
            ++cell;
            if (++c == cols) {
                c = 0;
                ++r;
            }
        }
        if (!good)
            break;
    }
    endChild(b);
    *error = kBroken;
    return false;
}

bool readXlsSheet(XlsBook &b, int index, WorkbookSheet &out, const WorkbookLimits &limits, QString *error)
{
    if (b.child && b.child->state() == QProcess::Running && b.ahead >= 0 && b.ahead != index)
        skipXlsAnswer(b, limits);  // another sheet is wanted than the one sent unasked
    if (!b.child || b.child->state() != QProcess::Running) {
        // the reader ended (a broken sheet before): a new one, that sends this sheet unasked
        QStringList names;
        // The new child sends its list first, as at opening. It is read to reach the sheet's
        // answer; the names go into a local list, so b.names stays as the caller saw it.
        if (!spawnXlsReader(b, limits, error, index) || !readXlsList(b, names, error))
            return false;
    }
    if (b.ahead == index) {
        b.ahead = -1;
    } else {
        // The child takes the sheet's index on a line of its own. For a sheet sent unasked no
        // request is written, or its answer would come twice and upset the next read.
        const QByteArray request = QByteArray::number(index) + '\n';
        if (b.child->write(request) != request.size()) {
            endChild(b);
            *error = kBroken;
            return false;
        }
    }
    XlsFrames frames(*b.child, limits.maxUnpackedBytes);
    if (!nextFrame(b, frames, "S", error))
        return false;
    quint32 rows = 0, cols = 0;
    // Rows and columns must be both zero or both not, since readXlsCells could never complete a
    // row of no columns. The product is checked in 64 bits before memory is reserved for the rows.
    if (!frames.u32(rows) || !frames.u32(cols) || !frames.atEnd() || cols > 65536 || (rows == 0) != (cols == 0) ||
        qint64(rows) * cols > limits.maxCells) {
        endChild(b);
        *error = kBroken;
        return false;
    }
    // row 1 names the columns; the other rows go straight into the sheet
    QStringList header(cols);
    out.rows.reserve(rows > 1 ? qsizetype(rows - 1) : 0);
    if (!readXlsCells(b, frames, rows, cols, header, out.rows, error)) {
        // Rows read before the failure are dropped, so the caller does not get half a sheet.
        out.rows = {};
        return false;
    }
    out.name = b.names.at(index);
    out.columns.clear();
    for (quint32 c = 0; c < cols; ++c) {
        const QString &h = header.at(c);
        // Blank headings are named as in Grid::layOut, so both kinds of file give the same names.
        out.columns.append(h.isEmpty() ? QStringLiteral("F") + QString::number(c + 1) : h);
    }
    return true;
}
}  // namespace

struct WorkbookReader::Impl {
    WorkbookLimits limits;
    // At most one of the two is set once opening is done, and which one decides how sheets are
    // read.
    std::unique_ptr<ZipBook> zip;
    std::unique_ptr<XlsBook> xls;

    bool openBytes(QByteArray bytes, const QString &path, QString *error)
    {
        if (isZip(bytes)) {
            // Set here only when open saw an OLE2 file that had become a ZIP by the time it was
            // read; this ends the child started for it.
            xls.reset();
            zip = std::make_unique<ZipBook>();
            zip->bytes = std::move(bytes);
            if (!openZip(*zip, limits, error)) {
                zip.reset();
                return false;
            }
            return true;
        }
        if (isOle2(bytes)) {
            if (!xls) {
                xls = std::make_unique<XlsBook>();
                xls->path = path;
            }
            // An empty path means the workbook came as bytes. The flush must succeed before the
            // child starts, or it could read a file that is cut short.
            if (path.isEmpty()) {
                // the reader reads files only
                xls->temp = std::make_unique<QTemporaryFile>();
                if (!xls->temp->open() || xls->temp->write(bytes) != bytes.size() || !xls->temp->flush()) {
                    *error = QStringLiteral("无法写入临时文件");
                    xls.reset();
                    return false;
                }
                xls->path = xls->temp->fileName();
            }
            if (!openXls(*xls, bytes, limits, error)) {
                xls.reset();
                return false;
            }
            return true;
        }
        xls.reset();
        *error = kBroken;
        return false;
    }
};

WorkbookReader::WorkbookReader(WorkbookLimits limits) : d(new Impl)
{
    d->limits = limits;
}

WorkbookReader::~WorkbookReader()
{
    delete d;
}

bool WorkbookReader::open(const QString &path, QString *error)
{
    // The previous workbook goes first, so a failed open leaves none behind.
    close();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    if (f.size() > d->limits.maxFileBytes) {
        *error = kTooBig;
        return false;
    }
    QByteArray bytes;
    // peek leaves the file position alone, so the whole file can still be read below.
    if (isOle2(f.peek(8))) {
        // the .xls reader starts on the file while it is looked at here, in place
        d->xls = std::make_unique<XlsBook>();
        d->xls->path = path;
        if (!spawnXlsReader(*d->xls, d->limits, error)) {
            d->xls.reset();
            return false;
        }
        if (const uchar *mapped = f.map(0, f.size())) {
            // This array only refers to the mapping and is valid while f is open. That is enough
            // for an .xls, whose bytes are needed only during openBytes; a ZipBook keeps its bytes
            // and needs the copy made below.
            bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(f.size()));
            if (!isOle2(bytes))
                bytes.detach();  // changed meanwhile: a copy outlives the mapping
        }
    }
    if (bytes.isNull())
        bytes = f.read(d->limits.maxFileBytes + 1);
    if (bytes.size() > d->limits.maxFileBytes) {
        d->xls.reset();
        *error = kTooBig;
        return false;
    }
    return d->openBytes(std::move(bytes), path, error);
}

bool WorkbookReader::openData(const QByteArray &data, QString *error)
{
    close();
    if (data.size() > d->limits.maxFileBytes) {
        *error = kTooBig;
        return false;
    }
    return d->openBytes(data, QString(), error);
}

void WorkbookReader::close()
{
    // Dropping an XlsBook also ends its child and removes its temporary file.
    d->zip.reset();
    d->xls.reset();
}

QStringList WorkbookReader::sheetNames() const
{
    return d->zip ? d->zip->names : d->xls ? d->xls->names : QStringList();
}

bool WorkbookReader::readSheet(int index, WorkbookSheet &out, QString *error)
{
    out = WorkbookSheet();
    // With no workbook open the list is empty and any index is refused, so one of zip and xls is
    // certain to be set below.
    if (index < 0 || index >= sheetNames().size()) {
        *error = kNoSheet;
        return false;
    }
    if (d->zip)
        return readZipSheet(*d->zip, index, out, d->limits, error);
    return readXlsSheet(*d->xls, index, out, d->limits, error);
}

bool WorkbookReader::readSheet(const QString &name, WorkbookSheet &out, QString *error)
{
    // Takes the first sheet of that name. An unknown name gives -1, which the overload above
    // refuses.
    return readSheet(int(sheetNames().indexOf(name)), out, error);
}
