// The import wizard driven as an operator would, against the test server: products from .xlsx and
// .xls, stock-out documents, the checks of the steps, the result lists and their export.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"
#include "workbookmaker.h"

#include "core/errorlog.h"
#include "core/sessionsettings.h"
#include "output/Clt_InputData1.h"
#include "output/importrun.h"
#include "platform/clicklabel.h"
#include "tsdatabase.h"
#include "platform/worker.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QStringDecoder>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace workbookmaker;

namespace {

// First column of the top-level items in display order, which is the text of a result list.
QStringList texts(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// All entries of the box, so that a comparison also catches extra or misplaced ones.
QStringList comboItems(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The marker text keeps a missing file from passing as an empty one and shows up in the message of
// a failed comparison.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

}  // namespace

// Each test opens its own wizard and moves it through three steps with real clicks: choose
// workbook and sheet, map columns, see the results. Clicks start background work, so the helpers
// wait for isBusy() to end before the widgets are read. What was sent is then checked on the test
// server, and what was stored in its database. Session settings, database and the temporary
// directory are shared by all tests, so a test must use new names or remove what an earlier one
// left.
class TestInputData : public QObject {
    Q_OBJECT

    TestServerFixture m_server;
    QTemporaryDir m_dir;
    // Paths the wizard asked to have opened, in order. The opener installed by init() fills it in
    // place of starting a program.
    QStringList m_opened;

    // The kind is set before show(), so that the wizard has it when it appears. These tests use 0
    // for products, 2 for customers and 5 for stock-out documents. The caller owns the wizard,
    // which is closed and destroyed at the end of the test.
    std::unique_ptr<TFrm_Clt_InputData1> openWizard(int kind)
    {
        auto w = std::make_unique<TFrm_Clt_InputData1>();
        w->InputFlag = kind;
        w->show();
        return w;
    }

    // "选择文件" and the file dialog, as the operator uses them.
    void pickFile(TFrm_Clt_InputData1 *w, const QString &path)
    {
        bool done = false;
        // The handler has to be in place before the click, because the dialog is modal and the
        // click may not return until it is closed. It types the path into the name field of Qt's
        // own file dialog and accepts with Return.
        onNextModal<QFileDialog>([&](QFileDialog *d) {
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(path);
            QTest::keyClick(edit, Qt::Key_Return);
        }, &done);
        QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
        // Two waits: the first for the dialog to be handled, the second for the workbook to be
        // read, after which the sheet box is filled.
        QTRY_VERIFY(done);
        QTRY_VERIFY(!w->isBusy());
    }

    // One press leads from step 1 to the mapping, the next from there to the end of the import. It
    // returns when the work is over, so a test that must act during the import clicks the button
    // itself.
    void next(TFrm_Clt_InputData1 *w)
    {
        QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
        QTRY_VERIFY(!w->isBusy());
    }

    void exportList(TFrm_Clt_InputData1 *w, QTreeWidget *list, const QString &item)
    {
        // A context menu event needs the position twice: relative to the viewport and on the
        // screen, where the menu opens.
        const QPoint pos(20, 10);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, pos, list->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(list->viewport(), &ev);
        // All lists share PopupMenu1; its actions can be clicked only once it is the active popup.
        QTRY_COMPARE(QApplication::activePopupWidget(), w->PopupMenu1);
        // Stays null when the menu has no entry of that text, which the check after the loop
        // reports. The entry is found by its text because the wording depends on the list.
        QAction *action = nullptr;
        for (QAction *a : w->PopupMenu1->actions())
            if (a->text() == item)
                action = a;
        QVERIFY(action);
        QTest::mouseClick(w->PopupMenu1, Qt::LeftButton, {}, w->PopupMenu1->actionGeometry(action).center());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.ok());
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // Error log, exported lists and templates are written below this directory, so the tests
        // find them there and nothing remains after the run.
        Session().ExeDir = m_dir.path();
        Session().PointPrice = 2;
        Session().PointAmt = 2;
        Session().AmtUnit = QStringLiteral("¥");
        Session().TaxRate = 0.13;
        Session().Lower2Upper = false;
        Session().AmtMinus = false;
        // P1 has a factor of 12 for its first auxiliary unit and a cost price of 7;
        // stockOutDocument relies on the factor, and the cost price differs on purpose from the
        // 8.5 it expects.
        QVERIFY(m_server->exec(1, QStringLiteral(
            "INSERT INTO aa_goods (tablecode, name, z_unitid, f_unit1id, f_unit1rate, f_unit2id, f_unit2rate, "
            "r_unitflag, c_unitflag, costprice) VALUES ('P1', '螺丝', 1, 2, 12, 3, 0.5, 0, 0, 7)")));
    }

    void init()
    {
        m_server->clearRequests();
        m_server->clearFaults();
        m_opened.clear();
        // Installed anew before each test, because fileWithoutProgram replaces it with an opener
        // that reports failure.
        SetImportFileOpener([this](const QString &path) {
            m_opened << path;
            return true;
        });
    }

    // The wizard takes three quarters of the main window and then sits in the middle of the screen.
    void opensCentred_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("products") << 0;
        QTest::newRow("stock-out documents") << 5;
    }

