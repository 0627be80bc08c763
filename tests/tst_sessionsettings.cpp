/*
 * Checks the settings record of a client session and the functions that fill it or derive values
 * from it. Settings arrive as key and value texts: the tests first apply single pairs to a record
 * through ApplySystemSetting, then whole tables through ApplySystemSettings, where a later row
 * overrides an earlier one. They pin down what happens to bad, empty, missing and unknown input,
 * and which cases are reported as false. The server address and the byte order of colours are
 * checked on their own. Apart from the test of the shared Session() record, each test works on
 * records of its own.
 */
#include <QtTest>

#include "core/sessionsettings.h"
#include "platform/memtable.h"

class TestSessionSettings : public QObject {
    Q_OBJECT
private slots:
    void startValues();
    void processWideInstance();
    void serverBaseUrl();
    void systemSetting_data();
    void systemSetting();
    void missingKeyKeepsPreviousValue();
    void badSwitchTakesDefault();
    void colourOrder();
    void settingsTable();
    void settingsTableWithoutColumns();
};

void TestSessionSettings::startValues()
{
    const SessionSettings s;
    QCOMPARE(s.TitleBase, QStringLiteral("Orvel出入库管理软件客户端"));
    QCOMPARE(s.ClientVersion, 4.1);
    QCOMPARE(s.ClientBuild, 2024011701);
    QCOMPARE(s.ProductCode, 4);
    QCOMPARE(s.ServerActDbVer, 12);
    QCOMPARE(s.ServerHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.ServerPort, 6041);
    QCOMPARE(s.ConnectionMode, 0);
    QVERIFY(!s.Connected);
    QVERIFY(!s.LoggedIn);
    QVERIFY(s.FirstConCfg);
    QVERIFY(s.FirstLogin);
    // The colours are compared as raw integers here; colourOrder checks how they split into red,
    // green and blue.
    QCOMPARE(s.CellColour1, 16711680);
    QCOMPARE(s.CellColour2, 10106367);
    QCOMPARE(s.CellColour3, 1740031);
    QCOMPARE(s.WaitConnectText, QStringLiteral("正在连接服务器，请稍候......"));
    QCOMPARE(s.WaitLoadText, QStringLiteral("正在加载数据，请稍候......"));
    QCOMPARE(s.WaitSaveText, QStringLiteral("正在保存数据，请稍候......"));
    QCOMPARE(s.WaitDeleteText, QStringLiteral("正在删除数据，请稍候......"));
    QCOMPARE(s.WaitExitText, QStringLiteral("正在退出系统，请稍候......"));
    QCOMPARE(s.WaitGridCfgText, QStringLiteral("正在配置表格，请稍候......"));
    QCOMPARE(s.NoDataText, QStringLiteral("提示：当前没有可显示的数据！"));
    // Settings not loaded yet read as zero
    QCOMPARE(s.PointQty, 0);
    // Zero is the state before loading, not the fallback: systemSetting expects 2 decimals and a
    // comma switch of 1 once an unreadable text has been applied.
    QCOMPARE(s.CommaAmt, 0);
    QCOMPARE(s.TaxRate, 0.0);
    QVERIFY(s.ServerBaseUrl.isEmpty());
    QVERIFY(s.LoginWaitForm.isNull());
}

void TestSessionSettings::processWideInstance()
{
    Session().AccountId = 7;
    // Compares addresses, so returning equal copies would not pass.
    QCOMPARE(&Session(), &Session());
    QCOMPARE(Session().AccountId, 7);
    // The record lives as long as the process, so the value is put back for the tests that follow.
    Session().AccountId = 0;
}

void TestSessionSettings::serverBaseUrl()
{
    // The address ends in a slash, so a command name can be appended directly, as the second case
    // does. The port is written out even when it is 80, the HTTP default.
    QCOMPARE(MakeServerBaseUrl(QStringLiteral("127.0.0.1"), QStringLiteral("6041"), QStringLiteral("4.1")),
             QStringLiteral("http://127.0.0.1:6041/OrvelSrv/4.1/TServerMethods1/"));
    QCOMPARE(MakeServerBaseUrl(QStringLiteral("srv.example"), QStringLiteral("80"), QStringLiteral("4.1"))
                 + QStringLiteral("AA_GetPackData/"),
             QStringLiteral("http://srv.example:80/OrvelSrv/4.1/TServerMethods1/AA_GetPackData/"));
}

