/*
 * Measures how far a wall clock is from a time server with one SNTP exchange over UDP, and can
 * shift the system clock by a given offset. QuerySntp resolves the host, sends a stamped request
 * and waits for the reply that echoes that stamp; the two converters translate between Unix
 * milliseconds and 64-bit NTP stamps. It changes no clock itself: the caller passes the offset to
 * SetSystemClockByOffset.
 */
#include "sntp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>
#include <QtEndian>

#include <ctime>

namespace {

constexpr quint64 kNtpUnixOffsetSec = 2208988800ULL;  // 1900-01-01 to 1970-01-01
constexpr int kPacketSize = 48;

quint64 readStamp(const char *p)
{
    return qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(p));
}

QHostAddress resolve(const QString &host, QString *error)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol || a.protocol() == QAbstractSocket::IPv6Protocol)
            return a;
    *error = info.errorString().isEmpty() ? QStringLiteral("host not found") : info.errorString();
    return QHostAddress();
}

}  // namespace

quint64 NtpFromUnixMs(qint64 ms)
{
    // Rounds down for times before 1970, so rest stays within 0 to 999: -1 ms gives sec -1 and
    // rest 999.
    const qint64 sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const qint64 rest = ms - sec * 1000;
    const quint64 frac = (quint64(rest) << 32) / 1000;
    return (quint64(sec + qint64(kNtpUnixOffsetSec)) << 32) | (frac & 0xFFFFFFFFULL);
}

qint64 UnixMsFromNtp(quint64 ntp)
{
    const qint64 sec = qint64(ntp >> 32) - qint64(kNtpUnixOffsetSec);
    // Adds half a unit before the shift because NtpFromUnixMs truncates: 1 ms is stored as
    // fraction 4294967, which would otherwise come back as 0.
    const qint64 ms = qint64(((ntp & 0xFFFFFFFFULL) * 1000 + 0x80000000ULL) >> 32);
    return sec * 1000 + ms;
}

SntpResult QuerySntp(const QString &host, quint16 port, int timeoutMs, const std::function<qint64()> &wallClockMs)
{
    SntpResult result;
    auto now = [&] { return wallClockMs ? wallClockMs() : QDateTime::currentMSecsSinceEpoch(); };
    QElapsedTimer elapsed;
    // Started before the lookup, so time spent resolving and connecting counts against timeoutMs.
    elapsed.start();
    const QHostAddress address = resolve(host.trimmed(), &result.error);
    if (address.isNull())
        return result;

    QUdpSocket socket;
    socket.connectToHost(address, port);  // only answers from that peer are taken
    if (!socket.waitForConnected(1000)) {
        result.error = socket.errorString();
        return result;
    }
    char request[kPacketSize] = {};
    request[0] = char((0 << 6) | (4 << 3) | 3);  // no leap warning, version 4, client
    const qint64 t1 = now();
    const quint64 sent = NtpFromUnixMs(t1);
    // Bytes 40 to 47 are the transmit stamp, which a server copies into the originate field of its
    // reply; the loop matches on it.
    qToBigEndian<quint64>(sent, reinterpret_cast<uchar *>(request + 40));
    if (socket.write(request, kPacketSize) != kPacketSize) {
        result.error = socket.errorString();
        return result;
    }
    for (;;) {
        // Recomputed on each pass, so ignored datagrams cannot prolong the wait.
        const qint64 left = qint64(timeoutMs) - elapsed.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(int(left))) {
            result.error = QStringLiteral("no answer");
            return result;
        }
        while (socket.hasPendingDatagrams()) {
            QByteArray answer(int(qMax<qint64>(socket.pendingDatagramSize(), 0)), '\0');
            const qint64 got = socket.read(answer.data(), answer.size());
            const qint64 t4 = now();
            if (got < kPacketSize)
                continue;
            const int mode = answer[0] & 0x7;
            const int leap = (uchar(answer[0]) >> 6) & 0x3;
            const int stratum = uchar(answer[1]);
            const quint64 originate = readStamp(answer.constData() + 24);
            const quint64 received = readStamp(answer.constData() + 32);
            const quint64 transmit = readStamp(answer.constData() + 40);
            // Not an answer to this request, or a server that is not synchronised (kiss-o'-death).
            if ((mode != 4 && mode != 5) || originate != sent)
                continue;
            if (leap == 3 || stratum == 0 || stratum > 15 || transmit == 0) {
                result.error = QStringLiteral("server not synchronised");
                return result;
            }
            const qint64 t2 = UnixMsFromNtp(received), t3 = UnixMsFromNtp(transmit);
            // Averaging both directions cancels an equal travel time. With t1=1000, t2=1600,
            // t3=1610, t4=1050 the offset is (600+560)/2=580, server ahead, and the delay is
            // 50-10=40.
            result.offsetMs = ((t2 - t1) + (t3 - t4)) / 2;
            result.delayMs = (t4 - t1) - (t3 - t2);
            result.ok = true;
            return result;
        }
    }
}

bool SetSystemClockByOffset(qint64 offsetMs)
{
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    // The remainder keeps the sign of offsetMs, so one borrow or carry suffices: 10.2 s with -1500
    // gives 9 s and -0.3 s, then 8.7 s.
    qint64 ns = qint64(ts.tv_nsec) + (offsetMs % 1000) * 1000000;
    qint64 sec = qint64(ts.tv_sec) + offsetMs / 1000;
    if (ns < 0) {
        ns += 1000000000;
        --sec;
    } else if (ns >= 1000000000) {
        ns -= 1000000000;
        ++sec;
    }
    ts.tv_sec = time_t(sec);
    ts.tv_nsec = long(ns);
    // Fails, returning false, when the process lacks the privilege to set the clock.
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}
