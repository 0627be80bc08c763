/*
 * Drives the dialog TFrm_Clt_MyCfg with key presses and mouse clicks against a test server, then
 * compares the request sent, the aa_staff row and the global Session(). One server is started in
 * initTestCase and shared by the tests, while cleanup resets the staff row after each. Tests that
 * show the dialog log in first, because the login copies the stored minutes and channel into
 * Session(). The dialog writes new values back there only once the server has accepted the save.
 * Two tests need no dialog and check the plain functions that read the minutes and build the field
 * list.
 */
#include "shell/Clt_MyCfg.h"
#include "platform/inputblock.h"
#include "shell/Main.h"
#include "shell/commandtable.h"

#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"

#include "platform/secrets.h"

#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestOwnSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void idleMinutesText_data();
    void idleMinutesText();
    void fieldContent();
    void showsStoredValues();
    void saveAndReopen();
    void noChannelSendsNull();
    void badMinutesSaveAsZero();
    void refusedSaveKeepsDialog();
    void channelsNotReadable();
    void escapeCloses();
    void openedFromMainWindow();

private:
    // Shows a dialog and waits until its channels are loaded.
    std::unique_ptr<TFrm_Clt_MyCfg> openDialog();
    // The default staffId 2 is the operator that the tests log in as; account 1 is fixed in the
    // body.
    QVariant staffValue(const QString &column, int staffId = 2) const;
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_exeDir;  // the data folder: config.ini and the secret key stay out of the home folder
};

// A failed check here makes Qt Test skip the test functions, so they can rely on a running server
// and a writable folder.
void TestOwnSettings::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    Session().ServerBaseUrl = m_server->baseUrl();
    Session().Connected = true;
    QVERIFY(m_exeDir.isValid());
    Session().ExeDir = m_exeDir.path();
    // Must follow the isValid() check, since the path lies inside the temporary folder, which is
    // removed together with the test object.
    SetSecretKeyFilePath(m_exeDir.filePath(QStringLiteral("secret.key")));
}

// Runs after each test function and each data row, also after a failure. The values 10 and NULL
// are what later tests expect from a fresh login: LeaveMin 10 and PrintWayId 0. Session() itself
// is not reset, so a test that depends on it has to log in again.
void TestOwnSettings::cleanup()
{
    m_server->server().clearFaults();
    m_server->server().exec(1, QStringLiteral("UPDATE aa_staff SET idlemin=10, printwayid=NULL WHERE staffid=2"));
}

// Gives null when loadFinished does not come within 10 seconds, so callers check the pointer
// before using it. The signal also comes when the channels could not be read, as
// channelsNotReadable shows.
std::unique_ptr<TFrm_Clt_MyCfg> TestOwnSettings::openDialog()
{
    auto d = std::make_unique<TFrm_Clt_MyCfg>();
    QSignalSpy loaded(d.get(), &TFrm_Clt_MyCfg::loadFinished);
    d->show();
    if (!loaded.wait(10000))
        return nullptr;
    return d;
}

// Asks the server's database directly, past the dialog and Session(), so it shows what was really
// stored. The column is put into the SQL as it stands: "idlemin" gives SELECT idlemin FROM
// aa_staff WHERE staffid=2.
QVariant TestOwnSettings::staffValue(const QString &column, int staffId) const
{
    return m_server->server().scalar(1, QStringLiteral("SELECT %1 FROM aa_staff WHERE staffid=%2").arg(column).arg(staffId));
}

// Text that is not a whole, non-negative number within int gives 0. So 1.5 is not cut to 1, and
// 99999999999 is not clamped to the int maximum of 2147483647.
void TestOwnSettings::idleMinutesText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::newRow("number") << "15" << 15;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("fraction") << "1.5" << 0;
    QTest::newRow("too big") << "99999999999" << 0;
}

void TestOwnSettings::idleMinutesText()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QCOMPARE(NormalizedIdleMinutes(text), minutes);
}

// Channel id 0 stands for no channel and goes out as the bare word null, whereas 0 minutes remains
// a number.
void TestOwnSettings::fieldContent()
{
    QCOMPARE(MyCfgFieldContent(15, 2), QStringLiteral("idlemin=15,printwayid=2"));
    QCOMPARE(MyCfgFieldContent(0, 0), QStringLiteral("idlemin=0,printwayid=null"));
}