    void opensCentred()
    {
        QFETCH(int, kind);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        SessionSettings &s = Session();
        // The session is shared, so the size of the main window is put back as soon as the wizard
        // has been shown.
        const int width = s.MainClientWidth, height = s.MainClientHeight;
        // Chosen so that three quarters come out as a whole number and fit the screen. With 1920
        // available: 1820 / 3 = 606, times 4 is 2424, and three quarters of that is 1818, or 606 *
        // 3.
        s.MainClientWidth = (area.width() - 100) / 3 * 4;
        s.MainClientHeight = (area.height() - 100) / 3 * 4;
        auto w = openWizard(kind);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        s.MainClientWidth = width;
        s.MainClientHeight = height;
        // On a small screen the lower limits of 835 by 500 take over from the three quarters.
        QCOMPARE(w->size(), QSize(std::max(835, (area.width() - 100) / 3 * 3), std::max(500, (area.height() - 100) / 3 * 3)));
        const QRect frame = w->frameGeometry();
        // The frame, title bar included, is what has to be centred; two pixels are allowed for
        // rounding.
        QVERIFY2(std::abs(frame.center().y() - area.center().y()) <= 2, qPrintable(QString::number(frame.top())));
        QVERIFY2(std::abs(frame.center().x() - area.center().x()) <= 2, qPrintable(QString::number(frame.left())));
    }

