// The report engine without a window: template reading, expressions, layout over data bands,
// page totals, PDF output.

#include "core/amounts.h"
#include "pdftext.h"
#include "report/reportengine.h"
#include "report/reportexpr.h"
#include "report/pdftextlayer.h"
#include "report/reportoutput.h"
#include "report/reporttemplate.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

namespace {

// The shipped sample templates in the source tree; the test only reads them.
const QString kSamples = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/");

QByteArray gzip(const QByteArray &data)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most the data can need and 32 bytes are added, so a single deflate
    // call with Z_FINISH can write everything without a loop.
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // The buffer was made for the worst case; total_out is the length really written.
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QString attr(const QString &v)
{
    QString t = v;
    // The ampersand goes first. Done later, it would hit the entities just written and turn &quot;
    // into &amp;quot;.
    t.replace(QLatin1Char('&'), QLatin1String("&amp;")).replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;")).replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return t;
}

QString memo(const QString &name, double left, double top, double w, double h, const QString &text,
             const QString &extra = {})
{
    // The last two values go in with one call on purpose. extra often holds a format such as
    // %2.2f, and a separate arg call afterwards would take its %2 for a place marker and put the
    // text there.
    return QStringLiteral(R"(<TfrxMemoView Name="%1" Left="%2" Top="%3" Width="%4" Height="%5" Font.Name="宋体" Font.Height="-12" %6 Text="%7"/>)")
        .arg(name).arg(left).arg(top).arg(w).arg(h).arg(extra, attr(text));
}

// A template of one A5-sized page holding the given bands.
QByteArray report(const QString &bands, const QString &rootExtra = {})
{
    // The root attributes are filled in before the bands are joined on, so per cent signs inside
    // the bands are not touched. The page is 148 × 210 mm with margins of 10 mm, which leaves 128
    // × 190 mm for the bands.
    return (QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?><TfrxReport Version="5.6" %1>)"
                           R"(<Datasets><item DataSetName="frxDBDataset1"/><item DataSetName="frxDBDataset2"/></Datasets>)"
                           R"(<TfrxReportPage Name="Page1" PaperWidth="148" PaperHeight="210" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">)")
                .arg(rootExtra) +
            bands + QStringLiteral("</TfrxReportPage></TfrxReport>"))
        .toUtf8();
}

QString band(const QString &cls, const QString &name, double top, double height, const QString &inner,
             const QString &extra = {})
{
    // As in memo, extra and inner go in together, because inner may hold formats with per cent
    // signs. The class name is used twice, for the opening and the closing tag.
    return QStringLiteral(R"(<%1 Name="%2" Top="%3" Height="%4" Width="480" %5>%6</%1>)")
        .arg(cls, name).arg(top).arg(height).arg(extra, inner);
}

// Lines of a document: 编号, 名称, 数量, 金额.
ValueReportSource lines(int count)
{
    ValueReportSource s;
    s.fields = {QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("金额")};
    // Row i holds the code P plus four digits, the quantity i and the amount i × 1.5. Three rows
    // give the amounts 1.5, 3 and 4.5, and 100 rows add up to 1.5 × 5050 = 7575, the total the
    // layout cases look for.
    for (int i = 1; i <= count; ++i)
        s.rows.append({QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("产品%1").arg(i), double(i),
                       i * 1.5});
    return s;
}

ValueReportSource header()
{
    ValueReportSource s;
    s.fields = {QStringLiteral("单据编号"), QStringLiteral("开单日期"), QStringLiteral("往来单位")};
    // The date stays a QDate and is not turned into text here, so the memo cases can check both
    // the default date text and a date format.
    s.rows.append({QStringLiteral("CK-0001"), QDate(2024, 3, 5), QStringLiteral("华联超市")});
    return s;
}

