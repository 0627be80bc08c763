#pragma once
// A small SNTP server for tests: answers on 127.0.0.1 (a free port) from a thread of its own, with
// the real clock shifted by a chosen offset, or misbehaves as told.

#include <QByteArray>
#include <QMutex>
#include <QThread>

#include <atomic>

class SntpResponder {
public:
    enum class Mode {
        Answer,          // a valid server answer
        Silent,          // no answer at all
        KissOfDeath,     // stratum 0 (the server refuses)
        WrongOriginate,  // an answer that does not belong to the request
    };

    SntpResponder();  // starts serving; check port() != 0
    ~SntpResponder();

    quint16 port() const { return m_port; }
    void setMode(Mode mode) { m_mode = mode; }
    void setOffsetMs(qint64 offsetMs) { m_offsetMs = offsetMs; }
    int requestCount() const { return m_requests; }
    QByteArray lastRequest() const;

private:
    void serve();
    QThread *m_thread = nullptr;
    std::atomic<quint16> m_port{0};
    std::atomic<Mode> m_mode{Mode::Answer};
    std::atomic<qint64> m_offsetMs{0};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stop{false};
    QByteArray m_last;
    mutable QMutex m_mutex;
};
