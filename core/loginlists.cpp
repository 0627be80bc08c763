#include "loginlists.h"

#include "request.h"
#include "sessionsettings.h"
#include "texthelpers.h"
#include "platform/payload.h"

#include <climits>

// ---- Lists ----

QString loginListFilter(int listKind, const QString &searchText)
{
    if (searchText.isEmpty())
        return QStringLiteral(" 1=1");
    const QString t = QuotedSQLText(searchText);
    if (listKind == LoginListAccounts)
        return QStringLiteral(" a.accountname like '%") + t + QStringLiteral("%'");
    return QStringLiteral(" (a.tablecode like '%") + t + QStringLiteral("%' or ")
           + QStringLiteral(" (a.name like '%") + t + QStringLiteral("%' or a.namecode like '%") + t
           + QStringLiteral("%') or") + QStringLiteral(" b.name like '%") + t + QStringLiteral("%')");
}

QString loginListCondition(int listKind, const QString &filter)
{
    QString c = listKind == LoginListAccounts ? QStringLiteral("a.useflag=0") : QStringLiteral("a.loginflag_p=1");
    if (!filter.isEmpty())
        c += QStringLiteral(" and ") + filter;
    return c;
}

QByteArray getLoginDataBody(int accountId, int operatorId, int listKind, const QString &condition)
{
    JsonObject body;
    body.addText(u"loginflag", u"0");
    body.addNumber(u"accountid", accountId);
    body.addNumber(u"opid", operatorId);
    body.addNumber(u"loadflag", listKind);
    body.addText(u"condition", condition);
    return body.toJson();
}

QString loginListFailureText(int listKind)
{
    return Tr(listKind == LoginListAccounts ? QStringLiteral("加载账套失败！") : QStringLiteral("登陆账套失败！"));
}

QString readLoginDataReply(const JsonNode &result, int listKind, MemTable &table)
{
    QString listResult = QStringLiteral("ok");
    const JsonNode content = result.member("datacontent");
    if (!content.isValid() || !content.isString())
        return loginListFailureText(listKind);
    QByteArray bytes;
    if (!decodeBase64Lenient(QByteArrayView(content.utf8().data(), qsizetype(content.utf8().size())), bytes))
        return loginListFailureText(listKind);
    if (bytes.isEmpty()) {
        table.close();
        return listResult;  // an empty list, nothing to show
    }
    if (!loadPayloadJson(table, bytes))
        return loginListFailureText(listKind);
    table.first();
    const JsonNode msg = result.member("msg");
    if (!msg.isValid())
        return loginListFailureText(listKind);
    listResult = Tr(msg.text());
    return listResult;
}

QString loadLoginList(const HttpClient &http, const QString &baseUrl, int accountId, int operatorId,
                      int listKind, const QString &condition, MemTable &table)
{
    const CommandResult res = postCommandUrl(http, baseUrl + QStringLiteral("AA_GetLoginData/"),
                                             getLoginDataBody(accountId, operatorId, listKind, condition));
    if (!res.ok)
        return loginListFailureText(listKind);
    return readLoginDataReply(res.result, listKind, table);
}

QString loginListKeyField(int listKind)
{
    return listKind == LoginListAccounts ? QStringLiteral("sysinfoid") : QStringLiteral("staffid");
}

QString loginListNameField(int listKind)
{
    return listKind == LoginListAccounts ? QStringLiteral("accountname") : QStringLiteral("name");
}

// ---- XT_LoginUser/ ----

QByteArray loginUserBody(const LoginUserRequest &r)
{
    JsonObject body;
    body.addText(u"loginflag", u"0");
    body.addNumber(u"accountid", r.accountId);
    body.addText(u"loginguid", r.guid);
    switch (r.mode) {
    case LoginStart:
    case LoginChangeOperator:
    case LoginUnlock:
        body.addNumber(u"loginstatus", r.mode);
        break;
    case LoginChangeAccount:
        body.addText(u"loginstatus", u"1");
        break;
    default:
        body.addText(u"loginstatus", u"-1");
        break;
    }
    body.addNumber(u"oldopid", r.oldOperatorId);
    body.addNumber(u"newopid", r.newOperatorId);
    body.addText(u"pwd", r.mode == LoginLogout ? QString() : r.password);
    body.addText(u"loginclt", r.loginClt);
    body.addText(u"loginmachine", r.loginMachine);
    return body.toJson();
}

static bool readInt(const JsonNode &result, const char *key, int &out)
{
    qint64 n = 0;
    const JsonNode v = result.member(key);
    if (!v.isValid() || !v.toInt(n) || n < INT_MIN || n > INT_MAX)
        return false;
    out = int(n);
    return true;
}

static bool readText(const JsonNode &result, const char *key, QString &out)
{
    const JsonNode v = result.member(key);
    if (!v.isValid())
        return false;
    out = v.text();
    return true;
}

LoginUserReply readLoginUserReply(const JsonNode &result)
{
    LoginUserReply r;
    if (!result.isObject())
        return r;
    r.replyRead = true;
    if (!readInt(result, "myresult", r.myresult))
        return r;
    if (!readText(result, "msg", r.msg))
        return r;
    r.msg = Tr(r.msg);
    r.msgRead = true;
    if (r.myresult == 1) {
        r.loggedIn = true;
        return r;
    }
    if (r.myresult >= 2)
        return r;
    QString s;
    int n = 0;
    if (!readText(result, "rightname", s))
        return r;
    r.rightName = s;
    if (!readText(result, "rightdetail", s))
        return r;
    r.rightDetail = s;
    if (!readInt(result, "leavemin", n))
        return r;
    r.leaveMin = n;
    if (!readInt(result, "departmentid", n))
        return r;
    r.departmentId = n;
    if (!readText(result, "departmentname", s))
        return r;
    r.departmentName = s;
    if (!readInt(result, "printwayid", n))
        return r;
    r.printWayId = n;
    if (!readText(result, "printwayname", s))
        return r;
    r.printWayName = s;
    r.loggedIn = true;
    return r;
}

LoginUserReply postLoginUser(const HttpClient &http, const QString &baseUrl, const LoginUserRequest &request)
{
    const CommandResult res = postCommandUrl(http, baseUrl + QStringLiteral("XT_LoginUser/"), loginUserBody(request));
    if (!res.ok)
        return {};
    return readLoginUserReply(res.result);
}

void applyLoginProfile(const LoginUserReply &r)
{
    if (r.rightName)
        Session().RightName = Tr(*r.rightName);
    if (r.rightDetail)
        Session().RightDetail = *r.rightDetail;
    if (r.leaveMin)
        Session().LeaveMin = *r.leaveMin;
    if (r.departmentId)
        Session().DepartmentId = *r.departmentId;
    if (r.departmentName)
        Session().DepartmentName = *r.departmentName;
    if (r.printWayId)
        Session().PrintWayId = *r.printWayId;
    if (r.printWayName)
        Session().PrintWayName = *r.printWayName;
}

void PostLogout(const HttpClient &http)
{
    LoginUserRequest r;
    r.mode = LoginLogout;
    r.accountId = Session().AccountId;
    r.guid = Session().SessionGuid;
    r.oldOperatorId = Session().OperatorId;
    r.newOperatorId = Session().OperatorId;
    r.loginClt = Session().LoginClt;
    r.loginMachine = Session().LoginMachine;
    postCommandUrl(http, Session().ServerBaseUrl + QStringLiteral("XT_LoginUser/"), loginUserBody(r));
}
