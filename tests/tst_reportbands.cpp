// Templates from other designers: a third band level (sub-detail), group headers and footers with
// their totals, child bands and HTML-tagged memos, printed into a PDF and read back with pdftotext.

#include "pdftext.h"
#include "report/reportengine.h"
#include "report/reportoutput.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Child1 comes last on the page, but DetailData1 names it in its Child attribute, so it prints
// right under each detail row. The memo texts are escaped twice over where needed: &lt;b&gt; in
// the XML reaches the memo as a tag, while &amp;lt;b&amp;gt; reaches it as an HTML entity and must
// print as the literal characters <b>.
const QByteArray kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9">
<TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
<TfrxReportTitle Name="ReportTitle1" Top="0" Height="24" Width="718">
<TfrxMemoView Name="Html1" Left="0" Top="0" Width="600" Height="20" Font.Name="宋体" Font.Height="-13" AllowHTMLTags="True" Text="&lt;b&gt;粗体&lt;/b&gt;和&lt;i&gt;斜体&lt;/i&gt;和&lt;u&gt;下划&lt;/u&gt;和&lt;font color=&quot;#FF0000&quot;&gt;红字&lt;/font&gt;&lt;br&gt;第二行&amp;lt;b&amp;gt;"/>
</TfrxReportTitle>
<TfrxMasterData Name="MasterData1" Top="40" Height="22" Width="718" DataSet="frxDBDataset1" DataSetName="frxDBDataset1">
<TfrxMemoView Name="M1" Left="0" Top="0" Width="300" Height="20" Font.Name="宋体" Font.Height="-13" Text="订单[frxDBDataset1.&quot;编号&quot;]"/>
</TfrxMasterData>
<TfrxGroupHeader Name="GroupHeader1" Top="70" Height="22" Width="718" Condition="frxDBDataset2.&quot;类别&quot;">
<TfrxMemoView Name="G1" Left="0" Top="0" Width="300" Height="20" Font.Name="宋体" Font.Height="-13" Text="类别[frxDBDataset2.&quot;类别&quot;]"/>
</TfrxGroupHeader>
<TfrxDetailData Name="DetailData1" Top="100" Height="22" Width="718" DataSet="frxDBDataset2" DataSetName="frxDBDataset2" Child="Child1">
<TfrxMemoView Name="D1" Left="20" Top="0" Width="300" Height="20" Font.Name="宋体" Font.Height="-13" AllowHTMLTags="True" Text="明细&lt;b&gt;[frxDBDataset2.&quot;名称&quot;]&lt;/b&gt;"/>
</TfrxDetailData>
<TfrxSubdetailData Name="SubdetailData1" Top="130" Height="22" Width="718" DataSet="frxDBDataset3" DataSetName="frxDBDataset3">
<TfrxMemoView Name="S1" Left="40" Top="0" Width="300" Height="20" Font.Name="宋体" Font.Height="-13" Text="子项[frxDBDataset3.&quot;子名&quot;]"/>
</TfrxSubdetailData>
<TfrxGroupFooter Name="GroupFooter1" Top="160" Height="22" Width="718">
<TfrxMemoView Name="F1" Left="0" Top="0" Width="300" Height="20" Font.Name="宋体" Font.Height="-13" Text="小计[SUM(&lt;frxDBDataset2.&quot;数量&quot;&gt;)] [COUNT(DetailData1)]行"/>
</TfrxGroupFooter>
<TfrxChild Name="Child1" Top="190" Height="22" Width="718">
<TfrxMemoView Name="C1" Left="20" Top="0" Width="300" Height="20" Font.Name="宋体" Font.Height="-13" Text="附注[UpperCase(Copy(&lt;frxDBDataset2.&quot;代码&quot;&gt;, 1, 2))][IIF(&lt;frxDBDataset2.&quot;数量&quot;&gt; &gt; 1, &apos;多&apos;, &apos;单&apos;)][FormatFloat(&apos;0.00&apos;, Round(&lt;frxDBDataset2.&quot;数量&quot;&gt; / 3 * 100) / 100)]"/>
</TfrxChild>
</TfrxReportPage>
</TfrxReport>
)";

// Values are matched to fields by position, so each inner list must follow the order of the field
// names.
ValueReportSource rows(const QStringList &fields, const QVector<QVariantList> &values)
{
    ValueReportSource s;
    s.fields = fields;
    s.rows = values;
    return s;
}

}  // namespace

