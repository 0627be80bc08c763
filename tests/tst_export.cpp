// Grid exports: every format written and read back (xlsx and xls by Debian's python with
// openpyxl and xlrd), and the export command as the operator drives it.

#include "export.h"
#include "gridkit.h"
#include "gridview.h"
#include "memtable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QPointer>
#include <QDialog>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <functional>

namespace {

// An absolute path, so a python found earlier in PATH is not picked up. pythonHas and runPython
// both use it: the import probe says something only about the interpreter that then runs the
// script.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Tries the import itself: a missing module ends python with a non-zero code, and a missing
// interpreter makes waitForFinished return false. Both come back as false, on which the callers
// skip their test instead of failing it.
bool pythonHas(const QString &module)
{
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QStringLiteral("import ") + module});
    // The exit code means something only after a normal exit, so the status is tested first.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a python script with the file as its argument; the script prints JSON.
QJsonValue runPython(const QString &script, const QString &file)
{
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), script, file});
    // The script's traceback goes to stderr and is logged here, since the caller learns no more
    // than that the result is empty. A null value turns into an empty object or array there, which
    // the callers' size checks catch.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return {};
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &err);
    if (err.error != QJsonParseError::NoError)
        return {};
    // Both shapes are in use: the two read-back scripts print an object, the DIFAT script a plain
    // array.
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Cells come back as python values. json.dumps cannot write a datetime, so dates become ISO text,
// 2024-03-05T00:00:00 for a date cell; an empty cell becomes null. The merged ranges are sorted
// because their order is not fixed, and the test compares them as a list.
const char *kOpenpyxlScript = R"(
import sys, json, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def conv(v):
    if isinstance(v, (datetime.datetime, datetime.date)):
        return v.isoformat()
    return v
rows = [[conv(c.value) for c in r] for r in ws.iter_rows()]
fmts = [[c.number_format for c in r] for r in ws.iter_rows()]
merged = sorted(str(m) for m in ws.merged_cells.ranges)
print(json.dumps({"rows": rows, "formats": fmts, "merged": merged}, ensure_ascii=False))
)";

// formatting_info is needed for the formats and the merged cells. xlrd tells a date from a number
// by the cell's format, so a date coming back as ISO text also proves the format. A boolean cell
// holds 0 or 1 and is turned into a bool, as QJsonValue::toBool would read the number 1 as false.
// The merged ranges are row from, row to, column from, column to, with the upper ends exclusive.
const char *kXlrdScript = R"(
import sys, json, datetime, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sh = book.sheet_by_index(0)
rows, fmts, types = [], [], []
for r in range(sh.nrows):
    row, fr, tr = [], [], []
    for c in range(sh.ncols):
        cell = sh.cell(r, c)
        v = cell.value
        if cell.ctype == xlrd.XL_CELL_DATE:
            v = xlrd.xldate.xldate_as_datetime(v, book.datemode).isoformat()
        elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
            v = bool(v)
        elif cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
            v = None
        row.append(v)
        xf = book.xf_list[cell.xf_index]
        fr.append(book.format_map[xf.format_key].format_str)
        tr.append(cell.ctype)
    rows.append(row); fmts.append(fr); types.append(tr)
merged = sorted("%d,%d,%d,%d" % m for m in sh.merged_cells)
print(json.dumps({"rows": rows, "formats": fmts, "types": types, "merged": merged,
                  "name": sh.name}, ensure_ascii=False))
)";

