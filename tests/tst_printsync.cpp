// Print styles: the template download, the catch-up with the server's list and the hand-over of
// the local styles to the account set of the start-up login.
#include "core/errorlog.h"
#include "core/printsync.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "testserverfixture.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The tests' own connections and Session().PoolPrintCfg share this name, so a row put in by
// addLocal is a row the synchronisation finds. init registers it again for each case, pointing at
// that case's copy of the database.
const QString kPool = QStringLiteral("Pool_Test_PrintCfg");

// The cases fill this by position, so the order of the fields counts: {"本地标签", "1_ss_rkbq1.fr3",
// 1, "2024-01-31 23:59:59", 1, 3, 1} means account set 1, flag2 1, curno 3 and qty 1. A new field
// goes at the end, or the existing lists shift.
struct Style {
    QString stylename, printFile;
    int postaccountid = 0;
    QString postdatetime;  // "" = NULL
    int flag2 = 0, curno = 1, qty = 2;
};

// A file that cannot be opened reads as empty bytes, just as an empty file does. Cases that expect
// no file at all therefore ask QFile::exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folder first, because the temporary directory starts with the catalogue alone and has
// no Print folder yet.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// One test server serves all cases, while init gives each case a fresh folder with its own copy of
// the catalogue. A case puts rows into that copy with addLocal, calls the function under test and
// compares the whole table as text through localRows. What a case changes on the server outlives
// it and has to be undone there, as the fault and style cases do.
class TestPrintSync : public QObject {
    Q_OBJECT

    TestServerFixture server;
    // Held by pointer so that init can replace the folder for each case and cleanup can delete it
    // at a fixed point, after the pools are gone.
    std::unique_ptr<QTemporaryDir> dir;
    HttpClient http;

    QString printDir() const { return dir->path() + "/Print"; }

