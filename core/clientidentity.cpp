/*
 * Collects facts about the client and its host, asks the vendor's web services for addresses,
 * empties the temporary folder and reads dates. An address request is a chain of URL builder,
 * HttpGetText and AddressOfAnswer; an empty string passes through each step, so a missing web base
 * ends as an empty address without a request. ClientAddress and MachineDescriptor join the single
 * facts into one text. Web base, account name, build and program folder are read from the session
 * at each call.
 */
#include "clientidentity.h"

#include "core/amounts.h"
#include "core/errorlog.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/httpclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

QString NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString IntText(int n)
{
    return QString::number(n);
}

QString HttpGetText(const QString &url)
{
    if (url.isEmpty())
        return {};
    try {
        HttpClient client;  // the protocol's headers and its user agent (a setting)
        client.connectTimeoutMs = 3000;
        client.responseTimeoutMs = 10000;
        client.maxRedirects = 10;
        const HttpClient::Result r = client.get(url);
        if (!r.ok) {
            WriteErrorLog(0, -1, -1, QStringLiteral("W_10001"), r.error);
            return {};
        }
        return QString::fromUtf8(r.body);
    } catch (const std::exception &e) {
        WriteErrorLog(0, -1, -1, QStringLiteral("W_10001"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrorLog(0, -1, -1, QStringLiteral("W_10001"), QString());
    }
    return {};
}

QString NoWebBaseText()
{
    return Tr(QStringLiteral("未设置厂商网址（系统设置文件 [Web] 节的 MakerWebBase），此功能无法使用！"));
}

bool WebBaseConfigured(bool tell)
{
    if (!Session().MakerWebBase.trimmed().isEmpty())
        return true;
    if (tell)
        ShowInfo(NoWebBaseText());
    return false;
}

QString AddressOfAnswer(const QString &answer)
{
    // The 3 skips the mark itself, so "ip:abc" gives "abc". The search is case-sensitive, and all
    // text after the mark is kept, including a line end.
    const int at = answer.indexOf(QLatin1String("ip:"));
    return at < 0 ? QString() : answer.mid(at + 3);
}

QString PublicAddressUrl(const QString &webBase)
{
    return webBase.isEmpty() ? QString() : webBase + QStringLiteral("/api/getmywanip.php");
}

QString ServerAddressUrl(const QString &webBase, int productCode, const QString &versionText,
                         const QString &accountName)
{
    if (webBase.isEmpty())
        return {};
    return webBase + QStringLiteral("/api/getwanip.php?type=2&softid=") + QString::number(productCode)
        + QStringLiteral("&version=") + versionText + QStringLiteral("&accountname=") + UrlPathEncode(accountName);
}

QString DemoServerAddressUrl(const QString &webBase)
{
    return webBase.isEmpty() ? QString() : webBase + QStringLiteral("/testip.html");
}

QString GetDemoServerAddress()
{
    return AddressOfAnswer(HttpGetText(DemoServerAddressUrl(Session().MakerWebBase)));
}

// An account name selects the service that takes product, version and account; without one the
// plain address service is asked. Failure comes back as text in place of an address, so a caller
// must compare with kWanAddressFailedText, not test for empty.
QString GetWanAddress()
{
    const SessionSettings &s = Session();
    const QString url = s.AddressAccountName.isEmpty()
        ? PublicAddressUrl(s.MakerWebBase)
        : ServerAddressUrl(s.MakerWebBase, s.ProductCode, VersionText(s.ClientVersion), s.AddressAccountName);
    const QString address = AddressOfAnswer(HttpGetText(url));
    return address.isEmpty() ? QString::fromUtf16(kWanAddressFailedText) : address;
}

QString GetHostNameText()
{
    return QHostInfo::localHostName();
}

// Returns the first IPv4 address that is not loopback, in the order the system lists the
// interfaces, passing over those that are down. The first loopback address is only remembered, for
// when the search finds nothing else.
QString GetLocalIP()
{
    QString loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        if (!(nic.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (ip.isLoopback()) {
                if (loopback.isEmpty())
                    loopback = ip.toString();
                continue;
            }
            return ip.toString();
        }
    }
    return loopback;  // a host without a network still has its own name's address
}

QString GetMacAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : interfaces) {
        if (nic.flags() & QNetworkInterface::IsLoopBack)
            continue;
        const QString hw = nic.hardwareAddress();
        // Five colons mean six pairs, the usual adapter address; interfaces with an empty or
        // longer hardware address are passed over.
        if (hw.count(QLatin1Char(':')) != 5)
            continue;
        QString text = hw;
        text.replace(QLatin1Char(':'), QLatin1Char('-'));
        return text.trimmed().toUpper();
    }
    return {};
}