// A sheet with every column type, a band row and a footer.
ExportSheet sampleSheet()
{
    ExportSheet s;
    s.title = QStringLiteral("产品目录");
    s.bands = {{QStringLiteral("产品"), -1}, {QStringLiteral("数量金额"), -1}};
    auto col = [](const QString &cap, ExportColumn::Type t, const QString &fmt, int band) {
        ExportColumn c;
        c.caption = cap;
        c.type = t;
        c.numberFormat = fmt;
        c.band = band;
        c.width = 90;
        return c;
    };
    // The last argument is an index into s.bands: 名称 and 日期 lie under 产品 (0), 数量 and 金额 under 数量金额
    // (1). 停用 has -1, no band, and so its caption has to span both heading rows in the formats
    // that merge cells.
    s.columns = {col(QStringLiteral("名称"), ExportColumn::Type::Text, {}, 0),
                 col(QStringLiteral("日期"), ExportColumn::Type::Date, {}, 0),
                 col(QStringLiteral("数量"), ExportColumn::Type::Number, QStringLiteral("0.##"), 1),
                 col(QStringLiteral("金额"), ExportColumn::Type::Number, QStringLiteral("#,##0.00"), 1),
                 col(QStringLiteral("停用"), ExportColumn::Type::Boolean, {}, -1)};
    // A cell has a raw value and the text the grid shows. The formats differ in which one they
    // use: text and HTML show 1,234.50, the two workbook formats store the number 1234.5, and XML
    // carries both. Text columns have no raw value at all.
    auto cell = [](const QVariant &v, const QString &t) { return ExportCell{v, t}; };
    // The first row has a comma inside a text and inside a number's text, the second has quotes,
    // an empty date, a negative number, a zero and a false. Zero and false must still be written,
    // unlike the empty date.
    s.rows = {
        {cell({}, QStringLiteral("螺丝, 十字")), cell(QDate(2024, 3, 5), QStringLiteral("2024-03-05")),
         cell(2.5, QStringLiteral("2.5")), cell(1234.5, QStringLiteral("1,234.50")), cell(true, QStringLiteral("True"))},
        {cell({}, QStringLiteral("Bolt \"M8\"")), cell({}, {}), cell(-1.0, QStringLiteral("-1")),
         cell(0.0, QStringLiteral("0.00")), cell(false, QStringLiteral("False"))},
    };
    s.hasFooter = true;
    s.footer = {cell({}, QStringLiteral("合计")), cell({}, {}), cell(1.5, QStringLiteral("1.5")),
                cell(1234.5, QStringLiteral("1,234.50")), cell({}, {})};
    // One format per column, next to the footer cells above; a footer format may be plain text
    // such as 合计, which is then no number mask.
    s.footerFormats = {QStringLiteral("合计"), {}, QStringLiteral("0.##"), QStringLiteral("#,##0.00"), {}};
    return s;
}

// Handles the next modal window (a dialog or a message box) as soon as it shows. The window is
// acted on only once it is active, so its focus is where the operator would find it (the file
// dialog's name field): the file dialog keeps a stale list selection, and rewrites its name field
// from it, while that field has no focus.
class ModalHandler : public QObject {
public:
    using Fn = std::function<void(QWidget *)>;
    // Handlers run in the order they were added, one for one window. Once the queue is empty a
    // further window is left open and its exec() keeps the test waiting, so a test that expects no
    // further window still queues a handler that closes it.
    void add(Fn fn) { m_queue.append(std::move(fn)); }
    void start()
    {
        // A modal window blocks the test function in its own event loop, but that loop still
        // delivers timeouts. Polling therefore reaches the window while the call that opened it
        // has not returned, and start() has to come before that call.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Waiting for activation runs the event loop, in which the window may be deleted; the
            // QPointer is then null and the handler is not called.
            QPointer<QWidget> w = QApplication::activeModalWidget();
            // A handled window can still be the active modal one at the next tick, and must not
            // use up a second handler. m_last clears itself when that window is deleted, so a new
            // window at the same address is not taken for the old one.
            if (!w || w == m_last || m_queue.isEmpty())
                return;
            m_timer.stop();  // no second look at this window while it is being handled
            m_last = w;
            // Counted before the handler runs, so a window whose handler fails is counted too.
            ++handled;
            Fn fn = m_queue.takeFirst();
            if (!QTest::qWaitForWindowActive(w))
                qWarning("modal window did not become active");
            if (w)
                fn(w);
            // A handler that failed leaves its window open: close it so the test goes on.
            if (auto *d = qobject_cast<QDialog *>(w.data()); d && d->isVisible())
                d->reject();
            // Polling resumes only once the handler has returned. A handler must therefore not
            // open a modal window and wait for it, as nobody would answer it.
            m_timer.start();
        });
        m_timer.start();
    }
    int handled = 0;
    int pending() const { return int(m_queue.size()); }

