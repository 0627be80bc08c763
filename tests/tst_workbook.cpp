// The workbook reader over small .xlsx and .xls files made in the test.
#include "platform/workbook.h"
#include "workbookmaker.h"

#include <QDate>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <xlsxwriter.h>

using namespace workbookmaker;

// Builds small workbooks byte by byte or through the export writers, opens them with
// WorkbookReader and compares sheet names, column names and row texts with what the input must
// give. Qt Test runs the private slots in order, and a slot named like another plus _data supplies
// the rows that the other fetches with QFETCH. The static helpers above the slots come in two
// groups: some patch parts of an .xlsx package, others assemble BIFF records, workbook streams and
// compound files. Most checks go through read(), which flattens each row into one text with bars
// between cells. The slots share the temporary directory and no reader, so each writes the file it
// needs before opening it.
class TestWorkbook : public QObject {
    Q_OBJECT

    mutable QTemporaryDir dir;
    // Puts a file name into the one temporary directory, which goes away with the test object.
    // Slots run by data rows either build the row into the name, as dates0.xlsx, or write the same
    // name again for each row.
    QString path(const QString &name) const { return dir.filePath(name); }

    // Replaces the XML of one cell of sheet 1 of an .xlsx.
    static void setCell(const QString &file, const QString &ref, const QString &xml)
    {
        // The sheet is edited as text, not parsed, and the whole part is then put back into the
        // package. The QVERIFY calls here return only from this helper: the test is marked failed,
        // but the calling slot runs on.
        QString sheet = QString::fromUtf8(zipPart(file, QStringLiteral("xl/worksheets/sheet1.xml")));
        // The closing quote after the reference is part of the pattern, so I2 cannot match a cell
        // I20. The lazy .*? stops at the first closing tag and so keeps the cells after it.
        const QRegularExpression re(QStringLiteral("<c r=\"%1\"[^>]*(/>|>.*?</c>)").arg(ref));
        // Replacing with a pattern that matches nothing changes nothing and reports nothing, so a
        // missing cell has to be caught here and named by its reference.
        QVERIFY2(re.match(sheet).hasMatch(), qPrintable(ref));
        // In this overload a backslash followed by a digit in the new text would stand for a
        // captured group, so the XML passed in must not hold one.
        sheet.replace(re, xml);
        QVERIFY(setZipPart(file, QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8()));
    }

    static QStringList read(const QString &file, int sheet, QStringList *columns = nullptr, QString *error = nullptr)
    {
        // Each call opens the file with a reader of its own, so the result does not depend on
        // sheets read before through another reader.
        WorkbookReader r;
        QString e;
        QStringList out;
        if (!r.open(file, &e)) {
            if (error)
                *error = e;
            // A failure comes back as a single row of text. The caller's QCOMPARE then fails and
            // prints the reason, and callers need no separate check for success.
            return {QStringLiteral("open failed: ") + e};
        }
        WorkbookSheet s;
        if (!r.readSheet(sheet, s, &e))
            return {QStringLiteral("read failed: ") + e};
        // Filled only after a successful read; on failure the caller's list stays as it was.
        if (columns)
            *columns = s.columns;
        // A row of n cells gives n - 1 bars, so blank cells stay visible: three cells with only
        // the first filled give "1||". A bar inside a cell would look like a cell border, so test
        // data must not contain one.
        for (const QStringList &row : s.rows)
            out.append(row.join(u'|'));
        return out;
    }

    // Where the first record of type kind of a BIFF8 stream begins, or -1.
    static qsizetype findRecord(const QByteArray &stream, quint16 kind)
    {
        // A record is a 2-byte type, a 2-byte body length and the body, so the step is 4 plus the
        // length: a 16-byte body at 0 puts the next record at 20. The condition keeps both header
        // fields inside the stream, and a length that runs past the end just ends the loop.
        for (qsizetype at = 0; at + 4 <= stream.size(); at += 4 + qFromLittleEndian<quint16>(stream.constData() + at + 2))
            if (qFromLittleEndian<quint16>(stream.constData() + at) == kind)
                return at;
        return -1;
    }

    // A BIFF8 workbook of the sheets "Sheet1" and "乙表", from two streams of the export writer
    // whose globals are the same (same headers, column types and texts in the same order).
    static QByteArray twoSheetXls(const QByteArray &first, const QByteArray &second)
    {
        // The first EOF record (0x000A) closes the globals, so everything after eof + 4 is the
        // sheet's own substream. The search starts at the stream's beginning, which is why it
        // finds this one and not the sheet's.
        const qsizetype bound = findRecord(first, 0x0085), eof = findRecord(first, 0x000A);
        // The result keeps only the globals of first, and the cells of second refer to them by
        // index for texts and formats. The two must therefore agree byte for byte, or the second
        // sheet would show wrong texts. An empty result tells the caller that they differ.
        if (bound < 0 || eof < 0 || findRecord(second, 0x000A) != eof || first.left(eof) != second.left(eof))
            return {};
        const qsizetype boundEnd = bound + 4 + qFromLittleEndian<quint16>(first.constData() + bound + 2);
        const QString name = QStringLiteral("乙表");
        // BOUNDSHEET: stream offset (set below), visible worksheet, the name in UTF-16LE
        QByteArray sheet2("\x85\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 12);
        // The body is 8 fixed bytes (offset 4, state 1, type 1, character count 1, flag 1) plus
        // two for each character: 8 + 2 * 2 = 12 for this name. Only the low length byte is set,
        // which is enough for a short name.
        sheet2[2] = char(8 + 2 * name.size());
        // Byte 10 counts characters, not bytes; byte 11, already 1 in the literal, says that each
        // takes two bytes.
        sheet2[10] = char(name.size());
        // Low byte first, so U+4E59 is appended as 59 4E.
        for (QChar ch : name)
            sheet2 += QByteArray(1, char(ch.unicode() & 0xFF)) + char(ch.unicode() >> 8);
        // The new BOUNDSHEET goes directly after the first, because their order is the order of
        // the sheets. The 4 bytes after eof take in the EOF record itself, which has a header and
        // no body.
        QByteArray out = first.left(boundEnd) + sheet2 + first.mid(boundEnd, eof + 4 - boundEnd);
        const QByteArray body1 = first.mid(eof + 4), body2 = second.mid(eof + 4);
        // Both offsets count from the start of the stream and are set only now, because the
        // inserted record has moved the first sheet too. The field is the first of the record's
        // body, hence 4 past the record's start.
        qToLittleEndian(quint32(out.size()), out.data() + bound + 4);
        qToLittleEndian(quint32(out.size() + body1.size()), out.data() + boundEnd + 4);
        return out + body1 + body2;
    }


    // ---- BIFF records written by hand, for what a writer of ours never writes ----
    static QByteArray le16(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }
    // The low half goes first and each half is written low byte first: 0x12345678 becomes 78 56 34
    // 12.
    static QByteArray le32(quint32 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); }
    // Eight bytes, low byte first, as NUMBER records and numeric formula results hold a double.
    static QByteArray f64(double d)
    {
        QByteArray b(8, '\0');
        qToLittleEndian(d, b.data());
        return b;
    }
    // The length is taken from the body, so callers never state it. It has 16 bits, and a longer
    // body would be written with a wrapped length; nothing here splits a body into CONTINUE
    // records.
    static QByteArray rec(int type, const QByteArray &body) { return le16(type) + le16(int(body.size())) + body; }
    // A BIFF8 text of UTF-16 characters after a count of countBytes bytes.
    static QByteArray wide(const QString &t, int countBytes = 2)
    {
        // Sheet names in BOUNDSHEET have a 1-byte count, cell texts a 2-byte one. The count is of
        // characters: two characters after a 2-byte count give 02 00 01 and then four bytes.
        QByteArray b = countBytes == 1 ? QByteArray(1, char(t.size())) : le16(int(t.size()));
        // The flag byte between count and characters; bit 0 set means two bytes for each
        // character.
        b += '\x01';
        for (QChar c : t)
            b += le16(c.unicode());
        return b;
    }
    // A BIFF8 text of one-byte characters.
    static QByteArray narrow(const QByteArray &bytes, int countBytes = 2)
    {
        // Same layout as wide(), but the flag is 0 and each character takes one byte. For a
        // double-byte code page the count is therefore the number of bytes, not of the characters
        // they decode to.
        return (countBytes == 1 ? QByteArray(1, char(bytes.size())) : le16(int(bytes.size()))) + '\0' + bytes;
    }
    // The 6 bytes that begin each cell record written here: row and column counted from 0, then
    // the index of a cell format. That index is a position among the XF records of the globals,
    // not a number format id.
    static QByteArray cell(int row, int col, int xf) { return le16(row) + le16(col) + le16(xf); }
    // A LABEL record carries its text itself, so a sheet made of these needs no shared text table
    // in the globals.
    static QByteArray label(int row, int col, const QString &t) { return rec(0x0204, cell(row, col, 0) + wide(t)); }
    // The value is the same kind of double for numbers and dates; only the format behind xf makes
    // a reader show it as a date.
    static QByteArray number(int row, int col, double v, int xf = 0) { return rec(0x0203, cell(row, col, xf) + f64(v)); }
    // A FORMULA record: its last result (8 bytes), flags, a cache id and no formula tokens.
    static QByteArray formula(int row, int col, const QByteArray &result)
    {
        // The last le16(0) is the length of the formula's tokens. With none there is nothing to
        // calculate, so a reader can only answer with the stored result.
        return rec(0x0006, cell(row, col, 0) + result + le16(0) + le32(0) + le16(0));
    }
    // A formula result that is no number: kind 0 a text (in the STRING after), 1 a boolean, 2 an
    // error, 3 the empty text.
    static QByteArray typedResult(int kind, int value = 0)
    {
        // Eight bytes in place of a double. The two 0xFF bytes at the end mark the result as no
        // number, byte 0 holds the kind and byte 2 the value: typedResult(1, 1) is 01 00 01 00 00
        // 00 FF FF, the boolean true.
        return QByteArray(1, char(kind)) + '\0' + char(value) + QByteArray(3, '\0') + "\xFF\xFF";
    }
    // Font index, number format id, then 16 zero bytes for the other properties, 20 in all. The
    // record's position among its like is what cells refer to, so the order of these calls
    // matters.
    static QByteArray xf(int format) { return rec(0x00E0, le16(0) + le16(format) + QByteArray(16, '\0')); }