// Every in-use entry of the cross-reference table points at its object ("N G obj").
QString xrefProblem(const QByteArray &pdf)
{
    // Returns an empty string when all is well, otherwise what is wrong first. The last startxref
    // is taken, since that is the one a PDF reader follows.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return QStringLiteral("no startxref");
    // Skips the nine letters of the keyword and reads the number on the next line, the offset of
    // the table.
    const qsizetype at = pdf.mid(sx + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (pdf.mid(at, 4) != "xref")
        return QStringLiteral("startxref does not point at the table");
    QList<QByteArray> lines = pdf.mid(at, pdf.indexOf("trailer", at) - at).split('\n');
    // The line after "xref" holds the number of the first object and how many entries follow; the
    // entries begin at index 2 of the list.
    const QList<QByteArray> head = lines.value(1).split(' ');
    const int first = head.value(0).toInt(), count = head.value(1).toInt();
    for (int i = 0; i < count; ++i) {
        const QByteArray e = lines.value(2 + i);
        // An entry is ten digits of offset, a space, five digits of generation, a space and the
        // letter, so the letter stands at index 17. Entries that are not marked n are free and
        // have no object to check.
        if (e.size() < 18 || e[17] != 'n')
            continue;
        const qint64 offset = e.left(10).toLongLong();
        // Builds the text that must stand at the offset, for example "3 0 obj".
        const QByteArray want = QByteArray::number(first + i) + ' ' + QByteArray::number(e.mid(11, 5).toInt()) + " obj";
        if (pdf.mid(offset, want.size()) != want)
            return QStringLiteral("object %1 is not at %2").arg(first + i).arg(offset);
    }
    return {};
}

// A one-font PDF whose glyph names are given by cmapBody (between the code space and endcmap).
QByteArray handMadePdf(const QByteArray &baseFont, const QByteArray &cmapBody)
{
    // The code space and the frame around it are fixed; the mappings under test come from the
    // caller and have to end with a line break, because endcmap follows directly.
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
                            "endcodespacerange\n" + cmapBody + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // The order gives the object numbers: 1 catalogue, 2 page tree, 3 the character map, 4 the
    // font, which refers to the map as 3 0 R. Length counts the map alone, without the line break
    // before endstream. There are no pages, since only the map is of interest.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
        "<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
        "<< /Type /Font\n/Subtype /Type0\n/BaseFont /" + baseFont + "\n/Encoding /Identity-H\n/ToUnicode 3 0 R>>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is added, so it is the offset the cross-reference table needs.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // One entry more than there are objects, because entry 0 is the head of the free list.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Ten digits plus the ten characters that follow make the twenty bytes the PDF format asks of
    // each entry.
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // The Size of 5 is written out: four objects and entry 0. It has to grow if an object is added
    // to the list.
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

// Most cases build a small template from the helpers above, load it, let the engine lay it out
// over rows held in memory and compare the texts or drawing operations of the pages. The PDF cases
// go further and read the written file back, or hand made-up PDFs to the text layer correction.
// Each case creates its own template, engine and result, so they do not depend on one another's
// order.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void samples_data();
    void samples();
    void brokenTemplates_data();
    void brokenTemplates();
    void keepsWhatItDoesNotKnow();
    void expressions_data();
    void expressions();
    void memoFormats_data();
    void memoFormats();
    void pageBreaksRepeatHeaders();
    void stretchedRowsAndChildBands();
    void scriptIsNeverRun();
    void pageCap();
    void appendedDocuments();
    void barcodeAndShapes();
    void pdfTextInOrder();
    void pdfTextLayer_data();
    void pdfTextLayer();
    void pdfGlyphNamesRewritten();
    void pdfNotUnderstoodIsKept();
    void tool();
};

void TestReport::samples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("dataSets");
    // Looked for in the raw text of the sample, to make sure the file is of the kind its row says.
    QTest::addColumn<QString>("lineField");
    QTest::newRow("入库单") << "Sample_RKD.fr3" << 2 << "金额";
    QTest::newRow("入库标签") << "Sample_RKQB.fr3" << 1 << "条码";
    QTest::newRow("入库对账单") << "Sample_RKDZD.fr3" << 2 << "金额";
    QTest::newRow("出库单") << "Sample_CKD.fr3" << 2 << "金额";
    QTest::newRow("出库标签") << "Sample_CKBQ.fr3" << 1 << "条码";
    QTest::newRow("出库对账单") << "Sample_CKDZD.fr3" << 2 << "金额";
    QTest::newRow("收款单") << "Sample_SKD.fr3" << 2 << "本次金额";
    QTest::newRow("付款单") << "Sample_FKD.fr3" << 2 << "本次金额";
    QTest::newRow("拆装单") << "Sample_CZD.fr3" << 3 << "金额";
    QTest::newRow("调拨单") << "Sample_DBD.fr3" << 2 << "金额";
    QTest::newRow("盘点单") << "Sample_PDD.fr3" << 2 << "盈亏金额";
}

void TestReport::samples()
{
    QFETCH(QString, file);
    QFETCH(int, dataSets);
    QFETCH(QString, lineField);
    QFile f(kSamples + file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Each sample is loaded as it is and compressed, because load has to accept both forms.
    for (const QByteArray &stored : {bytes, gzip(bytes)}) {
        ReportTemplate tpl;
        QString error;
        QVERIFY2(tpl.load(stored, &error), qPrintable(error));
        QVERIFY(tpl.findObject(QStringLiteral("Title")));
        QCOMPARE(tpl.dataSetNames().size(), dataSets);
        QVERIFY(tpl.skipped().isEmpty());
        QVERIFY(!tpl.hasScript());
        QVERIFY(QString::fromUtf8(bytes).contains(lineField));
        // read back what it saves: the same tree
        ReportTemplate again;
        // Compares two saves and not the save with the file: the writer may lay out the XML
        // differently, but loading and saving again must not change anything more.
        QVERIFY(again.load(tpl.save(), &error));
        QCOMPARE(again.save(), tpl.save());
        // every sample lays out over empty data sets
        ReportEngine engine;
        engine.setFunctionHandler(CallAmountFunction);
        PreparedReport out;
        // No data set is registered, so the fields have no rows behind them; the sample must still
        // give at least one page.
        QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
        QVERIFY(out.pageCount() >= 1);
    }
}

void TestReport::brokenTemplates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("just some text");
    // The first 120 bytes end inside the second item of the Datasets element, so the XML is
    // incomplete.
    QTest::newRow("cut short") << report(QString()).left(120);
    QTest::newRow("another root") << QByteArray("<html><body/></html>");
    // Well-formed and with the right root, but a report without a page has nothing to lay out.
    QTest::newRow("no page") << QByteArray("<TfrxReport/>");
    // The entity names a local file. Loading has to fail as a whole and not just leave the
    // reference empty.
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
        "<TfrxMemoView Name=\"M\" Text=\"&x;\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>");
    // This expands to just 6 × 10 = 60 characters and is refused all the same, so the refusal does
    // not hang on the expanded size.
    QTest::newRow("entity expansion") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
        "<TfrxReport b=\"&b;\"><TfrxReportPage Name=\"P\"/></TfrxReport>");
    QByteArray deep = "<TfrxReport><TfrxReportPage Name=\"P\">";
    // A hundred open elements below the page, each closed again further on. The XML is
    // well-formed; the depth is what has to be refused.
    for (int i = 0; i < 100; ++i)
        deep += "<a>";
    for (int i = 0; i < 100; ++i)
        deep += "</a>";
    QTest::newRow("nested too deeply") << deep + "</TfrxReportPage></TfrxReport>";
    // The first 40 bytes still begin with an intact gzip header, but the compressed data breaks
    // off.
    QTest::newRow("broken gzip") << gzip(report(QString())).left(40);
    // 40 × 1024 × 1024 spaces, nearly 42 million bytes, which shrink to a small fraction of that
    // when compressed.
    QTest::newRow("gzip bomb") << gzip(QByteArray(40 * 1024 * 1024, ' '));
    // UTF-7 decodes "+erData1" to a lone surrogate, which no saved template could hold
    QTest::newRow("characters outside XML") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"utf-7\"?><TfrxReport><TfrxReportPage Name=\"P+erData1\"/></TfrxReport>");
}

