// XT_RightCopy/: one operator's right detail given to other operators, in one transaction.
#include "tscommands.h"

namespace {

// An empty text tells the sender that the command succeeded.
QByteArray msg(const QString &text)
{
    return TsReply().addText(QStringLiteral("msg"), text).toJson();
}

// The sender may set rights: an administrator or the holder of 权限设置 新增.
bool maySetRights(TsContext &c)
{
    // A missing staff row or a NULL flag converts to false and leads on to the check of the single
    // right.
    if (c.db.scalar(c.accountId, QStringLiteral("SELECT gly_flag FROM aa_staff WHERE staffid=?"), nullptr, {c.opid}).toBool())
        return true;
    // What counts is that a row exists, so the test is isValid() and not the value.
    return c.db
        .scalar(c.accountId, QStringLiteral("SELECT 1 FROM xt_authoritydetail WHERE staffid=? AND tablecode='0103703'"),
                nullptr, {c.opid})
        .isValid();
}

// Checks the sender, the source and all targets before the transaction begins, so a refused
// request has changed nothing. Each target's rights are then replaced, not merged.
QByteArray rightCopy(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return msg(QStringLiteral("账套不存在！"));
    if (!maySetRights(c))
        return msg(QStringLiteral("您没有此项权限！"));
    bool ok = false;
    const qint64 source = c.req.integer(QStringLiteral("souid"), 0, &ok);
    const qint64 count = ok ? c.req.integer(QStringLiteral("rowcnt"), -1, &ok) : -1;
    // A count of 0 is accepted: nothing is copied and the reply reports success.
    if (!ok || count < 0 || count > 10000)
        return msg(QStringLiteral("复制失败！"));
    if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM aa_staff WHERE staffid=?"), nullptr, {source}).isValid())
        return msg(QStringLiteral("操作员不存在！"));
    QList<qint64> targets;
    for (qint64 i = 0; i < count; ++i) {
        const QStringList entry = c.req.array(QStringLiteral("insertdata") + QString::number(i));
        bool idOk = false;
        // An entry without exactly one field leaves idOk false and is refused like one that isn't
        // a number.
        const qint64 id = entry.size() == 1 ? entry[0].toLongLong(&idOk) : 0;
        if (!idOk)
            return msg(QStringLiteral("复制失败！"));
        if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM aa_staff WHERE staffid=?"), nullptr, {id}).isValid())
            return msg(QStringLiteral("操作员不存在！"));
        targets << id;
    }
    QString err;
    if (!c.db.begin(c.accountId, &err))
        return msg(err);
    bool done = true;
    for (qint64 id : std::as_const(targets)) {
        // The source may be among the targets; without this skip its rows would be deleted before
        // they could be copied.
        if (id == source)
            continue;
        // The delete comes first so that the target ends with the source's rights alone. It also
        // makes a target listed twice harmless, as the second pass builds the same rows again.
        done = c.db.exec(c.accountId, QStringLiteral("DELETE FROM xt_authoritydetail WHERE staffid=?"), &err, nullptr, nullptr,
                         {id})
               && c.db.exec(c.accountId,
                            QStringLiteral("INSERT INTO xt_authoritydetail (staffid, tablecode) "
                                           "SELECT ?, tablecode FROM xt_authoritydetail WHERE staffid=? ORDER BY tablecode"),
                            &err, nullptr, nullptr, {id, source});
        if (!done)
            break;
    }
    if (done)
        done = c.db.commit(c.accountId, &err);
    // A failed commit ends here as well. The rollback also undoes the targets already finished.
    if (!done) {
        c.db.rollback(c.accountId);
        return msg(QStringLiteral("复制失败！") + err);
    }
    return msg(QString());
}

}  // namespace

TsCommandFn findStaffCommand(const QString &command)
{
    return command == u"XT_RightCopy/" ? rightCopy : nullptr;
}
