#pragma once
// A small SNTP client (RFC 4330): one request to a time server, the clock offset from its answer.
// Blocking; run it on a worker thread.

#include <QString>

#include <functional>

struct SntpResult {
    bool ok = false;
    qint64 offsetMs = 0;  // server time minus local time
    qint64 delayMs = 0;   // round trip less the server's own time
    QString error;        // why there is no offset (for logs), empty when ok
};

// Asks host:port once and waits at most timeoutMs for a valid answer. wallClockMs gives the local
// time in ms since 1970 (the system clock when empty).
SntpResult QuerySntp(const QString &host, quint16 port, int timeoutMs,
                     const std::function<qint64()> &wallClockMs = {});

// 64-bit NTP time stamps (seconds since 1900 in the high word, fraction in the low word).
quint64 NtpFromUnixMs(qint64 ms);
qint64 UnixMsFromNtp(quint64 ntp);

// Sets the system clock forward by offsetMs. False when it could not be set (the process needs
// the right to set the clock, CAP_SYS_TIME).
bool SetSystemClockByOffset(qint64 offsetMs);
