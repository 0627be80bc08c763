#pragma once
// Shared pieces of the list benchmarks: the floor of a page road (bare kept-alive fetches of the
// same request bodies), the longest gap of the GUI thread's event loop and waiting with the loop
// running.

#include "barefetch.h"
#include "benchsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace bench {

// The floor of a road: the bare fetch of each request body in turn; false when one fails.
inline bool fetchAll(const QString &url, const QList<QByteArray> &bodies)
{
    for (const QByteArray &b : bodies)
        if (bareFetcher().post(url, b).isEmpty())
            return false;
    return true;
}

// Longest gap between ticks of a 1 ms timer on the GUI thread while waiting.
class TickWatch {
public:
    TickWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until done or the time is up.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

}  // namespace bench