class TestReportBands : public QObject {
    Q_OBJECT
private slots:
    void threeLevelsGroupsChildrenAndHtml()
    {
        // The skip covers the whole test, so the checks on fonts and colours further down do not
        // run either without the tool.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        ReportTemplate tpl;
        QString error;
        QVERIFY2(tpl.load(kTemplate, &error), qPrintable(error));
        const ValueReportSource master = rows({QStringLiteral("编号")}, {{1}});
        // The rows are already in order of 类别 (A, A, B), which gives two groups: quantities 1 + 2
        // = 3 over two rows, then 4 over one row.
        const ValueReportSource lines = rows({QStringLiteral("名称"), QStringLiteral("类别"), QStringLiteral("数量"), QStringLiteral("代码")},
                                             {{QStringLiteral("甲"), QStringLiteral("A"), 1, QStringLiteral("ab1")},
                                              {QStringLiteral("乙"), QStringLiteral("A"), 2, QStringLiteral("cd2")},
                                              {QStringLiteral("丙"), QStringLiteral("B"), 4, QStringLiteral("ef3")}});
        const ValueReportSource subs = rows({QStringLiteral("子名")}, {{QStringLiteral("子1")}, {QStringLiteral("子2")}});
        ReportEngine engine;
        // The engine is handed addresses, so the three sources must stay alive until prepare has
        // run.
        engine.setDataSet(QStringLiteral("frxDBDataset1"), &master);
        engine.setDataSet(QStringLiteral("frxDBDataset2"), &lines);
        engine.setDataSet(QStringLiteral("frxDBDataset3"), &subs);
        PreparedReport out;
        QVERIFY2(engine.prepare(tpl, out, false, &error), qPrintable(error));
        QCOMPARE(engine.warnings(), QStringList());
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("bands.pdf"));
        QVERIFY(WriteReportPdf(out, pdf, {}, &error));
        // For 乙 the child prints Copy of cd2 upper-cased to CD, 多 because 2 > 1, and 2 / 3 * 100
        // rounded to 67, giving 0.67. The child precedes the sub-details, which repeat in full
        // under each detail row. Sum and count start again with each group, so the second footer
        // shows 4 and 1, not 7 and 3. The closing form feed is pdftotext's page end.
        QCOMPARE(PdfToText(pdf), QStringLiteral("粗体和斜体和下划和红字\n第二行<b>\n订单1\n类别A\n明细甲\n附注AB单0.33\n子项子1\n子项子2\n"
                                                "明细乙\n附注CD多0.67\n子项子1\n子项子2\n小计3 2行\n类别B\n明细丙\n"
                                                "附注EF多1.33\n子项子1\n子项子2\n小计4 1行\n\n\f"));
        // the tags are drawn: bold, italic, underlined, red
        auto opOf = [&](const QString &text) -> const ReportDrawOp * {
            // Matching on the whole text works only if each tagged run is drawn as an op of its
            // own. The result points into out, which must not change while it is used.
            for (const ReportDrawOp &op : out.pages[0].ops)
                if (op.type == ReportDrawOp::Type::Text && op.text == text)
                    return &op;
            return nullptr;
        };
        // This has to come before the lines below, which dereference the result without a check.
        for (const char *t : {"粗体", "斜体", "下划", "红字", "和"})
            QVERIFY2(opOf(QString::fromUtf8(t)), t);
        QVERIFY(out.fonts[opOf(QStringLiteral("粗体"))->font].bold());
        // The plain text after the closing tag must fall back to the normal font. 和 occurs several
        // times, and the lookup gives its first op.
        QVERIFY(!out.fonts[opOf(QStringLiteral("和"))->font].bold());
        QVERIFY(out.fonts[opOf(QStringLiteral("斜体"))->font].italic());
        QVERIFY(out.fonts[opOf(QStringLiteral("下划"))->font].underline());
        QCOMPARE(opOf(QStringLiteral("红字"))->color, 0xFF0000u);
        QCOMPARE(opOf(QStringLiteral("和"))->color, 0u);
        // Runs on one line must follow each other without overlap; the 1 allows for rounding of
        // the measured widths.
        QVERIFY(opOf(QStringLiteral("斜体"))->rect.left() > opOf(QStringLiteral("粗体"))->rect.right() - 1);
    }

    // What cannot be printed is named once: an unknown tag, a band kind, a group footer without its group.
    void whatCannotBePrintedIsNamedOnce()
    {
        // The edits go into a copy, so kTemplate stays as the other test needs it. The unknown tag
        // now occurs as a pair plus an unclosed opening.
        QByteArray text = kTemplate;
        text.replace("&lt;b&gt;粗体&lt;/b&gt;", "&lt;table&gt;粗体&lt;/table&gt;&lt;table&gt;");
        text.replace("<TfrxChild Name=\"Child1\"", "<TfrxOverlay Name=\"Overlay1\" Top=\"400\" Height=\"10\"/><TfrxChild Name=\"Child1\"");
        ReportTemplate tpl;
        QVERIFY(tpl.load(text));
        ReportEngine engine;
        PreparedReport out;
        // Prepare still succeeds: what it cannot print becomes a warning and not an error.
        QVERIFY(engine.prepare(tpl, out, false));
        // Three occurrences of the tag give a single entry, and the band kind comes before it.
        QCOMPARE(ReportNotPrintedText(engine.warnings()), QStringLiteral("不能打印：TfrxOverlay、HTML tag <table>"));
        // The unknown tag is dropped from the output and must not show up as literal text.
        QVERIFY(!out.pageTexts(0).join(QString()).contains(QLatin1String("table")));
    }
};

QTEST_MAIN(TestReportBands)
#include "tst_reportbands.moc"