void TestReport::brokenTemplates()
{
    QFETCH(QByteArray, bytes);
    ReportTemplate tpl;
    QString error;
    // A refused input must give a message and leave the template empty; the short save shows that
    // no part read before the error stays behind.
    QVERIFY(!tpl.load(bytes, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(tpl.isEmpty());
    QVERIFY(tpl.save().size() < 100);  // nothing of the input is kept
}

void TestReport::keepsWhatItDoesNotKnow()
{
    // Puts unknown things at each level: an attribute on the root, one on a memo, an unknown
    // object in a band and another directly on the page.
    const QByteArray bytes = report(band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 0, 40,
                                         memo(QStringLiteral("Title"), 0, 0, 400, 30, QStringLiteral("出库单"),
                                              QStringLiteral("Custom.Flag=\"7\"")) +
                                             QStringLiteral(R"(<TfrxGaugeView Name="Gauge1" Left="1" Value="3"/>)")) +
                                        QStringLiteral(R"(<TfrxCrossView Name="Cross1" Top="50"/>)"),
                                    QStringLiteral(R"(Future.Setting="x" ScriptText.Text="begin end.")"));
    ReportTemplate tpl;
    QString error;
    QVERIFY2(tpl.load(bytes, &error), qPrintable(error));
    // The class names of the unknown objects, in the order they stand in the document.
    QCOMPARE(tpl.skipped(), QStringList({QStringLiteral("TfrxGaugeView"), QStringLiteral("TfrxCrossView")}));
    // The object is called Title, so the lookup has to ignore case.
    QVERIFY(tpl.setObjectText(QStringLiteral("title"), QStringLiteral("演示公司出库单")));
    QVERIFY(!tpl.setObjectText(QStringLiteral("NoSuch"), QStringLiteral("x")));
    const QString saved = QString::fromUtf8(tpl.save());
    for (const char *kept : {"Future.Setting=\"x\"", "Custom.Flag=\"7\"", "<TfrxGaugeView", "Value=\"3\"", "<TfrxCrossView",
                             "Text=\"演示公司出库单\"", "<Datasets>"})
        QVERIFY2(saved.contains(QString::fromUtf8(kept)), kept);
    // The quote in front of 出库单 matters: without it the new text, which ends in the same word,
    // would match too. This shows that the old text was replaced and not kept beside the new one.
    QVERIFY(!saved.contains(QStringLiteral("Text=\"出库单\"")));
}

namespace {

// Answers from fixed values, so the expression cases test reading and evaluation without a
// template or a layout.
class TestContext : public ReportEvalContext {
public:
    QVariant fieldValue(const QString &ds, const QString &field) override
    {
        // Fields of another data set, like unknown fields further down, give an invalid value.
        if (ds != u"frxDBDataset1")
            return {};
        if (field == u"数量") return 12;
        if (field == u"单价") return 2.5;
        if (field == u"金额") return 1234.5;
        if (field == u"名称") return QStringLiteral("螺丝");
        if (field == u"开单日期") return QDate(2024, 3, 5);
        // A known field without a value; added to 'x' it has to act like an empty text.
        if (field == u"备注") return QVariant();
        return {};
    }
    bool variableValue(const QString &name, QVariant &out) override
    {
        // Page# is matched as written, Date in any case, and other names are reported as unknown
        // by returning false.
        if (name == u"Page#") { out = 3; return true; }
        if (name.compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0) { out = QDate(2024, 1, 2); return true; }
        return false;
    }
    // The same 99 for each aggregate. The case with SUM checks that the call reaches the context
    // and that + 1 is then added, not the summing itself.
    QVariant aggregateValue(const ReportExprNode &) override { return 99.0; }
    bool callFunction(const QString &name, const QVariantList &args, QVariant &out) override
    {
        return CallAmountFunction(name, args, out);
    }
};

}  // namespace

void TestReport::expressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("arithmetic") << "1 + 2 * 3 - 4 / 2" << "5";
    QTest::newRow("parentheses") << "(1 + 2) * 3" << "9";
    // 17 div 5 is 3, times 10 is 30, and 17 mod 5 adds 2. The result 32 needs div and mod to bind
    // like a multiplication.
    QTest::newRow("div mod") << "17 div 5 * 10 + 17 mod 5" << "32";
    QTest::newRow("unary minus") << "-(2 - 5)" << "3";
    QTest::newRow("text literal") << "'It''s'" << "It's";
    QTest::newRow("concatenation") << "'第' + IntToStr(<Page#>) + '页'" << "第3页";
    QTest::newRow("field in angle brackets") << "<frxDBDataset1.\"数量\"> * <frxDBDataset1.\"单价\">" << "30";
    QTest::newRow("field bare") << "frxDBDataset1.\"名称\"" << "螺丝";
    QTest::newRow("null field") << "frxDBDataset1.\"备注\" + 'x'" << "x";
    QTest::newRow("comparison") << "<frxDBDataset1.\"数量\"> > 10" << "True";
    QTest::newRow("not equal") << "<frxDBDataset1.\"名称\"> <> '螺丝'" << "False";
    QTest::newRow("and or") << "(1 < 2) and not (3 <= 2) or False" << "True";
    QTest::newRow("IIF") << "IIF(<frxDBDataset1.\"数量\"> >= 12, '多', '少')" << "多";
    // The quantity is 12, so the condition is false. The division by zero stands in the branch not
    // chosen and must not be evaluated, or an error would be reported.
    QTest::newRow("IIF other branch") << "IIF(<frxDBDataset1.\"数量\"> < 12, 1 / 0, 'ok')" << "ok";
    QTest::newRow("FormatFloat") << "FormatFloat('#,##0.00', <frxDBDataset1.\"金额\">)" << "1,234.50";
    // As a binary number 2.675 lies slightly below its decimal form and would round down to 2.67;
    // the expected 2.68 asks for rounding by the decimal digits.
    QTest::newRow("FormatFloat rounds") << "FormatFloat('0.00', 2.675)" << "2.68";
    QTest::newRow("FormatDateTime") << "FormatDateTime('yyyy年mm月dd日', <frxDBDataset1.\"开单日期\">)" << "2024年03月05日";
    QTest::newRow("FormatDateTime time") << "FormatDateTime('yyyy-mm-dd hh:nn', '2024-03-05 08:07:09')" << "2024-03-05 08:07";
    // The slash in the format stands for the date separator and comes out as a hyphen.
    QTest::newRow("Date") << "FormatDateTime('yyyy/mm/dd', Date)" << "2024-01-02";
    QTest::newRow("aggregate") << "SUM(<frxDBDataset1.\"金额\">, MasterData1) + 1" << "100";
    QTest::newRow("AmtToCN") << "AmtToCN(<frxDBDataset1.\"金额\">)" << "壹仟贰佰叁拾肆元伍角";
    QTest::newRow("AmtToCN of a sum") << "AmtToCN(12.5)" << "壹拾贰元伍角";
    QTest::newRow("NumToCN") << "NumToCN('7')" << "柒";
    QTest::newRow("AmtToNum") << "AmtToNum(9, 1234567890.12)" << "123";
    QTest::newRow("string functions") << "Copy(UpperCase('abcdef'), 2, 3) + IntToStr(Length('四个字符'))" << "BCD4";
    // Round takes the half upwards to 3 and Trunc cuts -1.7 towards zero to -1, which gives 2.
    // Rounding halves to the even number would give 1.
    QTest::newRow("Round") << "Round(2.5) + Trunc(-1.7)" << "2";
    // $1F is hexadecimal for 31, and #65#66 is the text AB given by character codes.
    QTest::newRow("hex and char codes") << "IntToStr($1F) + #65#66" << "31AB";
    // The expression can be read, but evaluation finds no such function: an empty value and an
    // error.
    QTest::newRow("unknown function") << "Exec('rm -rf /')" << "";
    QTest::newRow("division by zero") << "1 / 0" << "";
}

