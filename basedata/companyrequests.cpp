/*
 * Turns the company editor's values into the SQL pieces of an insert or update request, without a
 * window or a connection. CheckCompany tests the required inputs, and the builders do not repeat
 * its tests, so it has to run before them. BuildCompanyInsert grows a name list and a value list
 * side by side, while BuildCompanyUpdate compares each input with the loaded row and writes
 * assignments for the differences. Time and operator come in as arguments, so equal inputs give
 * equal text.
 */
#include "companyrequests.h"

#include "recordrequests.h"

#include "core/texthelpers.h"
#include "platform/memtable.h"
#include "platform/numbermask.h"

#include <QStringList>

#include <cmath>

namespace {

QString timeText(const QDateTime &now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString withoutLast(const QString &caption)
{
    // Drops the label's closing colon: "客户名称：" gives "客户名称". The empty test is needed because
    // chopped(1) is undefined on an empty string.
    return caption.isEmpty() ? caption : caption.chopped(1);
}

}  // namespace

QString CompanyDiscText(double disc)
{
    return formatGeneral(disc);
}

CompanyCheck CheckCompany(const CompanyInput &in, int saveAction, const QString &nameCaption,
                          const QString &codeCaption)
{
    // Trimming serves the test alone: a name of blanks is refused, but surrounding blanks of a
    // valid name are still sent.
    if (in.name.trimmed().isEmpty())
        return {withoutLast(nameCaption) + QStringLiteral("不能为空，请重新输入！"), CompanyCheck::Name};
    // Other save actions let an empty code through, which the insert then leaves to the server to
    // number.
    if (saveAction == 2 && in.tablecode.trimmed().isEmpty())
        return {withoutLast(codeCaption) + QStringLiteral("不能为空，请重新输入！"), CompanyCheck::Code};
    if (!in.c_flag && !in.p_flag)
        return {QStringLiteral("客户标志和厂商标志必选其一！"), CompanyCheck::None};
    return {};
}

CompanyInsert BuildCompanyInsert(const CompanyInput &in, const QDateTime &now, const QString &operatorName)
{
    QString names;
    QString values;
    // Keeps both lists in step, each entry with a trailing comma that is cut off at the end.
    auto add = [&](const char *field, const QString &value) {
        names += QLatin1String(field) + QLatin1Char(',');
        values += value + QLatin1Char(',');
    };
    // An empty text leaves its column out of the insert altogether.
    auto addText = [&](const char *field, const QString &text) {
        if (!text.isEmpty())
            add(field, SqlQuoted(text));
    };
    addText("name", in.name);
    addText("namecode", in.namecode);
    addText("phone", in.phone);
    addText("linkman", in.linkman);
    if (in.companytypeid != 0)
        add("companytypeid", QString::number(in.companytypeid));
    addText("wxcode", in.wxcode);
    addText("zip", in.zip);
    addText("adr", in.adr);
    addText("url", in.url);
    addText("e_mail", in.e_mail);
    addText("qq", in.qq);
    addText("carea_name", in.carea_name);
    add("disc", CompanyDiscText(in.disc));
    add("c_useprice", QString::number(in.c_useprice));
    add("p_useprice", QString::number(in.p_useprice));
    addText("fax", in.fax);
    addText("taxno", in.taxno);
    addText("bankno", in.bankno);
    addText("bank", in.bank);
    addText("remark", in.remark);
    add("useflag", in.useflag ? QStringLiteral("1") : QStringLiteral("0"));
    add("c_flag", in.c_flag ? QStringLiteral("1") : QStringLiteral("0"));
    add("p_flag", in.p_flag ? QStringLiteral("1") : QStringLiteral("0"));
    add("startdate", SqlQuoted(now.date().toString(QStringLiteral("yyyy-MM-dd"))));
    add("updatetime", SqlQuoted(timeText(now)));
    add("updateop", SqlQuoted(operatorName));
    // With an empty code only the name is added, so fldname has one entry more than fldcontent.
    // The server supplies that value, so tablecode must stay the last name.
    if (in.tablecode.isEmpty())
        names += QStringLiteral("tablecode,");
    else
        add("tablecode", SqlQuoted(in.tablecode));
    names.chop(1);
    values.chop(1);

    CompanyInsert r;
    r.fldname = names;
    r.fldcontent = values;
    r.condition = CodeCondition(in.tablecode);
    r.billflag = CodeBillflag(in.tablecode);
    return r;
}

CompanyUpdate BuildCompanyUpdate(const CompanyInput &in, const MemTable &loaded, int companyId, const QDateTime &now,
                                 const QString &operatorName)
{
    const RowCells stored = RowCells::Current(loaded);

    QString set;
    // Unlike the insert, an emptied box is written too, since it differs from the stored text.
    auto text = [&](const char *name, const QString &typed) {
        if (typed != stored.text(name))
            set += QLatin1String(name) + QStringLiteral("=") + SqlQuoted(typed) + QLatin1Char(',');
    };
    auto flag = [&](const char *name, bool typed) {
        if (typed != stored.toBool(name))
            set += QLatin1String(name) + QStringLiteral("=") + (typed ? QStringLiteral("1") : QStringLiteral("0")) +
                   QLatin1Char(',');
    };
    text("name", in.name);
    text("namecode", in.namecode);
    text("tablecode", in.tablecode);
    text("phone", in.phone);
    text("linkman", in.linkman);
    // Type 0 means none and is stored as NULL rather than as an id.
    if (in.companytypeid != stored.toInt("companytypeid"))
        set += in.companytypeid == 0 ? QStringLiteral("companytypeid=NULL,")
                                     : QStringLiteral("companytypeid=") + QString::number(in.companytypeid) + QLatin1Char(',');
    text("wxcode", in.wxcode);
    text("zip", in.zip);
    text("adr", in.adr);
    text("url", in.url);
    text("e_mail", in.e_mail);
    text("qq", in.qq);
    text("carea_name", in.carea_name);
    // The tolerance hides rounding noise between two doubles; a change from 0.95 to 0.96 is far
    // above it.
    if (std::abs(in.disc - stored.toDouble("disc")) > 1e-9)
        set += QStringLiteral("disc=") + CompanyDiscText(in.disc) + QLatin1Char(',');
    if (in.c_useprice != stored.toInt("c_useprice"))
        set += QStringLiteral("c_useprice=") + QString::number(in.c_useprice) + QLatin1Char(',');
    if (in.p_useprice != stored.toInt("p_useprice"))
        set += QStringLiteral("p_useprice=") + QString::number(in.p_useprice) + QLatin1Char(',');
    text("fax", in.fax);
    text("taxno", in.taxno);
    text("bankno", in.bankno);
    text("bank", in.bank);
    text("remark", in.remark);
    flag("useflag", in.useflag);
    flag("c_flag", in.c_flag);
    flag("p_flag", in.p_flag);
    // These two are written even when nothing else changed, so the list is never empty and its
    // last entry has no comma.
    set += QStringLiteral("updatetime=") + SqlQuoted(timeText(now)) + QLatin1Char(',');
    set += QStringLiteral("updateop=") + SqlQuoted(operatorName);

    CompanyUpdate u;
    const QString key = QStringLiteral("companyid=") + QString::number(companyId);
    u.fldcontent = set;
    u.checkid = key;
    // An unchanged code would be found in the company's own row and look like a duplicate. The
    // replacement condition matches no row as long as ids are not negative.
    u.checkfld = in.tablecode != stored.text("tablecode")
                     ? CodeCondition(in.tablecode)
                     : QStringLiteral("companyid<0");
    u.condition = key;
    return u;
}