    // A workbook stream (BIFF8, or BIFF5 when biff5): the globals' records, then for every sheet
    // its BOUNDSHEET name (the text as the version writes it) and its cell records.
    static QByteArray biffBook(const QByteArray &globals, const QVector<QPair<QByteArray, QByteArray>> &sheets,
                               bool biff5 = false)
    {
        // Opens the globals (kind 0x0005) and each sheet (0x0010). The first field tells the
        // version, and the BIFF8 body is 8 bytes longer than the BIFF5 one.
        auto bof = [&](int kind) {
            return biff5 ? rec(0x0809, le16(0x0500) + le16(kind) + le16(0) + le16(1995))
                         : rec(0x0809, le16(0x0600) + le16(kind) + le16(0) + le16(1997) + le32(0) + le32(0x0106));
        };
        QByteArray out = bof(0x0005) + globals;
        QVector<qsizetype> offsets;
        for (const auto &s : sheets) {
            // Remembers where this BOUNDSHEET's offset field will lie, 4 bytes past the record's
            // start. It is a position and not a pointer, because appending may move the buffer.
            offsets.append(out.size() + 4);
            // The offset is 0 until the sheet is written; the two zero bytes mean a visible
            // worksheet.
            out += rec(0x0085, le32(0) + QByteArray(2, '\0') + s.first);
        }
        out += rec(0x000A, {});
        for (qsizetype i = 0; i < sheets.size(); ++i) {
            // Each sheet starts where the stream ends at this moment, so its offset is set just
            // before its BOF goes in. With empty globals and one sheet "S", the BOF takes 20
            // bytes, the BOUNDSHEET 14 and the EOF 4: the field at 24 receives 38.
            qToLittleEndian(quint32(out.size()), out.data() + offsets[i]);
            out += bof(0x0010) + sheets[i].second + rec(0x000A, {});
        }
        return out;
    }

    // A compound file whose workbook stream (under 4096 bytes) lives in the mini stream, as small
    // workbooks of other writers do: header, FAT, directory, mini FAT, then the mini stream.
    static QByteArray miniCompound(const QByteArray &stream)
    {
        // Fills up to whole mini sectors of 64 bytes. A stream of 97 bytes has 97 % 64 = 33 and
        // gets 31 zeros, 128 in all; the outer modulo keeps a stream that already fits from
        // getting 64 more.
        const QByteArray mini = stream + QByteArray((64 - stream.size() % 64) % 64, '\0');
        // 128 bytes are 2 mini sectors inside 1 ordinary sector of 512. A stream under 4096 bytes
        // needs at most 64 and 8, so one sector of 128 entries is enough for the mini FAT as well
        // as for the FAT.
        const int miniSectors = int(mini.size() / 64), containerSectors = int((mini.size() + 511) / 512);
        // The sector numbers in the header fix the layout of the file: FAT in sector 0, directory
        // in 1, mini FAT in 2. Shifts 9 and 6 give sectors of 512 and 64 bytes, and 4096 is the
        // size below which a stream lives in the mini stream. Sector n begins at 512 * (n + 1), as
        // the header takes the first 512 bytes.
        QByteArray header = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(16, '\0') + le16(0x3E) +
                            le16(3) + le16(0xFFFE) + le16(9) + le16(6) + QByteArray(6, '\0') + le32(0) + le32(1) +
                            le32(1) + le32(0) + le32(4096) + le32(2) + le32(1) + le32(0xFFFFFFFE) + le32(0) + le32(0);
        // The rest of the header is the list of FAT sectors. Its first entry is the le32(0) that
        // ends the line above; the others are marked as unused.
        while (header.size() < 512)
            header += le32(0xFFFFFFFF);
        // One entry for each sector: the FAT marks itself with 0xFFFFFFFD, and the directory and
        // the mini FAT are chains of a single sector, ended by 0xFFFFFFFE.
        QByteArray fat = le32(0xFFFFFFFD) + le32(0xFFFFFFFE) + le32(0xFFFFFFFE);
        // The sectors of the mini stream begin at 3, so number 3 + i points on to 4 + i. Two of
        // them give the entries 4 and end of chain.
        for (int i = 0; i < containerSectors; ++i)
            fat += le32(i + 1 < containerSectors ? quint32(4 + i) : 0xFFFFFFFE);
        while (fat.size() < 512)
            fat += le32(0xFFFFFFFF);
        // Makes one directory entry of 128 bytes. The name has a field of 64 bytes, so it must
        // stay under 32 characters to leave room for its terminator.
        auto entry = [&](const QString &name, int type, quint32 child, quint32 start, quint32 size) {
            QByteArray e;
            for (QChar c : name)
                e += le16(c.unicode());
            e += QByteArray(64 - e.size(), '\0');
            // The name's length is in bytes and includes the terminator: "Workbook" gives 2 * (8 +
            // 1) = 18. After type and colour come the left and right siblings, both none, and the
            // child.
            e += le16(2 * (int(name.size()) + 1)) + char(type) + '\x01' + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child);
            // Zeros fill the entry up to 0x74, where start sector, size and the upper half of the
            // size stand.
            e += QByteArray(0x74 - e.size(), '\0') + le32(start) + le32(size) + le32(0);
            return e;
        };
        // The root entry points to the container of the mini stream (sector 3, padded size) and
        // has entry 1 as its child. The workbook's start is a number of a mini sector, and its
        // size is the real one, without the padding.
        QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 3, quint32(mini.size())) +
                         entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, quint32(stream.size()));
        // Four entries fill the directory's sector; the two unused ones have type 0.
        while (dir.size() < 512)
            dir += entry(QString(), 0, 0xFFFFFFFF, 0, 0);
        QByteArray miniFat;
        // The mini sectors follow one another, so entry i holds i + 1 and the last ends the chain.
        for (int i = 0; i < miniSectors; ++i)
            miniFat += le32(i + 1 < miniSectors ? quint32(i + 1) : 0xFFFFFFFE);
        while (miniFat.size() < 512)
            miniFat += le32(0xFFFFFFFF);
        // The parts must be joined in this order, since header, FAT and directory already name
        // their sector numbers. The zeros at the end complete the last sector.
        return header + fat + dir + miniFat + mini + QByteArray(containerSectors * 512 - mini.size(), '\0');
    }

