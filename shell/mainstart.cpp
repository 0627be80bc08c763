/*
 * Fetches settings, company details and default dictionary values, and builds the main window's
 * caption and status texts. The loaders pack the server's answers, with any failure, into a value;
 * the matching Apply function later writes it into SessionSettings, so reading touches no session.
 * Both sides agree by position: an index into a key or step table stands for the same field in
 * each. Weekday and lunar texts come from replaceable providers held in function-local statics.
 */
#include "mainstart.h"
#include "lunardate.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/memtable.h"

#include <cmath>

namespace {

const char *const kCompanyKeys[6] = {"reg_name", "reg_linkman", "reg_tel", "reg_fax", "reg_adr", "reg_zip"};

// Runs parallel to kCompanyKeys: entry i receives the text of key i, so both arrays change
// together.
QString SessionSettings::*const kCompanyFields[6] = {&SessionSettings::RegName, &SessionSettings::RegLinkman,
                                                     &SessionSettings::RegTel,  &SessionSettings::RegFax,
                                                     &SessionSettings::RegAdr,  &SessionSettings::RegZip};

struct DefaultStep {
    const char *table;
    const char *fields;
    const char *condition;
    int flag;
    bool staff;
};

// The index decides where ApplyDefaultData puts a result: 0 to 8 are plain values, 9 to 12 staff,
// and the first two also bring an id. The staff queries have no "top 1", so several matches show
// in the row count.
const DefaultStep kDefaultSteps[13] = {
    {"aa_unit a", "top 1 name,unitid", "defaultflag=1 and useflag=0", 0, false},
    {"aa_store a", "top 1 name,storeid", "defaultflag=1 and useflag=0", 0, false},
    {"aa_inouttype a", "top 1 name,inouttypeid", "defaultflag=1 and useflag=0 and typeflag=0", 0, false},
    {"aa_inouttype a", "top 1 name,inouttypeid", "defaultflag=1 and useflag=0 and typeflag=1", 0, false},
    {"aa_inouttype a", "top 1 name,inouttypeid", "defaultflag=1 and useflag=0 and typeflag=2", 0, false},
    {"aa_inouttype a", "top 1 name,inouttypeid", "defaultflag=1 and useflag=0 and typeflag=3", 0, false},
    {"aa_inouttype a", "top 1 name,inouttypeid", "defaultflag=1 and useflag=0 and typeflag=4", 0, false},
    {"aa_chargetype a", "top 1 name", "defaultflag=1 and useflag=0", 0, false},
    {"aa_invoice a", "top 1 name", "defaultflag=1 and useflag=0", 0, false},
    {"aa_staff a", "name", "zg_flag=1 and useflag=0", 3, true},
    {"aa_staff a", "name", "kj_flag=1 and useflag=0", 3, true},
    {"aa_staff a", "name", "sk_flag=1 and useflag=0", 3, true},
    {"aa_staff a", "name", "fk_flag=1 and useflag=0", 3, true},
};

// The id column of steps 1 and 2.
const char *const kIdFields[2] = {"unitid", "storeid"};

std::function<QString(const QDate &)> &weekdayProvider()
{
    static std::function<QString(const QDate &)> f;
    return f;
}

std::function<QString()> &lunarProvider()
{
    static std::function<QString()> f;
    return f;
}

}  // namespace

int ReadCompanyDetails(const CommandReply &reply, QString (&out)[6])
{
    if (!reply.ok())
        return 0;
    // Returning i gives the number of texts read: with reg_fax, index 3, missing, the result is 3
    // and out[0] to out[2] are valid.
    for (int i = 0; i < 6; ++i)
        if (!reply.readText(kCompanyKeys[i], out[i]))
            return i;
    return 6;
}

SystemSettingsRead ReadSystemSettings(const HttpClient &http)
{
    SystemSettingsRead read;
    read.rows = std::make_shared<MemTable>();
    LoadPage(*read.rows, http, 0, QStringLiteral("xt_accountset a"), QStringLiteral("cfgkey,cfgvalues"),
             QStringLiteral("accountsetid desc"), 1, QStringLiteral("typeflag=0"));
    JsonObject body;
    AddTextPair(body, u"loginflag", u"0");
    // Sent whether or not the settings rows arrived; the two results are judged separately.
    CommandReply reply = PostCommand(http, QStringLiteral("XT_GetUserInfo/"), body);
    read.companyCount = ReadCompanyDetails(reply, read.company);
    return read;
}

void ApplySystemSettingsRead(SessionSettings &s, const SystemSettingsRead &read)
{
    if (read.rows && read.rows->isOpen())
        ApplySystemSettings(s, *read.rows);
    // Fields from companyCount on keep their present session value.
    for (int i = 0; i < read.companyCount && i < 6; ++i)
        s.*kCompanyFields[i] = read.company[i];
}