void TestOwnSettings::showsStoredValues()
{
    // The row has to change before the login, as that is when the values reach Session().
    QVERIFY(m_server->server().exec(1, QStringLiteral("UPDATE aa_staff SET printwayid=2 WHERE staffid=2")));
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    QCOMPARE(Session().LeaveMin, 10);
    QCOMPARE(Session().PrintWayId, 2);
    auto d = openDialog();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("我的设置"));
    QCOMPARE(d->Edit1->text(), QStringLiteral("10"));
    // One empty entry with id 0, then the two channels. Position and id differ: id 2 sits at index
    // 1 and id 1 at index 2, so a stored printwayid must be looked up through itemData.
    QCOMPARE(d->ComboBox1->count(), 3);
    QCOMPARE(d->ComboBox1->itemText(0), QString());
    QCOMPARE(d->ComboBox1->itemData(0).toInt(), 0);
    QCOMPARE(d->ComboBox1->itemText(1), QStringLiteral("打印预览"));  // by name
    QCOMPARE(d->ComboBox1->itemData(1).toInt(), 2);
    QCOMPARE(d->ComboBox1->itemText(2), QStringLiteral("直接打印"));
    QCOMPARE(d->ComboBox1->currentIndex(), 1);
    QVERIFY(d->isEnabled());
    QTRY_VERIFY(d->Edit1->hasFocus());
    // Position 2 is the end of "10".
    QCOMPARE(d->Edit1->cursorPosition(), 2);
    const auto sent = m_server->server().requests(QStringLiteral("AA_GetPackData/"));
    QVERIFY(!sent.isEmpty());
    QVERIFY(sent.last().body.contains(R"("tablename":"aa_printway")"));
    QVERIFY(sent.last().body.contains(R"("condition":"useflag=0")"));
}

void TestOwnSettings::saveAndReopen()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    {
        // The inner scope destroys this dialog before the second one is opened below.
        auto d = openDialog();
        QVERIFY(d);
        // Drops the earlier requests, so that the single AA_Update1/ request counted below is this
        // save.
        m_server->server().clearRequests();
        d->Edit1->setFocus();
        d->Edit1->selectAll();
        typeText(d->Edit1, QStringLiteral("25"));
        QTest::keyClick(d->Edit1, Qt::Key_Return);  // on to the channel
        QVERIFY(d->ComboBox1->hasFocus());
        // Index 2 carries id 1, hence printwayid=1 in the body below.
        d->ComboBox1->setCurrentIndex(2);
        QSignalSpy finished(d.get(), &QDialog::finished);
        // Holding the reply keeps the save under way long enough to look at the dialog in that
        // state. It must be set before the key that saves.
        m_server->server().setFault(QStringLiteral("AA_Update1/"), TestServer::Fault::held());
        QTest::keyClick(d->ComboBox1, Qt::Key_Return);  // saves
        QTRY_COMPARE(m_server->server().heldCount(), 1);
        QTRY_VERIFY(IsInputBlocked(d.get()));  // no input while the save runs
        // The session keeps the old minutes until the reply is in.
        QCOMPARE(Session().LeaveMin, 10);
        m_server->server().releaseHeld();
        QVERIFY(finished.wait(10000));
        QCOMPARE(d->result(), int(QDialog::Accepted));
        const auto sent = m_server->server().requests(QStringLiteral("AA_Update1/"));
        QCOMPARE(sent.size(), 1);
        // Compared byte for byte, so the order of the members counts too.
        QCOMPARE(sent[0].body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":2,"tbname":"aa_staff",)"
                                          R"("fldcontent":"idlemin=25,printwayid=1","checkid":"staffid=2",)"
                                          R"("checkfld":"staffid=0","condition":"staffid=2"})"));
    }
    QCOMPARE(Session().LeaveMin, 25);
    QCOMPARE(Session().PrintWayId, 1);
    QCOMPARE(Session().PrintWayName, QStringLiteral("直接打印"));
    QCOMPARE(staffValue(QStringLiteral("idlemin")).toInt(), 25);
    QCOMPARE(staffValue(QStringLiteral("printwayid")).toInt(), 1);
    // Reopened: the new minutes and the new channel.
    auto again = openDialog();
    QVERIFY(again);
    QCOMPARE(again->Edit1->text(), QStringLiteral("25"));
    QCOMPARE(again->ComboBox1->currentText(), QStringLiteral("直接打印"));
    // And the next login brings them too.
    Session().LeaveMin = 0;
    // With the session values blanked, the ones checked below can only come from the login.
    Session().PrintWayName.clear();
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    QCOMPARE(Session().LeaveMin, 25);
    QCOMPARE(Session().PrintWayName, QStringLiteral("直接打印"));
}

void TestOwnSettings::noChannelSendsNull()
{
    // Starts from a stored channel, so that the null is a real change in the row.
    QVERIFY(m_server->server().exec(1, QStringLiteral("UPDATE aa_staff SET printwayid=2 WHERE staffid=2")));
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    auto d = openDialog();
    QVERIFY(d);
    d->ComboBox1->setCurrentIndex(0);
    m_server->server().clearRequests();
    QSignalSpy finished(d.get(), &QDialog::finished);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    // The untouched minutes are sent along with the channel.
    QVERIFY(m_server->server().lastRequest(QStringLiteral("AA_Update1/")).body.contains(
        R"("fldcontent":"idlemin=10,printwayid=null")"));
    QCOMPARE(Session().PrintWayId, 0);
    QCOMPARE(Session().PrintWayName, QString());
    QVERIFY(staffValue(QStringLiteral("printwayid")).isNull());
}

