/*
 * Answers SNTP requests on loopback UDP from a worker thread that creates and owns the socket. The
 * constructor blocks until the bind attempt is over, so port() is final when it returns. The test
 * thread steers the loop through the atomic mode and offset, which are read afresh for each
 * datagram, and a mutex guards the last request's bytes. The destructor raises the stop flag and
 * joins the thread.
 */
#include "sntpresponder.h"

#include "shell/sntp.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSemaphore>
#include <QUdpSocket>
#include <QtEndian>

SntpResponder::SntpResponder()
{
    QSemaphore ready;
    m_thread = QThread::create([this, &ready] {
        QUdpSocket socket;
        if (socket.bind(QHostAddress::LocalHost, 0))
            m_port = socket.localPort();
        // Released after a failed bind too, or the constructor would wait for ever. ready lives on
        // the constructor's stack, so the thread must not touch it after this.
        ready.release();
        if (m_port == 0)
            return;
        while (!m_stop) {
            // The 20 ms limit lets the loop notice m_stop even when no datagram arrives.
            if (!socket.waitForReadyRead(20))
                continue;
            while (socket.hasPendingDatagrams()) {
                QByteArray request(int(socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 fromPort = 0;
                socket.readDatagram(request.data(), request.size(), &from, &fromPort);
                const qint64 received = QDateTime::currentMSecsSinceEpoch() + m_offsetMs;
                ++m_requests;
                {
                    QMutexLocker lock(&m_mutex);
                    m_last = request;
                }
                const Mode mode = m_mode;
                // Ignored requests have already been counted and stored by now. The length check
                // also protects the read of bytes 40 to 47 below.
                if (mode == Mode::Silent || request.size() < 48)
                    continue;
                QByteArray answer(48, '\0');
                answer[0] = char((0 << 6) | (4 << 3) | 4);  // version 4, server
                answer[1] = char(mode == Mode::KissOfDeath ? 0 : 2);
                answer[2] = request[2];
                // Precision is a signed power of two in seconds: 2^-20 is about one microsecond.
                answer[3] = char(-20);
                // The client's transmit time, at byte 40 of the request, goes back as the
                // originate time at byte 24. That is how a client pairs an answer with its
                // request.
                quint64 originate = qFromBigEndian<quint64>(reinterpret_cast<const uchar *>(request.constData() + 40));
                if (mode == Mode::WrongOriginate)
                    originate ^= 0x1234;
                auto put = [&](int at, quint64 v) { qToBigEndian<quint64>(v, reinterpret_cast<uchar *>(answer.data() + at)); };
                put(16, NtpFromUnixMs(received - 1000));  // reference
                put(24, originate);
                put(32, NtpFromUnixMs(received));
                // The clock is read again, so the transmit time is taken after the receive time,
                // with the same offset on both.
                put(40, NtpFromUnixMs(QDateTime::currentMSecsSinceEpoch() + m_offsetMs));
                socket.writeDatagram(answer, from, fromPort);
            }
        }
    });
    m_thread->start();
    ready.acquire();
}

SntpResponder::~SntpResponder()
{
    m_stop = true;
    m_thread->wait();
    delete m_thread;
}

QByteArray SntpResponder::lastRequest() const
{
    QMutexLocker lock(&m_mutex);
    return m_last;
}