void TestReport::expressions()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QString error;
    const ReportExprPtr e = ParseReportExpression(expression, &error);
    QVERIFY2(e, qPrintable(error));
    TestContext ctx;
    QString evalError;
    QCOMPARE(ReportValueText(EvaluateReportExpression(*e, ctx, &evalError)), expected);
    // Ties the error to the result: the rows with an empty expected text must report an error, and
    // the others must not.
    QCOMPARE(evalError.isEmpty(), !expected.isEmpty());
}

void TestReport::memoFormats_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("expected");
    QTest::newRow("literal and fields") << "单号：[frxDBDataset1.\"单据编号\"] 客户：[frxDBDataset1.\"往来单位\"]" << ""
                                        << "单号：CK-0001 客户：华联超市";
    QTest::newRow("date field") << "[frxDBDataset1.\"开单日期\"]" << "" << "2024-03-05";
    // Two decimals are kept and the third is rounded, so 1234.567 becomes 1234.57.
    QTest::newRow("numeric format") << "[1234.567]" << R"(DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2f")"
                                    << "1234.57";
    QTest::newRow("thousands") << "¥[1234567.5]" << R"(DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2n")"
                               << "¥1,234,567.50";
    QTest::newRow("mask") << "[0.5]" << R"(DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="#,##0.000")" << "0.500";
    QTest::newRow("decimal comma") << "[1.5]" << R"(DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2f" DisplayFormat.DecimalSeparator=",")"
                                   << "1,50";
    QTest::newRow("date format") << "[frxDBDataset1.\"开单日期\"]"
                                 << R"(DisplayFormat.Kind="fkDateTime" DisplayFormat.FormatStr="yyyy.mm.dd")" << "2024.03.05";
    QTest::newRow("hide zeros") << "[0]" << R"(HideZeros="True")" << "";
    QTest::newRow("zero shown") << "[0]" << "" << "0";
    // With a data field set, the memo shows the field and its own text is left out.
    QTest::newRow("data field") << "ignored" << R"(DataSet="frxDBDataset1" DataField="往来单位")" << "华联超市";
    // extra is put into the XML as it stands, so the angle brackets are written as entities here,
    // while memo escapes the text itself. With these delimiters, square brackets are plain text.
    QTest::newRow("other delimiters") << "<%1+1%> [x]" << R"(ExpressionDelimiters="&lt;%,%&gt;")" << "2 [x]";
    QTest::newRow("expressions off") << "[1+1]" << R"(AllowExpressions="False")" << "[1+1]";
    // The brackets inside the quotes belong to the text and must not end the expression.
    QTest::newRow("brackets in a text") << "[IIF(1=1, '[a]', 'b')]" << "" << "[a]";
    // An expression that cannot be read leaves nothing behind, while the text on both sides is
    // printed and preparing still succeeds.
    QTest::newRow("unreadable expression") << "a[1 +]b" << "" << "ab";
    QTest::newRow("invisible") << "x" << R"(Visible="False")" << "";
}

void TestReport::memoFormats()
{
    QFETCH(QString, text);
    QFETCH(QString, extra);
    QFETCH(QString, expected);
    ReportTemplate tpl;
    QString error;
    QVERIFY2(tpl.load(report(band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 0, 30,
                                  memo(QStringLiteral("Memo1"), 0, 0, 300, 20, text, extra))),
                      &error),
             qPrintable(error));
    // The engine is given the address of this source, so it has to live until prepare has
    // returned.
    const ValueReportSource h = header();
    ReportEngine engine;
    engine.setDataSet(QStringLiteral("frxDBDataset1"), &h);
    PreparedReport out;
    QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
    QCOMPARE(out.pageCount(), 1);
    // The template has a single memo, so the joined texts are just its text; an invisible or blank
    // memo gives an empty string.
    QCOMPARE(out.pageTexts(0).join(QLatin1Char('|')), expected);
}