    // Writes a row whose title, remark and operator are recognisably local: the title is the name
    // plus 标题, the remark 本地, the operator 本地员工. A row that was refreshed from the server can thus
    // be told from one that was left alone.
    void addLocal(const Style &s)
    {
        LocalConnection con(kPool);
        QVERIFY(con.open());
        QSqlQuery q(con.database());
        QVERIFY(q.prepare("insert into printcfg (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty, "
                          "defaultstyle, remark, postop, postaccountid, postdatetime) values (?,?,?,?,?,0,?,?,0,?,?,?,?)"));
        // The eleven values follow the eleven question marks of the statement; flag1 and
        // defaultstyle are written as a literal 0 there. An empty time is bound as a null string
        // variant, so the column becomes NULL and not an empty text.
        for (const QVariant &v : QVariantList{s.stylename, s.stylename, s.stylename + "标题", s.printFile, s.curno, s.flag2,
                                              s.qty, "本地", "本地员工", s.postaccountid,
                                              s.postdatetime.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                                       : QVariant(s.postdatetime)})
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // "PrintFile|stylename|MydefineName|postaccountid|postdatetime|remark|postop" of every row, by RecID.
    QStringList localRows()
    {
        QStringList rows;
        LocalConnection con(kPool);
        // The marker row makes a comparison fail when the catalogue cannot be opened. An empty
        // list would look like an empty catalogue, which some cases expect.
        if (!con.open())
            return {"no database"};
        QSqlQuery q(con.database());
        // Four more cells follow the seven named above: curno, flag2, qty and defaultstyle, so a
        // row has eleven. NULL turns into an empty cell, and RecID puts rows in the order they
        // were added. The loop bound below has to match the number of columns.
        q.exec("select PrintFile, stylename, MydefineName, postaccountid, postdatetime, remark, postop, curno, flag2, qty, "
               "defaultstyle from printcfg order by RecID");
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 11; ++i)
                cells << q.value(i).toString();
            rows << cells.join('|');
        }
        return rows;
    }

    // Sets account set and operator to 1 before asking, so the list is fetched as the same user
    // whatever a case did to the session.
    void loadServerStyles(MemTable &table)
    {
        Session().AccountId = 1;
        Session().OperatorId = 1;
        QVERIFY(LoadServerPrintStyles(table, http));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.ok(), qPrintable(server.errorString()));
        Session().ServerBaseUrl = server.baseUrl();
        // the cases below start from the demo's stock-in, stock-out and stock-taking styles alone
        QVERIFY(server->exec(0, "DELETE FROM xt_printstyle WHERE flag2 NOT IN (0, 3, 10)"));
    }

    // The copy comes first, then the session settings and the pool that point at it. The request
    // log is emptied at the end, so counts in a case start from zero although the server is
    // shared.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::copy(WH_SOURCE_DIR "/resources/shipped/cltprintcfg.mdb", dir->path() + "/cltprintcfg.mdb"));
        // QFile::copy carries the permissions over. A read-only source would give a read-only
        // catalogue, and addLocal could not insert into it.
        QFile::setPermissions(dir->path() + "/cltprintcfg.mdb", QFile::ReadOwner | QFile::WriteOwner);
        Session().ExeDir = dir->path();
        Session().PoolPrintCfg = kPool;
        Session().AccountId = 1;
        Session().OperatorId = 1;
        RegisterLocalPool(kPool, dir->path() + "/cltprintcfg.mdb");
        server->clearRequests();
    }

    // Qt Test runs this after a failed case too. The pools go before the folder, because the
    // registered database file lies in it.
    void cleanup()
    {
        ClearLocalPools();
        dir.reset();
    }

    // ---- DownloadPrintFile ----

    void downloadWritesTheTemplate()
    {
        // The old content shows that a successful download replaces a template that is already
        // there.
        writeFile(printDir() + "/1_ss_ckd1.fr3", "old");
        QVERIFY(DownloadPrintFile(http, "1_ss_ckd1.fr3"));
        // the demo server's style holds the shipped sample of its kind
        QCOMPARE(readFile(printDir() + "/1_ss_ckd1.fr3"), readFile(WH_SOURCE_DIR "/resources/shipped/Print_bak/Sample_CKD.fr3"));
        // The account set and operator in the body are the ones init put into the session; the
        // file is asked for by its bare name.
        const auto req = server->lastRequest("AA_GetFile/");
        QCOMPARE(req.body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":1,"fileflag":"2","fileuid":"1_ss_ckd1.fr3"})"));
    }

    void downloadOfAnUnknownFileWritesNothing()
    {
        QVERIFY(!DownloadPrintFile(http, "9_nothing.fr3"));
        QVERIFY(!QFile::exists(printDir() + "/9_nothing.fr3"));
        // A readable answer whose row lacks the expected content is a failure as well, and the
        // template already on disk has to survive it.
        server->setFault("AA_GetFile/", TestServer::Fault::raw("{\"result\":[{\"other\":1}]}"));
        writeFile(printDir() + "/1_ss_ckd1.fr3", "kept");
        QVERIFY(!DownloadPrintFile(http, "1_ss_ckd1.fr3"));
        QCOMPARE(readFile(printDir() + "/1_ss_ckd1.fr3"), QByteArray("kept"));
        server->clearFaults();
    }

    void downloadRefusesANameThatIsNotPlain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << "../config.ini";
        QTest::newRow("parent inside") << "a/../../x.fr3";
        QTest::newRow("just parent") << "..";
        QTest::newRow("folder") << "sub/x.fr3";
        QTest::newRow("absolute") << "/tmp/x.fr3";
        // Backslash and drive colon are ordinary characters in Linux file names, yet the check
        // refuses them on whichever platform the test runs.
        QTest::newRow("backslash") << "..\\x.fr3";
        QTest::newRow("drive") << "C:x.fr3";
        QTest::newRow("empty") << "";
    }
    // Each name is refused twice, by the check itself and by the download, which gives up before
    // any request goes out. The last line looks where "../config.ini" would land, one level above
    // the Print folder.
    void downloadRefusesANameThatIsNotPlain()
    {
        QFETCH(QString, name);
        QVERIFY(!IsPlainFileName(name));
        QVERIFY(!DownloadPrintFile(http, name));
        QCOMPARE(server->requestCount(), 0);  // not even asked for
        QVERIFY(!QFile::exists(dir->path() + "/config.ini"));
    }

    // ---- SyncPrintConfig ----

    void syncBringsInNewAndNewerStyles()
    {
        // Three styles join the demo's three: a label newer than the local one, a style whose
        // filedata is NULL, and a transfer with the same time as its local row. Their stylename
        // and DefaultName differ, so the expected rows show which of the two is taken over.
        QVERIFY(server->exec(0, "INSERT INTO xt_printstyle (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty, "
                        "defaultstyle, remark, postop, postaccountid, postdatetime, filedata) VALUES ('旧标签', '入库标签', "
                        "'标签', '1_ss_rkbq1.fr3', 1, 0, 1, 1, 0, '服务器', '张三', 1, '2024-02-01 10:00:00', CAST('label' AS BLOB)),"
                        "('无文件', '盘点单', '盘点', '1_ss_pdd2.fr3', 1, 0, 10, 2, 0, '', '张三', 1, '2024-02-01 10:00:00', NULL),"
                        "('同时', '调拨单', '调拨', '1_ss_dbd1.fr3', 1, 0, 9, 2, 0, '', '张三', 1, '2024-02-01 10:00:00', "
                        "CAST('same' AS BLOB))"));
        // local: 出库单 without a time stamp, the label older, the transfer as new as the server's
        addLocal({"本地出库", "1_ss_ckd1.fr3", 1, ""});
        // Older than the server's 2024-02-01 10:00:00, so this row is refreshed. Its curno is 3
        // while the server has 1, which lets the result show that the local number is kept.
        addLocal({"本地标签", "1_ss_rkbq1.fr3", 1, "2024-01-31 23:59:59", 1, 3, 1});
        addLocal({"本地调拨", "1_ss_dbd1.fr3", 1, "2024-02-01 10:00:00", 9});
        writeFile(printDir() + "/1_ss_rkbq1.fr3", "old label");

        MemTable styles;
        loadServerStyles(styles);
        // Three demo styles plus the three inserted above.
        QCOMPARE(styles.rowCount(), 6);
        QCOMPARE(SyncPrintConfig(styles, http), QString());

        const QStringList rows = localRows();
        // Three local rows plus two added ones. Of the six listed styles three match local rows by
        // PrintFile, one has no file, and the stock-in and stock-taking styles are new.
        QCOMPARE(rows.size(), 5);
        // refreshed: the server's name, title, remark, time and operator; type, number and count stay
        QCOMPARE(rows[0], QString("1_ss_ckd1.fr3|出库单|出库单|1|2024-01-10 09:00:00||系统管理员|1|0|2|-1"));
        // Name, title, time, remark and operator come from the server; the 3 is the local curno.
        // In the row before, the closing -1 shows that defaultstyle is taken over too, because
        // addLocal had written 0.
        QCOMPARE(rows[1], QString("1_ss_rkbq1.fr3|旧标签|标签|1|2024-02-01 10:00:00|服务器|张三|3|1|1|0"));
        // as new as the server's: left alone, file included
        QCOMPARE(rows[2], QString("1_ss_dbd1.fr3|本地调拨|本地调拨标题|1|2024-02-01 10:00:00|本地|本地员工|1|9|2|0"));
        QVERIFY(!QFile::exists(printDir() + "/1_ss_dbd1.fr3"));
        // missing locally: added with every listed column; the style without a file is skipped
        QCOMPARE(rows[3], QString("1_ss_rkd1.fr3|入库单|入库单|1|2024-01-10 09:00:00||系统管理员|1|0|2|-1"));
        QCOMPARE(rows[4], QString("1_ss_pdd1.fr3|盘点单|盘点单|1|2024-01-10 09:00:00||系统管理员|1|10|2|-1"));
        QCOMPARE(readFile(printDir() + "/1_ss_rkbq1.fr3"), QByteArray("label"));
        QVERIFY(QFile::exists(printDir() + "/1_ss_rkd1.fr3"));
        QVERIFY(!QFile::exists(printDir() + "/1_ss_pdd2.fr3"));

        // a second run finds nothing to do
        server->clearRequests();
        QCOMPARE(SyncPrintConfig(styles, http), QString());
        // The style without a file did not get a row, so it still counts as missing and is asked
        // for again on each run.
        QCOMPARE(server->requests("AA_GetFile/").size(), 1);  // only the style the server has no file for
        QCOMPARE(localRows(), rows);
        // The server is shared by all cases; the later ones count on the three demo styles alone.
        QVERIFY(server->exec(0, "DELETE FROM xt_printstyle WHERE PrintFile IN ('1_ss_rkbq1.fr3', '1_ss_pdd2.fr3', "
                                "'1_ss_dbd1.fr3')"));
    }

    void syncAddsAStyleOfAnotherAccountSetAsListed()
    {
        MemTable styles;
        // The list is built by hand with four fields. The columns it lacks come out as empty text
        // or 0 in the new row. The file name is one the demo server does have, so the download
        // succeeds, and the row keeps owner 2 although the session is on account set 1.
        styles.addField("PrintFile", FieldKind::WideText);
        styles.addField("stylename", FieldKind::WideText);
        styles.addField("postaccountid", FieldKind::Int32);
        styles.addField("postdatetime", FieldKind::DateTime);
        styles.open();
        styles.append();
        styles.setFieldValue(u"PrintFile", "1_ss_ckd1.fr3");
        styles.setFieldValue(u"stylename", "别处的");
        styles.setFieldValue(u"postaccountid", 2);
        styles.setFieldValue(u"postdatetime", QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
        QVERIFY(styles.post());
        QCOMPARE(SyncPrintConfig(styles, http), QString());
        QCOMPARE(localRows(), QStringList{"1_ss_ckd1.fr3|别处的||2|2024-03-01 08:00:00|||0|0|0|0"});
    }

    void syncReportsALocalDatabaseError()
    {
        MemTable styles;
        loadServerStyles(styles);
        QVERIFY(styles.rowCount() > 0);
        // Dropped after the list was fetched, so the failure can come from the local side alone.
        ClearLocalPools();  // the catalogue cannot be opened
        const QString result = SyncPrintConfig(styles, http);
        // The fixed opening is ten characters long; more than ten means that a detail follows it.
        QVERIFY2(result.startsWith("同步失败！详细信息：") && result.size() > 10, qPrintable(result));
    }

    // ---- at the start-up login ----

    void loginGivesUnownedStylesToTheAccountSet()
    {
        // The two rows owned by 0 go to account set 7, the one owned by 3 stays. Because 7 then
        // has styles, nothing is copied from 3 and the count remains three.
        addLocal({"无主1", "ss_ckd1.fr3", 0, ""});
        addLocal({"别人", "3_ss_ckd1.fr3", 3, ""});
        addLocal({"无主2", "ss_rkd1.fr3", 0, ""});
        SyncPrintConfigForAccount(7);
        const QStringList rows = localRows();
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows[0].startsWith("ss_ckd1.fr3|无主1|无主1标题|7|"));
        QVERIFY(rows[1].startsWith("3_ss_ckd1.fr3|别人|别人标题|3|"));
        QVERIFY(rows[2].startsWith("ss_rkd1.fr3|无主2|无主2标题|7|"));
    }

    void loginCopiesTheStylesOfTheLowestOtherAccountSet()
    {
        addLocal({"五的", "5_ss_ckd1.fr3", 5, "2024-01-01 00:00:00"});
        // The owner is read from postaccountid, not from the file name: this row belongs to 3
        // although its file begins with 5_. Account set 3 is chosen over 5 as the lower number,
        // although the row of 5 was added first.
        addLocal({"三的出库", "5_ss_ckd2.fr3", 3, "2024-01-01 00:00:00", 3, 2, 2});
        addLocal({"三的标签", "3_ss_ckbq1.fr3", 3, "", 4, 1, 1});
        writeFile(printDir() + "/5_ss_ckd2.fr3", "template 3a");
        // A file already lying under the name of the copy has to be overwritten.
        writeFile(printDir() + "/7_5_ss_ckd2.fr3", "stale copy");
        // the label's template is missing: the row is copied all the same
        SyncPrintConfigForAccount(7);
        const QStringList rows = localRows();
        QCOMPARE(rows.size(), 5);
        // The new owner is put in front of the whole old name, so 5_ss_ckd2.fr3 becomes
        // 7_5_ss_ckd2.fr3. Time and operator are emptied in the copy; remark, curno, flag2 and qty
        // are carried over.
        QCOMPARE(rows[3], QString("7_5_ss_ckd2.fr3|三的出库|三的出库标题|7||本地||2|3|2|0"));
        QCOMPARE(rows[4], QString("7_3_ss_ckbq1.fr3|三的标签|三的标签标题|7||本地||1|4|1|0"));
        QCOMPARE(readFile(printDir() + "/7_5_ss_ckd2.fr3"), QByteArray("template 3a"));
        QCOMPARE(readFile(printDir() + "/5_ss_ckd2.fr3"), QByteArray("template 3a"));
        QVERIFY(!QFile::exists(printDir() + "/7_3_ss_ckbq1.fr3"));

        // the account set has styles now: the next login changes nothing
        SyncPrintConfigForAccount(7);
        QCOMPARE(localRows(), rows);
    }

    void loginLeavesAnEmptyCatalogueEmpty()
    {
        SyncPrintConfigForAccount(7);
        QCOMPARE(localRows(), QStringList());
    }

    // a new PC: after the hand-over the account set still has nothing, so the server's styles come
    void firstLoginTakesTheServersStyles_data()
    {
        QTest::addColumn<QStringList>("local");  // PrintFile|postaccountid of rows there before
        QTest::addColumn<QStringList>("after");  // PrintFile|stylename|postaccountid
        QTest::addColumn<int>("styleReads");     // PR_Warn/ requests
        QTest::newRow("empty catalogue") << QStringList{}
                                         << QStringList{"1_ss_rkd1.fr3|入库单|1", "1_ss_ckd1.fr3|出库单|1", "1_ss_pdd1.fr3|盘点单|1"}
                                         << 1;
        QTest::newRow("own style") << QStringList{"1_mine.fr3|1"} << QStringList{"1_mine.fr3|本地1_mine.fr3|1"} << 0;
        QTest::newRow("unowned styles") << QStringList{"ss_ckd1.fr3|0"} << QStringList{"ss_ckd1.fr3|本地ss_ckd1.fr3|1"}
                                        << 0;
        // The hand-over already copies the style of account set 5 under the name 1_ss_ckd1.fr3, so
        // account set 1 is no longer without styles and the server's list is not read.
        QTest::newRow("another account set's")
            << QStringList{"ss_ckd1.fr3|5"}
            << QStringList{"ss_ckd1.fr3|本地ss_ckd1.fr3|5", "1_ss_ckd1.fr3|本地ss_ckd1.fr3|1"} << 0;
    }
    void firstLoginTakesTheServersStyles()
    {
        QFETCH(QStringList, local);
        QFETCH(QStringList, after);
        QFETCH(int, styleReads);
        for (const QString &l : local)
            addLocal({"本地" + l.section('|', 0, 0), l.section('|', 0, 0), l.section('|', 1, 1).toInt(), ""});
        // The order matters: in the row "unowned styles" account set 1 gets its style through the
        // first call, and that is why the second one sends no request.
        SyncPrintConfigForAccount(1);
        SyncPrintConfigWhenNone(1, http);
        QStringList rows;
        // Keeps cells 0, 1 and 3 of a row, dropping the title, to match the short form of the
        // expected list.
        for (const QString &r : localRows())
            rows << r.section('|', 0, 1) + '|' + r.section('|', 3, 3);
        QCOMPARE(rows, after);
        QCOMPARE(server->requests("PR_Warn/").size(), styleReads);
        if (styleReads)
            QCOMPARE(readFile(printDir() + "/1_ss_rkd1.fr3"),
                     readFile(WH_SOURCE_DIR "/resources/shipped/Print_bak/Sample_RKD.fr3"));
    }

    void firstLoginWithoutTheServersListKeepsTheCatalogue()
    {
        // The list cannot be read, so neither a row nor a template request may follow.
        server->setFault("PR_Warn/", TestServer::Fault::raw("not json"));
        SyncPrintConfigWhenNone(1, http);
        server->clearFaults();
        QCOMPARE(localRows(), QStringList());
        QCOMPARE(server->requests("AA_GetFile/").size(), 0);
    }

    void loginWritesAnErrorToTheLog()
    {
        // Without a registered pool the hand-over fails, and the case looks for the message in
        // today's log below the session's folder.
        ClearLocalPools();
        SyncPrintConfigForAccount(7);
        const QString log = ErrorLogFilePath(dir->path(), QDate::currentDate());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The log is UTF-16: the first two bytes are skipped and each remaining pair is one
        // character unit.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY2(text.contains("[U_10003] [0_0_-1] "), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestPrintSync)
#include "tst_printsync.moc"