private slots:
    // One sheet with a cell of each kind a writer can produce. Kinds that the library calls used
    // here do not give are patched into the XML afterwards.
    void xlsxCellTypes()
    {
        const QString file = path(QStringLiteral("cells.xlsx"));
        QVERIFY(writeXlsx(file, [](lxw_workbook *wb) {
            lxw_worksheet *ws = workbook_add_worksheet(wb, "产品");
            lxw_format *date = workbook_add_format(wb);
            // Built-in format 14 is a date known by its number alone; no format code for it needs
            // to be in the file.
            format_set_num_format_index(date, 14);
            lxw_format *stamp = workbook_add_format(wb);
            format_set_num_format(stamp, "yyyy\"年\"m\"月\"d\"日\" hh:mm");
            lxw_format *money = workbook_add_format(wb);
            // The d in [Red] is no day. Taking it for one would turn 1234.5 in the last column
            // into a date.
            format_set_num_format(money, "#,##0.00 \"元\";[Red]-#,##0.00");
            const char *head[] = {"编号", nullptr, "名称", "数量", "日期", "时间", "启用", "公式", "错误", "行内", "金额"};
            // The second heading is left out, so the sheet has a column with no name of its own.
            for (int c = 0; c < 11; ++c)
                if (head[c])
                    worksheet_write_string(ws, 0, lxw_col_t(c), head[c], nullptr);
            worksheet_write_number(ws, 1, 0, 6901234567890.0, nullptr);
            lxw_format *bold = workbook_add_format(wb);
            format_set_bold(bold);
            // A rich text is written as separate runs. The blanks at its two ends must survive,
            // and the runs must join to one cell text.
            lxw_rich_string_tuple a = {nullptr, (char *)" 螺"};
            lxw_rich_string_tuple b = {bold, (char *)"丝 "};
            // The library reads the list up to the null pointer.
            lxw_rich_string_tuple *rich[] = {&a, &b, nullptr};
            worksheet_write_rich_string(ws, 1, 2, rich, nullptr);
            worksheet_write_number(ws, 1, 3, 2.5, nullptr);
            lxw_datetime d = {2024, 1, 5, 0, 0, 0};
            worksheet_write_datetime(ws, 1, 4, &d, date);
            lxw_datetime t = {2024, 1, 5, 13, 7, 9};
            worksheet_write_datetime(ws, 1, 5, &t, stamp);
            worksheet_write_boolean(ws, 1, 6, 1, nullptr);
            // The last argument is the stored result. The expected 42 comes from there, not from a
            // calculation.
            worksheet_write_formula_num(ws, 1, 7, "=40+2", nullptr, 42);
            // The zeros here and in the next column only make sure that I2 and J2 exist, because
            // setCell needs a cell to replace.
            worksheet_write_number(ws, 1, 8, 0, nullptr);
            worksheet_write_number(ws, 1, 9, 0, nullptr);
            worksheet_write_number(ws, 1, 10, 1234.5, money);
            // row 3 blank, row 4 the last one
            worksheet_write_number(ws, 3, 0, 0.1 + 0.2, nullptr);
            worksheet_write_boolean(ws, 3, 6, 0, nullptr);
            worksheet_write_number(ws, 3, 3, -1.0 / 3.0, nullptr);
            // Stored here with the number 0 as its result; the patch of H4 below turns it into a
            // formula with a text result.
            worksheet_write_formula_num(ws, 3, 7, "=\"a\"&\"b\"", nullptr, 0);
        }));
        // An error cell (t="e") is expected to read as blank, not as the text of its error.
        setCell(file, QStringLiteral("I2"), QStringLiteral("<c r=\"I2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"));
        // An inline text of two runs joins to one, with the blank at its end kept. The rPh element
        // is a reading aid printed above the characters, and its text must not get into the cell.
        setCell(file, QStringLiteral("J2"),
                QStringLiteral("<c r=\"J2\" t=\"inlineStr\"><is><r><t>行</t></r><r><t xml:space=\"preserve\">内 </t></r>"
                               "<rPh sb=\"0\" eb=\"1\"><t>ハン</t></rPh></is></c>"));
        // With t="str" the value is the text itself; it must not be looked up as an index into the
        // shared texts.
        setCell(file, QStringLiteral("H4"), QStringLiteral("<c r=\"H4\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"));

        WorkbookReader r;
        QString e;
        QVERIFY2(r.open(file, &e), qPrintable(e));
        QCOMPARE(r.sheetNames(), QStringList{QStringLiteral("产品")});
        QStringList columns;
        const QStringList rows = read(file, 0, &columns);
        // A column without a heading is named F and its number counted from 1, so the empty B1
        // gives "F2".
        QCOMPARE(columns, (QStringList{QStringLiteral("编号"), QStringLiteral("F2"), QStringLiteral("名称"),
                                       QStringLiteral("数量"), QStringLiteral("日期"), QStringLiteral("时间"),
                                       QStringLiteral("启用"), QStringLiteral("公式"), QStringLiteral("错误"),
                                       QStringLiteral("行内"), QStringLiteral("金额")}));
        // A date at midnight shows no time, while the other shows its seconds although its format
        // has none. The blank row between filled ones stays as 10 bars for 11 columns, and 0.1 +
        // 0.2 is rounded to 0.3.
        QCOMPARE(rows, (QStringList{QStringLiteral("6901234567890|| 螺丝 |2.5|2024-01-05|2024-01-05 13:07:09|True|42||行内 |1234.5"),
                                    QStringLiteral("||||||||||"),
                                    QStringLiteral("0.3|||-0.333333333333333|||False|ab|||")}));
    }

    void xlsxDateSystems_data()
    {
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("expected");
        // In the 1900 system serial 59 is 28 February and 61 is 1 March, as Excel counts a 29
        // February 1900 that never was. The fraction .25 is a quarter of a day, 06:00.
        QTest::newRow("1900") << false << QStringLiteral("2020-01-04|1900-02-28|1900-03-01|2020-01-04 06:00:00");
        // The 1904 system counts from 1 January 1904 as day 0, so the same serials fall 1462 days
        // after the correct 1900 dates: 59 is 29 February 1904, a real day there, and 61 is 2
        // March.
        QTest::newRow("1904") << true << QStringLiteral("2024-01-05|1904-02-29|1904-03-02|2024-01-05 06:00:00");
    }

    void xlsxDateSystems()
    {
        QFETCH(bool, date1904);
        QFETCH(QString, expected);
        // arg() writes the bool as 0 or 1, which gives each data row a file of its own.
        const QString file = path(QStringLiteral("dates%1.xlsx").arg(date1904));
        QVERIFY(writeXlsx(file, [](lxw_workbook *wb) {
            lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
            lxw_format *date = workbook_add_format(wb);
            format_set_num_format(date, "yyyy/m/d");
            lxw_format *builtin = workbook_add_format(wb);
            // Built-in format 22 holds date and time and, like 14, is known by its number.
            format_set_num_format_index(builtin, 22);
            worksheet_write_string(ws, 0, 0, "a", nullptr);
            worksheet_write_string(ws, 0, 1, "b", nullptr);
            worksheet_write_string(ws, 0, 2, "c", nullptr);
            worksheet_write_string(ws, 0, 3, "d", nullptr);
            worksheet_write_number(ws, 1, 0, 43834, date);
            worksheet_write_number(ws, 1, 1, 59, date);
            worksheet_write_number(ws, 1, 2, 61, date);
            worksheet_write_number(ws, 1, 3, 43834.25, builtin);
        }));
        if (date1904) {
            QByteArray book = zipPart(file, QStringLiteral("xl/workbook.xml"));
            // A replace without a match would leave the 1900 system in place unnoticed, so the
            // element's presence is checked first.
            QVERIFY(book.contains("<workbookPr"));
            book.replace("<workbookPr", "<workbookPr date1904=\"1\"");
            QVERIFY(setZipPart(file, QStringLiteral("xl/workbook.xml"), book));
        }
        QCOMPARE(read(file, 0), QStringList{expected});
    }

    void xlsxSheetsInWorkbookOrder()
    {
        const QString file = path(QStringLiteral("two.xlsx"));
        // The second sheet ends in two empty rows, and its heading row is not counted among its
        // rows either.
        QVERIFY(writeXlsxSheets(file, {QStringLiteral("出库"), QStringLiteral("Sheet1")},
                                {{{QStringLiteral("名称")}, {QStringLiteral("甲")}},
                                 {{QStringLiteral("编号"), QStringLiteral("名称")}, {7, QStringLiteral("乙")}, {}, {}}}));
        WorkbookReader r;
        QString e;
        QVERIFY(r.open(file, &e));
        QCOMPARE(r.sheetNames(), (QStringList{QStringLiteral("出库"), QStringLiteral("Sheet1")}));
        WorkbookSheet s;
        QVERIFY(r.readSheet(QStringLiteral("Sheet1"), s, &e));
        QCOMPARE(s.name, QStringLiteral("Sheet1"));
        QCOMPARE(s.columns, (QStringList{QStringLiteral("编号"), QStringLiteral("名称")}));
        QCOMPARE(s.rows.size(), 1);  // trailing blank rows are not rows
        QCOMPARE(s.rows.at(0), (QStringList{QStringLiteral("7"), QStringLiteral("乙")}));
        // The same WorkbookSheet is filled again, so a read has to replace the rows of the sheet
        // before and not add to them.
        QVERIFY(r.readSheet(0, s, &e));
        QCOMPARE(s.rows.at(0), QStringList{QStringLiteral("甲")});
        // With two sheets, index 2 is the first one beyond the end.
        QVERIFY(!r.readSheet(2, s, &e));
        // WorkbookErrorText puts the general sentence in front of the detail held in e;
        // statedDimension() compares the bare detail.
        QCOMPARE(WorkbookErrorText(e), QStringLiteral("您要导入的文件错误，请重新选择！详细信息：工作表不存在"));
    }

    void xlsCells_data()
    {
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("dates");
        QTest::newRow("1900") << false << QStringLiteral("2024-01-05|2024-01-05 13:07:09");
        // Only the flag changes, not the stored serials, so the dates move by the 1462 days
        // between the two systems: 2024-01-05 becomes 2028-01-06.
        QTest::newRow("1904") << true << QStringLiteral("2028-01-06|2028-01-06 13:07:09");
    }

    void xlsCells()
    {
        QFETCH(bool, date1904);
        QFETCH(QString, dates);
        // The blank second row must stay, and the last row gives only four values for six columns,
        // so its missing cells are expected as blanks.
        QByteArray stream = xlsStream(
            {QStringLiteral("编号"), QStringLiteral("备注"), QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("日期"),
             QStringLiteral("时间")},
            {{6901234567890.0, QVariant(), QStringLiteral(" 螺丝 "), 2.5, QDate(2024, 1, 5),
              QDateTime(QDate(2024, 1, 5), QTime(13, 7, 9))},
             {},
             {0.1 + 0.2, QVariant(), QStringLiteral("末行"), -1.0 / 3.0}});
        if (date1904) {
            // DATEMODE record (0x0022, length 2) of the globals: 1 = the 1904 system
            const qsizetype at = stream.indexOf(QByteArray("\x22\x00\x02\x00\x00\x00", 6));
            QVERIFY(at > 0);
            stream[at + 4] = 1;
        }
        const QString file = path(QStringLiteral("cells%1.xls").arg(date1904));
        // The stream is wrapped into its compound file only after the flag was changed.
        QVERIFY(writeFile(file, compound(stream)));
        QStringList columns;
        const QStringList rows = read(file, 0, &columns);
        QCOMPARE(columns, (QStringList{QStringLiteral("编号"), QStringLiteral("备注"), QStringLiteral("名称"),
                                       QStringLiteral("数量"), QStringLiteral("日期"), QStringLiteral("时间")}));
        QCOMPARE(rows, (QStringList{QStringLiteral("6901234567890|| 螺丝 |2.5|") + dates, QStringLiteral("|||||"),
                                    QStringLiteral("0.3||末行|-0.333333333333333||")}));
    }

    // The format is told by the first bytes: an .xlsx named .xls and an .xls named .xlsx both read.
    void formatByContent()
    {
        const QString xlsx = path(QStringLiteral("really-xlsx.xls"));
        QVERIFY(writeXlsxSheets(xlsx, {QStringLiteral("S")}, {{{QStringLiteral("a")}, {1}}}));
        QCOMPARE(read(xlsx, 0), QStringList{QStringLiteral("1")});
        const QString xls = path(QStringLiteral("really-xls.xlsx"));
        QVERIFY(writeFile(xls, xlsBytes({QStringLiteral("a")}, {{2}})));
        QCOMPARE(read(xls, 0), QStringList{QStringLiteral("2")});
    }

    // The reader reads the file in place: bytes after the last sector change nothing, at any
    // length, also where the file's size is no whole number of sectors.
    void xlsFileEnds_data()
    {
        QTest::addColumn<int>("extra");
        QTest::newRow("none") << 0;
        QTest::newRow("part of a sector") << 300;
        QTest::newRow("whole sectors") << 1024;
    }

    void xlsFileEnds()
    {
        QFETCH(int, extra);
        const QByteArray bytes = xlsBytes({QStringLiteral("编号"), QStringLiteral("名称")},
                                          {{1, QStringLiteral("甲")}, {2.5, QStringLiteral("乙")}});
        const QString file = path(QStringLiteral("ends%1.xls").arg(extra));
        // The zeros lie behind the last sector and belong to no stream. 300 of them leave a size
        // that is no multiple of 512.
        QVERIFY(writeFile(file, bytes + QByteArray(extra, '\0')));
        QStringList columns;
        QCOMPARE(read(file, 0, &columns), (QStringList{QStringLiteral("1|甲"), QStringLiteral("2.5|乙")}));
        QCOMPARE(columns, (QStringList{QStringLiteral("编号"), QStringLiteral("名称")}));
    }

    void refusedInputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString broken = QStringLiteral("您要导入的文件错误，请重新选择！详细信息：文件已损坏或不是Excel工作簿");
        const QString encrypted = QStringLiteral("您要导入的文件错误，请重新选择！详细信息：工作簿已加密，请先取消密码保护");
        QTest::newRow("empty") << QByteArray() << broken;
        QTest::newRow("text") << QByteArray("编号,名称\n1,螺丝\n") << broken;
        // The first four bytes are the mark of a zip entry, enough to look like an .xlsx, with
        // nothing usable after them.
        QTest::newRow("zip header only") << QByteArray("PK\x03\x04garbage", 11) << broken;
        const QByteArray xls = xlsBytes({QStringLiteral("a")}, {{1}});
        // Keeps the 512 bytes of the header and only 188 of the first sector.
        QTest::newRow("truncated xls") << xls.left(700) << broken;
        QTest::newRow("xls cut in its last sector") << xls.chopped(100) << broken;
        QByteArray scrambled = xls;
        // The loop starts behind the header, so the file still looks like a compound file, and the
        // damage is met only in the sectors.
        for (qsizetype i = 512; i < scrambled.size(); i += 7)
            scrambled[i] = char(0xA5);
        // a scrambled file is refused by the reader process, whatever it meets there
        QTest::newRow("scrambled xls") << scrambled << broken;

        // FILEPASS (0x002F) right after the globals' BOF: a password-protected .xls
        QByteArray stream = xlsStream({QStringLiteral("a")}, {{1}});
        // The length of the BOF is read from its own header. The casts to quint8 keep a byte of
        // 0x80 or more from becoming negative.
        const int bofLen = 4 + quint8(stream[2]) + (quint8(stream[3]) << 8);
        // The record is 10 bytes, 4 of header and 6 of body. It must come before anything else in
        // the globals, where the reader meets it first and can answer with the password message.
        stream.insert(bofLen, QByteArray("\x2F\x00\x06\x00\x01\x00\x01\x00\x01\x00", 10));
        QTest::newRow("xls with password") << compound(stream) << encrypted;

        // a compound file that holds an EncryptedPackage stream: a password-protected .xlsx
        QByteArray package = compound(QByteArray(5000, 'x'));
        // The directory holds names in UTF-16LE: 8 characters of two bytes and a terminator of two
        // give 18. The length is passed because the literal is full of zero bytes.
        const QByteArray workbook("W\0o\0r\0k\0b\0o\0o\0k\0\0\0", 18);
        const qsizetype at = package.indexOf(workbook);
        QVERIFY(at > 0);
        QByteArray name;
        for (char c : QByteArray("EncryptedPackage"))
            name.append(c).append('\0');
        // The terminator belongs to the name, which makes 16 * 2 + 2 = 34 bytes.
        name.append("\0\0", 2);
        package.replace(at, name.size(), name);
        package[at + 64] = char(name.size());
        QTest::newRow("xlsx with password") << package << encrypted;
    }

    void refusedInputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("refused.xls"));
        QVERIFY(writeFile(file, bytes));
        WorkbookReader r;
        QString e;
        WorkbookSheet s;
        // Either step may refuse the file; readSheet runs only if open succeeded, and e holds the
        // message of the step that failed.
        const bool ok = r.open(file, &e) && r.readSheet(0, s, &e);
        QVERIFY(!ok);
        QCOMPARE(WorkbookErrorText(e), message);
    }

    void refusedPackages()
    {
        const QString base = path(QStringLiteral("base.xlsx"));
        QVERIFY(writeXlsxSheets(base, {QStringLiteral("S")}, {{{QStringLiteral("a")}, {1}}}));
        QByteArray bytes;
        {
            // The scope closes the file before it is copied. Each case below starts from these
            // bytes, so one change cannot reach the next case.
            QFile f(base);
            QVERIFY(f.open(QIODevice::ReadOnly));
            bytes = f.readAll();
        }
        // One reader opens several files in turn, so a refused file must not keep it from opening
        // the next.
        WorkbookReader r;
        QString e;

        // an .xlsb: the workbook part is binary
        const QString xlsb = path(QStringLiteral("book.xlsb"));
        QVERIFY(writeFile(xlsb, bytes));
        QByteArray rels = zipPart(xlsb, QStringLiteral("_rels/.rels"));
        rels.replace("xl/workbook.xml", "xl/workbook.bin");
        QVERIFY(setZipPart(xlsb, QStringLiteral("_rels/.rels"), rels));
        // The content of the part is filler. The format has to be recognised by what the package's
        // relationships point to, and open() itself refuses it.
        QVERIFY(setZipPart(xlsb, QStringLiteral("xl/workbook.bin"), QByteArray(64, '\x83')));
        QVERIFY(!r.open(xlsb, &e));
        QCOMPARE(WorkbookErrorText(e),
                 QStringLiteral("您要导入的文件错误，请重新选择！详细信息：不支持二进制工作簿(.xlsb)，请另存为.xlsx或.xls"));

        // a sheet whose XML is cut off
        const QString cut = path(QStringLiteral("cut.xlsx"));
        QVERIFY(writeFile(cut, bytes));
        // Only the sheet's part is cut. The list of sheets is intact, so open() succeeds and the
        // fault shows when the sheet is read.
        QVERIFY(setZipPart(cut, QStringLiteral("xl/worksheets/sheet1.xml"),
                           zipPart(base, QStringLiteral("xl/worksheets/sheet1.xml")).left(300)));
        WorkbookSheet s;
        QVERIFY(r.open(cut, &e));
        QVERIFY(!r.readSheet(0, s, &e));
        QCOMPARE(WorkbookErrorText(e), QStringLiteral("您要导入的文件错误，请重新选择！详细信息：文件已损坏或不是Excel工作簿"));

        // a shared string index beyond the table
        const QString badIndex = path(QStringLiteral("index.xlsx"));
        QVERIFY(writeFile(badIndex, bytes));
        QByteArray sheet = zipPart(base, QStringLiteral("xl/worksheets/sheet1.xml"));
        // Makes sure that the heading is stored as shared text 0 before its index is raised to 99,
        // since a replace without a match would go unnoticed.
        QVERIFY(sheet.contains("t=\"s\"><v>0</v>"));
        sheet.replace("t=\"s\"><v>0</v>", "t=\"s\"><v>99</v>");
        QVERIFY(setZipPart(badIndex, QStringLiteral("xl/worksheets/sheet1.xml"), sheet));
        QVERIFY(r.open(badIndex, &e));
        QVERIFY(!r.readSheet(0, s, &e));
        QCOMPARE(WorkbookErrorText(e), QStringLiteral("您要导入的文件错误，请重新选择！详细信息：文件已损坏或不是Excel工作簿"));
    }

    void caps_data()
    {
        QTest::addColumn<bool>("xls");
        QTest::addColumn<qint64>("maxFile");
        QTest::addColumn<qint64>("maxUnpacked");
        QTest::addColumn<qint64>("maxCells");
        QTest::addColumn<QString>("message");
        const QString big = QStringLiteral("您要导入的文件错误，请重新选择！详细信息：文件过大");
        const QString cells = QStringLiteral("您要导入的文件错误，请重新选择！详细信息：工作表的单元格过多");
        // Each row lowers one cap so that only it can be the reason. A 1 in the two size columns
        // keeps the default, and 100 cells are more than the 12 in the sheet.
        QTest::newRow("xlsx file") << false << qint64(1000) << qint64(1) << qint64(100) << big;
        QTest::newRow("xlsx unpacked") << false << qint64(1) << qint64(2000) << qint64(100) << big;
        // 11 is one less than the 12 cells, which shows that the three headings count as cells
        // too.
        QTest::newRow("xlsx cells") << false << qint64(1) << qint64(1) << qint64(11) << cells;
        QTest::newRow("xls file") << true << qint64(4000) << qint64(1) << qint64(100) << big;
        QTest::newRow("xls cells") << true << qint64(1) << qint64(1) << qint64(11) << cells;
    }

    // A 3 x 4 sheet (12 cells) against lowered caps (0 leaves a cap as it is by default).
    void caps()
    {
        QFETCH(bool, xls);
        QFETCH(qint64, maxFile);
        QFETCH(qint64, maxUnpacked);
        QFETCH(qint64, maxCells);
        QFETCH(QString, message);
        const QVector<QVector<QVariant>> rows{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        const QString file = path(xls ? QStringLiteral("caps.xls") : QStringLiteral("caps.xlsx"));
        if (xls) {
            QVERIFY(writeFile(file, xlsBytes({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, rows)));
        } else {
            QVector<QVector<QVariant>> all{{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
            all += rows;
            QVERIFY(writeXlsxSheets(file, {QStringLiteral("S")}, {all}));
        }
        WorkbookLimits limits;
        // Data rows write 1 for a size cap that is to stay at its default, hence the test for more
        // than 1. The cell cap is set in each case.
        if (maxFile > 1)
            limits.maxFileBytes = maxFile;
        if (maxUnpacked > 1)
            limits.maxUnpackedBytes = maxUnpacked;
        limits.maxCells = maxCells;
        WorkbookReader r(limits);
        QString e;
        WorkbookSheet s;
        QVERIFY(!(r.open(file, &e) && r.readSheet(0, s, &e)));
        QCOMPARE(WorkbookErrorText(e), message);
        // the default caps read the same file
        WorkbookReader plain;
        // Shows that the lowered cap was the reason for the refusal and not the file itself.
        QVERIFY(plain.open(file, &e) && plain.readSheet(0, s, &e));
        QCOMPARE(s.rows.size(), 3);
    }

    // One .xls reader answers every sheet asked for, again and again; an answer over the cap is
    // refused, and the next request gets a reader of its own that refuses it the same way.
    void xlsSheetsFromOneReader()
    {
        const QString file = path(QStringLiteral("again.xls"));
        // The empty text in the last cell is expected back as an empty cell.
        QVERIFY(writeFile(file, xlsBytes({QStringLiteral("a"), QStringLiteral("b")}, {{1, QStringLiteral("甲")}, {2.5, QString()}})));
        WorkbookReader r;
        QString e;
        QVERIFY(r.open(file, &e));
        for (int i = 0; i < 3; ++i) {
            WorkbookSheet s;
            QVERIFY2(r.readSheet(0, s, &e), qPrintable(e));
            QCOMPARE(s.columns, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
            QCOMPARE(s.rows, (QVector<QStringList>{{QStringLiteral("1"), QStringLiteral("甲")}, {QStringLiteral("2.5"), QString()}}));
        }
        WorkbookSheet s;
        // An index that does not exist is refused with its own message, although the reader has
        // just answered three times.
        QVERIFY(!r.readSheet(1, s, &e));
        QCOMPARE(WorkbookErrorText(e), QStringLiteral("您要导入的文件错误，请重新选择！详细信息：工作表不存在"));

        WorkbookLimits small;
        small.maxUnpackedBytes = 20;  // the sheet's answer is longer
        WorkbookReader capped(small);
        // Opening stays within the small cap; it is the sheet's answer that exceeds it.
        QVERIFY(capped.open(file, &e));
        for (int i = 0; i < 2; ++i) {
            // The message is cleared so that the second round has to set it anew and cannot pass
            // on the first round's text.
            e.clear();
            QVERIFY(!capped.readSheet(0, s, &e));
            QCOMPARE(WorkbookErrorText(e), QStringLiteral("您要导入的文件错误，请重新选择！详细信息：工作表的单元格过多"));
            // A refused sheet leaves no partial rows behind.
            QVERIFY(s.rows.isEmpty());
        }
    }

    // A sheet other than the one the .xls reader sends unasked is read first, then that one,
    // then the second again, by name.
    void xlsSecondSheetFirst()
    {
        const QStringList header{QStringLiteral("编号"), QStringLiteral("名称")};
        // Both sheets have the same headings, column types and texts and differ only in numbers.
        // twoSheetXls needs this, as it returns an empty stream when the globals differ.
        const QByteArray stream = twoSheetXls(xlsStream(header, {{1, QStringLiteral("甲")}, {2, QStringLiteral("乙")}}),
                                              xlsStream(header, {{30, QStringLiteral("甲")}, {40.5, QStringLiteral("乙")}}));
        QVERIFY(!stream.isEmpty());
        const QString file = path(QStringLiteral("two.xls"));
        QVERIFY(writeFile(file, compound(stream)));
        WorkbookReader r;
        QString e;
        QVERIFY2(r.open(file, &e), qPrintable(e));
        // The sheets are listed in the order of their BOUNDSHEET records.
        QCOMPARE(r.sheetNames(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("乙表")}));
        const QVector<QStringList> first{{QStringLiteral("1"), QStringLiteral("甲")}, {QStringLiteral("2"), QStringLiteral("乙")}};
        const QVector<QStringList> second{{QStringLiteral("30"), QStringLiteral("甲")}, {QStringLiteral("40.5"), QStringLiteral("乙")}};
        WorkbookSheet s;
        QVERIFY2(r.readSheet(1, s, &e), qPrintable(e));
        QCOMPARE(s.name, QStringLiteral("乙表"));
        QCOMPARE(s.columns, header);
        QCOMPARE(s.rows, second);
        QVERIFY2(r.readSheet(0, s, &e), qPrintable(e));
        QCOMPARE(s.name, QStringLiteral("Sheet1"));
        QCOMPARE(s.rows, first);
        // Goes back to a sheet already read, this time by its name, and must give the same rows as
        // the first read.
        QVERIFY2(r.readSheet(QStringLiteral("乙表"), s, &e), qPrintable(e));
        QCOMPARE(s.rows, second);

    }

    // A sheet whose answer comes in several pieces: every cell in its place, numbers met again
    // (near and far) and texts met again with the right text, blank cells and rows kept.
    void xlsLargeSheet()
    {
        const int rows = 9000;
        QVector<QVector<QVariant>> cells;
        for (int r = 0; r < rows; ++r) {
            // The values repeat at different distances: the second column after 250 rows, the
            // texts after 7. 7919 and 9000 have no common factor, so the filled cells of the last
            // column are all different; each eleventh row leaves that cell blank.
            QVector<QVariant> row{r % 1000 == 999 ? QVariant() : QVariant(double(r)), double(r % 250) + 0.25,
                                  QStringLiteral("品%1").arg(r % 7), r % 11 ? QVariant(1e6 + (r * 7919) % 9000) : QVariant()};
            // Rows 999, 1999 and so on up to 8999 are blank all through.
            if (r % 1000 == 999)
                row = {QVariant(), QVariant(), QVariant(), QVariant()};
            cells.append(row);
        }
        // Without a filled last row the blank row 8999 would be trailing and dropped, and the
        // count below would not be rows + 1.
        cells.append({1.0, 2.0, QStringLiteral("末"), 3.0});
        const QString file = path(QStringLiteral("large.xls"));
        QVERIFY(writeFile(file, xlsBytes({QStringLiteral("编号"), QStringLiteral("数量"), QStringLiteral("名称"),
                                          QStringLiteral("备注")},
                                         cells)));
        QStringList columns;
        const QStringList got = read(file, 0, &columns);
        QCOMPARE(columns, (QStringList{QStringLiteral("编号"), QStringLiteral("数量"), QStringLiteral("名称"),
                                       QStringLiteral("备注")}));
        QCOMPARE(got.size(), rows + 1);
        for (int r = 0; r < rows; ++r) {
            // Works out the text from r alone. Row 1 gives "1|1.25|品1|1007919", and row 11 gives
            // "11|11.25|品4|" with its last cell blank.
            const QString expected =
                r % 1000 == 999 ? QStringLiteral("|||")
                                : QStringLiteral("%1|%2.25|品%3|%4")
                                      .arg(r)
                                      .arg(r % 250)
                                      .arg(r % 7)
                                      .arg(r % 11 ? QString::number(1000000 + (r * 7919) % 9000) : QString());
            QCOMPARE(got.at(r), expected);
        }
        QCOMPARE(got.last(), QStringLiteral("1|2|末|3"));
    }

    // A stated sheet size beyond the cap is refused before any cell is kept.
    void statedDimension()
    {
        const QString file = path(QStringLiteral("dim.xlsx"));
        QVERIFY(writeXlsxSheets(file, {QStringLiteral("S")}, {{{QStringLiteral("a")}, {1}}}));
        QByteArray sheet = zipPart(file, QStringLiteral("xl/worksheets/sheet1.xml"));
        // Takes the dimension element exactly as the writer put it there and replaces it, so the
        // cells themselves stay as they are.
        sheet.replace(QRegularExpression(QStringLiteral("<dimension ref=\"[^\"]*\"/>")).match(QString::fromUtf8(sheet)).captured(0).toUtf8(),
                      "<dimension ref=\"A1:XFD1048576\"/>");
        // Confirms that the change took hold. The range covers 16384 columns by 1048576 rows, over
        // 17 billion cells, while the sheet really has two.
        QVERIFY(sheet.contains("XFD1048576"));
        QVERIFY(setZipPart(file, QStringLiteral("xl/worksheets/sheet1.xml"), sheet));
        WorkbookReader r;
        QString e;
        WorkbookSheet s;
        QVERIFY(r.open(file, &e));
        QVERIFY(!r.readSheet(0, s, &e));
        QCOMPARE(e, QStringLiteral("工作表的单元格过多"));
    }

    // Workbooks of other projects' test data (tests/data/workbooks, see its README): every cell as
    // the file holds it, formula results, booleans and dates included; the .xls and the .xlsx of
    // one workbook read the same. from > 0 compares the rows from there on only.
    void publicWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<int>("from");
        QTest::addColumn<QStringList>("rows");
        const QStringList typeMe{QStringLiteral("logical_coercion"), QStringLiteral("numeric_coercion"),
                                 QStringLiteral("date_coercion"), QStringLiteral("text_coercion")};
        // A boolean reads as True or False, while a text keeps its own spelling: "true" stays in
        // lower case.
        const QStringList logical{QStringLiteral("|empty"), QStringLiteral("0|0 (numeric)"), QStringLiteral("1|1 (numeric)"),
                                  QStringLiteral("2016-01-01|datetime"), QStringLiteral("True|boolean true"),
                                  QStringLiteral("False|boolean false"), QStringLiteral("cabbage|\"cabbage\""),
                                  QStringLiteral("true|the string \"true\""), QStringLiteral("F|the letter \"F\""),
                                  QStringLiteral("False|\"False\" preceded by single quote")};
        const QStringList numeric{QStringLiteral("|empty"), QStringLiteral("True|boolean true"), QStringLiteral("False|boolean false"),
                                  QStringLiteral("2014-12-23|datetime"), QStringLiteral("123456|the string \"123456\""),
                                  QStringLiteral("123456|the number 123456"), QStringLiteral("cabbage|\"cabbage\"")};
        // 39448 has no date format and stays a number, although it could be a date's serial.
        const QStringList dates{QStringLiteral("|empty"), QStringLiteral("2016-05-23|date only format"),
                                QStringLiteral("2016-04-28 11:30:00|date and time format"), QStringLiteral("True|boolean true"),
                                QStringLiteral("cabbage|\"cabbage\""), QStringLiteral("4.3|4.3 (numeric)"),
                                QStringLiteral("39448|another numeric")};
        // Both files run against the same expected lists, so a difference between the two readers
        // fails one of the rows.
        for (const char *file : {"type-me.xls", "type-me.xlsx"}) {
            QTest::addRow("%s logical", file) << file << 0 << typeMe << QStringLiteral("maybe boolean?|description") << 0 << logical;
            QTest::addRow("%s numeric", file) << file << 1 << typeMe << QStringLiteral("maybe numeric?|explanation") << 0 << numeric;
            QTest::addRow("%s dates", file) << file << 2 << typeMe << QStringLiteral("maybe a datetime?|explanation") << 0 << dates;
        }
        // Age is a formula; notes above and below the table
        QTest::newRow("deaths.xls")
            << QStringLiteral("deaths.xls") << 0 << QStringList{QStringLiteral("arts"), QStringLiteral("other")}
            << QStringLiteral("Lots of people|F2|F3|F4|F5|F6") << 0
            << QStringList{QStringLiteral("simply cannot resist writing|||||some notes"),
                           QStringLiteral("at|the|top||of|their spreadsheets"),
                           QStringLiteral("or|merging||||cells"),
                           QStringLiteral("Name|Profession|Age|Has kids|Date of birth|Date of death"),
                           QStringLiteral("David Bowie|musician|69|True|1947-01-08|2016-01-10"),
                           QStringLiteral("Carrie Fisher|actor|60|True|1956-10-21|2016-12-27"),
                           QStringLiteral("Chuck Berry|musician|90|True|1926-10-18|2017-03-18"),
                           QStringLiteral("Bill Paxton|actor|61|True|1955-05-17|2017-02-25"),
                           QStringLiteral("Prince|musician|57|True|1958-06-07|2016-04-21"),
                           QStringLiteral("Alan Rickman|actor|69|False|1946-02-21|2016-01-14"),
                           QStringLiteral("Florence Henderson|actor|82|True|1934-02-14|2016-11-24"),
                           QStringLiteral("Harper Lee|author|89|False|1926-04-28|2016-02-19"),
                           QStringLiteral("Zsa Zsa Gábor|actor|99|True|1917-02-06|2016-12-18"),
                           QStringLiteral("George Michael|musician|53|False|1963-06-25|2016-12-25"),
                           QStringLiteral("Some|||||"),
                           QStringLiteral("|also like to write stuff||||"),
                           QStringLiteral("||at the|bottom,||"),
                           QStringLiteral("|||||too!")};
        // the sheet name and the texts in code page 932 (BIFF5), and as UTF-16 (BIFF8)
        const QStringList kanji{QStringLiteral("漢字も入る|漢字のデータ"), QStringLiteral("Date|1964-03-23"),
                                QStringLiteral("INTEGER|12345"), QStringLiteral("Float|1.29"),
                                QStringLiteral("Double|1234567.89012345"), QStringLiteral("Formula|1246912.89012345"),
                                QStringLiteral("Float|")};
        // Sheet 1 is read, the one with the Japanese name, so both its name and its texts must be
        // decoded correctly.
        for (const char *file : {"Test95J.xls", "Test97J.xls"})
            QTest::newRow(file) << file << 1 << QStringList{QStringLiteral("Sheet1-ASC"), QStringLiteral("漢字名")}
                                << QStringLiteral("ASC|This Data is 'ASC Only'") << 0 << kanji;
        QTest::newRow("Test1904_95.xls")
            << QStringLiteral("Test1904_95.xls") << 0 << QStringList{QStringLiteral("Sheet1-ASC")}
            << QStringLiteral("ASC|This Data is 'ASC Only'") << 0
            << QStringList{QStringLiteral("Date|1964-03-23"), QStringLiteral("INTEGER|12345"), QStringLiteral("Float|1.29"),
                           QStringLiteral("Double|1234567.89012345"), QStringLiteral("Formula|1246912.89012345")};
        // number formats of its own: money, phone numbers, h:mm and d-mmm
        QTest::newRow("FmtTest.xls")
            << QStringLiteral("FmtTest.xls") << 0 << QStringList{QStringLiteral("Format"), QStringLiteral("Format(Print)")}
            << QStringLiteral("Font|Courier New|Arial Black|F4|F5|F6") << 4
            << QStringList{QStringLiteral("12323|-100|1964-03-23|||"), QStringLiteral("12323|23459.0833333333|KABA|||"),
                           QStringLiteral("12323|23459.0416666667|KABA||a cd |"),
                           QStringLiteral("12323|1964-03-23 01:00:00|KABA|KA\nBA||"), QStringLiteral("12323|1964-03-23|KABA||kaba|")};
        QTest::newRow("namespaced.xlsx")
            << QStringLiteral("namespaced.xlsx") << 0 << QStringList{QStringLiteral("库存")}
            << QStringLiteral("编号|名称|日期|启用|备注") << 0 << QStringList{QStringLiteral("1234567.5|螺丝|2002-07-01|True|")};
    }

    void publicWorkbooks()
    {
        QFETCH(QString, file);
        QFETCH(int, sheet);
        QFETCH(QStringList, names);
        QFETCH(QString, columns);
        QFETCH(int, from);
        QFETCH(QStringList, rows);
        // The macro must be a string literal, because the compiler joins it with the path that
        // follows.
        const QString at = QStringLiteral(WH_TEST_DATA "/workbooks/") + file;
        WorkbookReader r;
        QString e;
        QVERIFY2(r.open(at, &e), qPrintable(e));
        QCOMPARE(r.sheetNames(), names);
        QStringList header;
        // read() opens the file a second time while r still holds it open.
        const QStringList got = read(at, sheet, &header);
        // With from at 0 the whole list is compared, so the number of rows counts as well.
        // Otherwise only as many rows as expected are cut out, and those after them are not looked
        // at.
        QCOMPARE(from ? got.mid(from, rows.size()) : got, rows);
        QCOMPARE(header.join(u'|'), columns);
    }

    // Records the writers at hand do not write: formula results of every kind, boolean and error
    // constants, one-byte texts in the file's code page, East-Asian date formats, shared texts
    // that go on in a CONTINUE record.
    void xlsRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("rows");

        // row 2: number, text (its STRING after a shared formula), boolean, error, empty text;
        // row 3 holds only a formula; row 4 a text formula after the first column
        const QByteArray formulas =
            label(0, 0, QStringLiteral("数量")) + label(0, 1, QStringLiteral("名称")) + label(0, 2, QStringLiteral("启用")) +
            label(0, 3, QStringLiteral("错误")) + label(0, 4, QStringLiteral("空")) + formula(1, 0, f64(1234567.5)) +
            formula(1, 1, typedResult(0)) + rec(0x04BC, QByteArray(10, '\0')) + rec(0x0207, wide(QStringLiteral("螺丝"))) +
            formula(1, 2, typedResult(1, 1)) + formula(1, 3, typedResult(2, 0x07)) + formula(1, 4, typedResult(3)) +
            formula(2, 0, f64(2)) + formula(3, 1, typedResult(0)) + rec(0x0207, wide(QStringLiteral("甲")));
        // The text of a formula stands in a later STRING record, here with a record 0x04BC in
        // between, so the reader must remember which cell waits for it. The error result and the
        // empty text both read as blank.
        QTest::newRow("formula results")
            << compound(biffBook({}, {{wide(QStringLiteral("表"), 1), formulas}})) << QStringList{QStringLiteral("表")}
            << QStringList{QStringLiteral("1234567.5|螺丝|True||"), QStringLiteral("2||||"), QStringLiteral("|甲|||")};

        // In record 0x0205 the last byte tells a boolean (0) from an error (1), and the byte
        // before it is the value. 2A 01 is therefore an error, expected as blank, and not a true
        // boolean.
        const QByteArray constants = label(0, 0, QStringLiteral("是")) + label(0, 1, QStringLiteral("否")) +
                                     label(0, 2, QStringLiteral("无")) + rec(0x0205, cell(1, 0, 0) + QByteArray("\x01\x00", 2)) +
                                     rec(0x0205, cell(1, 1, 0) + QByteArray("\x00\x00", 2)) +
                                     rec(0x0205, cell(1, 2, 0) + QByteArray("\x2A\x01", 2)) + number(2, 0, 1);
        QTest::newRow("boolean and error constants")
            << compound(biffBook({}, {{wide(QStringLiteral("S"), 1), constants}})) << QStringList{QStringLiteral("S")}
            << QStringList{QStringLiteral("True|False|"), QStringLiteral("1||")};

        const QByteArray oneCell = label(0, 0, QStringLiteral("名称"));
        // Code page 1200 is UTF-16, so it gives no rule for one-byte characters; these are the low
        // halves of Unicode characters, and E9 is é.
        QTest::newRow("BIFF8 one-byte name")
            << compound(biffBook(rec(0x0042, le16(1200)), {{narrow("Caf\xE9", 1), oneCell + rec(0x0204, cell(1, 0, 0) + narrow("na\xEFve"))}}))
            << QStringList{QStringLiteral("Café")} << QStringList{QStringLiteral("naïve")};
        // The same record layout, but here the file's code page applies: the four bytes of the
        // name are two characters of two bytes each.
        QTest::newRow("BIFF8 one-byte name in code page 936")
            << compound(biffBook(rec(0x0042, le16(936)), {{narrow("\xBF\xE2\xB4\xE6", 1), oneCell + rec(0x0204, cell(1, 0, 0) + narrow("\xC2\xDD\xCB\xBF"))}}))
            << QStringList{QStringLiteral("库存")} << QStringList{QStringLiteral("螺丝")};
        // BIFF5: a name is a byte count and bytes, a LABEL a u16 count and bytes
        QTest::newRow("BIFF5 in code page 936")
            << compound(biffBook(rec(0x0042, le16(936)),
                        {{QByteArray("\x06\xBF\xE2\xB4\xE6\xB1\xED", 7),
                          rec(0x0204, cell(0, 0, 0) + le16(4) + "\xC3\xFB\xB3\xC6") + rec(0x0204, cell(1, 0, 0) + le16(4) + "\xC2\xDD\xCB\xBF")}},
                        true))
            << QStringList{QStringLiteral("库存表")} << QStringList{QStringLiteral("螺丝")};

        // cell formats 1.. show the built-in formats 27, 31, 36, 50, 56, 58 (Chinese Excel's dates),
        // 14, one of the file's own (200, a date) and 0 (a number)
        const QList<int> ids{27, 31, 36, 50, 56, 58, 14, 200, 0};
        // The extra xf(0) takes index 0, the one cells use by default, so the formats under test
        // start at index 1.
        QByteArray globals = rec(0x041E, le16(200) + wide(QStringLiteral("yyyy\"年\"m\"月\"d\"日\""))) + xf(0);
        QByteArray dateCells;
        for (int i = 0; i < ids.size(); ++i) {
            globals += xf(ids[i]);
            // The heading is the format id, and the cell below uses format i + 1. The serial 37438
            // is 2002-07-01 for each date format and stays 37438 under format 0.
            dateCells += label(0, i, QString::number(ids[i])) + number(1, i, 37438, i + 1);
        }
        QTest::newRow("East-Asian date formats")
            << compound(biffBook(globals, {{wide(QStringLiteral("日期"), 1), dateCells}})) << QStringList{QStringLiteral("日期")}
            << QStringList{QStringLiteral("2002-07-01|2002-07-01|2002-07-01|2002-07-01|2002-07-01|2002-07-01|2002-07-01|2002-07-01|37438")};

        // the second text's characters go on, two bytes wide, in a CONTINUE that tells so; the
        // third has a rich-text run
        QByteArray sst = le32(3) + le32(3) + wide(QStringLiteral("编号")) + le16(5) + '\0' + "abc";
        // The text states 5 characters, of which "abc" came before the break. The first byte here
        // is a new flag: the remaining two characters are two bytes wide. The third text has flag
        // 8, so a run count precedes its characters and 4 bytes for the one run follow them.
        const QByteArray more = QByteArray("\x01", 1) + le16(0x87BA) + le16(0x4E1D) + le16(2) + '\x08' + le16(1) + "ok" + le32(0);
        // Each of these records holds an index into the shared texts after the cell's position. A
        // reader that lost its place at the break would show it in texts 1 and 2.
        const QByteArray shared = rec(0x00FD, cell(0, 0, 0) + le32(0)) + rec(0x00FD, cell(1, 0, 0) + le32(1)) +
                                  rec(0x00FD, cell(1, 1, 0) + le32(2));
        QTest::newRow("shared texts over a CONTINUE")
            << compound(biffBook(rec(0x00FC, sst) + rec(0x003C, more), {{wide(QStringLiteral("S"), 1), shared}}))
            << QStringList{QStringLiteral("S")} << QStringList{QStringLiteral("abc螺丝|ok")};
        // a writer that puts the rows out of order and a cell twice (its last record holds)
        const QByteArray unordered = number(2, 1, 4) + label(0, 1, QStringLiteral("乙")) + number(1, 0, 1) +
                                     label(0, 0, QStringLiteral("甲")) + number(1, 1, 2) + number(1, 0, 3);
        // Even the headings come after a data cell here. Cell (1, 0) is written as 1 and later as
        // 3, so 3 is expected, and rows must come out by their number.
        QTest::newRow("cells out of order")
            << compound(biffBook({}, {{wide(QStringLiteral("S"), 1), unordered}})) << QStringList{QStringLiteral("S")}
            << QStringList{QStringLiteral("3|2"), QStringLiteral("|4")};
        QTest::newRow("workbook in the mini stream")
            << miniCompound(biffBook({}, {{wide(QStringLiteral("小"), 1), label(0, 0, QStringLiteral("编号")) + number(1, 0, 7)}}))
            << QStringList{QStringLiteral("小")} << QStringList{QStringLiteral("7")};
    }

    void xlsRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        QFETCH(QStringList, rows);
        const QString file = path(QStringLiteral("records.xls"));
        QVERIFY(writeFile(file, bytes));
        WorkbookReader r;
        QString e;
        // Opened here for the names; read() below opens the file again for the cells.
        QVERIFY2(r.open(file, &e), qPrintable(e));
        QCOMPARE(r.sheetNames(), names);
        QCOMPARE(read(file, 0), rows);
    }

    void numberTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("ean") << 6901234567890.0 << QStringLiteral("6901234567890");
        QTest::newRow("negative integer") << -12.0 << QStringLiteral("-12");
        // The sign of a negative zero must not show.
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
        QTest::newRow("fraction") << 38.42 << QStringLiteral("38.42");
        // The texts keep 15 significant digits, which removes the trailing error of binary
        // fractions.
        QTest::newRow("noise") << 0.1 + 0.2 << QStringLiteral("0.3");
        QTest::newRow("huge") << 1e20 << QStringLiteral("100000000000000000000");
        // Digits after the fifteenth become zeros, and the number is still written out without an
        // exponent.
        QTest::newRow("huge negative") << -1.2345678901234567e18 << QStringLiteral("-1234567890123460000");
        QTest::newRow("half") << 123456.5 << QStringLiteral("123456.5");
        QTest::newRow("two thirds") << 2.0 / 3.0 << QStringLiteral("0.666666666666667");
        QTest::newRow("15 digits") << 0.123456789012345 << QStringLiteral("0.123456789012345");
        QTest::newRow("small fixed") << 0.0001 << QStringLiteral("0.0001");
        // Small numbers are written out too; the usual short form would be 1e-05.
        QTest::newRow("small") << 0.00001 << QStringLiteral("0.00001");
        QTest::newRow("small with digits") << -1.5e-7 << QStringLiteral("-0.00000015");
        QTest::newRow("small, 4 digits") << 0.000001234 << QStringLiteral("0.000001234");
        QTest::newRow("million and a half") << 1234567.5 << QStringLiteral("1234567.5");
        QTest::newRow("large fraction") << 123456789012.25 << QStringLiteral("123456789012.25");
        // Rounding to 15 digits carries through all the nines, and the result loses its point and
        // the zeros behind it.
        QTest::newRow("16 digits round up") << 999999.9999999999 << QStringLiteral("1000000");
        QTest::newRow("15 digits of a large fraction") << 1234567.89012345678 << QStringLiteral("1234567.89012346");
        // Infinity and NaN have no text and are expected to give an empty one.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QString();
    }

    void numberTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(WorkbookNumberText(value), text);
    }

    void dateFormatCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("isDate");
        QTest::newRow("ymd") << QStringLiteral("yyyy-mm-dd") << true;
        // The parts in quotes are plain text; yyyy and m outside them make it a date.
        QTest::newRow("chinese") << QStringLiteral("yyyy\"年\"m\"月\"") << true;
        // Brackets usually hold colours or locales that do not count, but [h] is elapsed hours and
        // does.
        QTest::newRow("elapsed") << QStringLiteral("[h]:mm") << true;
        QTest::newRow("money") << QStringLiteral("#,##0.00 \"元\";[Red]-#,##0.00") << false;
        QTest::newRow("quoted d") << QStringLiteral("0.00\"d\"") << false;
        // The backslash makes the m a plain character, not a month or a minute.
        QTest::newRow("escaped") << QStringLiteral("0\\m") << false;
        QTest::newRow("locale") << QStringLiteral("[$-804]0.00") << false;
        QTest::newRow("general") << QStringLiteral("General") << false;
    }

    void dateFormatCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, isDate);
        QCOMPARE(IsDateFormatCode(code), isDate);
    }
};

// Runs without a GUI application. The .moc include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