namespace {

// A document: title, column header repeated on every page, 100 lines, footer with totals,
// summary with the amount in words, page footer with the page total and page numbers.
QByteArray documentTemplate()
{
    // The distances in Top are those of the design view. On the page the bands follow one another
    // as the data requires, with the page footer at the end of each page's texts.
    QString b;
    b += band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 0, 40,
              memo(QStringLiteral("Title"), 0, 0, 480, 30, QStringLiteral("出库单")));
    b += band(QStringLiteral("TfrxHeader"), QStringLiteral("Header1"), 60, 20,
              memo(QStringLiteral("H1"), 0, 0, 100, 20, QStringLiteral("编号"), QStringLiteral("Frame.Typ=\"15\"")) +
                  memo(QStringLiteral("H2"), 100, 0, 100, 20, QStringLiteral("金额")),
              QStringLiteral("ReprintOnNewPage=\"True\""));
    // Three memos side by side, line number, code and amount. pageBreaksRepeatHeaders relies on
    // the code following directly after the line number.
    b += band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 100, 20,
              memo(QStringLiteral("D0"), 0, 0, 30, 20, QStringLiteral("[Line#]")) +
                  memo(QStringLiteral("D1"), 30, 0, 100, 20, QStringLiteral("[frxDBDataset2.\"编号\"]")) +
                  memo(QStringLiteral("D2"), 130, 0, 100, 20, QStringLiteral("[frxDBDataset2.\"金额\"]"),
                       QStringLiteral(R"(DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2f")")),
              QStringLiteral("DataSet=\"frxDBDataset2\""));
    // The total stands inside the text without a number format, so 100 lines print as 合计7575, with
    // no decimals.
    b += band(QStringLiteral("TfrxFooter"), QStringLiteral("Footer1"), 140, 20,
              memo(QStringLiteral("F1"), 0, 0, 300, 20,
                   QStringLiteral("合计[SUM(<frxDBDataset2.\"金额\">,MasterData1)] 共[COUNT(MasterData1)]行")));
    b += band(QStringLiteral("TfrxReportSummary"), QStringLiteral("ReportSummary1"), 180, 20,
              memo(QStringLiteral("S1"), 0, 0, 400, 20,
                   QStringLiteral("大写[AmtToCN(SUM(<frxDBDataset2.\"金额\">,MasterData1))]")));
    // The same SUM over MasterData1 as in the footer, but in a page footer it covers the lines of
    // the current page only. Page total and page number are the last two texts of a page, and the
    // cases read them from the end.
    b += band(QStringLiteral("TfrxPageFooter"), QStringLiteral("PageFooter1"), 220, 20,
              memo(QStringLiteral("P1"), 0, 0, 200, 20, QStringLiteral("本页[SUM(<frxDBDataset2.\"金额\">,MasterData1)]"),
                   QStringLiteral(R"(DisplayFormat.Kind="fkNumeric" DisplayFormat.FormatStr="%2.2f")")) +
                  memo(QStringLiteral("P2"), 250, 0, 200, 20, QStringLiteral("第[Page#]页 共[TotalPages#]页")));
    return report(b);
}

}  // namespace

void TestReport::pageBreaksRepeatHeaders()
{
    ReportTemplate tpl;
    QString error;
    QVERIFY2(tpl.load(documentTemplate(), &error), qPrintable(error));
    // 100 rows of 20 px take 2000 px. A page offers 718 px, so even without any other band they
    // need three pages.
    const ValueReportSource data = lines(100);
    ReportEngine engine;
    engine.setDataSet(QStringLiteral("frxDBDataset2"), &data);
    engine.setFunctionHandler(CallAmountFunction);
    PreparedReport out;
    QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
    QVERIFY(engine.warnings().isEmpty());
    // 210 mm page, 10 mm margins: 718 px less the title / header / page footer
    QVERIFY(out.pageCount() >= 3);
    // Counts on across the pages: a line that is missing, doubled or out of order stops the count,
    // and it does not reach 101.
    int expectedLine = 1;
    double grandTotal = 0;
    for (int p = 0; p < out.pageCount(); ++p) {
        const QStringList texts = out.pageTexts(p);
        QCOMPARE(texts.contains(QStringLiteral("出库单")), p == 0);  // the title on the first page only
        QCOMPARE(texts.count(QStringLiteral("编号")), 1);             // the column header on every page
        QCOMPARE(texts.last(), QStringLiteral("第%1页 共%2页").arg(p + 1).arg(out.pageCount()));
        double pageTotal = 0;
        for (int i = 0; i < texts.size(); ++i) {
            // A text equal to the next line number marks the start of a row; the text after it has
            // to be the code with the same number.
            if (texts[i] == QString::number(expectedLine)) {
                QCOMPARE(texts[i + 1], QStringLiteral("P%1").arg(expectedLine, 4, 10, QLatin1Char('0')));
                pageTotal += expectedLine * 1.5;
                ++expectedLine;
            }
        }
        grandTotal += pageTotal;
        // The text before the last is the page total, which has to match the lines found on this
        // page and not the running sum.
        QCOMPARE(texts[texts.size() - 2], QStringLiteral("本页") + QString::number(pageTotal, 'f', 2));
    }
    QCOMPARE(expectedLine, 101);  // every line once, in order
    // 1.5 × (1 + 2 + … + 100) = 1.5 × 5050.
    QCOMPARE(grandTotal, 7575.0);
    const QStringList last = out.pageTexts(out.pageCount() - 1);
    QVERIFY(last.contains(QStringLiteral("合计7575 共100行")));
    QVERIFY(last.contains(QStringLiteral("大写柒仟伍佰柒拾伍元整")));
}

