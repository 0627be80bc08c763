// The column-configuration commands of the test server: XT_ColCfg/ (save an operator's layout of
// a grid) and XT_ColCopy/ (copy one operator's layout of a grid to others).
#include "tscommands.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Both commands answer through this one field: an empty msg means the command went through, any
// other text is the reason it did not.
QByteArray msgReply(const QString &msg)
{
    return TsReply().addText(QStringLiteral("msg"), msg).toJson();
}

// Admits a letter or underscore followed by letters, digits and underscores, so m_colno passes
// while an empty name, 1col or a(b) does not. Column names are spliced into the INSERT as text,
// because a bind can only stand for a value.
bool plainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// The columns copied with a row (all but the row key and the owner).
const QString kCopiedColumns = QStringLiteral(
    "gridname, s_truecolname, s_bycolname, d_colcaption, m_colcaption, m_colwidth, m_colno, m_showflag, m_colfixleft, "
    "m_colfixright, d_readonly, d_colproperties, d_decimalplaces, d_coldisplayformat, d_footer, d_totalfooterkind, "
    "d_totalfooterposition, d_groupfooter, d_groupfooterkind, d_groupfooterposition, d_groupfooterformat, "
    "d_popupcontrolflag");

QByteArray colCfg(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return msgReply(QStringLiteral("账套不存在！"));
    const QString grid = c.req.text(QStringLiteral("gridname"));
    // Splitting an empty fldname still gives one empty item, which plainName refuses, so the
    // request ends here before the old layout is touched.
    const QStringList fields = c.req.text(QStringLiteral("fldname")).split(QLatin1Char(','));
    for (const QString &f : fields)
        if (!plainName(f.trimmed()))
            return msgReply(QStringLiteral("保存失败！"));
    // The default of -1 lets a missing rowcnt be refused below, whereas 0 is valid and simply
    // clears the layout.
    const qint64 rows = c.req.integer(QStringLiteral("rowcnt"), -1);
    if (grid.isEmpty() || rows < 0)
        return msgReply(QStringLiteral("保存失败！"));
    QString err;
    auto fail = [](const QString &why) { return msgReply(why); };
    // The old rows go first so that the new ones replace them instead of adding to them.
    if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM aa_stafflvcfg WHERE staffid=? AND gridname=?"), &err,
                   nullptr, nullptr, {c.opid, grid}))
        return fail(err);
    for (qint64 r = 0; r < rows; ++r) {
        // Rows arrive as insertdata0, insertdata1 and so on. Each must hold exactly one element,
        // the complete value list in the order of fldname.
        const QStringList values = c.req.array(QStringLiteral("insertdata") + QString::number(r));
        if (values.size() != 1)
            return fail(QStringLiteral("保存失败！"));
        // The value list is SQL text, as the real server takes it.
        if (!c.db.exec(c.accountId,
                       QStringLiteral("INSERT INTO aa_stafflvcfg (%1) VALUES (%2)").arg(fields.join(QLatin1Char(',')), values[0]),
                       &err))
            return fail(err);
    }
    return msgReply(QString());
}

// The request carries only the source operator and the targets. The layout itself is copied inside
// the database, one target per turn, and the first failure ends the loop with its message as the
// reply.
QByteArray colCopy(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return msgReply(QStringLiteral("账套不存在！"));
    const QString grid = c.req.text(QStringLiteral("gridname"));
    bool ok = false;
    const qint64 source = c.req.integer(QStringLiteral("souid"), 0, &ok);
    const qint64 rows = c.req.integer(QStringLiteral("rowcnt"), -1);
    if (!ok || grid.isEmpty() || rows < 0)
        return msgReply(QStringLiteral("复制失败！"));
    QString err;
    for (qint64 r = 0; r < rows; ++r) {
        const QStringList values = c.req.array(QStringLiteral("insertdata") + QString::number(r));
        bool idOk = false;
        // An array that does not hold exactly one value leaves idOk false, so it meets the same
        // refusal as an id that is not a number.
        const qint64 target = values.size() == 1 ? values[0].toLongLong(&idOk) : 0;
        if (!idOk)
            return msgReply(QStringLiteral("复制失败！"));
        // The target's rows are cleared first, so a repeated copy does not double them. The
        // template holds %1 twice and arg() fills both, which keeps the insert list and the select
        // list in the same order; the leading ? puts the new owner in place of the source's
        // staffid.
        if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM aa_stafflvcfg WHERE staffid=? AND gridname=?"), &err,
                       nullptr, nullptr, {target, grid}) ||
            !c.db.exec(c.accountId,
                       QStringLiteral("INSERT INTO aa_stafflvcfg (staffid, %1) SELECT ?, %1 FROM aa_stafflvcfg "
                                      "WHERE staffid=? AND gridname=? ORDER BY m_colno")
                           .arg(kCopiedColumns),
                       &err, nullptr, nullptr, {target, source, grid}))
            return msgReply(err);
    }
    return msgReply(QString());
}

}  // namespace

TsCommandFn findGridCfgCommand(const QString &command)
{
    static const QHash<QString, TsCommandFn> commands = {
        {QStringLiteral("XT_ColCfg/"), colCfg},
        {QStringLiteral("XT_ColCopy/"), colCopy},
    };
    // The name must match exactly, trailing slash included; an unknown command gives the default,
    // empty TsCommandFn.
    return commands.value(command);
}
