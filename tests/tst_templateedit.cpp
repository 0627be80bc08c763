// The template editor: what a save writes back (only the edits, the rest byte for byte), undo and
// redo, moving and resizing with the keys and the mouse, new and deleted elements, the raw XML, and
// a field inserted from a real document's data sets rendered in the preview.

#include "core/Clt_DM2.h"
#include "core/sessionsettings.h"
#include "dialogdriver.h"
#include "localfolder.h"
#include "output/PR_TemplateEdit.h"
#include "pdftext.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "report/reportoutput.h"
#include "report/templatedoc.h"
#include "testserverfixture.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QFile>
#include <QSpinBox>
#include <QStandardPaths>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUndoStack>
#include <QtTest>

namespace {

// WH_SOURCE_DIR is a macro that expands to a string literal, so the compiler joins it with the
// rest of the path. The samples therefore lie in the source tree, and the tests edit only copies
// of them.
const QString kSamples = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/");

// A file that can't be opened yields the text <missing> instead of an empty array, so a failed
// comparison shows at once that the file was absent and not merely empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates what was there, so the file ends up holding exactly these bytes. Comparing
// the count catches a short write as well as a failed open (write returns -1 on error).
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A template of another designer: a script, an event, an unknown object, comments and indentation.
const QByteArray kForeign = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- made elsewhere -->
<TfrxReport Version="6.9" ScriptText.Text="procedure Memo1OnBeforePrint(Sender: TfrxComponent);&#13;&#10;begin DeleteFile('x'); end;">
  <Datasets>
    <item DataSet="frxDBDataset1" DataSetName="frxDBDataset1"/>
  </Datasets>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" TopMargin="10">
    <TfrxReportTitle Name="ReportTitle1" Top="0" Height="80" Width="718.11">
      <TfrxMemoView Name="Memo1" Left='20' Top="10"  Width="200" Height="20" OnBeforePrint="Memo1OnBeforePrint" Text="Hello &amp; &lt;you&gt;"/>
      <TfrxChartView Name="Chart1" Left="300" Top="0" Width="100" Height="60" Series.Data="1;2;3">
        <TfrxSeriesItem Kind="bar"/>
      </TfrxChartView>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>
)";

}  // namespace

// Qt Test runs initTestCase first, then the private slots in the order they are declared, then
// cleanupTestCase; a slot ending in _data feeds the rows of the slot it is named after. The
// server, the folder and the data module are shared by all tests, while each test builds its own
// editor on its own file name under Print, so no test depends on edits made by another.
class TestTemplateEdit : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServerFixture> m_server;
    // Removed from disk with everything in it when this object is destroyed, so a test need not
    // delete the templates it wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;

    // Builds the path only. The Print folder has to exist before the path is used, because neither
    // QFile::copy nor opening a file for writing creates a missing folder.
    QString print(const QString &file) const { return m_dir->path() + QStringLiteral("/Print/") + file; }

    // Returns the full path of the fresh copy, or an empty string when copying failed.
    QString copySample(const QString &sample, const QString &file)
    {
        // QFile::copy refuses to overwrite, and data-driven tests reuse one file name for every
        // row, so without this removal the second row would get an empty path.
        QFile::remove(print(file));
        return QFile::copy(kSamples + sample, print(file)) ? print(file) : QString();
    }