// One key/value applied to a fresh record; the named field is then compared as text.
void TestSessionSettings::systemSetting_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Texts are taken as they come, including the spaces around them; number texts are trimmed, as
    // badSwitchTakesDefault shows.
    QTest::newRow("softname") << "softname" << "  我的仓库 " << "SoftName" << "  我的仓库 ";
    QTest::newRow("amtunit") << "amtunit" << "￥" << "AmtUnit" << "￥";
    QTest::newRow("printpreview 1") << "printpreview" << "1" << "PrintPreview" << "true";
    QTest::newRow("printpreview 0") << "printpreview" << "0" << "PrintPreview" << "false";
    // A switch is on for integers other than 0: the rows with 2 and -1 must read as true, just
    // like 1.
    QTest::newRow("useaccountname 2") << "useaccountname" << "2" << "UseAccountName" << "true";
    QTest::newRow("amtminus -1") << "amtminus" << "-1" << "AmtMinus" << "true";
    QTest::newRow("printfixed") << "printfixed" << "1" << "PrintFixed" << "true";
    QTest::newRow("repeatprint") << "repeatprint" << "1" << "RepeatPrint" << "true";
    QTest::newRow("lower2upper") << "lower2upper" << "1" << "Lower2Upper" << "true";
    QTest::newRow("editbillcode") << "editbillcode" << "1" << "EditBillCode" << "true";
    QTest::newRow("editbilldate") << "editbilldate" << "1" << "EditBillDate" << "true";
    QTest::newRow("defaultprint") << "defaultprint" << "1" << "DefaultPrint" << "true";
    QTest::newRow("printpicflag") << "printpicflag" << "3" << "PrintPicFlag" << "3";
    QTest::newRow("taxrate") << "taxrate" << "0.13" << "TaxRate" << "0.13";
    QTest::newRow("taxrate bad") << "taxrate" << "abc" << "TaxRate" << "0";
    QTest::newRow("taxrate empty") << "taxrate" << "" << "TaxRate" << "0";
    QTest::newRow("taxrate nan") << "taxrate" << "nan" << "TaxRate" << "0";
    QTest::newRow("point_qty") << "point_qty" << "3" << "PointQty" << "3";
    QTest::newRow("point_qty bad") << "point_qty" << "abc" << "PointQty" << "2";
    // "1.5" is not cut down to 1: it is no integer, so the fallback of 2 applies.
    QTest::newRow("point_price bad") << "point_price" << "1.5" << "PointPrice" << "2";
    QTest::newRow("point_amt") << "point_amt" << "4" << "PointAmt" << "4";
    QTest::newRow("point_ratio bad") << "point_ratio" << "" << "PointRatio" << "2";
    // 0 is a valid value and must be kept, not replaced by the fallback of 1 that the next rows
    // get.
    QTest::newRow("comma_qty 0") << "comma_qty" << "0" << "CommaQty" << "0";
    QTest::newRow("comma_price bad") << "comma_price" << "x" << "CommaPrice" << "1";
    QTest::newRow("comma_amt bad") << "comma_amt" << "abc" << "CommaAmt" << "1";
    // An unknown key changes nothing and still returns true, which systemSetting checks for each
    // row. Bad switch texts return false and therefore have their own test.
    QTest::newRow("pagesize_p ignored") << "pagesize_p" << "50" << "PointQty" << "0";
    QTest::newRow("case matters") << "Point_Qty" << "5" << "PointQty" << "0";
}

// Turns the field named in a data row into text so that one column can hold expectations of
// several types. A new setting needs a line here as well as its row.
static QString fieldText(const SessionSettings &s, const QString &field)
{
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    if (field == "SoftName") return s.SoftName;
    if (field == "AmtUnit") return s.AmtUnit;
    if (field == "PrintPreview") return b(s.PrintPreview);
    if (field == "UseAccountName") return b(s.UseAccountName);
    if (field == "AmtMinus") return b(s.AmtMinus);
    if (field == "PrintFixed") return b(s.PrintFixed);
    if (field == "RepeatPrint") return b(s.RepeatPrint);
    if (field == "Lower2Upper") return b(s.Lower2Upper);
    if (field == "EditBillCode") return b(s.EditBillCode);
    if (field == "EditBillDate") return b(s.EditBillDate);
    if (field == "DefaultPrint") return b(s.DefaultPrint);
    if (field == "PrintPicFlag") return QString::number(s.PrintPicFlag);
    // QString::number prints a double in its short form, so 0.13 gives "0.13" and zero gives "0",
    // as the rows expect.
    if (field == "TaxRate") return QString::number(s.TaxRate);
    if (field == "PointQty") return QString::number(s.PointQty);
    if (field == "PointPrice") return QString::number(s.PointPrice);
    if (field == "PointAmt") return QString::number(s.PointAmt);
    if (field == "PointRatio") return QString::number(s.PointRatio);
    if (field == "CommaQty") return QString::number(s.CommaQty);
    if (field == "CommaPrice") return QString::number(s.CommaPrice);
    if (field == "CommaAmt") return QString::number(s.CommaAmt);
    // An unlisted field name gives a text that no row expects, so a typing error fails the
    // comparison.
    return QStringLiteral("?");
}

void TestSessionSettings::systemSetting()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    SessionSettings s;
    QVERIFY(ApplySystemSetting(s, key, value));
    QCOMPARE(fieldText(s, field), expected);
}