QString GetOsText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QLatin1Char(')');
}

QString FileVersionTextOf(const QString &version)
{
    if (version.trimmed().isEmpty())
        return QStringLiteral("()");
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    // Has to come before the loop, which writes one entry of n per part, and n holds four.
    if (parts.size() > 4)
        return QStringLiteral("1.0.0.0");
    int n[4] = {0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        n[i] = parts.at(i).toInt(&ok, 10);
        if (!ok || n[i] < 0)
            return QStringLiteral("1.0.0.0");
    }
    return QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3], 4, 10, QLatin1Char('0'));
}

QString GetFileVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return FileVersionTextOf(version.isEmpty() ? QString::fromLatin1(kClientFileVersion) : version);
}

// Calls GetWanAddress each time, so it can block for a network request.
QString ClientAddress()
{
    return GetLocalIP() + QLatin1Char('[') + GetWanAddress() + QLatin1Char(']');
}

QString MachineDescriptor()
{
    return QLatin1Char('@') + GetHostNameText() + QLatin1Char('@') + GetMacAddress() + QLatin1Char('@') + GetOsText()
        + QLatin1Char('@') + GetFileVersionText() + QStringLiteral("(Build") + QString::number(Session().ClientBuild)
        + QLatin1Char(')');
}

namespace {

// Works depth first, since rmdir removes only an empty folder. The first failure is passed up
// through all levels and leaves the remaining entries in place.
bool deleteInside(const QString &folder)
{
    // Hidden and system entries are listed too, since one left behind would make the rmdir of its
    // folder fail.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // A link to a folder is removed as a link and not entered, so the contents of its target
        // stay.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!deleteInside(entry.absoluteFilePath()) || !QDir().rmdir(entry.absoluteFilePath()))
                return false;
        } else if (!QFile::remove(entry.absoluteFilePath())) {
            return false;
        }
    }
    return true;
}

}  // namespace

void DeleteFolderTree(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    deleteInside(folder);  // an error ends the walk
}

void ClearTempFolder()
{
    const QString exeDir = Session().ExeDir;
    // Without this check an empty ExeDir would give "/Tmp", a folder outside the program's own.
    if (exeDir.isEmpty())
        return;
    const QString tmp = exeDir + QStringLiteral("/Tmp");
    if (!QFileInfo(tmp).isDir())
        return;
    DeleteFolderTree(tmp);
    // Takes effect only when the folder was emptied; after a failed deletion Tmp stays with what
    // is left.
    QDir().rmdir(tmp);
}

QString BirthDateFromIdCard(const QString &number)
{
    if (number.isEmpty())
        return {};
    QString year, month, day;
    // The short form holds a two-digit year at offset 6, taken as 19xx: "800115" there gives
    // 1980-01-15. The long form has four year digits at that offset, so month and day move by two.
    if (number.size() == 15) {
        year = QStringLiteral("19") + number.mid(6, 2);
        month = number.mid(8, 2);
        day = number.mid(10, 2);
    } else if (number.size() == 18) {
        year = number.mid(6, 4);
        month = number.mid(10, 2);
        day = number.mid(12, 2);
    } else {
        return {};
    }
    // Letters or an impossible day such as 02-30 make the date invalid and the result empty. The
    // other characters of the number are not checked.
    const QDate date = QDate::fromString(year + QLatin1Char('-') + month + QLatin1Char('-') + day,
                                         QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

namespace {

// A date-time as the process reads one: a date or date-time cell, or a text "yyyy-MM-dd" with an
// optional time "HH:mm[:ss]".
QDateTime readDateTime(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::QString: {
        // Month, day and time parts may have one or two digits, and missing seconds count as 0:
        // "2024-1-5 9:30" is read as 2024-01-05 09:30:00.
        static const QRegularExpression re(QStringLiteral(
            R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$)"));
        const QRegularExpressionMatch m = re.match(value.toString().trimmed());
        if (!m.hasMatch())
            return {};
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        const QTime t = m.captured(4).isEmpty() ? QTime(0, 0)
                                                : QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                                                        m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        // The pattern limits only the number of digits, so month 13 or hour 25 is rejected here.
        if (!d.isValid() || !t.isValid())
            return {};
        return QDateTime(d, t);
    }
    default:
        return {};
    }
}

}  // namespace

QString VariantToDateText(int kind, const QVariant &value, const QDate &today)
{
    const QDateTime dt = value.isNull() ? QDateTime() : readDateTime(value);
    if (dt.isValid()) {
        if (kind == 0 || kind == 2 || kind == 3)
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // Null cells and unreadable values both arrive here as an invalid date-time.
    return kind == 2 ? today.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}