void TestReport::stretchedRowsAndChildBands()
{
    QString b;
    // D1 grows with its own text, D2 follows the height of the band, and Stretched lets the band
    // itself grow. The child band is printed after each row.
    b += band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 0, 20,
              memo(QStringLiteral("D1"), 0, 0, 60, 20, QStringLiteral("[frxDBDataset2.\"名称\"]"),
                   QStringLiteral("StretchMode=\"smActualHeight\"")) +
                  memo(QStringLiteral("D2"), 60, 0, 60, 20, QStringLiteral("[Line#]"), QStringLiteral("StretchMode=\"smMaxHeight\"")),
              QStringLiteral(R"(DataSet="frxDBDataset2" Stretched="True" Child="Child1")"));
    b += band(QStringLiteral("TfrxChild"), QStringLiteral("Child1"), 40, 10,
              memo(QStringLiteral("C1"), 0, 0, 100, 10, QStringLiteral("--")));
    ReportTemplate tpl;
    QString error;
    QVERIFY2(tpl.load(report(b), &error), qPrintable(error));
    ValueReportSource data = lines(3);
    // The memo is 60 px wide and the font 12 px high, so at most five of these characters fit a
    // line and the name wraps over several lines.
    data.rows[1][1] = QStringLiteral("一个很长很长很长很长很长很长很长很长很长很长的名称");
    ReportEngine engine;
    engine.setDataSet(QStringLiteral("frxDBDataset2"), &data);
    PreparedReport out;
    QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
    QCOMPARE(out.pageTexts(0), QStringList({QStringLiteral("产品1"), QStringLiteral("1"), QStringLiteral("--"),
                                            data.rows[1][1].toString(), QStringLiteral("2"), QStringLiteral("--"),
                                            QStringLiteral("产品3"), QStringLiteral("3"), QStringLiteral("--")}));
    // Keeps the text operations only, three for each row: name, line number and child. Index 3 is
    // the long name, 4 its line number and 5 its child band.
    QVector<QRectF> rects;
    for (const auto &op : out.pages[0].ops)
        if (op.type == ReportDrawOp::Type::Text)
            rects << op.rect;
    QVERIFY(rects[3].height() > 40);                    // the long name wraps and its row grows
    QCOMPARE(rects[4].height(), rects[3].height());     // the max-height memo follows the row
    QCOMPARE(rects[5].top() - rects[2].top(), 10 + rects[3].height() + 2);  // child after the grown row
}

void TestReport::scriptIsNeverRun()
{
    // The memo's expression calls the script's procedure by name. The engine does not know it as a
    // function, so that part prints as nothing, and 正文 shows that the text was not changed to what
    // the script assigns.
    const QByteArray bytes = report(band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 0, 30,
                                         memo(QStringLiteral("Memo1"), 0, 0, 300, 20, QStringLiteral("[Memo1OnBeforePrint(1)]正文"),
                                              QStringLiteral("OnBeforePrint=\"Memo1OnBeforePrint\""))),
                                    QStringLiteral("ScriptText.Text=\"procedure Memo1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin Memo1.Text := 'changed'; end;&#13;&#10;begin end.\""));
    ReportTemplate tpl;
    QString error;
    QVERIFY2(tpl.load(bytes, &error), qPrintable(error));
    // The script is noticed and reported to the caller; preparing succeeds without it.
    QVERIFY(tpl.hasScript());
    ReportEngine engine;
    PreparedReport out;
    QVERIFY(engine.prepare(tpl, out, false, &error));
    QCOMPARE(out.pageTexts(0), QStringList{QStringLiteral("正文")});
}

void TestReport::pageCap()
{
    ReportTemplate tpl;
    QString error;
    QVERIFY(tpl.load(documentTemplate(), &error));
    // 2000 rows of 20 px are 40,000 px, while ten pages have 7180, so the limit is certain to be
    // reached.
    const ValueReportSource data = lines(2000);
    ReportEngine engine;
    engine.setDataSet(QStringLiteral("frxDBDataset2"), &data);
    engine.setMaxPages(10);
    PreparedReport out;
    // Passing the limit is an error that names the limit, and the result is left without pages,
    // not cut off after the tenth.
    QVERIFY(!engine.prepare(tpl, out, false, &error));
    QVERIFY(error.contains(QStringLiteral("10 pages")));
    QCOMPARE(out.pageCount(), 0);
}

void TestReport::appendedDocuments()
{
    ReportTemplate tpl;
    QString error;
    QVERIFY(tpl.load(documentTemplate(), &error));
    PreparedReport out;
    ReportEngine engine;
    engine.setFunctionHandler(CallAmountFunction);
    // Both documents go through one engine into one result. The third argument is false for the
    // first and true for the second, which then adds its pages. The rows live for one turn of the
    // loop, so the data set is registered again each time.
    for (int n : {2, 1}) {
        const ValueReportSource data = lines(n);
        engine.setDataSet(QStringLiteral("frxDBDataset2"), &data);
        QVERIFY(engine.prepare(tpl, out, out.pageCount() > 0, &error));
    }
    QCOMPARE(out.pageCount(), 2);
    QVERIFY(out.pageTexts(0).contains(QStringLiteral("合计4.5 共2行")));
    QVERIFY(out.pageTexts(1).contains(QStringLiteral("合计1.5 共1行")));  // each document counts its own lines
    // Page numbers and page counts start afresh with each appended document, although the result
    // holds two pages.
    QCOMPARE(out.pageTexts(1).last(), QStringLiteral("第1页 共1页"));
}