void TestSessionSettings::missingKeyKeepsPreviousValue()
{
    SessionSettings s;
    // First account set
    ApplySystemSetting(s, "point_qty", "4");
    ApplySystemSetting(s, "point_amt", "3");
    ApplySystemSetting(s, "softname", "A");
    // Second account set has only point_amt
    ApplySystemSetting(s, "point_amt", "1");
    // Applying a second set does not reset the record: keys it lacks keep the value of the first.
    QCOMPARE(s.PointQty, 4);
    QCOMPARE(s.PointAmt, 1);
    QCOMPARE(s.SoftName, QStringLiteral("A"));
    // The row read last wins
    ApplySystemSetting(s, "softname", "B");
    QCOMPARE(s.SoftName, QStringLiteral("B"));
}

void TestSessionSettings::badSwitchTakesDefault()
{
    SessionSettings s;
    // The switch is turned on first, so that false afterwards shows the fallback was written and
    // the old value not merely kept.
    QVERIFY(ApplySystemSetting(s, "printpreview", "1"));
    QVERIFY(!ApplySystemSetting(s, "printpreview", "yes"));
    QVERIFY(!s.PrintPreview);
    // Spaces around the integer are accepted, while the empty text on the next line counts as bad.
    QVERIFY(ApplySystemSetting(s, "editbillcode", " 1 "));
    QVERIFY(!ApplySystemSetting(s, "editbillcode", ""));
    QVERIFY(!s.EditBillCode);
    QVERIFY(ApplySystemSetting(s, "printpicflag", "5"));
    // This field holds a number rather than a switch but reports bad text the same way, and falls
    // back from 5 to 0.
    QVERIFY(!ApplySystemSetting(s, "printpicflag", "x"));
    QCOMPARE(s.PrintPicFlag, 0);
}

void TestSessionSettings::colourOrder()
{
    const SessionSettings s;
    // Red sits in the lowest byte and blue in the third: 16711680 is 255 * 65536, hence pure blue.
    // Likewise 10106367 is 255 + 53 * 256 + 154 * 65536, which gives (255, 53, 154).
    QCOMPARE(ColourToRgb(s.CellColour1), qRgb(0, 0, 255));
    QCOMPARE(ColourToRgb(s.CellColour2), qRgb(255, 53, 154));
    QCOMPARE(ColourToRgb(s.CellColour3), qRgb(255, 140, 26));
}

// Fills a table with the two columns that ApplySystemSettings reads. A failing QVERIFY leaves only
// this helper: the test is marked as failed, but its caller runs on.
static void settingsRows(MemTable &t, const QList<QPair<QString, QVariant>> &rows)
{
    QVERIFY(t.addField("cfgkey", FieldKind::WideText) >= 0);
    QVERIFY(t.addField("cfgvalues", FieldKind::Memo) >= 0);
    QVERIFY(t.open());
    for (const auto &r : rows) {
        t.append();
        // Positions 0 and 1 follow the order of the addField calls above.
        QVERIFY(t.setFieldValue(0, r.first));
        QVERIFY(t.setFieldValue(1, r.second));
        QVERIFY(t.post());
    }
}

void TestSessionSettings::settingsTable()
{
    MemTable t;
    // Rows in the order received (accountsetid desc): the last row of a key wins.
    settingsRows(t, {{"softname", "新名称"},
                     {"pagesize_p", "100"},
                     {"point_qty", "abc"},
                     {"taxrate", "0.13"},
                     {"printpreview", "x"},
                     {"defaultprint", "1"},
                     {"softname", "旧名称"},
                     {"amtunit", QVariant()},
                     {"unknown", "1"}});
    SessionSettings s;
    // These two start with values other than the expected ones, so the test can see that the rows
    // overwrote them.
    s.AmtUnit = "$";
    s.PrintPreview = true;
    // The table as a whole is accepted although it holds the bad switch "x", for which
    // ApplySystemSetting alone returns false.
    QVERIFY(ApplySystemSettings(s, t));
    QCOMPARE(s.SoftName, QStringLiteral("旧名称"));
    QCOMPARE(s.PointQty, 2);
    QCOMPARE(s.TaxRate, 0.13);
    QVERIFY(!s.PrintPreview);  // not an integer: the default, and the later rows still apply
    QVERIFY(s.DefaultPrint);
    QCOMPARE(s.AmtUnit, QString());  // a NULL value reads as the empty text
    QCOMPARE(s.PointAmt, 0);         // absent: unchanged
}

void TestSessionSettings::settingsTableWithoutColumns()
{
    MemTable t;
    QVERIFY(t.addField("cfgkey", FieldKind::WideText) >= 0);
    QVERIFY(t.open());
    SessionSettings s;
    // A marker value: it must survive the refused table, whose value column is absent.
    s.PointQty = 3;
    QVERIFY(!ApplySystemSettings(s, t));
    QCOMPARE(s.PointQty, 3);
    // A table that was never opened is refused as well.
    MemTable closed;
    QVERIFY(!ApplySystemSettings(s, closed));
}

QTEST_GUILESS_MAIN(TestSessionSettings)
#include "tst_sessionsettings.moc"
