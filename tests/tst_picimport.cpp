// 导入产品图文 against the protocol test server: the window's texts and choices, the AA_InputFile/
// request of a file named by a product code before a separator, the keys the match ways take from
// file names, a new product made when nothing matches, a refused row sent again by the next save,
// the refusals before anything is sent, and the ribbon command that opens it with the idle lock off.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"

#include "attachments/Clt_InputFile1.h"
#include "attachments/picupload.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/ribbon.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/commandtable.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Keeps the display order, so a comparison checks positions as well as texts; pick and the tests
// choose entries by position.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Picks item index of a closed combo box with the arrow keys, as the operator would.
void pick(QComboBox *box, int index)
{
    box->setFocus();
    // At most one of the two loops runs: from 0 to 3 is three presses of Down. The index must lie
    // between 0 and count() - 1, because the selection stops at the ends of the list and a loop
    // aiming past them would never finish.
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

}  // namespace

// The tests share one server, one login routine and one folder of pictures. initTestCase takes a
// copy of the goods table, and init puts that copy back before each test and each data row, so
// products added by one run are gone in the next.
class TestPicImport : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds the pictures and also serves as ExeDir. It lives as long as the test object, so files
    // made by one test are still there for later ones.
    QTemporaryDir m_dir;

    // Writes PNG data whatever extension the name has, so "P100_2.jpg" is a PNG inside; the tests
    // compare names and raw bytes, not the image format.
    QString picture(const QString &name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = m_dir.filePath(name);
        image.save(path, "PNG");
        return path;
    }
    bool open(TFrm_Clt_InputFile1 &w)
    {
        // The spy is connected before show(), and wait() counts only signals that arrive while it
        // runs. So loaded has to come from the event loop, not from inside show().
        QSignalSpy loaded(&w, &TFrm_Clt_InputFile1::loaded);
        w.show();
        return loaded.wait(15000) && !w.isBusy();
    }
    // True means only that the run ended with imported within 15 seconds, not that every row was
    // stored; read statuses for that. A save that stops at a message box is tested by clicking
    // BitBtn4 directly instead.
    bool save(TFrm_Clt_InputFile1 &w)
    {
        QSignalSpy imported(&w, &TFrm_Clt_InputFile1::imported);
        QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
        return imported.wait(15000);
    }
    // One text for each grid row, top to bottom. In these tests "0" is a row not sent, "1" a
    // stored one and "2" a refused one.
    QStringList statuses(const TFrm_Clt_InputFile1 &w)
    {
        QStringList s;
        for (int i = 0; i < w.FDM_Master1.rowCount(); ++i)
            s << w.FDM_Master1.text(i, w.FDM_Master1.fieldIndex(u"upstatus"));
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
        Session().Connected = true;
        Session().ExeDir = m_dir.path();
        // Inserted before the copy is taken, so P100 is part of what init restores.
        QVERIFY(m_server->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, z_unitid) VALUES (100, 'P100', '样品', 1)"));
        QVERIFY(m_server->exec(1, "CREATE TABLE goods_before AS SELECT * FROM aa_goods"));
    }
    void init()
    {
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // Removes the picture rows of P100 (id 100) and of products added by tests; product 1 lies
        // below the limit, so its rows stay.
        QVERIFY(m_server->exec(1, "DELETE FROM aa_picfile WHERE refermasterid>=2"));
        // Without this, the second row of newProduct would find the product made by the first,
        // since both use the same file name, and would attach the picture instead of adding a
        // product.
        QVERIFY(m_server->exec(1, "DELETE FROM aa_goods"));
        QVERIFY(m_server->exec(1, "INSERT INTO aa_goods SELECT * FROM goods_before"));
        m_server->clearFaults();
        // Cleared after the login, so request counts in a test start at zero.
        m_server->clearRequests();
    }
    void cleanup()
    {
        m_server->clearFaults();
        // Waits for background work to end, so none of it reaches into the next test's data or
        // requests.
        QVERIFY(waitForWorkers(15000));
    }

    void codeBeforeSeparator();
    void keysOfFileNames_data();
    void keysOfFileNames();
    void newProduct_data();
    void newProduct();
    void refusedRowSentAgain();
    void refusalsBeforeSending();
    void ribbonCommandLockOff();
};