void TestReport::barcodeAndShapes()
{
    // The barcode has both an Expression and a Text, and the last check shows that the Expression
    // wins: P0001 is printed, not 1. The picture's attribute is left open here, so that the image
    // data can be joined on.
    const QString inner =
        QStringLiteral(R"(<TfrxBarCodeView Name="BarCode1" Left="0" Top="0" Width="200" Height="60" BarType="bcCode128" Expression="&lt;frxDBDataset2.&quot;编号&quot;&gt;" Text="1"/>)"
                       R"(<TfrxBarcode2DView Name="QR1" Left="220" Top="0" Width="60" Height="60" BarType="bcCodeQR" Text="[frxDBDataset2.&quot;名称&quot;]"/>)"
                       R"(<TfrxShapeView Name="Shape1" Left="300" Top="0" Width="40" Height="40" Shape="skEllipse" Color="255"/>)"
                       R"(<TfrxLineView Name="Line1" Left="0" Top="70" Width="300" Height="0" Frame.Width="2"/>)"
                       R"(<TfrxPictureView Name="Pic1" Left="350" Top="0" Width="40" Height="40" Picture.PropData="0A54504E4749626A656374)");
    // A plain red square, so one pixel is enough to tell that the picture was decoded properly.
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    ReportTemplate tpl;
    QString error;
    // Adds the PNG bytes as hexadecimal digits, then closes the attribute and the element.
    QVERIFY2(tpl.load(report(band(QStringLiteral("TfrxMasterData"), QStringLiteral("MasterData1"), 0, 80,
                                  inner + QString::fromLatin1(png.toHex().toUpper()) + QStringLiteral("\"/>"),
                                  QStringLiteral("DataSet=\"frxDBDataset2\""))),
                      &error),
             qPrintable(error));
    const ValueReportSource data = lines(1);
    ReportEngine engine;
    engine.setDataSet(QStringLiteral("frxDBDataset2"), &data);
    PreparedReport out;
    QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
    QHash<ReportDrawOp::Type, int> kinds;
    for (const auto &op : out.pages[0].ops)
        ++kinds[op.type];
    // The bars and the squares of the QR code are drawn as filled rectangles; their exact number
    // depends on the coding, so only a lower limit is checked.
    QVERIFY(kinds.value(ReportDrawOp::Type::Rect) > 20);  // bars and modules
    QCOMPARE(kinds.value(ReportDrawOp::Type::Ellipse), 1);
    QCOMPARE(kinds.value(ReportDrawOp::Type::Line), 1);
    QCOMPARE(kinds.value(ReportDrawOp::Type::Image), 1);
    QCOMPARE(out.images.size(), 1);
    QCOMPARE(out.images[0].pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(out.pageTexts(0), QStringList{QStringLiteral("P0001")});  // the code 128 text line
}

void TestReport::pdfTextInOrder()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    ReportTemplate tpl;
    QString error;
    QVERIFY(tpl.load(documentTemplate(), &error));
    // Changes the loaded template, so the PDF also shows that a replaced text reaches the output.
    QVERIFY(tpl.setObjectText(QStringLiteral("Title"), QStringLiteral("演示贸易有限公司出库单")));
    const ValueReportSource data = lines(100);
    ReportEngine engine;
    engine.setDataSet(QStringLiteral("frxDBDataset2"), &data);
    engine.setFunctionHandler(CallAmountFunction);
    PreparedReport out;
    QVERIFY(engine.prepare(tpl, out, false, &error));
    QTemporaryDir dir;
    // Setting WH_KEEP_PDF keeps the folder, so the PDF can be looked at after the run.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("WH_KEEP_PDF"));
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    QVERIFY2(WriteReportPdf(out, pdf, {}, &error), qPrintable(error));
    const QString text = PdfToText(pdf);
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    QCOMPARE(text.count(QLatin1Char('\f')), out.pageCount());
    qsizetype at = 0;
    for (int i = 1; i <= out.pageCount(); ++i)
        QVERIFY(text.contains(QStringLiteral("第%1页 共%2页").arg(i).arg(out.pageCount())));
    // The first line is checked with its amount, the other 99 by their codes, and the totals have
    // to come last.
    QStringList expected{QStringLiteral("演示贸易有限公司出库单"), QStringLiteral("P0001"), QStringLiteral("1.50")};
    for (int i = 2; i <= 100; ++i)
        expected << QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
    expected << QStringLiteral("合计7575 共100行") << QStringLiteral("大写柒仟伍佰柒拾伍元整");
    for (const QString &e : expected) {
        // Each search starts where the last hit ended. Text that is present but earlier in the
        // reading order is therefore not found.
        const qsizetype found = text.indexOf(e, at);
        QVERIFY2(found >= 0, qPrintable(e));
        at = found + e.size();
    }
}

// What a reader of the PDF gets back: the characters drawn, whichever glyph the font shares them with.
void TestReport::pdfTextLayer_data()
{
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // the whole of pdftotext's output
    QTest::newRow("宋体 amount and date") << "宋体" << "金额 日期" << "金额 日期\n\n\f";
    // A font may draw an ideograph and its radical form with one glyph, and a reader of the PDF
    // could then get the radical back. The text read back has to hold the ideographs that were
    // drawn.
    QTest::newRow("黑体 ideographs that have radical twins") << "黑体" << "人入大金面页日月见长门风马鱼龙"
                                                     << "人入大金面页日月见长门风马鱼龙\n\n\f";
    // The opposite case: where the radical forms themselves were drawn, they must not be turned
    // into ideographs.
    QTest::newRow("radicals drawn stay radicals") << "宋体" << "⽇⾦⻚" << "⽇⾦⻚\n\n\f";
    QTest::newRow("full-width forms stay") << "宋体" << "（１）ＡＢ：" << "（１）ＡＢ：\n\n\f";
    QTest::newRow("latin family with Chinese") << "Arial" << "Total 金额 1,234.50" << "Total 金额 1,234.50\n\n\f";
}

