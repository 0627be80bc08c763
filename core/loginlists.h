#pragma once
// The login dialog's lists of account sets and operators (AA_GetLoginData/) and the login
// command XT_LoginUser/: request bodies and reply reading, without a window.

#include "platform/httpclient.h"
#include "platform/json.h"
#include "platform/memtable.h"

class CommandReply;

#include <QByteArray>
#include <QString>

#include <optional>

// ---- Lists ----

enum LoginListKind { LoginListAccounts = 0, LoginListOperators = 1 };

// The search part of the condition for a typed search text (quotes doubled); " 1=1" when empty.
QString loginListFilter(int listKind, const QString &searchText);
// "a.useflag=0" / "a.loginflag_p=1", then " and " + filter when the filter is not empty.
QString loginListCondition(int listKind, const QString &filter);
JsonObject getLoginDataBody(int accountId, int operatorId, int listKind, const QString &condition);
// The failure text of a list that cannot be read.
QString loginListFailureText(int listKind);
// Reads the reply into table; returns ListResult: "ok" or the text to show.
QString readLoginDataReply(const CommandReply &reply, int listKind, MemTable &table);
// A whole list load on the calling thread (a worker): post, read; table gets the rows.
QString loadLoginList(const HttpClient &http, const QString &baseUrl, int accountId, int operatorId,
                      int listKind, const QString &condition, MemTable &table);

// Key and name field of a list.
QString loginListKeyField(int listKind);
QString loginListNameField(int listKind);

// ---- XT_LoginUser/ ----

// LoginMode 1..4; 0 is the logout.
enum LoginStatusKind { LoginLogout = 0, LoginStart = 1, LoginChangeOperator = 2, LoginUnlock = 3, LoginChangeAccount = 4 };

struct LoginUserRequest {
    int mode = LoginStart;
    int accountId = 0;
    QString guid;
    int oldOperatorId = 0;
    int newOperatorId = 0;
    QString password;
    QString loginClt;
    QString loginMachine;
};
JsonObject loginUserBody(const LoginUserRequest &request);

struct LoginUserReply {
    bool loggedIn = false;
    bool msgRead = false;
    QString msg;
    int myresult = 0;
    // The profile, each set when read (in key order; a failure leaves the later ones unset).
    std::optional<QString> rightName, rightDetail;
    std::optional<int> leaveMin, departmentId;
    std::optional<QString> departmentName;
    std::optional<int> printWayId;
    std::optional<QString> printWayName;
};
LoginUserReply readLoginUserReply(const CommandReply &reply);

// Posts XT_LoginUser/ on the calling thread and reads the reply.
LoginUserReply postLoginUser(const HttpClient &http, const QString &baseUrl, const LoginUserRequest &request);

// The profile fields read into the session (RightName .. PrintWayName).
void applyLoginProfile(const LoginUserReply &reply);

// Sends the logout with the given client on the calling thread; reads nothing, ignores failures.
void PostLogout(const HttpClient &http);