void TestPicImport::codeBeforeSeparator()
{
    const QString path = picture(QStringLiteral("P100_2.jpg"));
    TFrm_Clt_InputFile1 w;
    QVERIFY(open(w));
    QCOMPARE(w.windowTitle(), QStringLiteral("导入产品图文"));
    QCOMPARE(w.Label1->text(),
             QStringLiteral("    说明：通过文件数据快速导入到系统中！如匹配成功，则添加到相应的产品中；如匹配不成功，则自动新增产品！"));
    QCOMPARE(w.Label3->text(), QStringLiteral("新增产品时图片名称作为："));
    QCOMPARE(itemsOf(w.BoxPrintStyle1), (QStringList{"产品编号", "产品名称", "产品编号+分隔符", "产品名称+分隔符", "规格型号", "条码",
                                                      "规格型号+分隔符", "条码+分隔符"}));
    QCOMPARE(w.BoxPrintStyle1->currentIndex(), 0);
    QCOMPARE(itemsOf(w.BoxPrintStyle2), (QStringList{"产品编号", "产品名称"}));
    QCOMPARE(w.BoxPrintStyle2->currentIndex(), 1);
    QCOMPARE(w.FDM_Master1.rowCount(), 0);

    bool chosen = false;
    // The handler is set up before the click, because the click does not return until the dialog
    // closes. The chosen flag then proves that the handler ran.
    onNextModal<QFileDialog>(
        [&](QFileDialog *d) {
            d->setDirectory(m_dir.path());
            // This is the object name of the name field in Qt's own file dialog. With the
            // directory set first, the bare file name is enough.
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(QStringLiteral("P100_2.jpg"));
            QTest::keyClick(edit, Qt::Key_Return);
        },
        &chosen);
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(chosen);
    QCOMPARE(w.FDM_Master1.rowCount(), 1);
    // Way 2 cuts at the separator: "P100_2.jpg" loses its extension, giving "P100_2", and the part
    // before "_" is "P100".
    pick(w.BoxPrintStyle1, 2);
    QCOMPARE(w.BoxPrintStyle1->currentText(), QStringLiteral("产品编号+分隔符"));
    QTest::keyClicks(w.Edit1, QStringLiteral("_"));
    QVERIFY(save(w));
    QCOMPARE(w.MatchColumn, QStringLiteral("tablecode="));
    QCOMPARE(statuses(w), QStringList{"1"});

    const QList<TestServer::Request> sent = m_server->requests(QStringLiteral("AA_InputFile/"));
    QCOMPARE(sent.size(), 1);
    const Members m = membersOf(sent[0].body);
    QCOMPARE(m.size(), 13);
    QCOMPARE(m.mid(0, 5), (Members{{"loginflag", 't', "0"}, {"accountid", 'n', "1"}, {"opid", 'n', "1"}, {"editflag", 't', "0"},
                                   {"fileflag", 'n', "1"}}));
    QCOMPARE(std::get<0>(m[5]), QStringLiteral("filedata"));
    const QStringList lines = std::get<2>(m[5]).split(QStringLiteral("\r\n"));
    // The Base64 text is broken by CR LF into lines of 76 characters, which carry 57 bytes each.
    // The last line may be shorter, so the loop stops before it.
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].size(), 76);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // fromBase64 skips characters outside the alphabet by default, so the line breaks need not be
    // removed first.
    QCOMPARE(QByteArray::fromBase64(std::get<2>(m[5]).toLatin1()), file.readAll());
    QCOMPARE(std::get<0>(m[6]), QStringLiteral("filename"));
    // The name sent for storage is a new GUID in braces plus the original extension; the
    // operator's own name travels as username in fldcontent.
    QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}\\.jpg$")).match(std::get<2>(m[6])).hasMatch());
    QCOMPARE(m[7], (Member{"fldname", 't', "opid,opdate,referbilltype,defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,showflag"}));
    QCOMPARE(std::get<0>(m[8]), QStringLiteral("fldcontent"));
    // The 13 values pair by position with the 13 names in fldname: the sixth, 'P100_2.jpg', is
    // username and the twelfth, 0, is upstatus. Adding or moving a column means changing both.
    // defaultflag goes out as -1, while the stored row is expected to hold 1.
    QVERIFY2(QRegularExpression(QStringLiteral("^1,'\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d',0,-1,0,'P100_2\\.jpg','\\{[0-9A-F-]{36}\\}\\.jpg',"
                                               "'','\\.jpg','\\d+K','.*P100_2\\.jpg',0,1$"))
                 .match(std::get<2>(m[8]))
                 .hasMatch(),
             qPrintable(std::get<2>(m[8])));
    // checkcontent is MatchColumn followed by the quoted key, and checkuser is the bare key.
    // addflag is the index chosen in BoxPrintStyle2 and is sent even when a product matches.
    QCOMPARE(m.mid(9), (Members{{"tbid", 't', "0"}, {"checkcontent", 't', "tablecode='P100'"}, {"addflag", 'n', "1"},
                                {"checkuser", 't', "P100"}}));
    // attached to P100; no product was added
    QCOMPARE(m_server->scalar(1, "SELECT username || '|' || referdetailid || '|' || defaultflag FROM aa_picfile WHERE refermasterid=100").toString(),
             QStringLiteral("P100_2.jpg|100|1"));
    QCOMPARE(m_server->scalar(1, "SELECT count(*) FROM aa_goods").toInt(), m_server->scalar(1, "SELECT count(*) FROM goods_before").toInt());
    // a second save sends nothing: the row is stored
    m_server->clearRequests();
    // imported is still emitted when no row is left to send, so save returns true here.
    QVERIFY(save(w));
    QCOMPARE(m_server->requests(QStringLiteral("AA_InputFile/")).size(), 0);
}