void TestReport::pdfTextLayer()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QFETCH(QString, font);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // Written out here because memo always uses 宋体, while these cases vary the font.
    const QString m = QStringLiteral(R"(<TfrxMemoView Name="M" Left="0" Top="0" Width="480" Height="30" Font.Name="%1" Font.Height="-16" Text="%2"/>)")
                          .arg(font, attr(text));
    ReportTemplate tpl;
    QString error;
    QVERIFY2(tpl.load(report(band(QStringLiteral("TfrxReportTitle"), QStringLiteral("ReportTitle1"), 0, 40, m)), &error),
             qPrintable(error));
    ReportEngine engine;
    PreparedReport out;
    QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("t.pdf"));
    QVERIFY2(WriteReportPdf(out, pdf, {}, &error), qPrintable(error));
    QCOMPARE(PdfToText(pdf), expected);
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Correcting the text can change the length of the map, so the offsets in the finished file
    // are checked as well.
    QCOMPARE(xrefProblem(f.readAll()), QString());
}

// Every form of glyph name the map may hold, and what is not drawn left alone.
void TestReport::pdfGlyphNamesRewritten()
{
    QFont serif(QStringLiteral("Noto Serif CJK SC"));
    PdfTextCorrections drawn;
    // Records which characters were drawn with the font. They decide which names in the map are
    // replaced.
    drawn.addDrawn(serif, QStringLiteral("日月金"));
    QVERIFY(drawn.fontNames().contains("NotoSerifCJKsc-Regular"));
    // Three ways to name glyphs: a range counting up from one value, a range with a list, and
    // single entries. Glyphs 1 and 2 start at 2F47, so glyph 2 stands for 2F48.
    const QByteArray body = "2 beginbfrange\n<0000> <0000> <0000>\n<0001> <0002> <2F47>\nendbfrange\n"
                            "1 beginbfrange\n<0003> <0004> [<2FA6> <0041>]\nendbfrange\n"
                            "1 beginbfchar\n<0005> <2F49>\nendbfchar\n";
    const QByteArray pdf = handMadePdf("NotoSerifCJKsc-Regular", body);
    QCOMPARE(xrefProblem(pdf), QString());
    const QByteArray mended = MendPdfTextLayer(pdf, drawn);
    // The new map differs in length from the old one, so the objects behind it move and the table
    // must have been written anew.
    QCOMPARE(xrefProblem(mended), QString());
    // Starts behind the keyword and its line break, 18 characters, and runs up to endcmap: just
    // the mappings.
    const qsizetype from = mended.indexOf("endcodespacerange\n") + 18;
    // All forms come out as one list of 1 + 2 + 2 + 1 = 6 single entries. The radical forms of 日,
    // 金 and 月 become the characters drawn, so 2F47 turns into 65E5. 2F48 stays, because its
    // ideograph was not drawn, and 0041 is no radical.
    QCOMPARE(mended.mid(from, mended.indexOf("endcmap") - from),
             QByteArray("6 beginbfchar\n<0000> <0000>\n<0001> <65E5>\n<0002> <2F48>\n<0003> <91D1>\n<0004> <0041>\n"
                        "<0005> <6708>\nendbfchar\n"));
    // another font's map is not touched
    QCOMPARE(MendPdfTextLayer(handMadePdf("DejaVuSans", body), drawn), handMadePdf("DejaVuSans", body));
}

void TestReport::pdfNotUnderstoodIsKept()
{
    PdfTextCorrections drawn;
    drawn.addDrawn(QFont(QStringLiteral("Noto Serif CJK SC")), QStringLiteral("日"));
    const QByteArray good = handMadePdf("NotoSerifCJKsc-Regular", "1 beginbfchar\n<0001> <2F47>\nendbfchar\n");
    // The intact PDF does get changed, so where the damaged ones below come back unchanged, the
    // damage is the reason.
    QVERIFY(MendPdfTextLayer(good, drawn) != good);
    QByteArray badXref = good;
    // Puts a 9 in front of the offset; 600, for example, would become 9600, far behind the end of
    // this small file.
    badXref.replace("startxref\n", "startxref\n9");
    QByteArray badMap = good;
    // The target lost its angle brackets, so the entry can no longer be read as a mapping.
    badMap.replace("<0001> <2F47>", "<0001> 2F47");
    QByteArray filtered = good;
    // The stream now claims to be compressed although its bytes are plain text.
    filtered.replace("<< /Length ", "<< /Filter /FlateDecode /Length ");
    for (const QByteArray &pdf : {QByteArray(), QByteArray("not a pdf"), good.left(good.size() / 2), badXref, badMap, filtered})
        QCOMPARE(MendPdfTextLayer(pdf, drawn), pdf);
}

void TestReport::tool()
{
    QTemporaryDir dir;
    QFile rows(dir.filePath(QStringLiteral("lines.json")));
    QVERIFY(rows.open(QIODevice::WriteOnly));
    rows.write(R"([{"编号":"P1","名称":"产品1","数量":2,"金额":3}])");
    // Closed before the tool starts, so the rows are on disk and not still in the buffer.
    rows.close();
    QFile tplFile(dir.filePath(QStringLiteral("t.fr3")));
    QVERIFY(tplFile.open(QIODevice::WriteOnly));
    // Adds an object the engine does not print. The tool has to name it in its messages and still
    // finish with exit code 0.
    tplFile.write(documentTemplate().replace("</TfrxReportPage>", R"(<TfrxOleView Name="Ole1"/></TfrxReportPage>)"));
    tplFile.close();
    QProcess p;
    p.start(QStringLiteral(WH_BINARY_DIR "/tools/reportpdf"),
            {tplFile.fileName(), dir.filePath(QStringLiteral("o.pdf")), QStringLiteral("--dataset"),
             QStringLiteral("frxDBDataset2=") + rows.fileName()});
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(err.contains(QStringLiteral("not printed: TfrxOleView")), qPrintable(err));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("o.pdf"))).size() > 1000);
    // A template that does not exist gives exit code 1, and no output file may be left behind.
    p.start(QStringLiteral(WH_BINARY_DIR "/tools/reportpdf"), {dir.filePath(QStringLiteral("missing.fr3")), dir.filePath(QStringLiteral("x.pdf"))});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.pdf"))));
}

// Fonts and images need a GUI application object, so this is not the guiless main although no
// window is opened.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
