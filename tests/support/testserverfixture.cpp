/*
 * Starts a TestServer inside the test process and logs the session in to it over HTTP. The login
 * posts to Session().ServerBaseUrl, so the caller has to set that address beforehand. The session
 * is filled in only once the server has accepted the login.
 */
#include "testserverfixture.h"

#include "core/loginlists.h"
#include "core/sessionsettings.h"
#include "platform/httpclient.h"

TestServerFixture::TestServerFixture() : m_server(std::make_unique<TestServer>())
{
    m_server->start(0);
}

TestServerFixture::~TestServerFixture() = default;

bool LoginToTestServer(int accountId, int staffId, const QString &password)
{
    HttpClient http;
    LoginUserRequest req;
    req.mode = LoginStart;
    req.accountId = accountId;
    req.guid = QStringLiteral("{TEST-LOGIN}");
    // Old and new operator are the same person, as nobody is being replaced.
    req.oldOperatorId = staffId;
    req.newOperatorId = staffId;
    req.password = password;
    const LoginUserReply r = postLoginUser(http, Session().ServerBaseUrl, req);
    // A refused login returns before the session is changed here.
    if (!r.loggedIn)
        return false;
    applyLoginProfile(r);
    // The demo data's names (testserver/data).
    static const char16_t *const operators[2][3] = {{u"系统管理员", u"张三", u"李四"}, {u"系统管理员", u"王五", u""}};
    SessionSettings &s = Session();
    s.AccountId = accountId;
    s.OperatorId = staffId;
    s.AccountName = accountId == 1 ? QStringLiteral("演示账套") : QStringLiteral("测试账套");
    // Ids count from 1, the table from 0: account 2 with staff 2 reads operators[1][1]. Ids
    // outside the table give an empty name.
    s.OperatorName = accountId >= 1 && accountId <= 2 && staffId >= 1 && staffId <= 3
        ? QString::fromUtf16(operators[accountId - 1][staffId - 1])
        : QString();
    s.LoggedIn = true;
    return true;
}