private slots:
    void initTestCase()
    {
        // A QVERIFY that fails in this slot makes Qt Test skip the test functions, so none of them
        // runs against a server or folder that was not set up.
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        // Sale 90 is the document that insertedFieldPrintsTheDocumentsValue reads. Its saleid,
        // billcode and pactno are repeated there as literals, so change them in both places.
        QVERIFY(m_server->server().exec(1, QStringLiteral(
            "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, storeid, totalqty, "
            "totalamt, pactno) VALUES (90, '2024-02-01', 'CK20240201-0090', '张三', 1, 0, 1, 1, 1, 100, 'HT-模板-0090')")));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(PrepareLocalFolder(m_dir->path(), QStringLiteral("Pool_TTE_")));
        // Session() hands out a reference, so these values are set on the shared settings and stay
        // in force for every test that follows.
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server->baseUrl();
        s.AccountId = 1;
        s.OperatorId = 1;
        m_dm = std::make_unique<TClt_DM1>();
    }

    void cleanupTestCase()
    {
        // Background work gets up to 10000 ms to finish before the data module is destroyed and
        // the local pools are cleared; keep this order, so that no worker is still busy while they
        // go.
        waitForWorkers(10000);
        m_dm.reset();
        ClearLocalPools();
    }

    // Every sample opens and saves back unchanged, through the document and through the editor.
    void samplesSaveBackUnchanged_data()
    {
        QTest::addColumn<QString>("sample");
        // When true, the three mark bytes EF BB BF are put in front of the sample before it is
        // loaded.
        QTest::addColumn<bool>("bom");
        for (const char *s : {"Sample_RKD.fr3", "Sample_RKQB.fr3", "Sample_RKDZD.fr3", "Sample_CKD.fr3", "Sample_CKBQ.fr3",
                              "Sample_CKDZD.fr3", "Sample_SKD.fr3", "Sample_FKD.fr3", "Sample_CZD.fr3", "Sample_DBD.fr3",
                              "Sample_PDD.fr3"})
            QTest::newRow(s) << QString::fromLatin1(s) << false;
        // A UTF-8 byte order mark in front, as some editors write it: read past and kept.
        QTest::newRow("Sample_CKD.fr3 with a byte order mark") << QStringLiteral("Sample_CKD.fr3") << true;
        // Together with the loop above this makes 13 rows: 11 plain samples and two with the mark.
        QTest::newRow("Sample_PDD.fr3 with a byte order mark") << QStringLiteral("Sample_PDD.fr3") << true;
    }

    // The round trip is checked twice, first in memory with TemplateDoc alone and then through a
    // file with the editor, so a failure tells which of the two layers changed the bytes.
    void samplesSaveBackUnchanged()
    {
        QFETCH(QString, sample);
        QFETCH(bool, bom);
        const QByteArray original = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + readFile(kSamples + sample);
        TemplateDoc doc;
        QString error;
        QVERIFY2(doc.load(original, &error), qPrintable(error));
        QCOMPARE(doc.save(), original);
        // The copy mainly supplies the path; the next line overwrites its content with the bytes
        // under test, which is how the mark reaches the file.
        const QString path = copySample(sample, QStringLiteral("1_round.fr3"));
        QVERIFY(writeFile(path, original));
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        QVERIFY2(editor.isLoaded(), qPrintable(editor.loadError()));
        QVERIFY(editor.model().pages().size() >= 1);
        QVERIFY(editor.ObjectTree->topLevelItemCount() >= 1);
        // Nothing was edited, so saving has to succeed without an edit and leave the file
        // identical.
        QVERIFY(editor.save());
        QCOMPARE(readFile(path), original);
    }

    // Arrow keys move by the grid, Shift+arrow resizes: only those attributes change; undo restores the file.
    void keysMoveAndResize()
    {
        const QString path = copySample(QStringLiteral("Sample_CKD.fr3"), QStringLiteral("1_keys.fr3"));
        const QByteArray original = readFile(path);
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(editor.selectByName(QStringLiteral("Memo1")));
        QWidget *canvas = editor.findChild<QWidget *>(QStringLiteral("TemplateCanvas"));
        QVERIFY(canvas);
        canvas->setFocus();
        // One grid step is 4 units. Two presses to the right take Left from 0.00 to 8.00, one down
        // takes Top from 34.00 to 38.00, and Shift with right takes Width from 278.43 to 282.43.
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Down);
        QTest::keyClick(canvas, Qt::Key_Right, Qt::ShiftModifier);
        // Each key press is its own undo step; the two equal moves to the right are not merged
        // into one.
        QCOMPARE(editor.undoStack()->count(), 4);
        QVERIFY(editor.save());
        QByteArray expected = original;
        const QByteArray before = R"(Name="Memo1" Left="0.00" Top="34.00" Width="278.43" Height="20.00")";
        // replace does nothing when the text isn't found, so this check makes sure the expected
        // bytes really differ from the original where they should.
        QVERIFY(expected.contains(before));
        expected.replace(before, R"(Name="Memo1" Left="8.00" Top="38.00" Width="282.43" Height="20.00")");
        QCOMPARE(readFile(path), expected);
        // Canvas coordinates count from the corner of the paper: 10 mm converted to pixels in each
        // direction, plus the new Left of 8 and Top of 38.
        QCOMPARE(editor.canvasRect(editor.selection()).topLeft(),
                 QPointF(10 * kReportPxPerMm + 8, 10 * kReportPxPerMm + 38));

        auto *undo = editor.findChild<QToolButton *>(QStringLiteral("BtUndo"));
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(undo, Qt::LeftButton);
        // Four clicks for four steps bring the stack to its start, and the button has to go grey
        // there.
        QVERIFY(!undo->isEnabled());
        QVERIFY(editor.save());
        QCOMPARE(readFile(path), original);
        // One redo replays only the first of the four steps, so Left becomes 4.00 while Top and
        // Width keep their original values.
        QTest::mouseClick(editor.findChild<QToolButton *>(QStringLiteral("BtRedo")), Qt::LeftButton);
        QVERIFY(editor.save());
        QByteArray once = original;
        once.replace(before, R"(Name="Memo1" Left="4.00" Top="34.00" Width="278.43" Height="20.00")");
        QCOMPARE(readFile(path), once);
    }

    // The views follow each edit: the canvas shows the page drawn as it now stands (the moved
    // memo's ink where it went), the tree is kept for a move and names a renamed memo, and the XML
    // page, when shown, holds the document as it is now.
    void viewsFollowEdits()
    {
        const QString path = copySample(QStringLiteral("Sample_CKD.fr3"), QStringLiteral("1_views.fr3"));
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        editor.resize(1100, 720);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The page may be drawn only after the window appears. qWaitFor keeps the event loop
        // running meanwhile, so the ink count below doesn't look at a canvas that is still blank.
        QVERIFY(QTest::qWaitFor([&] { return editor.pageShown(); }));
        QWidget *canvas = editor.findChild<QWidget *>(QStringLiteral("TemplateCanvas"));
        QVERIFY(editor.selectByName(QStringLiteral("Memo1")));
        const QRect before = editor.canvasRect(editor.selection()).toRect();
        // Counts the pixels darker than mid grey (below 128 of 255) in what the canvas really
        // shows. The rectangle is shrunk by 2 pixels on each side, which keeps lines drawn along
        // the object's edge from passing for its text.
        auto inked = [&](const QRect &r) {
            const QImage img = canvas->grab(r.adjusted(2, 2, -2, -2)).toImage();
            int dark = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    dark += qGray(img.pixel(x, y)) < 128;
            return dark;
        };
        QVERIFY(inked(before) > 0);
        // The item's address is remembered so that it can be compared after the move. A rebuilt
        // tree would hold new items, so an equal pointer shows that the tree was left in place.
        QTreeWidgetItem *first = editor.ObjectTree->topLevelItem(0);
        editor.moveSelection(0, 200);
        const QRect after = editor.canvasRect(editor.selection()).toRect();
        // The ink found after the move proves something only if the two places don't overlap;
        // otherwise the old drawing could be counted.
        QVERIFY(!after.intersects(before));
        QVERIFY(QTest::qWaitFor([&] { return editor.pageShown(); }));
        QVERIFY(inked(after) > 0);
        QCOMPARE(editor.ObjectTree->topLevelItem(0), first);  // kept: only a place changed
        // This is the editor's own function taking a QString, not QObject::setProperty, which
        // takes a const char pointer.
        editor.setProperty(QStringLiteral("Name"), QStringLiteral("备注栏"));
        QVERIFY(!editor.ObjectTree->findItems(QStringLiteral("备注栏"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        QVERIFY(editor.ObjectTree->findItems(QStringLiteral("Memo1"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        // Tab 1 is the raw XML. Its text is compared with what save would write, which ties the
        // tab to the document and not to the file on disk.
        editor.Pages->setCurrentIndex(1);
        QCOMPARE(editor.XmlEdit->toPlainText(), QString::fromUtf8(editor.doc().save()));
        QVERIFY(editor.XmlEdit->toPlainText().contains(QStringLiteral("Name=\"备注栏\"")));
        editor.moveSelection(4, 0);  // shown: the XML follows at once
        QCOMPARE(editor.XmlEdit->toPlainText(), QString::fromUtf8(editor.doc().save()));
        // Applying the text just as it stands is accepted but adds no undo step, so the count
        // below stays at three: the move, the rename and the second move.
        QVERIFY(editor.applyXml(editor.XmlEdit->toPlainText()));
        QCOMPARE(editor.undoStack()->count(), 3);
    }

    // A drag moves the object by whole grid steps in one undo step; a drag on the corner resizes it.
    void mouseDragMovesAndResizes()
    {
        const QString path = copySample(QStringLiteral("Sample_CKD.fr3"), QStringLiteral("1_drag.fr3"));
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QWidget *canvas = editor.findChild<QWidget *>(QStringLiteral("TemplateCanvas"));
        QVERIFY(editor.selectByName(QStringLiteral("Memo1")));
        const QList<int> memo = editor.selection();
        const QRectF r = editor.canvasRect(memo);
        // The selection is cleared so that the press itself has to pick the memo; the path kept in
        // memo is what it is compared with.
        editor.select({});
        const QPoint from = r.center().toPoint();
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QCOMPARE(editor.selection(), memo);
        QTest::mouseMove(canvas, from + QPoint(7, 3));
        // The distance is counted from the press and rounded to the grid: 13 across becomes 12 and
        // 6 down becomes 8. Left goes from 0 to 12 and Top from 34 to 42. Since 42 is no multiple
        // of 4, it is the distance that is snapped here, not the position.
        QTest::mouseMove(canvas, from + QPoint(13, 6));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(13, 6));
        QCOMPARE(editor.undoStack()->count(), 1);
        // The node is looked up once and read again after the resize below, so that edit has to
        // change the attributes of this same node and not replace it.
        TemplateNode *node = editor.doc().nodeAt(memo);
        QCOMPARE(node->attr(QStringLiteral("Left")), QStringLiteral("12.00"));
        QCOMPARE(node->attr(QStringLiteral("Top")), QStringLiteral("42.00"));

        const QRectF moved = editor.canvasRect(memo);
        const QPoint corner = moved.bottomRight().toPoint();
        QTest::mousePress(canvas, Qt::LeftButton, {}, corner);
        // A resize puts the result on the grid: 278.43 + 9 = 287.43, which becomes 288, or 72
        // steps of 4. Snapping only the distance would have given 286.43. With the arrow keys the
        // width isn't aligned; it simply grows by 4.
        QTest::mouseMove(canvas, corner + QPoint(9, 0));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, corner + QPoint(9, 0));
        QCOMPARE(editor.undoStack()->count(), 2);
        // An unchanged Left shows that the press on the corner began a resize and not another
        // move.
        QCOMPARE(node->attr(QStringLiteral("Left")), QStringLiteral("12.00"));
        QCOMPARE(node->attr(QStringLiteral("Width")), QStringLiteral("288.00"));
    }

    // What the editor does not know stays as it was: scripts and events as text, an unknown object
    // with its children, comments, quotes and blanks; a new element goes in, a deleted one goes out.
    void foreignTemplateKeepsWhatItDoesNotKnow()
    {
        const QString path = print(QStringLiteral("1_foreign.fr3"));
        QVERIFY(writeFile(path, kForeign));
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        QVERIFY2(editor.isLoaded(), qPrintable(editor.loadError()));
        PreparedReport report;
        // Preparing succeeds although one object can't be printed; the status line then names that
        // object's class.
        QVERIFY(editor.preparePreview(report));
        QCOMPARE(editor.StatusLine->text(), QStringLiteral("不能打印：TfrxChartView"));
        QVERIFY(report.pageTexts(0).contains(QStringLiteral("Hello & <you>")));  // the event handler is never run
        QVERIFY(editor.selectByName(QStringLiteral("Memo1")));
        // Only Left is rewritten, in the two-decimal form and still in its single quotes. Top
        // keeps its original 10 without decimals because the vertical distance is zero.
        editor.moveSelection(4, 0);
        // The plain text is given here; the angle brackets and double quotes are turned into
        // entities when it is written out.
        editor.setProperty(QStringLiteral("Text"), QStringLiteral("Hi <\"all\">"));
        // The memo has no such attribute yet, so it is added after the last one, before the
        // closing of the tag.
        editor.setProperty(QStringLiteral("Font.Name"), QStringLiteral("宋体"));
        QVERIFY(editor.save());
        QByteArray expected = kForeign;
        expected.replace(R"(<TfrxMemoView Name="Memo1" Left='20' Top="10"  Width="200" Height="20" OnBeforePrint="Memo1OnBeforePrint" Text="Hello &amp; &lt;you&gt;"/>)",
                         R"(<TfrxMemoView Name="Memo1" Left='24.00' Top="10"  Width="200" Height="20" OnBeforePrint="Memo1OnBeforePrint" Text="Hi &lt;&quot;all&quot;&gt;" Font.Name="宋体"/>)");
        QCOMPARE(readFile(path), expected);

        // a new memo and its deletion leave the file as it was
        editor.addObject(QStringLiteral("TfrxMemoView"));
        // Memo1 is taken, so the new element gets the next number. It is also selected right after
        // being added, which is why deleteSelection below removes it and not Memo1.
        QCOMPARE(editor.doc().nodeAt(editor.selection())->attr(QStringLiteral("Name")), QStringLiteral("Memo2"));
        editor.deleteSelection();
        QVERIFY(editor.save());
        QCOMPARE(readFile(path), expected);

        // the unknown object deleted goes with its line
        QVERIFY(editor.selectByName(QStringLiteral("Chart1")));
        editor.deleteSelection();
        QVERIFY(editor.save());
        QByteArray without = expected;
        // The newline and the indentation in front of the element go too, so no blank line is left
        // behind, and its child element is removed along with it.
        without.replace("\n      <TfrxChartView Name=\"Chart1\" Left=\"300\" Top=\"0\" Width=\"100\" Height=\"60\" Series.Data=\"1;2;3\">\n"
                        "        <TfrxSeriesItem Kind=\"bar\"/>\n      </TfrxChartView>",
                        "");
        QCOMPARE(readFile(path), without);

        // a new band and a line in it are written at the end of their parents
        editor.addBand(QStringLiteral("TfrxMasterData"));
        // The band just added is the current selection, so the line goes into it and not into the
        // title band.
        editor.addObject(QStringLiteral("TfrxLineView"));
        QVERIFY(editor.save());
        // The file is read back by the report's own loader here, so this part checks the structure
        // the report will see and not the exact bytes.
        ReportTemplate check;
        QVERIFY(check.loadFile(path));
        QCOMPARE(check.pages().first().bands.size(), 2);
        QCOMPARE(check.pages().first().bands.last().className, QStringLiteral("TfrxMasterData"));
        QCOMPARE(check.pages().first().bands.last().objects.first().className, QStringLiteral("TfrxLineView"));
        QVERIFY(readFile(path).contains("ScriptText.Text=\"procedure Memo1OnBeforePrint"));
    }

    // The raw XML: a broken text is refused and changes nothing; a good one is one undo step.
    void rawXml()
    {
        const QString path = copySample(QStringLiteral("Sample_CKBQ.fr3"), QStringLiteral("1_xml.fr3"));
        const QByteArray original = readFile(path);
        TFrm_PR_TemplateEdit editor(path, 0, 4);
        // Has to exist before applyXml is called, since the refusal is reported in a message box
        // during that call.
        MsgBoxCatcher boxes;
        // Both elements are left open, so the text isn't well-formed XML.
        QVERIFY(!editor.applyXml(QStringLiteral("<TfrxReport><TfrxReportPage>")));
        QVERIFY(boxes.waitFor(1));
        QVERIFY(boxes.last().startsWith(QStringLiteral("XML不正确，未应用：")));
        QCOMPARE(editor.undoStack()->count(), 0);
        QByteArray changed = original;
        changed.replace("Name=\"Page1\"", "Name=\"PageA\"");
        QVERIFY(editor.applyXml(QString::fromUtf8(changed)));
        QVERIFY(editor.save());
        QCOMPARE(readFile(path), changed);
        // The whole text was replaced in one step, so a single undo has to bring back the original
        // bytes exactly.
        editor.undoStack()->undo();
        QVERIFY(editor.save());
        QCOMPARE(readFile(path), original);
    }

    // A field of a real document inserted from the field list prints that document's value.
    void insertedFieldPrintsTheDocumentsValue()
    {
        // The test reads the finished PDF back as text, which needs an external program; where
        // that is missing the test is skipped and doesn't fail.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString path = copySample(QStringLiteral("Sample_CKD.fr3"), QStringLiteral("1_field.fr3"));
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The spy is connected before the button is clicked, so the signal is caught even if the
        // data arrives quickly.
        QSignalSpy loaded(&editor, &TFrm_PR_TemplateEdit::dataLoaded);
        editor.DocIdBox->setValue(90);
        QTest::mouseClick(editor.findChild<QToolButton *>(QStringLiteral("BtReadData")), Qt::LeftButton);
        QVERIFY(loaded.wait(10000));
        QVERIFY(editor.selectByName(QStringLiteral("Title")));
        QTest::mouseClick(editor.findChild<QToolButton *>(QStringLiteral("BtAddMemo")), Qt::LeftButton);
        const QList<int> memo = editor.selection();
        QCOMPARE(editor.doc().nodeAt(memo)->name(), QStringLiteral("TfrxMemoView"));
        editor.setProperty(QStringLiteral("Top"), QStringLiteral("60.00"));
        // A wide memo keeps the value on one line; if it were broken in two, the search in the
        // extracted text would not find it.
        editor.setProperty(QStringLiteral("Width"), QStringLiteral("300.00"));
        QTreeWidgetItem *field = nullptr;
        QTreeWidgetItem *set1 = editor.FieldTree->topLevelItem(0);
        QCOMPARE(set1->text(0), QStringLiteral("frxDBDataset1"));
        for (int i = 0; i < set1->childCount(); ++i)
            if (set1->child(i)->text(0) == u"合同号")
                field = set1->child(i);
        QVERIFY(field);
        // Scrolling comes before taking the rectangle, because visualItemRect gives coordinates
        // inside the visible part; they would be out of date, or empty for an item in a closed
        // branch, if taken first.
        editor.FieldTree->scrollToItem(field);
        const QRect at = editor.FieldTree->visualItemRect(field);
        // Mouse events go to the viewport, which is the widget that receives them in a scrolling
        // view. The single click comes first because an item view reports a double click only for
        // the item that was pressed before it.
        QTest::mouseClick(editor.FieldTree->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(editor.FieldTree->viewport(), Qt::LeftButton, {}, at.center());
        // The field is written as the data set's name, a dot and the quoted field name, all in
        // square brackets; the preview replaces this with the value from sale 90.
        QCOMPARE(editor.doc().nodeAt(memo)->attr(QStringLiteral("Text")), QStringLiteral("[frxDBDataset1.\"合同号\"]"));
        PreparedReport report;
        QVERIFY(editor.preparePreview(report));
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("field.pdf"));
        QVERIFY(WriteReportPdf(report, pdf));
        const QString text = PdfToText(pdf);
        QVERIFY2(text.contains(QStringLiteral("HT-模板-0090")), qPrintable(text));
        // The bill number was not inserted by this test, so finding it shows that the template's
        // own fields are still filled too.
        QVERIFY(text.contains(QStringLiteral("CK20240201-0090")));
    }

    // Closing with unsaved edits asks; 否 leaves the file as it was, 是 saves, 取消 keeps the window.
    void closingAsksToSave_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("closed");
        QTest::newRow("是") << int(QMessageBox::Yes) << true << true;
        QTest::newRow("否") << int(QMessageBox::No) << false << true;
        QTest::newRow("取消") << int(QMessageBox::Cancel) << false << false;
    }

    // Each row closes a changed template with one answer, then checks two independent results:
    // whether the window is still visible and whether the file's bytes differ from the original.
    void closingAsksToSave()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(bool, closed);
        const QString path = copySample(QStringLiteral("Sample_CKBQ.fr3"), QStringLiteral("1_close.fr3"));
        const QByteArray original = readFile(path);
        TFrm_PR_TemplateEdit editor(path, 0, 4);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The second name is tried only if the first isn't found; either object will do, as the
        // test just needs something to move.
        QVERIFY(editor.selectByName(QStringLiteral("Title")) || editor.selectByName(QStringLiteral("Memo1")));
        editor.moveSelection(0, 4);
        MsgBoxCatcher boxes;
        // The answer is queued before the click, because the question comes up while the close is
        // being handled.
        boxes.queueAnswer(QMessageBox::StandardButton(answer));
        QTest::mouseClick(editor.findChild<QToolButton *>(QStringLiteral("BtClose")), Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("样式已修改，是否保存？"));
        QCOMPARE(editor.isVisible(), !closed);
        QCOMPARE(readFile(path) != original, saved);
    }

    // The editor opens inside the screen with the page at 100 % in view where the screen allows,
    // and the object tree shows every name whole.
    void opensWithThePageInView()
    {
        const QString path = copySample(QStringLiteral("Sample_CKD.fr3"), QStringLiteral("1_size.fr3"));
        TFrm_PR_TemplateEdit editor(path, 0, 3);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QRect area = editor.screen()->availableGeometry();
        // geometry() leaves out the window frame, so it is the content of the window that must lie
        // within the usable part of the screen.
        QVERIFY(area.contains(editor.geometry()));
        QWidget *canvas = editor.findChild<QWidget *>(QStringLiteral("TemplateCanvas"));
        QVERIFY(canvas);
        // In a QScrollArea the shown widget is a child of the viewport and the viewport is a child
        // of the area, hence two steps up.
        auto *scroll = qobject_cast<QScrollArea *>(canvas->parentWidget()->parentWidget());
        QVERIFY(scroll);
        // Either the whole canvas fits across, or the view gets at least the screen's width less
        // 700 pixels. On a screen 1920 wide that limit is 1220, so a canvas 900 wide must be fully
        // visible.
        QVERIFY(scroll->viewport()->width() >= std::min(canvas->width(), area.width() - 700));
        QTreeWidget *tree = editor.ObjectTree;
        const QFontMetrics fm(tree->font());
        int items = 0;
        for (QTreeWidgetItemIterator it(tree); *it; ++it, ++items) {
            // Each ancestor shifts the name right by one indentation, so an item two levels down
            // needs its text width plus twice that amount.
            int depth = 0;
            for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
                ++depth;
            QVERIFY2(tree->columnWidth(0) >= fm.horizontalAdvance((*it)->text(0)) + tree->indentation() * depth,
                     qPrintable((*it)->text(0)));
        }
        // Without this check an empty tree would pass, as the loop would have nothing to compare.
        QVERIFY(items > 3);
    }

    // Bytes that are not UTF-8 are refused in the operator's language.
    void notUtf8Refused()
    {
        TemplateDoc doc;
        QString error;
        // The length is given explicitly because the data contains zero bytes; without it the
        // array would end at the first one. These ten bytes are UTF-16 with its own byte order
        // mark.
        QVERIFY(!doc.load(QByteArray("\xFF\xFE<\x00T\x00/\x00>\x00", 10), &error));
        QCOMPARE(error, QStringLiteral("模板不是UTF-8文本"));
        // A correct UTF-8 mark in front doesn't excuse what follows: C0 can never occur in valid
        // UTF-8.
        QVERIFY(!doc.load(QByteArray("\xEF\xBB\xBF<a>\xC0\xAF</a>"), &error));
        QCOMPARE(error, QStringLiteral("模板不是UTF-8文本"));
    }

    // A name outside Print is refused at opening.
    void refusedPath()
    {
        const QString outside = m_dir->path() + QStringLiteral("/x.txt");
        // The file exists and holds a template that another test opens successfully, so the
        // refusal can only come from its path.
        QVERIFY(writeFile(outside, kForeign));
        TFrm_PR_TemplateEdit editor(outside, 0, 3);
        QVERIFY(!editor.isLoaded());
        QCOMPARE(editor.loadError(), QStringLiteral("打印文件名称不正确，已拒绝操作！"));
    }
};

// Supplies main with an application object and runs the class. The moc include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTemplateEdit)
#include "tst_templateedit.moc"