void TestOwnSettings::badMinutesSaveAsZero()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    auto d = openDialog();
    QVERIFY(d);
    // A negative number becomes 0 when the box is left.
    d->Edit1->setFocus();
    d->Edit1->selectAll();
    typeText(d->Edit1, QStringLiteral("-7"));
    QTest::keyClick(d->Edit1, Qt::Key_Tab);
    QCOMPARE(d->Edit1->text(), QStringLiteral("0"));
    // Letters saved at once with the accelerator of 保存(&S) save 0.
    d->Edit1->setFocus();
    d->Edit1->selectAll();
    typeText(d->Edit1, QStringLiteral("abc"));
    QSignalSpy finished(d.get(), &QDialog::finished);
    // The box still reads abc when the accelerator fires, so the 0 must come out on this road too,
    // without a Tab beforehand.
    QTest::keyClick(d.get(), Qt::Key_S, Qt::AltModifier);
    QVERIFY(finished.wait(10000));
    QCOMPARE(Session().LeaveMin, 0);
    QCOMPARE(staffValue(QStringLiteral("idlemin")).toInt(), 0);
}

// Covers two failures in turn: a reply whose msg is shown word for word, and a dropped connection,
// for which the dialog shows a text of its own.
void TestOwnSettings::refusedSaveKeepsDialog()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    auto d = openDialog();
    QVERIFY(d);
    d->Edit1->setFocus();
    d->Edit1->selectAll();
    typeText(d->Edit1, QStringLiteral("30"));
    d->ComboBox1->setCurrentIndex(1);
    for (const auto &[fault, text] :
         {std::pair{TestServer::Fault::raw(R"({"result":[{"msg":"\u4fdd\u5b58\u51fa\u9519"}]})"), QStringLiteral("保存出错")},
          std::pair{TestServer::Fault::drop(), QStringLiteral("保存失败！")}}) {
        m_server->server().setFault(QStringLiteral("AA_Update1/"), fault);
        // A new catcher for each round, in place before the click, so last() belongs to this
        // fault.
        MsgBoxCatcher boxes;
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), text);
        QVERIFY(d->isVisible());
        QTRY_VERIFY(!IsInputBlocked(d.get()));
        QTRY_COMPARE(d->focusWidget(), d->Edit1);
        QCOMPARE(Session().LeaveMin, 10);
        QCOMPARE(Session().PrintWayId, 0);
    }
    QCOMPARE(staffValue(QStringLiteral("idlemin")).toInt(), 10);
    // Another try once the server takes it.
    m_server->server().clearFaults();
    // The dialog has kept 30 and index 1 (id 2) through both failures, so the retry needs no new
    // input.
    QSignalSpy finished(d.get(), &QDialog::finished);
    QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(Session().LeaveMin, 30);
    QCOMPARE(Session().PrintWayId, 2);
}

void TestOwnSettings::channelsNotReadable()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    // Set after the login, so that the login does not meet the fault.
    m_server->server().setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::drop());
    MsgBoxCatcher boxes;
    auto d = openDialog();
    QVERIFY(d);
    QCOMPARE(d->ComboBox1->count(), 1);
    QCOMPARE(d->ComboBox1->itemText(0), QString());
    QVERIFY(!boxes.waitFor(1, 200));  // no message
}

void TestOwnSettings::escapeCloses()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    auto d = openDialog();
    QVERIFY(d);
    m_server->server().clearRequests();
    // Gives the dialog an unsaved change, which Escape must discard without sending an update.
    typeText(d->Edit1, QStringLiteral("5"));
    QTest::keyClick(d->Edit1, Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_Update1/")).size(), 0);
    QCOMPARE(Session().LeaveMin, 10);
}

void TestOwnSettings::openedFromMainWindow()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    RegisterShellCommands();
    auto *m = new TFrm_Main;
    QSignalSpy done(m, &TFrm_Main::reloadFinished);
    m->show();
    QVERIFY(done.wait(10000));
    bool seen = false;
    // Has to be registered before RunCommand, which blocks while the dialog is open. The handler
    // runs meanwhile and closes the dialog by saving.
    onNextModal<TFrm_Clt_MyCfg>([&](TFrm_Clt_MyCfg *d) {
        QTimer::singleShot(15000, d, [d] { d->reject(); });  // a failed step does not hang the test
        // Saving has to wait until the dialog has finished its own loading.
        QTRY_VERIFY(!d->busy() && d->ComboBox1->count() > 0);
        d->Edit1->setFocus();
        d->Edit1->selectAll();
        typeText(d->Edit1, QStringLiteral("3"));
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
    }, &seen);
    m->RunCommand(QStringLiteral("B_T_Wdsz"));  // no right needed; returns when the dialog has closed
    QVERIFY(seen);
    QCOMPARE(Session().LeaveMin, 3);
    for (QWidget *w : m->ChildWindows())
        QVERIFY(w->windowTitle() != QStringLiteral("我的设置"));  // a modal dialog, not a child window
    delete m;
}

QTEST_MAIN(TestOwnSettings)
#include "tst_ownsettings.moc"
