#pragma once
// What the main window loads at its first showing and at every reload, its caption and its
// status bar texts. The loaders run on a worker and return values; the main window applies them
// to the session on the GUI thread.

#include "platform/httpclient.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class CommandReply;
class MemTable;
struct SessionSettings;

// The system settings (rows cfgkey/cfgvalues of "xt_accountset a", typeflag=0, all rows,
// sorted "accountsetid desc") and the own company's details (XT_GetUserInfo/).
struct SystemSettingsRead {
    std::shared_ptr<MemTable> rows;  // null or closed when the read failed
    // The company fields in their order (RegName .. RegZip); only the first companyCount are valid.
    QString company[6];
    int companyCount = 0;
};
SystemSettingsRead ReadSystemSettings(const HttpClient &http);

// Stores the settings rows (in order; the last row of a key wins; a switch that is not an
// integer takes its default) and the company fields read.
void ApplySystemSettingsRead(SessionSettings &s, const SystemSettingsRead &read);

// The company fields of an XT_GetUserInfo/ reply in the order reg_name, reg_linkman, reg_tel,
// reg_fax, reg_adr, reg_zip; reading stops at the first missing key. 0 for an unusable reply.
int ReadCompanyDetails(const CommandReply &reply, QString (&out)[6]);

// The default dictionary values; steps are applied in order up to the first failure.
struct DefaultDataRead {
    struct Step {
        QString name;
        int id = 0;
        int rows = 0;
    };
    QVector<Step> steps;  // the steps that ran without failure, in order (at most 13)
    bool failed = false;  // a step failed: the later ones did not run
};
DefaultDataRead ReadDefaultData(const HttpClient &http);
// Writes the values of the steps read; the staff steps preset their field (empty, or the
// operator's name) and take the name only when exactly one row came back. A failed staff step
// still presets its field.
void ApplyDefaultData(SessionSettings &s, const DefaultDataRead &read);

// The caption: TitleBase + "4.1" when SoftName is blank, else SoftName as stored.
QString MainCaption(const SessionSettings &s);

// Texts of panels 0 to 4; panel 2 from today, its weekday and its lunar date texts.
QStringList StatusPanelTexts(const SessionSettings &s, const QDate &today, const QString &weekday,
                             const QString &lunar);
// Widths of panels 0 to 4 for the window's outer width (truncated toward zero).
QVector<int> StatusPanelWidths(int outerWidth);

// The weekday and lunar-date texts of the "今天是：" panel: WeekdayText and LunarDateText
// (lunardate.h) unless other providers are set.
void SetTodayTextProviders(std::function<QString(const QDate &)> weekday, std::function<QString()> lunar);
QString WeekdayTextOf(const QDate &date);
QString LunarTextOfToday();
