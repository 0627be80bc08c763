#pragma once
// Who and where the client is, the vendor's address services, folder clean-up and a few
// general helpers. None of these functions raises.

#include <QDate>
#include <QString>
#include <QVariant>

inline constexpr char16_t kWanAddressFailedText[] = u"获取外网IP失败";

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal, 38 characters.
QString NewGuidText();
QString IntText(int n);

// The body of a GET of url as UTF-8 text; "" on any failure (logged under "W_10001").
// Connect time-out 3 s, response time-out 10 s. An empty url sends nothing.
QString HttpGetText(const QString &url);

// The text after the first "ip:" of an answer, "" when there is none.
QString AddressOfAnswer(const QString &answer);

// The vendor's web base (MakerWebBase, a setting of the system-wide settings file) is set; when
// it is not and tell, the operator is told that the function needs it (NoWebBaseText).
bool WebBaseConfigured(bool tell = true);
QString NoWebBaseText();

// The address services under MakerWebBase (empty base: no request).
QString PublicAddressUrl(const QString &webBase);
QString ServerAddressUrl(const QString &webBase, int productCode, const QString &versionText,
                         const QString &accountName);
QString DemoServerAddressUrl(const QString &webBase);

QString GetDemoServerAddress();  // "" when unavailable
QString GetWanAddress();         // by AddressAccountName; kWanAddressFailedText when unavailable

QString GetHostNameText();
QString GetLocalIP();       // first IPv4 address of this host, "" when none
QString GetMacAddress();    // first network adapter as "XX-XX-XX-XX-XX-XX", "" when none
QString GetOsText();        // the operating system: name, version, build
// The program's own four-part version.
inline constexpr char kClientFileVersion[] = "4.1.0.1";
// The program's version (the application's version, else kClientFileVersion) as
// "major.minor.release.build" with a four-digit build; "1.0.0.0" when it does not read.
// FileVersionTextOf gives "()" for an empty text.
QString GetFileVersionText();
QString FileVersionTextOf(const QString &version);

QString ClientAddress();      // GetLocalIP + "[" + GetWanAddress + "]"
QString MachineDescriptor();  // "@host@adapter@os@version(Build" + ClientBuild + ")"

void DeleteFolderTree(const QString &folder);  // empties the folder, keeps it
void ClearTempFolder();                        // removes ExeDir/Tmp with its contents

// Birth date of a 15- or 18-character resident identity-card number as "yyyy-MM-dd", or "".
QString BirthDateFromIdCard(const QString &number);

// A cell as a date text: "yyyy-MM-dd" for kind 0, 2 and 3, "yyyy-MM-dd HH:mm:ss" for the others;
// a value that is no date gives today (kind 2) or "".
QString VariantToDateText(int kind, const QVariant &value, const QDate &today = QDate::currentDate());