DefaultDataRead ReadDefaultData(const HttpClient &http)
{
    DefaultDataRead read;
    MemTable table;
    for (int i = 0; i < 13; ++i) {
        const DefaultStep &st = kDefaultSteps[i];
        LoadPage(table, http, st.flag, QString::fromUtf8(st.table), QString::fromUtf8(st.fields),
                 QString::fromLatin1(st.staff ? "name asc" : "defaultflag asc,name asc"), 1,
                 QString::fromUtf8(st.condition));
        const int nameCol = table.isOpen() ? table.fieldIndex(QStringLiteral("name")) : -1;
        // A failed load shows as a closed table or a missing name column. The extra staff entry
        // with -1 rows makes ApplyDefaultData write the preset; a plain step adds none, so its
        // field stays as it was.
        if (nameCol < 0) {
            read.failed = true;
            if (st.staff) {
                DefaultDataRead::Step step;
                step.rows = -1;  // preset only
                read.steps.append(step);
            }
            return read;
        }
        DefaultDataRead::Step step;
        step.rows = table.rowCount();
        if (step.rows > 0)
            step.name = table.text(0, nameCol);
        if (i < 2) {
            const int idCol = table.fieldIndex(QString::fromLatin1(kIdFields[i]));
            // The id column must be there even when no row came back.
            if (idCol < 0) {
                read.failed = true;
                return read;
            }
            if (step.rows > 0)
                step.id = table.text(0, idCol).toInt();
        }
        read.steps.append(step);
    }
    return read;
}

void ApplyDefaultData(SessionSettings &s, const DefaultDataRead &read)
{
    QString *const plain[9] = {&s.DefaultUnitName,          &s.DefaultStoreName,      &s.DefaultInTypeName,
                               &s.DefaultOutTypeName,       &s.DefaultAssemblyTypeName, &s.DefaultTransferTypeName,
                               &s.DefaultStockTakeTypeName, &s.DefaultChargeTypeName, &s.DefaultInvoiceName};
    QString *const staff[4] = {&s.DefaultKeeperName, &s.DefaultAccountantName, &s.DefaultCashierName,
                               &s.DefaultPayerName};
    for (int i = 0; i < read.steps.size() && i < 13; ++i) {
        const DefaultDataRead::Step &st = read.steps[i];
        // Plain steps are written even with no rows, which clears the name and sets the id to 0.
        if (i < 9) {
            *plain[i] = st.name;
            if (i == 0)
                s.DefaultUnitId = st.id;
            else if (i == 1)
                s.DefaultStoreId = st.id;
            continue;
        }
        QString &field = *staff[i - 9];
        // Indexes 9 and 10 start empty, 11 and 12 with the operator's name; two matching rows
        // leave that preset in place.
        field = i < 11 ? QString() : s.OperatorName;
        if (st.rows == 1)
            field = st.name;
    }
}

QString MainCaption(const SessionSettings &s)
{
    // The version gets one decimal in any case: 4 is shown as 4.0.
    if (s.SoftName.trimmed().isEmpty())
        return s.TitleBase + QString::number(s.ClientVersion, 'f', 1);
    return s.SoftName;
}

QStringList StatusPanelTexts(const SessionSettings &s, const QDate &today, const QString &weekday, const QString &lunar)
{
    QString day = QStringLiteral("今天是：") + today.toString(QStringLiteral("yyyy-MM-dd"));
    // One text is enough to add both, so an empty one leaves its separating blank.
    if (!weekday.isEmpty() || !lunar.isEmpty())
        day += QLatin1Char(' ') + weekday + QLatin1Char(' ') + lunar;
    return {QStringLiteral("就绪"), QStringLiteral("安装目录：") + s.ExeDir, day, s.AccountName,
            s.OperatorName + QLatin1Char('(') + s.RightName + QLatin1Char(')')};
}

QVector<int> StatusPanelWidths(int outerWidth)
{
    // A width of 835 gives 83, 250, 250, 125 and 125, leaving 2 pixels unassigned.
    const double w = outerWidth;
    return {int(std::trunc(w * 0.1)), int(std::trunc(w * 0.3)), int(std::trunc(w * 0.3)), int(std::trunc(w * 0.15)),
            int(std::trunc(w * 0.15))};
}

void SetTodayTextProviders(std::function<QString(const QDate &)> weekday, std::function<QString()> lunar)
{
    // An empty function brings back the built-in text, because the two functions below test for
    // one before calling.
    weekdayProvider() = std::move(weekday);
    lunarProvider() = std::move(lunar);
}

QString WeekdayTextOf(const QDate &date)
{
    return weekdayProvider() ? weekdayProvider()(date) : WeekdayText(date);
}

QString LunarTextOfToday()
{
    return lunarProvider() ? lunarProvider()() : LunarDateText();
}