void TestPicImport::keysOfFileNames_data()
{
    // The way is an index into MatchWayTexts, in the same order as the entries of BoxPrintStyle1.
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("key");
    QTest::newRow("code before -") << 2 << "-" << "A001-front.jpg" << "tablecode=" << "A001";
    // A separator that is missing leaves the whole name as the key, while one in first place, as
    // in the next row, gives an empty key.
    QTest::newRow("no separator in it") << 2 << "-" << "A001.jpg" << "tablecode=" << "A001";
    QTest::newRow("nothing before it") << 2 << "-" << "-x.jpg" << "tablecode=" << "";
    // Only the last extension is removed, so "a-b.c.jpg" keeps its inner dot.
    QTest::newRow("whole name") << 1 << "-" << "a-b.c.jpg" << "name=" << "a-b.c";
    // The separator is matched as a whole: the single "_" after the first character is passed over
    // and the cut falls at "__".
    QTest::newRow("name before a two-letter separator") << 3 << "__" << "灯_大__2.png" << "name=" << "灯_大";
    QTest::newRow("barcode") << 5 << "" << "6900000000011.png" << "barcode=" << "6900000000011";
    QTest::newRow("model, separator unused") << 4 << "-" << "K-100.png" << "goodsmodal=" << "K-100";
    QTest::newRow("model before it") << 6 << "-" << "K-100.png" << "goodsmodal=" << "K";
    QTest::newRow("barcode before it") << 7 << "#" << "690#1.png" << "barcode=" << "690";
    // A dot in first place does not start an extension, so the name is kept whole rather than
    // becoming empty.
    QTest::newRow("only an extension") << 0 << "" << ".png" << "tablecode=" << ".png";
}

