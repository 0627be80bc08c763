// The data module, the data folder set-up and the local databases.
#include "core/Clt_DM2.h"
#include "core/amounts.h"
#include "core/sessionsettings.h"
#include "platform/appdirs.h"
#include "platform/localdb.h"
#include "platform/worker.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

QStringList columnsOf(const QString &file, const QString &table)
{
    QStringList names;
    {
        // The inner block makes db and q go out of scope before removeDatabase runs. Qt warns that
        // a connection is still in use, and its queries stop working, if any handle to it is alive
        // at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "columns");
        db.setDatabaseName(file);
        // Read-only mode also stops SQLite from creating the file when it is absent, so a wrong
        // path can't pass for an empty database.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QString("PRAGMA table_info(%1)").arg(table));
            while (q.next())
                names << q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase("columns");
    return names;
}

// Builds the schema script in a private in-memory database and reads the columns back in the way
// columnsOf does. The two lists can then be compared directly, without parsing SQL here.
QStringList columnsOfSchema(const QString &sqlFile, const QString &table)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
        db.setDatabaseName(":memory:");
        if (db.open()) {
            QFile f(sqlFile);
            f.open(QIODevice::ReadOnly);
            QString sql = QString::fromUtf8(f.readAll());
            // Comments go first because one may contain a semicolon, which the split below would
            // take for the end of a statement. The split is needed because the SQLite driver runs
            // one statement per exec. Neither step knows about quotes, so the scripts must keep --
            // and ; out of their literals.
            sql.remove(QRegularExpression("--[^\n]*"));
            for (const QString &stmt : sql.split(';', Qt::SkipEmptyParts))
                if (!stmt.trimmed().isEmpty())
                    QSqlQuery(db).exec(stmt);
            QSqlQuery q(db);
            q.exec(QString("PRAGMA table_info(%1)").arg(table));
            while (q.next())
                names << q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase("schema");
    return names;
}

// Creates or truncates the file; the QFile destructor flushes and closes it on return. The
// function has to return void, because QVERIFY leaves it with a bare return.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Each test, and each data row, runs in a temporary folder of its own that serves as both program
// and data folder. Session settings and registered pools are process-wide, so init sets them and
// cleanup puts them back; a test that changes Session needn't undo it.
class TestDataModule : public QObject {
    Q_OBJECT
private:
    // Replaced by the next init, which deletes the previous folder. By then cleanup has waited for
    // the workers and dropped the pools, so nothing should still hold a database file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    SessionSettings m_saved;
    QString dir() const { return m_dir->path(); }

private slots:
    void init()
    {
        // The copy must be taken before the assignments below, or cleanup would restore the test
        // values instead of the original ones.
        m_saved = Session();
        m_dir = std::make_unique<QTemporaryDir>();
        Session().ExeDir = dir();
        // Pools are looked up by these names. The tests register and query them through Session,
        // so the text matters only in that the three differ.
        Session().PoolConCfg = "{G}_Pool_Clt_ConCfg_4.1";
        Session().PoolGridCfg = "{G}_Pool_Clt_GridCfg_4.1";
        Session().PoolPrintCfg = "{G}_Pool_Clt_PrintCfg_4.1";
        Session().MakerWebBase = "http://vendor.example";
    }
    void cleanup()
    {
        // Workers come first: one still running could hold a connection to a pool that the next
        // line clears.
        QVERIFY(waitForWorkers(10000));
        ClearLocalPools();
        Session() = m_saved;
    }

    void dataDirOption_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("value");
        QTest::newRow("none") << QStringList{"client"} << "";
        QTest::newRow("separate") << QStringList{"client", "--data-dir", "/tmp/x"} << "/tmp/x";
        QTest::newRow("joined") << QStringList{"client", "--data-dir=/tmp/y"} << "/tmp/y";
        // With the option as the last argument there is no following element to read; the result
        // is empty, the same as without the option.
        QTest::newRow("no value") << QStringList{"client", "--data-dir"} << "";
    }
    void dataDirOption()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, value);
        QCOMPARE(DataDirOption(args), value);
    }

    void resolveDataDir()
    {
        // The path is normalised: run/.. cancels out although no run folder exists, and the
        // trailing slash is dropped, which leaves the client folder directly under dir().
        QCOMPARE(ResolveDataDir({"client", "--data-dir", dir() + "/run/../client/"}), dir() + "/client");
        const QString fallback = ResolveDataDir({"client"});
        QVERIFY(!fallback.isEmpty());
        // File names are appended as "/" + name, so a data folder ending in a slash would give
        // doubled separators.
        QVERIFY(!fallback.endsWith('/'));
    }

    void firstStartCopiesShippedFiles()
    {
        const QString data = dir() + "/data";
        // The folder doesn't exist yet, which counts as a first start; PrepareDataFolder has to
        // create it as well as fill it.
        QVERIFY(IsFirstStart(data));
        QString error;
        QVERIFY2(PrepareDataFolder(data, &error), qPrintable(error));
        for (const QString &name : LocalDatabaseFileNames())
            QVERIFY2(QFile::exists(data + "/" + name), qPrintable(name));
        // QFile::copy carries permissions over, so a copy taken from a read-only source would
        // itself be read-only, and the client could not store settings in it.
        QVERIFY(QFileInfo(data + "/cltconcfg.mdb").isWritable());
        QVERIFY(!IsFirstStart(data));

        // later starts copy nothing: a database removed since stays missing (start-up reports it)
        QFile::remove(data + "/cltgridcfg.mdb");
        QVERIFY(PrepareDataFolder(data));
        QVERIFY(!QFile::exists(data + "/cltgridcfg.mdb"));
    }

    // An existing but empty folder still counts as a first start, as the other tests rely on when
    // they prepare dir(). A config.ini in it is enough to change that: PrepareDataFolder then
    // succeeds without copying any database.
    void configIniAloneIsNoFirstStart()
    {
        writeFile(dir() + "/config.ini", "[Other]\nZariVodo=0\n");
        QVERIFY(!IsFirstStart(dir()));
        QVERIFY(PrepareDataFolder(dir()));
        QVERIFY(!QFile::exists(dir() + "/cltconcfg.mdb"));
    }

    // The lists are compared as a whole, so the order and letter case of the names count: RecID in
    // printcfg and recid in s_gridcfg are not interchangeable.
    void shippedTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("srvcfg") << "cltconcfg" << "srvcfg" << QStringList{"srvflag", "srvname", "srvport", "srvpwd"};
        QTest::newRow("s_gridcfg") << "cltgridcfg" << "s_gridcfg"
                                   << QStringList{"recid", "stafflvcfgid", "staffid", "gridname", "s_truecolname",
                                                  "s_bycolname", "d_colcaption", "m_colcaption", "m_colwidth",
                                                  "m_colno", "m_showflag", "m_colfixleft", "m_colfixright",
                                                  "d_readonly", "d_colproperties", "d_decimalplaces",
                                                  "d_coldisplayformat", "d_footer", "d_totalfooterkind",
                                                  "d_totalfooterposition", "d_groupfooter", "d_groupfooterkind",
                                                  "d_groupfooterposition", "d_groupfooterformat",
                                                  "d_popupcontrolflag"};
        QTest::newRow("printcfg") << "cltprintcfg" << "printcfg"
                                  << QStringList{"RecID", "stylename", "DefaultName", "MydefineName", "remark",
                                                 "PrintFile", "curno", "flag1", "flag2", "qty", "defaultstyle",
                                                 "postaccountid", "postop", "postdatetime"};
    }
    // Checks one expected list against both the shipped database and the schema script, so a
    // column added to only one of the two makes the test fail.
    void shippedTables()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QVERIFY(PrepareDataFolder(dir()));
        QCOMPARE(columnsOf(dir() + "/" + file + ".mdb", table), columns);
        // The script is read from the source tree through a path compiled into the test, while the
        // database comes from the prepared data folder.
        QCOMPARE(columnsOfSchema(QString(WH_SOURCE_DIR) + "/resources/schema/" + file + ".sql", table), columns);
        {
            // Opens the same file again through the pool layer, to show that LocalConnection can
            // read what was shipped. The block closes the connection before cleanup clears the
            // pools.
            RegisterLocalPool("p", dir() + "/" + file + ".mdb");
            LocalConnection c("p");
            QVERIFY(c.open());
            QSqlQuery q(c.database());
            QVERIFY(q.exec("select count(*) from " + table));
            QVERIFY(q.next());
            if (table == "s_gridcfg")
                QVERIFY(q.value(0).toInt() > 0);  // shipped with the default column layouts
            else
                QCOMPARE(q.value(0).toInt(), 0);  // shipped empty
        }
    }

    void localConnectionFailures()
    {
        QString error;
        {
            // A pool name that was never registered makes open return false; it doesn't throw.
            LocalConnection c("undefined");
            QVERIFY(!c.open(&error));
        }
        // The third argument is a password. The error text may reach a user or a log, so it must
        // not repeat it.
        RegisterLocalPool("missing", dir() + "/nothere.mdb", "secret");
        {
            LocalConnection c("missing");
            QVERIFY(!c.open(&error));
            QVERIFY(!error.contains("secret"));
        }
        QVERIFY(!QFile::exists(dir() + "/nothere.mdb"));  // never created by opening

        // The bytes are no SQLite header. SQLite reads a file only when the first statement needs
        // it, so a bare open would succeed here; a false result means that LocalConnection::open
        // also looked at the content.
        writeFile(dir() + "/broken.mdb", QByteArray(4096, 'x'));
        RegisterLocalPool("broken", dir() + "/broken.mdb");
        LocalConnection c("broken");
        QVERIFY(!c.open(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!c.isOpen());
    }

    // One connection per thread and use, removed afterwards.
    void connectionsPerThreadAndUse()
    {
        QVERIFY(PrepareDataFolder(dir()));
        RegisterLocalPool(Session().PoolGridCfg, dir() + "/cltgridcfg.mdb");
        {
            LocalConnection a(Session().PoolGridCfg);
            LocalConnection b(Session().PoolGridCfg);
            QVERIFY(a.open());
            QVERIFY(b.open());
            // Qt identifies connections by name, and adding a name twice replaces the first
            // connection. Two LocalConnection objects on one pool and one thread therefore need
            // different names, both starting with the pool name.
            QVERIFY(a.connectionName() != b.connectionName());
            QVERIFY(a.connectionName().startsWith(Session().PoolGridCfg));
            // The row is committed at once, as no transaction is open, so the workers below can
            // see it through their own connections.
            QSqlQuery insert(a.database());
            QVERIFY(insert.exec("insert into s_gridcfg (gridname, m_colno) values ('测试网格主项', 1)"));
        }
        // Nothing may be left once the block ends: each LocalConnection has to remove its Qt
        // connection when it is destroyed.
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);

        QObject owner;
        // The start value -1 tells "no query succeeded" apart from a count of 0.
        std::atomic<int> found{-1};
        std::atomic<int> workers{0};
        for (int i = 0; i < 4; ++i)
            startWorker(&owner, [&] {
                // A Qt SQL connection may be used only in the thread that created it, so each
                // worker opens its own instead of sharing one from the test.
                LocalConnection c(Session().PoolGridCfg);
                if (!c.open())
                    return;
                QSqlQuery q(c.database());
                if (q.exec("select count(*) from s_gridcfg where gridname='测试网格主项'") && q.next())
                    found = q.value(0).toInt();
                // Counts workers whose open succeeded, even if the query then failed; one that
                // returned early leaves the total below 4.
                ++workers;
            });
        // The lambdas hold references to found and workers on this stack frame, so they must
        // finish before the function returns and before the values are read.
        QVERIFY(waitForWorkers(&owner, 10000));
        QCOMPARE(workers.load(), 4);
        QCOMPARE(found.load(), 1);
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    }

    // Prepares what the constructor is expected to clean up, builds the module once, then checks
    // its effects on Session, the files, the pools, the HTTP clients and the report data sets.
    void constructorSteps()
    {
        QVERIFY(PrepareDataFolder(dir()));
        writeFile(dir() + "/OrvelUpgrader.exe", "old");
        QVERIFY(QDir().mkpath(dir() + "/Upgrade"));
        writeFile(dir() + "/Upgrade/OrvelUpgrader.exe", "left by an earlier run");
        // Reset beforehand, so that a true value afterwards can only come from the constructor.
        Session().UpgraderBlocked = false;
        TClt_DM1 dm;
        QCOMPARE(Clt_DM1, &dm);
        QVERIFY(Session().UpgraderBlocked);
        QCOMPARE(Session().UpgraderPath, dir() + "/OrvelUpgrader.exe");
        QVERIFY(!QFile::exists(Session().UpgraderPath));
        QVERIFY(!QFile::exists(dir() + "/Upgrade/OrvelUpgrader.exe"));
        QCOMPARE(Session().LocalUpdateNo, 30);
        QCOMPARE(Session().UpdatePackageUrl, QString("http://vendor.example/down/upload/soft/x86/4.1/c/cltupdate.exe"));
        QCOMPARE(Session().UpdateInfoUrl, QString("http://vendor.example/down/upload/soft/x86/4.1/c/clt.ini"));

        QCOMPARE(LocalPoolFile(Session().PoolConCfg), dir() + "/cltconcfg.mdb");
        QCOMPARE(LocalPoolFile(Session().PoolGridCfg), dir() + "/cltgridcfg.mdb");
        QCOMPARE(LocalPoolFile(Session().PoolPrintCfg), dir() + "/cltprintcfg.mdb");
        // The print database is opened during construction and stays open, unlike the other two
        // pools, for which only the registered file is checked here.
        QVERIFY(dm.Con_Print() && dm.Con_Print()->isOpen());
        QVERIFY(dm.Query_Print().exec("select RecID,stylename,flag1,flag2 from printcfg where postaccountid=1"));
        // The query must run but find nothing, as printcfg is shipped empty.
        QVERIFY(!dm.Query_Print().next());

        for (const HttpClientPtr &c : {dm.NHP_GridCfg, dm.NHP_LabelCfg, dm.NHP_Treeview, dm.NHP_GoodsPrice,
                                       dm.NHP_Print, dm.NHP_File1}) {
            QCOMPARE(c->connectTimeoutMs, 5000);
            QCOMPARE(c->responseTimeoutMs, 30000);
        }
        QCOMPARE(dm.NHP_GridCfg->headers, HttpClient::protocolHeaders());

        const QList<ReportDataSet> sets = dm.reportDataSets();
        QCOMPARE(sets.size(), 5);
        QCOMPARE(sets.at(0).userName, QString("frxDBDataset1"));
        // Compares addresses: the report must be bound to the module's own table objects, since it
        // would not see rows loaded into them if it held copies.
        QCOMPARE(sets.at(0).table, &dm.FDM_Print1);
        QCOMPARE(sets.at(4).userName, QString("frxDBDataset5"));
        QCOMPARE(sets.at(4).table, &dm.FDM_Print5);

        // The print connection is closed before the pools are dropped. Con_Print() then returns
        // null, so callers have to test it before use.
        dm.ClosePrintConnection();
        QVERIFY(!dm.Con_Print());
        dm.CloseConnectionPool();
        QVERIFY(!HasLocalPool(Session().PoolConCfg));
    }

    void noWebBaseNoUpgradeAddresses()
    {
        QVERIFY(PrepareDataFolder(dir()));
        // With an empty base both addresses must stay empty, too, instead of becoming a bare path
        // such as /down/upload/... without a host.
        Session().MakerWebBase.clear();
        TClt_DM1 dm;
        QCOMPARE(Session().UpdateInfoUrl, QString());
        QCOMPARE(Session().UpdatePackageUrl, QString());
    }

    void printDatabaseMissingFailsStartUp_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::newRow("missing") << false;
        QTest::newRow("not a database") << true;
    }
    // Covers both ways the print database can be unusable. PrepareDataFolder runs first, so the
    // other files are in place and only this one can cause the failure.
    void printDatabaseMissingFailsStartUp()
    {
        QFETCH(bool, broken);
        QVERIFY(PrepareDataFolder(dir()));
        QFile::remove(dir() + "/cltprintcfg.mdb");
        if (broken)
            writeFile(dir() + "/cltprintcfg.mdb", QByteArray(2048, 'z'));
        bool thrown = false;
        try {
            // The destructor doesn't run for an object whose constructor throws, so the
            // constructor itself must not leave the global Clt_DM1 pointing at it; the check after
            // the catch covers that.
            TClt_DM1 dm;
        } catch (const std::runtime_error &e) {
            thrown = true;
            QVERIFY(qstrlen(e.what()) > 0);
        }
        QVERIFY(thrown);
        QVERIFY(!Clt_DM1);
        // In the missing case the file must still be absent, as an empty database made by the
        // attempt would hide the fault at the next start. In the broken case the damaged file must
        // still be there.
        QCOMPARE(QFile::exists(dir() + "/cltprintcfg.mdb"), broken);  // not made by the attempt
    }

    void reportFunctions_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QVariant>("expected");
        // Expected values come from the same conversion functions, so these rows test how a name
        // and its parameters are dispatched, not the wording of the result.
        QTest::newRow("AmtToCN") << "AmtToCN" << QVariantList{1234.5} << QVariant(AmtToCN(1234.5));
        QTest::newRow("any case") << "amttocn" << QVariantList{1234.5} << QVariant(AmtToCN(1234.5));
        QTest::newRow("NumToCN") << "NUMTOCN" << QVariantList{"7"} << QVariant(NumToCN("7"));
        QTest::newRow("AmtToNum") << "AmtToNum" << QVariantList{2, 345.67} << QVariant(AmtToNum(2, 345.67));
        // A parameter may arrive as text: "88" has to be converted and give the same result as the
        // number 88.
        QTest::newRow("text parameter") << "AmtToCN" << QVariantList{"88"} << QVariant(AmtToCN(88));
        QTest::newRow("other name") << "FormatFloat" << QVariantList{1} << QVariant();
    }
    void reportFunctions()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, params);
        QFETCH(QVariant, expected);
        QVERIFY(PrepareDataFolder(dir()));
        TClt_DM1 dm;
        const QVariant got = dm.CallReportFunction(method, params);
        // Validity is compared separately because an invalid QVariant also turns into an empty
        // string; the text alone could not tell an unknown function from one that returned
        // nothing.
        QCOMPARE(got.isValid(), expected.isValid());
        QCOMPARE(got.toString(), expected.toString());
    }

    // Pins the order of the list and the exact signature text, including the missing space after
    // the comma in AmtToNum.
    void reportFunctionDeclarations()
    {
        QVERIFY(PrepareDataFolder(dir()));
        TClt_DM1 dm;
        const QList<ReportFunction> &f = dm.reportFunctions();
        QCOMPARE(f.size(), 3);
        QCOMPARE(f.at(0).declaration, QString("function AmtToCN(dAmt: Double): String;"));
        QCOMPARE(f.at(0).category, QString("小写金额转大写"));
        QCOMPARE(f.at(0).description, QString("小写金额转大写的函数"));
        QCOMPARE(f.at(1).declaration, QString("function NumToCN(sTmp: String): String;"));
        QCOMPARE(f.at(1).category, QString("数字转大写"));
        QCOMPARE(f.at(1).description, QString("数字转大写的函数"));
        QCOMPARE(f.at(2).declaration, QString("function AmtToNum(iFlag: Integer,dMoney: Double): String;"));
        QCOMPARE(f.at(2).category, QString("金额转数字"));
        QCOMPARE(f.at(2).description, QString("金额转数字的函数"));
    }

    void stylesAndImages()
    {
        QVERIFY(PrepareDataFolder(dir()));
        TClt_DM1 dm;
        QCOMPARE(dm.styles().size(), 18);
        const GridStyle *sel = dm.style("Style_Selection");
        QVERIFY(sel);
        QCOMPARE(sel->color, QColor(Qt::yellow));
        QCOMPARE(sel->textColor, QColor(128, 0, 0));
        QVERIFY(sel->font.bold());
        QCOMPARE(sel->font.pixelSize(), 15);
        QCOMPARE(sel->font.family(), QString("Tahoma"));
        // style() returns a pointer that is null for an unknown name, as Style_Nothing shows
        // below, so a renamed style would crash here instead of failing a comparison.
        QCOMPARE(dm.style("Style_GroupSummary")->color, QColor(255, 255, 128));
        QCOMPARE(dm.style("Style_Background_Band1")->color, QColor(138, 197, 255));
        QCOMPARE(dm.style("Style_Background_Band3")->textColor, QColor(Qt::red));
        // An invalid QColor means that the style sets no background of its own; it is not the same
        // as black.
        QVERIFY(!dm.style("Style_Header")->color.isValid());
        QVERIFY(!dm.style("Style_Nothing"));

        QCOMPARE(dm.cxImgs_BillStatus().size(), 3);
        QCOMPARE(dm.cxImgs_BillStatus().at(0).size(), QSize(24, 24));
        QCOMPARE(dm.cxImgs_BillSource().size(), 2);
        QCOMPARE(dm.cxImgs_PrintStatus().at(0).size(), QSize(24, 24));
        QCOMPARE(dm.cxImgs_Tree().at(0).size(), QSize(16, 16));
    }

    void standardButtonsInChinese()
    {
        QVERIFY(PrepareDataFolder(dir()));
        // The module must exist before the button box, which takes its texts from the translator
        // installed at that moment.
        TClt_DM1 dm;
        QVERIFY(dm.translatorLoaded());
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes
                             | QDialogButtonBox::No);
        // The mnemonic marker is removed before comparing. For Yes and No only the start is
        // compared, because Qt's Chinese texts append the shortcut letter in brackets.
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text().remove('&'), QString("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QString("取消"));
        QVERIFY(box.button(QDialogButtonBox::Yes)->text().startsWith("是"));
        QVERIFY(box.button(QDialogButtonBox::No)->text().startsWith("否"));
    }
};

// The generated main creates a QApplication when the widgets module is linked; the button box
// can't be built without one.
QTEST_MAIN(TestDataModule)
#include "tst_datamodule.moc"