private:
    QTimer m_timer;
    QList<Fn> m_queue;
    QPointer<QWidget> m_last;
};

// Operator's choice in the save dialog: a file type and a name typed into the name field. The
// dialog opens in the folder last visited, which QSettings shares with every other process, so the
// operator first goes to the folder of the file.
void chooseFile(QWidget *w, int filter, const QString &path)
{
    auto *d = qobject_cast<QFileDialog *>(w);
    QVERIFY(d);
    // This child exists in Qt's own file dialog, not in a native one, so the tests need the Qt
    // dialog to be in use.
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    QVERIFY(edit->hasFocus());
    d->setDirectory(QFileInfo(path).absolutePath());
    // The filter number counts from 1, the list from 0: filter 3 takes entry 2.
    d->selectNameFilter(ExportFileFilters()[filter - 1]);
    edit->setText(path);
    // The dialog must give back exactly the typed path, a trailing blank included, before it is
    // accepted.
    QCOMPARE(d->selectedFiles(), QStringList{path});
    // accept() is protected in QFileDialog and public in QDialog. The call is virtual, so the file
    // dialog's own accept still runs.
    static_cast<QDialog *>(d)->accept();
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The tests write into this folder; a failure here makes QTest skip the whole run.
        QVERIFY(m_dir.isValid());
    }

    void textLayout()
    {
        const QString text = QString::fromUtf8(exportText(sampleSheet()));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5);  // header, two rows, footer, and the empty rest
        // The text format has one caption line and no line for the bands.
        QCOMPARE(lines[0], QStringLiteral("名称,日期,数量,金额,停用"));
        // A field is quoted when it holds the separator: 螺丝, 十字 and 1,234.50 are, 2.5 is not.
        QCOMPARE(lines[1], QStringLiteral("\"螺丝, 十字\",2024-03-05,2.5,\"1,234.50\",True"));
        // A quote inside a field is doubled and the field quoted, so Bolt "M8" becomes "Bolt
        // ""M8""". The empty date leaves nothing between its two commas.
        QCOMPARE(lines[2], QStringLiteral("\"Bolt \"\"M8\"\"\",,-1,0.00,False"));
        QCOMPARE(lines[3], QStringLiteral("合计,,1.5,\"1,234.50\","));
        QCOMPARE(lines[4], QString());
    }

    void htmlLayout()
    {
        // Reading the page with an XML reader also demands that it is well-formed XML, which a tag
        // left open would break.
        QXmlStreamReader r(exportHtml(sampleSheet()));
        QList<QStringList> rows;
        QStringList spans;
        QString section;
        QStringList sections;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                const QString n = r.name().toString();
                if (n == QLatin1String("thead") || n == QLatin1String("tbody") || n == QLatin1String("tfoot"))
                    sections << n;
                else if (n == QLatin1String("tr"))
                    rows.append(QStringList());
                else if (n == QLatin1String("th") || n == QLatin1String("td")) {
                    // A span is noted as row:columns x rows, with an absent attribute left empty:
                    // a band over two columns in row 0 gives 0:2x, a caption over two rows gives
                    // 0:x2.
                    const auto a = r.attributes();
                    if (a.hasAttribute(QStringLiteral("colspan")) || a.hasAttribute(QStringLiteral("rowspan")))
                        spans << QStringLiteral("%1:%2x%3").arg(rows.size() - 1)
                                     .arg(a.value(QStringLiteral("colspan")).toString(), a.value(QStringLiteral("rowspan")).toString());
                    rows.last().append(r.readElementText(QXmlStreamReader::IncludeChildElements));
                }
            }
        }
        // atEnd() is also true after a parse error, so the error is checked before the collected
        // rows are compared.
        QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
        QCOMPARE(sections, (QStringList{"thead", "tbody", "tfoot"}));
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0], (QStringList{"产品", "数量金额", "停用"}));
        // 停用 is missing here because its cell in the row above reaches down into this one.
        QCOMPARE(rows[1], (QStringList{"名称", "日期", "数量", "金额"}));
        QCOMPARE(rows[2], (QStringList{"螺丝, 十字", "2024-03-05", "2.5", "1,234.50", "True"}));
        QCOMPARE(rows[3][0], QStringLiteral("Bolt \"M8\""));
        QCOMPARE(rows[4][0], QStringLiteral("合计"));
        QCOMPARE(spans, (QStringList{"0:2x", "0:2x", "0:x2"}));
    }

    void xmlLayout()
    {
        QXmlStreamReader r(exportXml(sampleSheet()));
        QStringList columns, values, texts, footer;
        bool inFooter = false;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == QLatin1String("grid"))
                    QCOMPARE(r.attributes().value(QStringLiteral("title")).toString(), QStringLiteral("产品目录"));
                if (r.name() == QLatin1String("column"))
                    columns << r.attributes().value(QStringLiteral("caption")).toString() + QLatin1Char('/')
                                   + r.attributes().value(QStringLiteral("type")).toString() + QLatin1Char('/')
                                   + r.attributes().value(QStringLiteral("band")).toString();
                if (r.name() == QLatin1String("footer"))
                    inFooter = true;
                if (r.name() == QLatin1String("cell")) {
                    // The attribute has to be read first: readElementText moves the reader to the
                    // end tag, where the start tag's attributes are gone.
                    const QString v = r.attributes().value(QStringLiteral("value")).toString();
                    const QString t = r.readElementText();
                    // inFooter is not reset, so this relies on the footer coming after the data
                    // rows.
                    if (inFooter) {
                        footer << t;
                    } else {
                        values << v;
                        texts << t;
                    }
                }
            }
        }
        QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
        QCOMPARE(columns, (QStringList{"名称/text/0", "日期/date/0", "数量/number/1", "金额/number/1", "停用/boolean/"}));
        // Raw values, independent of the display: empty for the text column, 1234.5 without
        // separator, and true in lower case where the text says True.
        QCOMPARE(values.mid(0, 5), (QStringList{"", "2024-03-05", "2.5", "1234.5", "true"}));
        QCOMPARE(texts.mid(5, 5), (QStringList{"Bolt \"M8\"", "", "-1", "0.00", "False"}));
        QCOMPARE(footer, (QStringList{"合计", "", "1.5", "1,234.50", ""}));
    }

    void excelNumberFormats_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("excel");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("thousands") << "#,##0.00" << "#,##0.00";
        QTest::newRow("optional") << "#,##.####" << "#,##.####";
        QTest::newRow("literal") << "合计" << "\"合计\"";
        QTest::newRow("quoted") << "0.00'元'" << "0.00\"元\"";
        // A bare % in an Excel format multiplies the value by 100, so 0.5 would show as 50.0%.
        // Quoted, it is a mere character and the number stays as it is.
        QTest::newRow("percent kept literal") << "0.0%" << "0.0\"%\"";
        // The third section is for zero. Its empty literal leaves the section empty but keeps the
        // semicolon, so Excel shows nothing for a zero.
        QTest::newRow("sections") << "0.00;-0.00;''" << "0.00;-0.00;";
    }
    void excelNumberFormats()
    {
        QFETCH(QString, mask);
        QFETCH(QString, excel);
        QCOMPARE(excelNumberFormat(mask), excel);
    }

    void xlsxReadBack()
    {
        if (!pythonHas(QStringLiteral("openpyxl")))
            QSKIP("/usr/bin/python3 has no openpyxl module");
        const QString path = m_dir.filePath(QStringLiteral("产品目录.xlsx"));
        QString error;
        QVERIFY2(writeXlsx(sampleSheet(), path, &error), qPrintable(error));
        // After a successful write no file with the target's name plus .part may be left behind.
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
        const QJsonObject o = runPython(QString::fromLatin1(kOpenpyxlScript), path).toObject();
        QVERIFY(!o.isEmpty());
        const QJsonArray rows = o["rows"].toArray();
        // Row 0 holds the bands, row 1 the captions, rows 2 and 3 the data and row 4 the footer;
        // the indexes below count on that.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].toArray()[0].toString(), QStringLiteral("产品"));
        QCOMPARE(rows[0].toArray()[2].toString(), QStringLiteral("数量金额"));
        QCOMPARE(rows[0].toArray()[4].toString(), QStringLiteral("停用"));
        QCOMPARE(rows[1].toArray()[3].toString(), QStringLiteral("金额"));
        const QJsonArray r2 = rows[2].toArray();
        QCOMPARE(r2[0].toString(), QStringLiteral("螺丝, 十字"));
        QCOMPARE(r2[1].toString(), QStringLiteral("2024-03-05T00:00:00"));
        QCOMPARE(r2[2].toDouble(), 2.5);
        QCOMPARE(r2[3].toDouble(), 1234.5);
        QCOMPARE(r2[4].toBool(), true);
        const QJsonArray r3 = rows[3].toArray();
        // An empty date has to be an empty cell, not a zero, which would read as a date of its
        // own.
        QVERIFY(r3[1].isNull());
        QCOMPARE(r3[4].toBool(), false);
        const QJsonArray foot = rows[4].toArray();
        QCOMPARE(foot[0].toString(), QStringLiteral("合计"));
        QCOMPARE(foot[3].toDouble(), 1234.5);
        QCOMPARE(o["formats"].toArray()[2].toArray()[3].toString(), QStringLiteral("#,##0.00"));
        // The date column has no format of its own in the sheet; the writer supplies this one.
        QCOMPARE(o["formats"].toArray()[2].toArray()[1].toString(), QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(o["merged"].toArray(), (QJsonArray{"A1:B1", "C1:D1", "E1:E2"}));
    }

    void xlsReadBack()
    {
        if (!pythonHas(QStringLiteral("xlrd")))
            QSKIP("/usr/bin/python3 has no xlrd module");
        const QString path = m_dir.filePath(QStringLiteral("产品目录.xls"));
        QString error;
        QVERIFY2(writeXls(sampleSheet(), path, &error), qPrintable(error));
        const QJsonObject o = runPython(QString::fromLatin1(kXlrdScript), path).toObject();
        QVERIFY(!o.isEmpty());
        QCOMPARE(o["name"].toString(), QStringLiteral("产品目录"));
        const QJsonArray rows = o["rows"].toArray();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].toArray()[0].toString(), QStringLiteral("产品"));
        QCOMPARE(rows[1].toArray()[2].toString(), QStringLiteral("数量"));
        const QJsonArray r2 = rows[2].toArray();
        QCOMPARE(r2[0].toString(), QStringLiteral("螺丝, 十字"));
        QCOMPARE(r2[1].toString(), QStringLiteral("2024-03-05T00:00:00"));
        QCOMPARE(r2[2].toDouble(), 2.5);
        QCOMPARE(r2[3].toDouble(), 1234.5);
        QCOMPARE(r2[4].toBool(), true);
        QCOMPARE(rows[3].toArray()[0].toString(), QStringLiteral("Bolt \"M8\""));
        QVERIFY(rows[3].toArray()[1].isNull());
        QCOMPARE(rows[4].toArray()[0].toString(), QStringLiteral("合计"));
        QCOMPARE(rows[4].toArray()[3].toDouble(), 1234.5);
        QCOMPARE(o["formats"].toArray()[2].toArray()[3].toString(), QStringLiteral("#,##0.00"));
        QCOMPARE(o["formats"].toArray()[2].toArray()[1].toString(), QStringLiteral("yyyy-mm-dd"));
        // The same three merges as A1:B1, C1:D1 and E1:E2 in the xlsx test, with exclusive ends:
        // 0,2,4,5 is rows 0 to 1 in column 4.
        QCOMPARE(o["merged"].toArray(), (QJsonArray{"0,1,0,2", "0,1,2,4", "0,2,4,5"}));
    }

    // Many distinct and long strings: the string table spans CONTINUE records, the container
    // needs several FAT sectors.
    void xlsLargeSheet()
    {
        if (!pythonHas(QStringLiteral("xlrd")))
            QSKIP("/usr/bin/python3 has no xlrd module");
        ExportSheet s;
        ExportColumn text, num;
        text.caption = QStringLiteral("文本");
        num.caption = QStringLiteral("值");
        num.type = ExportColumn::Type::Number;
        s.columns = {text, num};
        const int n = 6000;
        for (int i = 0; i < n; ++i) {
            // The 9000 characters take 18000 bytes as UTF-16, more than one BIFF record can hold
            // (8224 bytes), so this single string must itself be split. The other texts differ
            // from row to row, so the string table cannot shrink by sharing.
            const QString t = i == 17 ? QString(9000, QChar(0x4E2D)) : QStringLiteral("行%1-").arg(i).repeated(3);
            s.rows.append(QVector<ExportCell>{ExportCell{{}, t}, ExportCell{double(i) / 4, {}}});
        }
        const QString path = m_dir.filePath(QStringLiteral("large.xls"));
        QString error;
        QVERIFY2(writeXls(s, path, &error), qPrintable(error));
        // A FAT sector has 128 entries of 4 bytes and so covers 128 sectors of 512 bytes, 65536
        // bytes in all. A larger file needs a second one.
        QVERIFY(QFileInfo(path).size() > 128 * 512);
        const QJsonObject o = runPython(QString::fromLatin1(kXlrdScript), path).toObject();
        const QJsonArray rows = o["rows"].toArray();
        QCOMPARE(rows.size(), n + 1);
        // Without bands there is one caption row, so the item with i = 17 is in row 18.
        QCOMPARE(rows[18].toArray()[0].toString(), QString(9000, QChar(0x4E2D)));
        QCOMPARE(rows[n].toArray()[0].toString(), QStringLiteral("行%1-").arg(n - 1).repeated(3));
        QCOMPARE(rows[n].toArray()[1].toDouble(), double(n - 1) / 4);
    }

    // A stream big enough for the FAT to need DIFAT sectors (more than 109 FAT sectors).
    void compoundDocumentWithDifat()
    {
        if (!pythonHas(QStringLiteral("xlrd")))
            QSKIP("/usr/bin/python3 has no xlrd module");
        // 110 FAT sectors' worth of data is 7208960 bytes, one FAT sector beyond the 109 that the
        // header can list. The extra 1234 bytes make the stream end in the middle of a sector.
        QByteArray stream(110 * 128 * 512 + 1234, '\0');
        // i * 7 repeats every 256 bytes, so alone it would make the sectors identical and a
        // wrongly linked chain would go unseen. i / 512 adds the sector number, so neighbouring
        // sectors differ.
        for (int i = 0; i < stream.size(); ++i)
            stream[i] = char((i * 7 + i / 512) & 0xFF);
        const QString path = m_dir.filePath(QStringLiteral("difat.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(compoundDocument(stream));
        f.close();
        // xlrd's container reader is used directly, as the stream is no workbook. Its messages go
        // to /dev/null to keep stdout pure JSON, and a length and a hash stand for the 7 MB of
        // content.
        const char *script = R"(
import sys, json, hashlib
from xlrd import compdoc
data = open(sys.argv[1], 'rb').read()
cd = compdoc.CompDoc(data, logfile=open('/dev/null', 'w'))
s = cd.get_named_stream('Workbook')
print(json.dumps([len(s), hashlib.sha256(s).hexdigest()]))
)";
        const QJsonArray a = runPython(QString::fromLatin1(script), path).toArray();
        QCOMPARE(a.size(), 2);
        QCOMPARE(a[0].toInt(), int(stream.size()));
        QCOMPARE(a[1].toString(),
                 QString::fromLatin1(QCryptographicHash::hash(stream, QCryptographicHash::Sha256).toHex()));
    }

    void xlsTooManyRowsFails()
    {
        ExportSheet s;
        s.columns = {ExportColumn{}};
        s.rows.resize(65536);  // with the caption row one too many
        const QString path = m_dir.filePath(QStringLiteral("big.xls"));
        QString error;
        QVERIFY(!writeXls(s, path, &error));
        QVERIFY(!error.isEmpty());
        // A refused sheet leaves no file at the target, so nobody takes a cut-off one for the
        // whole.
        QVERIFY(!QFile::exists(path));
    }

    void writeFailsIntoMissingFolder_data()
    {
        QTest::addColumn<int>("format");
        for (int f = 0; f <= 4; ++f)
            QTest::newRow(qPrintable(QString::number(f))) << f;
    }
    void writeFailsIntoMissingFolder()
    {
        QFETCH(int, format);
        QString error;
        // The folder nope is not there. Whatever the format, the write has to return false with a
        // message and must not create the folder.
        QVERIFY(!writeExport(ExportFormat(format), sampleSheet(), m_dir.filePath(QStringLiteral("nope/x.out")), &error));
        QVERIFY(!error.isEmpty());
    }

    // --- the export command ----------------------------------------------------------------
    void exportCommand_data()
    {
        // The number is the position of the type in the dialog's filter list, counted from 1. The
        // extension is spelled as the command appends it, and the case matters when the file is
        // looked up on a case-sensitive file system.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("extension");
        QTest::newRow("xlsx") << 1 << "XLSX";
        QTest::newRow("xls") << 2 << "XLS";
        QTest::newRow("txt") << 3 << "TXT";
        QTest::newRow("html") << 4 << "html";
        QTest::newRow("xml") << 5 << "xml";
    }
    void exportCommand()
    {
        QFETCH(int, filter);
        QFETCH(QString, extension);
        // Declared before the window, so it is destroyed after the grid that reads from it.
        MemTable table = makeTable();
        QWidget owner;
        owner.setWindowTitle(QStringLiteral("产品目录"));
        auto *lay = new QVBoxLayout(&owner);
        auto *tabs = new QTabWidget(&owner);
        lay->addWidget(tabs);
        auto *grid = new GridView;
        tabs->addTab(grid, QStringLiteral("产品资料"));
        grid->setDataTable(&table);
        addColumns(grid);
        owner.show();

        QString proposed, info;
        const QString base = m_dir.filePath(QStringLiteral("cmd%1").arg(filter));
        ModalHandler h;
        h.add([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            QVERIFY(d);
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // The proposed name is read before chooseFile overwrites the field.
            proposed = edit ? edit->text() : QString();
            // The name ends in a blank, yet the file is expected at base plus extension: the
            // command has to trim the name before it appends the extension.
            chooseFile(w, filter, base + QStringLiteral(" "));
        });
        h.add([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            info = box->text();
            box->accept();
        });
        h.start();
        // Returns only after both windows have been handled, so what the handlers stored can be
        // checked right after it.
        ExportGridToFile(&owner, grid);
        QCOMPARE(h.handled, 2);
        QVERIFY2(proposed.startsWith(QStringLiteral("产品目录_产品资料_")), qPrintable(proposed));
        QCOMPARE(proposed.size(), QStringLiteral("产品目录_产品资料_").size() + 14);
        const QString written = base + QLatin1Char('.') + extension;
        QVERIFY2(QFile::exists(written), qPrintable(written));
        QVERIFY2(info.startsWith(QStringLiteral("导出成功！已保存到本机电脑上：")), qPrintable(info));
        if (filter == 3) {
            QFile f(written);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
            QCOMPARE(lines[0], QStringLiteral("名称,数量"));
            QCOMPARE(lines[1], QStringLiteral("A,1"));
            QCOMPARE(lines[3], QStringLiteral("C,3"));
        }
    }

    void exportCommandEmptyGrid()
    {
        MemTable table = makeTable(0);
        GridView grid;
        grid.setDataTable(&table);
        addColumns(&grid);
        QString info;
        bool sawDialog = false;
        ModalHandler h;
        // Takes a message box or another dialog, so that a save dialog opened by mistake is closed
        // and reported by sawDialog instead of keeping the test waiting.
        h.add([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                info = box->text();
                box->accept();
            } else {
                sawDialog = true;
                if (auto *d = qobject_cast<QDialog *>(w))
                    d->reject();
            }
        });
        h.start();
        ExportGridToFile(nullptr, &grid);
        QVERIFY(!sawDialog);
        QCOMPARE(info, QStringLiteral("当前无数据！"));
    }

    void exportCommandDeclinedOverwrite()
    {
        MemTable table = makeTable();
        GridView grid;
        grid.setDataTable(&table);
        addColumns(&grid);
        const QString path = m_dir.filePath(QStringLiteral("keep.txt"));
        {
            // The inner block closes the file, so its content is on disk before the export looks
            // at it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QString question;
        ModalHandler h;
        h.add([&](QWidget *w) {
            chooseFile(w, 3, path);
        });
        h.add([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            question = box->windowTitle() + QLatin1Char('|') + box->text();
            QAbstractButton *no = box->button(QMessageBox::No);
            QVERIFY(no);
            no->click();
        });
        h.add([&](QWidget *w) {  // must not come
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
        });
        h.start();
        ExportGridToFile(nullptr, &grid);
        QCOMPARE(question, QStringLiteral("询问|文件名已存在，是否覆盖？"));
        // Two windows, the save dialog and the question: after the No neither a success message
        // nor a second save dialog may follow.
        QCOMPARE(h.handled, 2);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }

    void exportCommandSelectedRowsOnly()
    {
        MemTable table = makeTable();
        GridView grid;
        grid.setDataTable(&table);
        addColumns(&grid);
        grid.setCheckBoxSelection(true);
        // Ticked in the order 2, 0, while the file below lists A before C: the rows come out in
        // grid order, not in the order of ticking.
        grid.setRowSelected(2, true);
        grid.setRowSelected(0, true);
        const QString base = m_dir.filePath(QStringLiteral("ticked"));
        ModalHandler h;
        h.add([&](QWidget *w) {
            chooseFile(w, 3, base);
        });
        QString info;
        h.add([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            info = box->text();
            box->accept();
        });
        h.start();
        ExportGridToFile(nullptr, &grid);
        QCOMPARE(info, QStringLiteral("导出成功！已保存到本机电脑上：") + base + QStringLiteral(".TXT"));
        QFile f(base + QStringLiteral(".TXT"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("名称,数量\r\nA,1\r\nC,3\r\n"));
    }

    // A folder that does not exist: the export says it failed.
    void exportCommandFailureSaysSo()
    {
        MemTable table = makeTable();
        GridView grid;
        grid.setDataTable(&table);
        addColumns(&grid);
        const QString path = m_dir.filePath(QStringLiteral("missing/x.xls"));
        QString info;
        ModalHandler h;
        h.add([&](QWidget *w) {
            chooseFile(w, 2, path);
        });
        h.add([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            info = box->text();
            box->accept();
        });
        h.start();
        ExportGridToFile(nullptr, &grid);
        // Only the start is compared; the reason that follows is left open.
        QVERIFY2(info.startsWith(QStringLiteral("导出失败：")), qPrintable(info));
        QVERIFY(!QFile::exists(path));
    }

private:
    static MemTable makeTable(int rows = 3)
    {
        MemTable t;
        t.addField(QStringLiteral("name"), FieldKind::WideText, 20);
        t.addField(QStringLiteral("qty"), FieldKind::Int32);
        t.open();
        // Row i holds the letter 'A' + i and the quantity i + 1, so the three default rows are A,1
        // and B,2 and C,3. With 0 rows the table is open but empty.
        for (int i = 0; i < rows; ++i) {
            t.append();
            t.setFieldValue(0, QString(QChar('A' + i)));
            t.setFieldValue(1, i + 1);
            t.post();
        }
        return t;
    }
    static void addColumns(GridView *grid)
    {
        GridColumn name;
        name.fieldName = QStringLiteral("name");
        name.caption = QStringLiteral("名称");
        grid->addColumn(name);
        GridColumn qty;
        qty.fieldName = QStringLiteral("qty");
        qty.caption = QStringLiteral("数量");
        grid->addColumn(qty);
    }

    // Shared by the tests, so their file names must stay distinct; the folder is deleted with the
    // test object.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