    // A workbook that opens but lists no sheet says so instead of showing an empty sheet box.
    void workbookWithoutSheetsSaysSo()
    {
        // Starts from a valid workbook and empties only its sheet list, so the file still opens
        // and the missing sheets are the one thing wrong.
        const QString path = m_dir.filePath(QStringLiteral("nosheets.xlsx"));
        QVERIFY(writeXlsxSheets(path, {QStringLiteral("产品")}, {{{QStringLiteral("产品编号")}}}));
        QByteArray book = zipPart(path, QStringLiteral("xl/workbook.xml"));
        const qsizetype from = book.indexOf("<sheets>"), to = book.indexOf("</sheets>");
        // indexOf gives -1 for a missing tag; the replacement is made only when both tags are
        // there in the right order.
        QVERIFY(from > 0 && to > from);
        // The 9 is the length of "</sheets>", so the closing tag is replaced along with the rest.
        book.replace(from, to + 9 - from, "<sheets/>");
        QVERIFY(setZipPart(path, QStringLiteral("xl/workbook.xml"), book));
        auto w = openWizard(0);
        // Created before the file is picked, so the box raised during reading is caught and does
        // not block the test.
        MsgBoxCatcher boxes;
        pickFile(w.get(), path);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.texts, QStringList{"您要导入的文件错误，请重新选择！详细信息：工作簿中没有工作表"});
        QCOMPARE(w->Box_Sheet->count(), 0);
    }

    void productImport_data()
    {
        // The formats use different codes because they share the database: the first row of each
        // has to be a new product.
        QTest::addColumn<bool>("xls");
        QTest::addColumn<QString>("code");
        QTest::newRow("xlsx") << false << QStringLiteral("6901234567890");
        QTest::newRow("xls") << true << QStringLiteral("6901234567891");
    }

    // Two rows with the same code: the first goes in, the second is refused by the server.
    void productImport()
    {
        QFETCH(bool, xls);
        QFETCH(QString, code);
        // The code is stored as a number cell. It has 13 digits and must come out as those digits,
        // without exponent or decimals.
        const double number = code.toDouble();
        const QStringList header{QStringLiteral("产品编号"), QStringLiteral("*产品名称"), QStringLiteral("单位(基本单位)"),
                                 QStringLiteral("颜色")};
        // The names have blanks around them, and the request below expects 螺丝 without them. The
        // colour cells are empty.
        const QVector<QVector<QVariant>> rows{{number, QStringLiteral(" 螺丝 "), QStringLiteral("个"), QVariant()},
                                              {number, QStringLiteral(" 螺丝 "), QStringLiteral("个"), QVariant()}};
        const QString path = m_dir.filePath(xls ? QStringLiteral("goods.xls") : QStringLiteral("goods.xlsx"));
        // The .xls maker takes the heading apart from the rows and names its sheet Sheet1; for
        // .xlsx the heading is put in front as the first row.
        if (xls) {
            QVERIFY(writeFile(path, xlsBytes(header, rows)));
        } else {
            QVector<QVector<QVariant>> all{{header[0], header[1], header[2], header[3]}};
            all += rows;
            QVERIFY(writeXlsxSheets(path, {QStringLiteral("产品")}, {all}));
        }
        // Both data rows log to the same file on the same day; without this the second would find
        // the line of the first.
        QFile::remove(ErrorLogFilePath(m_dir.path(), QDate::currentDate()));

        auto w = openWizard(0);
        QCOMPARE(w->windowTitle(), QStringLiteral("导入产品资料"));
        QCOMPARE(comboItems(w->Box_InputFlag), (QStringList{QStringLiteral("产品资料1"), QStringLiteral("产品资料2")}));
        pickFile(w.get(), path);
        QCOMPARE(w->Edit1->text(), path);
        QCOMPARE(comboItems(w->Box_Sheet), xls ? QStringList{QStringLiteral("Sheet1")} : QStringList{QStringLiteral("产品")});
        next(w.get());
        QCOMPARE(w->step(), 2);
        QCOMPARE(w->ValueListEditor1->rowCount(), 32);
        // Three spellings of a caption are matched: without the star, with it, and with the field
        // name in brackets after another word.
        QCOMPARE(w->mappedColumn(0), QStringLiteral("产品编号"));
        QCOMPARE(w->mappedColumn(1), QStringLiteral("*产品名称"));
        QCOMPARE(w->mappedColumn(2), QStringLiteral("单位(基本单位)"));
        // 颜色 is offered as a column but the wizard maps it by its own caption
        QCOMPARE(w->mappedColumn(13), QStringLiteral("颜色"));
        // Delete on the 颜色 row clears it: the row is then not sent
        w->ValueListEditor1->setCurrentCell(13, 1);
        QTest::keyClick(w->ValueListEditor1, Qt::Key_Delete);
        QCOMPARE(w->mappedColumn(13), QString());

        next(w.get());
        QCOMPARE(w->step(), 3);
        // The results are the last step, so there is nothing further to go to.
        QVERIFY(!w->BitBtn2->isEnabled());
        QVERIFY(w->ProgressBar1->isHidden());
        // Success and failure go to separate lists, each with the sheet row, where the heading
        // counts as row 1.
        QCOMPARE(texts(w->ListView3), QStringList{QStringLiteral("导入成功！行(2)")});
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(3)编号重复")});

        // Both rows are sent, as the duplicate code is found by the server and not by the wizard.
        const auto sent = m_server->requests(QStringLiteral("AA_InputData/"));
        QCOMPARE(sent.size(), 2);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(membersOf(sent[i].body),
                     (Members{{QStringLiteral("loginflag"), 't', QStringLiteral("0")},
                              {QStringLiteral("accountid"), 'n', QStringLiteral("1")},
                              {QStringLiteral("opid"), 'n', QStringLiteral("1")},
                              {QStringLiteral("inflag"), 'n', QStringLiteral("0")},
                              {QStringLiteral("fldcnt"), 'n', QStringLiteral("3")},
                              {QStringLiteral("rowindex"), 'n', QString::number(i + 2)},
                              {QStringLiteral("inputfld"), 'a', QStringLiteral("*产品编号|*产品名称|*基本单位")},
                              {QStringLiteral("inputdata"), 'a', code + QStringLiteral("|螺丝|个")}}));
        QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT name FROM aa_goods WHERE tablecode='%1'").arg(code)).toString(),
                 QStringLiteral("螺丝"));

        // one error-log line per refused line
        QStringDecoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        QString log = utf16.decode(fileBytes(ErrorLogFilePath(m_dir.path(), QDate::currentDate())));
        if (log.startsWith(QChar(0xFEFF)))
            log.remove(0, 1);
        const QStringList logLines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(logLines.size(), 1);
        // The first 21 characters are left out of the comparison; what follows has to match
        // exactly.
        QCOMPARE(logLines[0].mid(21), QStringLiteral(" [C_10000] [0_1_1] 导入失败！行(3)编号重复"));

        // the failure export: UTF-8, CR LF, then opened
        exportList(w.get(), w->ListView2, QStringLiteral("导出错误信息(Txt)"));
        const QString errors = m_dir.filePath(QStringLiteral("InErrorInfo.txt"));
        // The opener is called when the file is there, so waiting for the path also waits for the
        // export.
        QTRY_COMPARE(m_opened, QStringList{errors});
        QCOMPARE(fileBytes(errors), QStringLiteral("导入失败！行(3)编号重复\r\n").toUtf8());
        exportList(w.get(), w->ListView3, QStringLiteral("导出成功信息(Txt)"));
        // The list of opened paths is not cleared in between, so the second export makes it two.
        QTRY_COMPARE(m_opened.size(), 2);
        QCOMPARE(fileBytes(m_dir.filePath(QStringLiteral("InSuccessInfo.txt"))), QStringLiteral("导入成功！行(2)\r\n").toUtf8());

        // back to step 2 and run again: both lists are emptied first; the imported row is not sent
        // again, the refused one is
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        QCOMPARE(w->step(), 2);
        // From here the counts cover the second run only.
        m_server->clearRequests();
        next(w.get());
        QCOMPARE(texts(w->ListView3), QStringList{QStringLiteral("导入成功！行(2)上次已经导入，本次没有重新发送")});
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(3)编号重复")});
        // The success is remembered by the wizard, so the one request is for the refused row; its
        // rowindex, member 5, is 3.
        QCOMPARE(m_server->requests(QStringLiteral("AA_InputData/")).size(), 1);
        QCOMPARE(std::get<2>(membersOf(m_server->lastRequest(QStringLiteral("AA_InputData/")).body).at(5)),
                 QStringLiteral("3"));
    }

    // The checks of the steps, each with its message.
    void stepChecks()
    {
        // The catcher counts boxes over the whole test, so each waitFor() names the running total:
        // 1, 2, 3 and 4.
        MsgBoxCatcher boxes;
        auto w = openWizard(2);
        QCOMPARE(w->windowTitle(), QStringLiteral("导入客户资料"));
        QCOMPARE(comboItems(w->Box_InputFlag), QStringList{QStringLiteral("客户资料")});
        // No file is chosen yet, and this is the first condition checked.
        QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("请选择您要导入的文件！"));

        const QString broken = m_dir.filePath(QStringLiteral("broken.xlsx"));
        // Begins with the signature of a zip file, so it looks like an .xlsx until it is unpacked.
        // The 16 bytes are the 15 characters and the closing NUL.
        QVERIFY(writeFile(broken, QByteArray("PK\x03\x04 not really", 16)));
        pickFile(w.get(), broken);
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.last(), QStringLiteral("您要导入的文件错误，请重新选择！详细信息：文件已损坏或不是Excel工作簿"));
        // The path stays visible after the failed read but the sheet box is empty, which is why
        // the next press asks for a sheet and not for a file.
        QCOMPARE(w->Edit1->text(), broken);
        QCOMPARE(w->Box_Sheet->count(), 0);
        QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
        QVERIFY(boxes.waitFor(3));
        QCOMPARE(boxes.last(), QStringLiteral("请选择您要导入的工作表！"));

        const QString path = m_dir.filePath(QStringLiteral("customers.xlsx"));
        // Covers two things: a sheet name in backticks, which the box shows without them, and
        // captions with the field name in full-width brackets.
        QVERIFY(writeXlsxSheets(path, {QStringLiteral("`客户`")},
                                {{{QStringLiteral("编号【*客户编号】"), QStringLiteral("名称"), QStringLiteral("全称（客户名称）")},
                                  {QStringLiteral("K1"), QStringLiteral("甲"), QStringLiteral("甲公司")}}}));
        pickFile(w.get(), path);
        QCOMPARE(comboItems(w->Box_Sheet), QStringList{QStringLiteral("客户")});
        next(w.get());
        QCOMPARE(w->step(), 2);
        QCOMPARE(w->mappedColumn(0), QStringLiteral("编号【*客户编号】"));
        // The plain column 名称 stands before it but is passed over; the field name in the brackets
        // decides.
        QCOMPARE(w->mappedColumn(1), QStringLiteral("全称（客户名称）"));
        // Backspace on the combo of a required row clears it; the run then does not start
        auto *box = qobject_cast<QComboBox *>(w->ValueListEditor1->cellWidget(1, 1));
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(w->mappedColumn(1), QString());
        QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
        QVERIFY(boxes.waitFor(4));
        QCOMPARE(boxes.last(), QStringLiteral("带*号的为必选字段，请重新选择！"));
        QCOMPARE(w->step(), 2);
        // The required fields are checked before anything is sent.
        QCOMPARE(m_server->requests(QStringLiteral("AA_InputData/")).size(), 0);

        // the template of the kind, shipped as .xlsx
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        QCOMPARE(w->step(), 1);
        QTest::mouseClick(w->Label5, Qt::LeftButton);
        // The template is found below ExeDir, which is the temporary directory here, so the click
        // has to put it there before opening it.
        QCOMPARE(m_opened, QStringList{m_dir.filePath(QStringLiteral("Template/客户资料导入模板.xlsx"))});
        // An .xlsx file is a zip archive, and those begin with PK.
        QVERIFY(fileBytes(m_opened[0]).startsWith("PK"));
    }

    // One stock-out document of one row, then a row whose line count is not a number.
    void stockOutDocument()
    {
        // The first row is a whole document because its line count is 1. The second has "abc"
        // there and must fail without affecting the first.
        const QString path = m_dir.filePath(QStringLiteral("out.xlsx"));
        QVERIFY(writeXlsxSheets(
            path, {QStringLiteral("出库")},
            {{{QStringLiteral("明细行数"), QStringLiteral("出库日期"), QStringLiteral("客户名称"), QStringLiteral("出库仓库"),
               QStringLiteral("产品编号"), QStringLiteral("产品名称"), QStringLiteral("数量"), QStringLiteral("单价"),
               QStringLiteral("折扣"), QStringLiteral("税率")},
              {1, QStringLiteral("2024-01-05"), QStringLiteral("华联公司"), QStringLiteral("主仓"), QStringLiteral("P1"),
               QStringLiteral("螺丝"), 4, 10, 0.85, 0.13},
              {QStringLiteral("abc"), QStringLiteral("2024-01-06"), QStringLiteral("华联公司"), QStringLiteral("主仓"),
               QStringLiteral("P1"), QStringLiteral("螺丝"), 1, 1, 1, 0}}}));
        auto w = openWizard(5);
        QCOMPARE(comboItems(w->Box_InputFlag), (QStringList{QStringLiteral("出库单资料1"), QStringLiteral("出库单资料2")}));
        pickFile(w.get(), path);
        next(w.get());
        QCOMPARE(w->ValueListEditor1->rowCount(), 46);
        QCOMPARE(w->mappedColumn(0), QStringLiteral("明细行数"));
        next(w.get());
        // Documents are numbered by data row from 1, without the heading, unlike products and
        // customers.
        QCOMPARE(texts(w->ListView3), QStringList{QStringLiteral("导入成功！行(1)")});
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(2)明细行数错误！")});

        const auto inserts = m_server->requests(QStringLiteral("AA_Insert1/"));
        // Customer and warehouse are both unknown to the server and are created before the
        // document is saved, the customer first.
        QCOMPARE(inserts.size(), 2);
        const Members company = membersOf(inserts[0].body);
        QCOMPARE(std::get<2>(company[3]), QStringLiteral("aa_company"));
        QCOMPARE(std::get<2>(company[4]),
                 QStringLiteral("name,namecode,linkman,phone,adr,c_flag,p_flag,startdate,updatetime,updateop,tablecode"));
        // HLGS are the pinyin initials of 华联公司. The 1 and 0 after the three empty texts are c_flag
        // and p_flag, which mark it as a customer and not a supplier. The values after them depend
        // on the time and are not compared.
        QVERIFY2(std::get<2>(company[5]).startsWith(QStringLiteral("'华联公司','HLGS','','','',1,0,'")),
                 qPrintable(std::get<2>(company[5])));
        QCOMPARE(std::get<2>(membersOf(inserts[1].body)[3]), QStringLiteral("aa_store"));

        const auto saves = m_server->requests(QStringLiteral("AA_EditBill/"));
        QCOMPARE(saves.size(), 1);
        const Members save = membersOf(saves[0].body);
        QStringList keys;
        QString content;
        // Keys are collected in order and the content of the master record is picked out by name
        // on the way.
        for (const Member &m : save) {
            keys << std::get<0>(m);
            if (std::get<0>(m) == u"masterfldcontent")
                content = std::get<2>(m);
        }
        // Compares the first 14 keys only; those of the detail lines come after them.
        QCOMPARE(keys.mid(0, 14), (QStringList{QStringLiteral("loginflag"), QStringLiteral("accountid"), QStringLiteral("opid"),
                                               QStringLiteral("modalflag"), QStringLiteral("billflag"), QStringLiteral("updateflag"),
                                               QStringLiteral("tbid"), QStringLiteral("masterpk"), QStringLiteral("masterfldname"),
                                               QStringLiteral("masterfldcontent"), QStringLiteral("passflag"), QStringLiteral("tbcnt"),
                                               QStringLiteral("picfilecnt"), QStringLiteral("billid")}));
        QVERIFY2(content.startsWith(QStringLiteral("'2024-01-05','华联公司',0,1,")), qPrintable(content));
        // 10 * 0.85 is 8.5, times 4 is 34; 13 % tax is 4.42, which gives 38.42. Then comes the
        // amount in words and its digits from the lowest up: 2, 4, 8, 3, then the currency sign
        // and an empty place.
        QVERIFY2(content.contains(QStringLiteral(
                     ",0,38.42,38.42,4,4.42,38.42,34,4.42,'叁拾捌元肆角贰分','2','4','8','3','¥',''")),
                 qPrintable(content));
        TsTable line;
        QVERIFY(m_server->select(1, QStringLiteral("SELECT d.newprice, d.z_qty, d.f_qty1, d.amt, d.costprice FROM ss_saledetail d "
                                                   "JOIN ss_sale s ON s.saleid = d.saleid WHERE s.kh_name = '华联公司'"),
                                 line));
        QCOMPARE(line.rows.size(), 1);
        // The stored price is the one after discount, 8.5, while the amount of 38.42 includes the
        // tax.
        QCOMPARE(line.rows[0][0].toDouble(), 8.5);
        QCOMPARE(line.rows[0][1].toDouble(), 4.0);
        // The quantity in the first auxiliary unit: 4 times the factor 12 of P1.
        QCOMPARE(line.rows[0][2].toDouble(), 48.0);
        QCOMPARE(line.rows[0][3].toDouble(), 38.42);
        // The cost price of the line is the discounted price of 8.5 and not the 7 kept with the
        // product.
        QCOMPARE(line.rows[0][4].toDouble(), 8.5);
    }

    // A lookup that fails at the network creates nothing and refuses the document.
    void failedCompanyLookup()
    {
        const QString path = m_dir.filePath(QStringLiteral("glitch.xlsx"));
        QVERIFY(writeXlsxSheets(path, {QStringLiteral("S")},
                                {{{QStringLiteral("*明细行数"), QStringLiteral("*客户名称"), QStringLiteral("*出库仓库"),
                                   QStringLiteral("*产品编号"), QStringLiteral("*产品名称")},
                                  {1, QStringLiteral("新客户"), QStringLiteral("新仓库"), QStringLiteral("P1"), QString()}}}));
        auto w = openWizard(5);
        pickFile(w.get(), path);
        next(w.get());
        // Clears what the earlier steps sent, so that requests can be counted and addressed by
        // position from 0.
        m_server->clearRequests();
        // the line table and the product go through; the company lookup is dropped
        TestServer::Fault hold = TestServer::Fault::held();
        // Holds one request only, so each lookup can be stopped in turn and the fault for the next
        // one chosen meanwhile.
        hold.times = 1;
        m_server->setFault(QStringLiteral("AA_GetPackData/"), hold);
        // A plain click and not next(), which would wait for an import that cannot end while its
        // request is held.
        QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
        QTRY_COMPARE(m_server->requestCount(), 1);
        // Has to be set before the first request is released, or the second could pass before the
        // test gets to it.
        m_server->setFault(QStringLiteral("AA_GetPackData/"), hold);
        m_server->releaseHeld();
        QTRY_COMPARE(m_server->requestCount(), 2);
        TestServer::Fault drop = TestServer::Fault::drop();
        drop.times = 1;
        // The second request is still held here, so this fault meets the third one, the company
        // lookup.
        m_server->setFault(QStringLiteral("AA_GetPackData/"), drop);
        m_server->releaseHeld();
        QTRY_VERIFY(!w->isBusy());
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(1)")});
        // Confirms that the dropped request, the third, was indeed the lookup of the company.
        QVERIFY(QString::fromUtf8(m_server->requests().at(2).body).contains(QStringLiteral("aa_company")));
        // A failed lookup is not the same as "not found": creating the customer now could make a
        // second one of the same name.
        QCOMPARE(m_server->requests(QStringLiteral("AA_Insert1/")).size(), 0);
        QCOMPARE(m_server->requests(QStringLiteral("AA_EditBill/")).size(), 0);
        QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_company WHERE name='新客户'")).toInt(), 0);
    }

    void unknownOutcome_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("dropped") << QStringLiteral("drop");
        QTest::newRow("HTTP 500") << QStringLiteral("http500");
        QTest::newRow("time-out") << QStringLiteral("timeout");
    }

    // A stock-out document whose reply is lost after the server stored it: the third list says it
    // may be imported; back and run again sends only the refused one; the server holds it once.
    void unknownOutcome()
    {
        QFETCH(QString, fault);
        // Name and file carry the fault, so each data row counts its own documents in the shared
        // database.
        const QString company = QStringLiteral("未知客户") + fault;
        const QString path = m_dir.filePath(QStringLiteral("lost-%1.xlsx").arg(fault));
        // Two documents of one row each: the first is complete and loses its reply, the second
        // lacks the warehouse and is refused.
        QVERIFY(writeXlsxSheets(path, {QStringLiteral("出库")},
                                {{{QStringLiteral("明细行数"), QStringLiteral("客户名称"), QStringLiteral("出库仓库"),
                                   QStringLiteral("产品编号"), QStringLiteral("产品名称"), QStringLiteral("数量"),
                                   QStringLiteral("单价")},
                                  {1, company, QStringLiteral("主仓库"), QStringLiteral("P1"), QString(), 2, 3},
                                  {1, company, QString(), QStringLiteral("P1"), QString(), 1, 1}}}));
        // The log file is shared with other tests of the same day, and the comparison below
        // expects two lines exactly.
        QFile::remove(ErrorLogFilePath(m_dir.path(), QDate::currentDate()));
        auto w = openWizard(5);
        pickFile(w.get(), path);
        next(w.get());
        // Set after the mapping step and built with the client that belongs to this wizard.
        m_server->setFault(QStringLiteral("AA_EditBill/"),
                           UnknownOutcomeFault(fault, true, *w->NHP_Edit1, "<html>Internal Server Error</html>"));
        next(w.get());
        QCOMPARE(w->ListView4->headerItem()->text(0), QStringLiteral("未知信息"));
        // An unknown outcome must not be shown as a success, nor as a failure, which would invite
        // a second import.
        QCOMPARE(texts(w->ListView3), QStringList());
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(2)出库仓库为空！")});
        const QString unknown =
            QStringLiteral("结果未知！行(1)服务器没有应答，可能已经导入，请先核对！再次导入时不会重复发送");
        QCOMPARE(texts(w->ListView4), QStringList{unknown});
        const QString count = QStringLiteral("SELECT COUNT(*) FROM ss_sale WHERE kh_name='%1'").arg(company);
        // With the time-out the server stores the document later than the client gives up, so the
        // count is polled for up to 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->scalar(1, count).toInt(), 1, 5000);

        // the error log has the refused line, then the unknown one
        QStringDecoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        QString log = utf16.decode(fileBytes(ErrorLogFilePath(m_dir.path(), QDate::currentDate())));
        if (log.startsWith(QChar(0xFEFF)))
            log.remove(0, 1);
        QStringList logLines = log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // Cuts the same 21 leading characters as in productImport.
        for (QString &l : logLines)
            l = l.mid(21);
        QCOMPARE(logLines, (QStringList{QStringLiteral(" [C_10000] [0_1_1] 导入失败！行(2)出库仓库为空！"),
                                        QStringLiteral(" [C_10000] [0_1_1] ") + unknown}));

        exportList(w.get(), w->ListView4, QStringLiteral("导出未知信息(Txt)"));
        const QString file = m_dir.filePath(QStringLiteral("InUnknownInfo.txt"));
        QTRY_COMPARE(m_opened, QStringList{file});
        QCOMPARE(fileBytes(file), (unknown + QStringLiteral("\r\n")).toUtf8());

        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        QCOMPARE(w->step(), 2);
        m_server->clearRequests();
        next(w.get());
        QCOMPARE(texts(w->ListView3), QStringList());
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(2)出库仓库为空！")});
        QCOMPARE(texts(w->ListView4),
                 QStringList{QStringLiteral("结果未知！行(1)上次导入时服务器没有应答，可能已经导入，请先核对！本次没有重新发送")});
        // The unknown document is held back and the refused one fails its check before sending, so
        // no save is expected at all.
        QCOMPARE(m_server->requests(QStringLiteral("AA_EditBill/")).size(), 0);
        QCOMPARE(m_server->requests(QStringLiteral("AA_Insert1/")).size(), 0);
        QCOMPARE(m_server->scalar(1, count).toInt(), 1);

        // the workbook read again from step 1: still held back
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        // The second step back leads from the mapping to the choice of file.
        QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        QCOMPARE(w->step(), 1);
        // Reads the sheet again and maps it anew; the second press runs the import. What the
        // wizard remembers has to survive this, as it is tied to the documents and not to the
        // loaded sheet.
        next(w.get());
        next(w.get());
        QCOMPARE(texts(w->ListView4).size(), 1);
        QCOMPARE(m_server->requests(QStringLiteral("AA_EditBill/")).size(), 0);
        QCOMPARE(m_server->scalar(1, count).toInt(), 1);
    }

    // When the desktop has no program for the template or the error file, the operator is told
    // where the file is.
    void fileWithoutProgram()
    {
        // Records the path as usual but reports failure, as a desktop without a matching program
        // would.
        SetImportFileOpener([this](const QString &path) {
            m_opened << path;
            return false;
        });
        MsgBoxCatcher boxes;
        auto w = openWizard(2);
        QTest::mouseClick(w->Label5, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        const QString templ = m_dir.filePath(QStringLiteral("Template/客户资料导入模板.xlsx"));
        QCOMPARE(m_opened, QStringList{templ});
        // The message ends with the full path, so it is compared including the line break before
        // it.
        QCOMPARE(boxes.last(), QStringLiteral("没有找到可以打开此文件的程序，文件位置：\n") + templ);
        // The template has been written even though nothing could open it; otherwise the message
        // would point to a missing file.
        QVERIFY(fileBytes(templ).startsWith("PK"));

        // A customer without a name is refused, which gives the failure list a line to export.
        const QString path = m_dir.filePath(QStringLiteral("nameless.xlsx"));
        QVERIFY(writeXlsxSheets(path, {QStringLiteral("S")},
                                {{{QStringLiteral("*客户编号"), QStringLiteral("*客户名称")}, {QStringLiteral("Z1"), QString()}}}));
        pickFile(w.get(), path);
        next(w.get());
        next(w.get());
        QCOMPARE(texts(w->ListView2), QStringList{QStringLiteral("导入失败！行(2)名称为空")});
        exportList(w.get(), w->ListView2, QStringLiteral("导出错误信息(Txt)"));
        // The total counts the template's box, so this one is the second.
        QVERIFY(boxes.waitFor(2));
        const QString errors = m_dir.filePath(QStringLiteral("InErrorInfo.txt"));
        QCOMPARE(boxes.last(), QStringLiteral("没有找到可以打开此文件的程序，文件位置：\n") + errors);
        // The export is complete on disk although opening it failed.
        QCOMPARE(fileBytes(errors), QStringLiteral("导入失败！行(2)名称为空\r\n").toUtf8());
    }

    // Gives background work up to 10 seconds to end while the server and the temporary directory
    // still exist; both are members and go with the test object.
    void cleanupTestCase()
    {
        waitForWorkers(10000);
    }
};

// The wizard consists of widgets and needs a QApplication, unlike the other tests here, which run
// without a GUI.
QTEST_MAIN(TestInputData)
#include "tst_inputdata.moc"
