// The office part of the test server: the system log rows written around the commands, and the
// administrators' hold on them.

#include "tscommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isAdministrator(TsContext &c, qint64 staffId)
{
    return c.db.scalar(c.accountId, QStringLiteral("SELECT gly_flag FROM aa_staff WHERE staffid=?"), nullptr, {staffId}).toInt()
           != 0;
}

}  // namespace

QByteArray tsOfficeRefusal(TsContext &c, const QString &command)
{
    if (command != u"AA_Delete1/" || c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return {};
    if (c.req.text(QStringLiteral("tbname")).trimmed().compare(u"xt_log", Qt::CaseInsensitive) != 0)
        return {};
    if (isAdministrator(c, c.opid))
        return {};
    return TsReply().addText(QStringLiteral("msg"), QStringLiteral("只有管理员才能删除系统日志！")).toJson();
}

void tsOfficeLog(TsContext &c, const QString &command, const QByteArray &reply)
{
    // Log-ins and log-outs at a PC or a mobile; the documents' commands write their own rows.
    if (command != u"XT_LoginUser/" || c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return;
    const QJsonObject result = tsReplyResult(reply);
    if (result.value(QStringLiteral("myresult")).toInt(-1) > 0)
        return;
    const bool logout = c.req.text(QStringLiteral("loginstatus")) == u"-1";
    const qint64 who = c.req.integer(logout ? QStringLiteral("oldopid") : QStringLiteral("newopid"));
    if (who <= 0)
        return;
    const int from = c.req.text(QStringLiteral("loginflag")) == u"1" ? 1 : 0;
    c.db.exec(c.accountId,
              QStringLiteral("INSERT INTO xt_log (billid, logflag, loginflag, opid, opdate, billcode, opcontent) "
                             "VALUES (0, 0, ?, ?, ?, '', ?)"),
              nullptr, nullptr, nullptr,
              {from, who, c.db.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
               logout ? QStringLiteral("退出系统") : QStringLiteral("登录系统")});
}