void TestPicImport::keysOfFileNames()
{
    QFETCH(int, way);
    QFETCH(QString, separator);
    QFETCH(QString, username);
    QFETCH(QString, column);
    QFETCH(QString, key);
    // The column and the use of a separator are worked out from the entry's text, not its index,
    // so the same product word must go into both calls.
    const QString text = MatchWayTexts(QStringLiteral("产品")).at(way);
    QCOMPARE(MatchColumnOf(text, QStringLiteral("产品")), column);
    QCOMPARE(MatchKeyOf(username, MatchWayUsesSeparator(text), separator), key);
}

void TestPicImport::newProduct_data()
{
    QTest::addColumn<int>("addflag");
    QTest::addColumn<QString>("product");  // tablecode|name of the new product
    QTest::newRow("named by the file") << 1 << "P0005|新品'一";  // P0001 .. P0003 and P100 hold the first four
    // With addflag 0 the file name becomes the code as well as the name; with 1 it is only the
    // name and the code is the next number.
    QTest::newRow("coded by the file") << 0 << "新品'一|新品'一";
}

void TestPicImport::newProduct()
{
    QFETCH(int, addflag);
    QFETCH(QString, product);
    TFrm_Clt_InputFile1 w;
    QVERIFY(open(w));
    w.AppendFiles({picture(QStringLiteral("新品'一.png"))});
    pick(w.BoxPrintStyle1, 1);
    pick(w.BoxPrintStyle2, addflag);
    QVERIFY(save(w));
    QCOMPARE(statuses(w), QStringList{"1"});
    const Members m = membersOf(m_server->lastRequest(QStringLiteral("AA_InputFile/")).body);
    // The apostrophe is doubled inside the quoted SQL texts, here and in fldcontent, but stays
    // single in checkuser.
    QCOMPARE(m.mid(10), (Members{{"checkcontent", 't', "name='新品''一'"}, {"addflag", 'n', QString::number(addflag)},
                                 {"checkuser", 't', "新品'一"}}));
    QVERIFY(std::get<2>(m[8]).contains(QStringLiteral(",'新品''一.png',")));
    // Joining from the picture to its product shows both that the product was made and that the
    // picture hangs on it.
    QCOMPARE(m_server->scalar(1, "SELECT g.tablecode || '|' || g.name FROM aa_picfile f JOIN aa_goods g ON g.goodsid=f.refermasterid "
                                 "WHERE f.username='新品''一.png'")
                 .toString(),
             product);
}

