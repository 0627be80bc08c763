// The office part of the test server: the system log rows written around the commands, and the
// administrators' hold on them.

#include "tscommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A staff id without a row gives an invalid value, which toInt reads as 0, so an unknown operator
// is no administrator.
bool isAdministrator(TsContext &c, qint64 staffId)
{
    return c.db.scalar(c.accountId, QStringLiteral("SELECT gly_flag FROM aa_staff WHERE staffid=?"), nullptr, {staffId}).toInt()
           != 0;
}

}  // namespace

// An empty result means no objection; otherwise it is the complete reply to send. Only AA_Delete1/
// on xt_log by someone who is not an administrator is refused.
QByteArray tsOfficeRefusal(TsContext &c, const QString &command)
{
    if (command != u"AA_Delete1/" || c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return {};
    // SQLite ignores case in table names, so XT_LOG with blanks around it has to be recognised as
    // the same table.
    if (c.req.text(QStringLiteral("tbname")).trimmed().compare(u"xt_log", Qt::CaseInsensitive) != 0)
        return {};
    if (isAdministrator(c, c.opid))
        return {};
    return TsReply().addText(QStringLiteral("msg"), QStringLiteral("只有管理员才能删除系统日志！")).toJson();
}

namespace {

// A system log row (logflag 0) of operator who, at a PC or a mobile as the request says.
void writeLog(TsContext &c, qint64 who, qint64 billid, const QString &billcode, const QString &opcontent)
{
    // Only the text 1 is stored as 1; a missing or different loginflag counts as 0.
    const int from = c.req.text(QStringLiteral("loginflag")) == u"1" ? 1 : 0;
    // No error is collected, so a failed log row leaves the command's reply as it was. A billid of
    // 0 stands for an entry without a record.
    c.db.exec(c.accountId,
              QStringLiteral("INSERT INTO xt_log (billid, logflag, loginflag, opid, opdate, billcode, opcontent) "
                             "VALUES (?, 0, ?, ?, ?, ?, ?)"),
              nullptr, nullptr, nullptr,
              {billid, from, who, c.db.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), billcode, opcontent});
}

// The records whose writes the system log names: table, key, the column that names a row, what it is.
struct LoggedTable {
    const char *table;
    const char *key;
    const char *label;
    const char16_t *what;
};

// The staff table must stay first: tsOfficeLog compares with &kLogged[0] to recognise a staff
// record, and uses that entry to name the operators of a rights copy.
const LoggedTable kLogged[] = {
    {"aa_staff", "staffid", "tablecode", u"员工"},
    {"oa_note", "noteid", "title", u"记事"},
    {"oa_callboard", "callboardid", "title", u"公告"},
};

// Returns a pointer into kLogged itself, not a copy, so its address can be compared with an entry.
// Tables that are not logged give nullptr.
const LoggedTable *loggedTable(const QString &name)
{
    for (const LoggedTable &t : kLogged)
        if (name.trimmed().compare(QLatin1String(t.table), Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Reads the name at the time of the call, which is after the write, so a renamed record appears
// under its new name. A missing row gives an empty text.
QString labelOf(TsContext &c, const LoggedTable &t, qint64 id)
{
    return c.db
        .scalar(c.accountId, QStringLiteral("SELECT %1 FROM %2 WHERE %3=?").arg(QLatin1String(t.label), QLatin1String(t.table),
                                                                                   QLatin1String(t.key)),
                nullptr, {id})
        .toString();
}

// The id a condition "key=N" names, else 0.
qint64 idOfCondition(const QString &condition, const LoggedTable &t)
{
    const QString cond = condition.trimmed();
    const QString head = QLatin1String(t.key) + QLatin1Char('=');
    bool ok = false;
    // All that follows the equals sign must be a number: staffid=12 gives 12, while staffid=12 and
    // x=1 gives 0. The log row is still written then, only without a record id.
    const qint64 id = cond.startsWith(head, Qt::CaseInsensitive) ? cond.mid(head.size()).trimmed().toLongLong(&ok) : 0;
    return ok ? id : 0;
}

}  // namespace

// Works from the finished reply and the request together: the reply tells whether the command
// succeeded and which id a new record got, the request says what was asked. Log-ins are judged by
// myresult, all other commands by an empty msg.
void tsOfficeLog(TsContext &c, const QString &command, const QByteArray &reply)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return;
    const QJsonObject result = tsReplyResult(reply);
    // Log-ins and log-outs at a PC or a mobile; the documents' commands write their own rows.
    if (command == u"XT_LoginUser/") {
        // A positive myresult is not logged; a missing one reads as -1 and goes on.
        if (result.value(QStringLiteral("myresult")).toInt(-1) > 0)
            return;
        // The operator concerned is named in the request, as oldopid when leaving and as newopid
        // when entering; without a positive id nothing is written.
        const bool logout = c.req.text(QStringLiteral("loginstatus")) == u"-1";
        const qint64 who = c.req.integer(logout ? QStringLiteral("oldopid") : QStringLiteral("newopid"));
        if (who <= 0)
            return;
        writeLog(c, who, 0, QString(), logout ? QStringLiteral("退出系统") : QStringLiteral("登录系统"));
        return;
    }
    // The other writes the system log holds, once they are done.
    if (!result.contains(QStringLiteral("msg")) || !result.value(QStringLiteral("msg")).toString().isEmpty())
        return;
    // Null when the command names no logged table. The branches that use t test for it, and the
    // copy, import and file commands further down do without it.
    const LoggedTable *t = loggedTable(c.req.text(QStringLiteral("tbname")));
    const QString kind = t ? QString::fromUtf16(t->what) : QString();
    if (command == u"AA_Insert1/" && t) {
        // JSON numbers are doubles, hence the detour; whole ids up to 2^53 come through exactly.
        const qint64 id = qint64(result.value(QStringLiteral("mytbid")).toDouble());
        writeLog(c, c.opid, id, labelOf(c, *t, id), QStringLiteral("新增") + kind);
    } else if (command == u"AA_Update1/" && t) {
        // a notice read (viewcnt) is no change of it
        if (c.req.text(QStringLiteral("fldcontent")).trimmed().startsWith(u"viewcnt=", Qt::CaseInsensitive))
            return;
        const qint64 id = idOfCondition(c.req.text(QStringLiteral("condition")), *t);
        writeLog(c, c.opid, id, labelOf(c, *t, id), QStringLiteral("修改") + kind);
    } else if (command == u"AA_Delete1/" && t) {
        // The row is already gone, so its name can no longer be read and only the id from the
        // condition is logged.
        writeLog(c, c.opid, idOfCondition(c.req.text(QStringLiteral("condition")), *t), QString(), QStringLiteral("删除") + kind);
    } else if (command == u"AA_EditMulit/" && t) {
        const bool isNew = c.req.text(QStringLiteral("updateflag")) == u"1";
        // A new record's id is known only from the reply, an edited one's from the request.
        const qint64 id = isNew ? qint64(result.value(QStringLiteral("tbid")).toDouble()) : c.req.integer(QStringLiteral("m_tbid"));
        writeLog(c, c.opid, id, labelOf(c, *t, id), (isNew ? QStringLiteral("新增") : QStringLiteral("修改")) + kind);
        // the staff record's rights travel as its first detail table
        if (t == &kLogged[0] && (c.req.integer(QStringLiteral("insertcnt0")) > 0 || c.req.integer(QStringLiteral("delcnt0")) > 0))
            writeLog(c, c.opid, id, labelOf(c, *t, id), QStringLiteral("修改权限"));
    } else if (command == u"XT_RightCopy/") {
        const qint64 source = c.req.integer(QStringLiteral("souid"));
        // Writes one row per target operator, each naming the source in its text. value(0) on an
        // empty array gives an empty string and so id 0, not an access past the end.
        for (qint64 i = 0, n = c.req.integer(QStringLiteral("rowcnt")); i < n; ++i) {
            const qint64 id = c.req.array(QStringLiteral("insertdata") + QString::number(i)).value(0).toLongLong();
            writeLog(c, c.opid, id, labelOf(c, kLogged[0], id), QStringLiteral("复制权限（来自%1）").arg(labelOf(c, kLogged[0], source)));
        }
    } else if (command == u"AA_InputData/") {
        const bool companies = c.req.integer(QStringLiteral("inflag")) == 2;
        // The two arrays run in parallel, so the position of the code's caption picks the code
        // from inputdata. Without that caption the index is -1, for which value() returns an empty
        // string.
        const qsizetype code = c.req.array(QStringLiteral("inputfld"))
                                   .indexOf(companies ? QStringLiteral("*客户编号") : QStringLiteral("*产品编号"));
        writeLog(c, c.opid, 0, c.req.array(QStringLiteral("inputdata")).value(code),
                 (companies ? QStringLiteral("导入客户（第%1行）") : QStringLiteral("导入产品（第%1行）"))
                     .arg(c.req.integer(QStringLiteral("rowindex"))));
    } else if (command == u"AA_InputFile/") {
        // There is no table record to point to here, so the checkuser text takes the place of the
        // document code.
        writeLog(c, c.opid, 0, c.req.text(QStringLiteral("checkuser")), QStringLiteral("导入图文"));
    } else if (command == u"PR_File/") {
        writeLog(c, c.opid, 0, c.req.text(QStringLiteral("printfile")), QStringLiteral("上传打印样式"));
    }
}
