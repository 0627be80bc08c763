/*
 * Builds the request bodies for the login lists and the login command, posts them and turns the
 * replies into a table, a text or a LoginUserReply. For a list, the filter goes into the
 * condition, the condition into the body, and the reply into the caller's table. For a login,
 * postLoginUser returns what was read and applyLoginProfile copies it to the session as a separate
 * step. Replies are wiped once their values have been taken out.
 */
#include "loginlists.h"

#include "request.h"
#include "sessionsettings.h"
#include "texthelpers.h"

// ---- Lists ----

QString loginListFilter(int listKind, const QString &searchText)
{
    // A condition that is true for each row, so the caller can join it with "and" like a real
    // filter.
    if (searchText.isEmpty())
        return QStringLiteral(" 1=1");
    // Must happen before the text goes between the quotes of the like patterns below.
    const QString t = QuotedSQLText(searchText);
    if (listKind == LoginListAccounts)
        return QStringLiteral(" a.accountname like '%") + t + QStringLiteral("%'");
    // The outer brackets matter: loginListCondition puts "a.loginflag_p=1 and" in front, and
    // without them the "or" branches would match operators that fail that test.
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

JsonObject getLoginDataBody(int accountId, int operatorId, int listKind, const QString &condition)
{
    JsonObject body;
    AddTextPair(body, u"loginflag", u"0");
    body.addNumber(u"accountid", accountId);
    body.addNumber(u"opid", operatorId);
    body.addNumber(u"loadflag", listKind);
    body.addText(u"condition", condition);
    return body;
}

QString loginListFailureText(int listKind)
{
    return Tr(listKind == LoginListAccounts ? QStringLiteral("加载账套失败！") : QStringLiteral("登陆账套失败！"));
}

QString readLoginDataReply(const CommandReply &reply, int listKind, MemTable &table)
{
    // The table is read before the message, so table may already hold rows when a missing msg
    // makes this return the failure text.
    if (!reply.ok() || !ReadTablePayload(reply, table))
        return loginListFailureText(listKind);
    if (!table.isOpen())
        return QStringLiteral("ok");  // an empty payload: an empty list, nothing to show
    QString msg;
    if (!reply.readText("msg", msg))
        return loginListFailureText(listKind);
    return Tr(msg);
}

QString loadLoginList(const HttpClient &http, const QString &baseUrl, int accountId, int operatorId,
                      int listKind, const QString &condition, MemTable &table)
{
    CommandReply reply = PostCommandTo(http, baseUrl + QStringLiteral("AA_GetLoginData/"),
                                       getLoginDataBody(accountId, operatorId, listKind, condition));
    // Has to come before wipe, because the result and the rows are read out of reply.
    const QString result = readLoginDataReply(reply, listKind, table);
    reply.wipe();
    return result;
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

JsonObject loginUserBody(const LoginUserRequest &r)
{
    JsonObject body;
    AddTextPair(body, u"loginflag", u"0");
    body.addNumber(u"accountid", r.accountId);
    body.addText(u"loginguid", r.guid);
    // The status goes out in two forms. Modes 1 to 3 are sent as numbers; LoginChangeAccount (4)
    // is sent as the text "1", and logout or an unknown mode as the text "-1".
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
    // A logout sends an empty password even if the request carries one.
    body.addText(u"pwd", r.mode == LoginLogout ? QString() : r.password);
    body.addText(u"loginclt", r.loginClt);
    body.addText(u"loginmachine", r.loginMachine);
    return body;
}

LoginUserReply readLoginUserReply(const CommandReply &reply)
{
    // Keys in order; a missing key or a non-integer ends the reading there.
    LoginUserReply r;
    if (!reply.ok() || !reply.readInt("myresult", r.myresult))
        return r;
    if (!reply.readText("msg", r.msg))
        return r;
    r.msg = Tr(r.msg);
    r.msgRead = true;
    // Result 1 is a login without profile fields, so the optionals stay unset.
    if (r.myresult == 1) {
        r.loggedIn = true;
        return r;
    }
    // Results of 2 and above end here with loggedIn false and the message available. What remains,
    // 0 or a negative value, must deliver the profile.
    if (r.myresult >= 2)
        return r;
    QString s;
    int n = 0;
    if (!reply.readText("rightname", s))
        return r;
    r.rightName = s;
    if (!reply.readText("rightdetail", s))
        return r;
    r.rightDetail = s;
    if (!reply.readInt("leavemin", n))
        return r;
    r.leaveMin = n;
    if (!reply.readInt("departmentid", n))
        return r;
    r.departmentId = n;
    if (!reply.readText("departmentname", s))
        return r;
    r.departmentName = s;
    if (!reply.readInt("printwayid", n))
        return r;
    r.printWayId = n;
    if (!reply.readText("printwayname", s))
        return r;
    r.printWayName = s;
    // Reached only when the whole profile was read. If leavemin is missing, for example, rightName
    // and rightDetail are set but loggedIn stays false.
    r.loggedIn = true;
    return r;
}

LoginUserReply postLoginUser(const HttpClient &http, const QString &baseUrl, const LoginUserRequest &request)
{
    CommandReply reply = PostCommandTo(http, baseUrl + QStringLiteral("XT_LoginUser/"), loginUserBody(request));
    LoginUserReply r = readLoginUserReply(reply);
    reply.wipe();
    return r;
}

// Fields that were not read keep their session value, so a partial reply overwrites just the part
// it delivered. The right name passes through Tr on the way, while the other texts are stored as
// received.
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
    // A logout changes no operator, so the old and new ids are the same.
    r.oldOperatorId = Session().OperatorId;
    r.newOperatorId = Session().OperatorId;
    r.loginClt = Session().LoginClt;
    r.loginMachine = Session().LoginMachine;
    CommandReply reply = PostCommandTo(http, Session().ServerBaseUrl + QStringLiteral("XT_LoginUser/"), loginUserBody(r));
    reply.wipe();
}
