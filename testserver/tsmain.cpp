// Commands of the main window: the own company's details.

#include "tscommands.h"

QByteArray tsGetUserInfo(TsContext &c)
{
    TsReply reply;
    reply.addText(QStringLiteral("msg"), QString());
    for (const char *key : {"reg_name", "reg_linkman", "reg_tel", "reg_fax", "reg_adr", "reg_zip"}) {
        const QString k = QString::fromLatin1(key);
        const QVariant v = c.db.scalar(0, QStringLiteral("SELECT cfgvalues FROM xt_srvcfg WHERE cfgkey=?"), nullptr, {k});
        // A company detail that is not set is left out of the reply.
        if (!v.isValid() || v.isNull())
            break;
        reply.addText(k, v.toString());
    }
    return reply.toJson();
}
