// The tool commands of the main window: XT_Refresh/ (refresh views, key values or pinyin codes)
// and XT_BakMyData/ (back the account set up into the server's backup folder, read back through
// AA_GetFile/ with fileflag "0").
#include "tscommands.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray refresh(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return TsReply().addText(QStringLiteral("msg"), QStringLiteral("账套不存在！")).toJson();
    bool ok = false;
    const qint64 flag = c.req.integer(QStringLiteral("refreshflag"), -1, &ok);
    if (!ok || flag < 0 || flag > 2)
        return TsReply().addText(QStringLiteral("msg"), QStringLiteral("刷新失败！")).toJson();
    return TsReply().addText(QStringLiteral("msg"), QString()).toJson();
}

QByteArray bakMyData(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return TsReply().addText(QStringLiteral("msg"), QStringLiteral("账套不存在！")).toJson();
    const QString folder = c.db.dir() + QStringLiteral("/backup");
    QDir().mkpath(folder);
    const QString name = QStringLiteral("Orvel_%1_%2.bak")
                             .arg(c.accountId)
                             .arg(c.db.now().toString(QStringLiteral("yyyyMMddHHmmss")));
    QFile::remove(folder + QLatin1Char('/') + name);
    QString err;
    if (!c.db.exec(c.accountId, QStringLiteral("VACUUM INTO ?"), &err, nullptr, nullptr, {folder + QLatin1Char('/') + name}))
        return TsReply().addText(QStringLiteral("msg"), QStringLiteral("备份失败：") + err).toJson();
    return TsReply().addText(QStringLiteral("msg"), QString()).addText(QStringLiteral("backfile"), name).toJson();
}

}  // namespace

TsCommandFn findToolsCommand(const QString &command)
{
    if (command == u"XT_Refresh/")
        return refresh;
    if (command == u"XT_BakMyData/")
        return bakMyData;
    return nullptr;
}