void TestPicImport::refusedRowSentAgain()
{
    TFrm_Clt_InputFile1 w;
    QVERIFY(open(w));
    // gone.png is never written, so the grid takes it as a row of size 0K.
    w.AppendFiles({picture(QStringLiteral("P0001.png")), picture(QStringLiteral("P0002.png")), m_dir.filePath(QStringLiteral("gone.png"))});
    QCOMPARE(w.FDM_Master1.rowCount(), 3);
    QCOMPARE(w.FDM_Master1.text(2, w.FDM_Master1.fieldIndex(u"filesize")), QStringLiteral("0K"));
    TestServer::Fault once = TestServer::Fault::raw(R"({"result":[{"msg":"x"}]})");
    // Only the first request gets this reply, so the first row is refused and the second goes
    // through in the same save.
    once.times = 1;
    m_server->setFault(QStringLiteral("AA_InputFile/"), once);
    QVERIFY(save(w));
    // the missing file is passed over and keeps its status
    QCOMPARE(statuses(w), (QStringList{"2", "1", "0"}));
    QCOMPARE(m_server->requests(QStringLiteral("AA_InputFile/")).size(), 2);
    m_server->clearRequests();
    QVERIFY(save(w));
    QCOMPARE(statuses(w), (QStringList{"1", "1", "0"}));
    const QList<TestServer::Request> again = m_server->requests(QStringLiteral("AA_InputFile/"));
    // Just the refused row is sent again: the second is already stored and the third still has no
    // file.
    QCOMPARE(again.size(), 1);
    QCOMPARE(std::get<2>(membersOf(again[0].body)[10]), QStringLiteral("tablecode='P0001'"));
    // P0001 was sent twice but must be stored once; a duplicate would read "1,1,2". The inner
    // ORDER BY gives group_concat a steady order.
    QCOMPARE(m_server->scalar(1, "SELECT group_concat(refermasterid) FROM (SELECT refermasterid FROM aa_picfile "
                                 "WHERE username IN ('P0001.png','P0002.png') ORDER BY refermasterid)")
                 .toString(),
             QStringLiteral("1,2"));
    // 删除 leaves a stored row alone and asks nothing; 清空 keeps it too
    MsgBoxCatcher boxes;
    w.cxGDBTV_M->focusFirstRow();
    QTest::mouseClick(w.SpeedButton2, Qt::LeftButton);
    QCOMPARE(boxes.count(), 0);
    QTest::mouseClick(w.SpeedButton4, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定清空数据？"));
    // The unsent row for gone.png is cleared and the two stored rows remain.
    QCOMPARE(statuses(w), (QStringList{"1", "1"}));
}

void TestPicImport::refusalsBeforeSending()
{
    TFrm_Clt_InputFile1 w;
    QVERIFY(open(w));
    MsgBoxCatcher boxes;
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("请选择图文！"));
    w.AppendFiles({picture(QStringLiteral("灯.png"))});
    pick(w.BoxPrintStyle1, 3);
    QTest::mouseClick(w.BitBtn4, Qt::LeftButton);
    // The catcher counts over its whole life, so the second message is awaited as 2.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("分隔符不能为空！"));
    QCOMPARE(w.focusWidget(), static_cast<QWidget *>(w.Edit1));
    QCOMPARE(m_server->requests(QStringLiteral("AA_InputFile/")).size(), 0);
    // The refused save leaves the row at "0", so it can still be sent once a separator is given.
    QCOMPARE(statuses(w), QStringList{"0"});
}

void TestPicImport::ribbonCommandLockOff()
{
    RegisterShellCommands();
    SetCommandWindow(QStringLiteral("XT_Welcome"), {});
    RegisterPictureImportWindow();
    QVERIFY(CommandProvided(QStringLiteral("B_B_Input_GoodsPic1")));
    std::unique_ptr<TFrm_Main> m(new TFrm_Main);
    QSignalSpy ready(m.get(), &TFrm_Main::reloadFinished);
    m->show();
    QVERIFY(ready.wait(10000));
    QAction *command = m->dxRibbon1->action(QStringLiteral("B_B_Input_GoodsPic1"));
    QVERIFY(command);
    QVERIFY(command->isEnabled());
    // The lock timer must be running beforehand, or finding it stopped while the window is open
    // would prove nothing.
    QVERIFY(m->LockTM->isActive());
    bool seen = false, lockOff = false;
    QString title;
    onNextModal<TFrm_Clt_InputFile1>(
        [&](TFrm_Clt_InputFile1 *w) {
            // Sampled while the import window is open and kept in locals for checking after
            // trigger() returns, since a failing QVERIFY inside the lambda leaves only the lambda.
            lockOff = !m->LockTM->isActive() && !m->MailTM->isActive();
            title = w->windowTitle();
            // The window is closed only once its loading has ended; trigger() stays blocked until
            // then.
            QVERIFY(QTest::qWaitFor([&] { return !w->isBusy(); }, 15000));
            QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        },
        &seen);
    command->trigger();
    QVERIFY(seen);
    QVERIFY(lockOff);
    QCOMPARE(title, QStringLiteral("导入产品图文"));
    // Closing the import window must start the lock timer again.
    QVERIFY(m->LockTM->isActive());
}

// The class is declared in this source file, so the generated moc code has to be included below
// it.
QTEST_MAIN(TestPicImport)
#include "tst_picimport.moc"
