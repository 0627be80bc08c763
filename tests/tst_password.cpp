/*
 * Drives the password change against a test server, first through ChangePassword alone and then
 * through the TFrm_Clt_UserChangePWD dialog, checking both the message the user gets and the
 * request that went out. initTestCase starts one server and fills Session(), whose ids and
 * operator name turn up in the dialog and in the request body. The tests share that server, so the
 * stored password carries over from one to the next: it is empty at the start, and a test that
 * changes it must leave it empty again. An empty result text stands for success throughout.
 */
#include "core/Clt_UserChangePWD.h"
#include "core/loginlists.h"
#include "core/request.h"
#include "core/sessionsettings.h"

#include "dialogdriver.h"
#include "testserverfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

class TestPassword : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void changePassword_data();
    void changePassword();
    void dialogChecksBeforeSending();
    void dialogClosesOnSuccess();
    void resetAsksFirst();

private:
    // Held by pointer so that the server starts in initTestCase; (*m_server)-> then goes through
    // the fixture's own arrow operator to the server.
    std::unique_ptr<TestServerFixture> m_server;
};

void TestPassword::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY(m_server->ok());
    Session().ServerBaseUrl = m_server->baseUrl();
    Session().AccountId = 2;
    Session().OperatorId = 2;
    Session().OperatorName = QStringLiteral("王五");
}

void TestPassword::changePassword_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("oldPwd");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("result");
    // The stored password is empty, so "x" is refused and "" is accepted. The two fault rows
    // replace the reply with one that carries no message, and the fallback text follows the flag:
    // 2 gives the change wording, 0 the reset wording.
    QTest::newRow("wrong old") << 2 << "x" << QByteArray() << QStringLiteral("原密码错误！");
    QTest::newRow("change, bad reply") << 2 << "" << QByteArray("{\"result\":[1]}") << QStringLiteral("修改密码失败！");
    QTest::newRow("reset, no msg") << 0 << "" << QByteArray("{\"result\":[{}]}") << QStringLiteral("重置密码失败！");
    QTest::newRow("change done") << 2 << "" << QByteArray() << QString();
}

void TestPassword::changePassword()
{
    QFETCH(int, flag);
    QFETCH(QString, oldPwd);
    QFETCH(QByteArray, fault);
    QFETCH(QString, result);
    if (!fault.isEmpty())
        (*m_server)->setFault(QStringLiteral("XT_LoginPWD/"), TestServer::Fault::raw(fault));
    HttpClient http;
    QCOMPARE(ChangePassword(http, flag, oldPwd, QString(), 2), result);
    (*m_server)->clearFaults();
    // The whole body is compared, so key order and number forms count too. The operator name
    // travels as upper-case escapes: 王 is U+738B and 五 is U+4E94.
    QCOMPARE((*m_server)->lastRequest(QStringLiteral("XT_LoginPWD/")).body,
             QByteArray("{\"loginflag\":\"0\",\"accountid\":2,\"editflag\":") + QByteArray::number(flag)
                 + ",\"oldpwd\":\"" + oldPwd.toUtf8() + "\",\"newpwd\":\"\",\"oldopid\":2,\"newopid\":2,\"op\":\"\\u738B\\u4E94\"}");
}

void TestPassword::dialogChecksBeforeSending()
{
    TFrm_Clt_UserChangePWD d;
    d.show();
    QCOMPARE(d.ComboBox1->text(), QStringLiteral("王五"));
    typeText(d.MaskEdit2, QStringLiteral("abc"));
    // Differs from the first entry in case alone, so the comparison of the two must be
    // case-sensitive.
    typeText(d.MaskEdit3, QStringLiteral("ABC"));
    (*m_server)->clearRequests();
    MsgBoxCatcher boxes;
    d.BitBtn1->click();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("两次新密码不一致，请重新输入！"));
    QCOMPARE((*m_server)->requests(QStringLiteral("XT_LoginPWD/")).size(), 0);
    QVERIFY(d.isVisible());
}

void TestPassword::dialogClosesOnSuccess()
{
    TFrm_Clt_UserChangePWD d;
    d.show();
    // MaskEdit1 stays untouched: its empty text is the right old password at this point.
    typeText(d.MaskEdit2, QStringLiteral("new1"));
    typeText(d.MaskEdit3, QStringLiteral("new1"));
    QSignalSpy done(&d, &TFrm_Clt_UserChangePWD::requestFinished);
    d.BitBtn1->click();
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toString(), QString());
    QTRY_VERIFY(!d.isVisible());
    // The new password now holds: changing it back needs it as the old one.
    HttpClient http;
    QCOMPARE(ChangePassword(http, 2, QStringLiteral("wrong"), QString(), 2), QStringLiteral("原密码错误！"));
    // Puts the empty password back, which resetAsksFirst counts on at its end.
    QCOMPARE(ChangePassword(http, 2, QStringLiteral("new1"), QString(), 2), QString());
}

// The reset asks first; it sends what the edits hold with editflag 0; a failure keeps the dialog and its texts.
void TestPassword::resetAsksFirst()
{
    TFrm_Clt_UserChangePWD d;
    d.show();
    typeText(d.MaskEdit1, QStringLiteral("keep"));
    typeText(d.MaskEdit2, QStringLiteral("typed"));
    (*m_server)->clearRequests();
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定重置登陆密码为空？"));
    QCOMPARE((*m_server)->requests(QStringLiteral("XT_LoginPWD/")).size(), 0);
    QVERIFY(d.isVisible());

    // Refused by the server: its message, the dialog stays with the typed values.
    (*m_server)->setFault(QStringLiteral("XT_LoginPWD/"), TestServer::Fault::raw("{\"result\":[{}]}"));
    QSignalSpy done(&d, &TFrm_Clt_UserChangePWD::requestFinished);
    boxes.queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    QVERIFY(done.wait(10000));
    // The catcher counts from its creation: the question answered No, the question answered Yes,
    // then the failure message make three.
    QVERIFY(boxes.waitFor(3));
    QCOMPARE(boxes.last(), QStringLiteral("重置密码失败！"));
    QVERIFY(d.isVisible());
    QCOMPARE(d.MaskEdit1->text(), QStringLiteral("keep"));
    QCOMPARE(d.MaskEdit2->text(), QStringLiteral("typed"));
    (*m_server)->clearFault(QStringLiteral("XT_LoginPWD/"));

    // Drops the failed attempt's signal, so that first() below is the result of the new one.
    done.clear();
    (*m_server)->clearRequests();
    boxes.queueAnswer(QMessageBox::Yes);
    QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toString(), QString());
    QTRY_VERIFY(!d.isVisible());
    const QByteArray body = (*m_server)->lastRequest(QStringLiteral("XT_LoginPWD/")).body;
    QVERIFY2(body.contains(R"("editflag":0,"oldpwd":"keep","newpwd":"typed","oldopid":2,"newopid":2)"), body.constData());
    HttpClient http;
    // Succeeds with an empty old password, which proves that the reset stored an empty one
    // although "typed" was sent as newpwd.
    QCOMPARE(ChangePassword(http, 2, QString(), QString(), 2), QString());
}

QTEST_MAIN(TestPassword)
#include "tst_password.moc"
