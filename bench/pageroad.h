#pragma once
// Shared pieces of the list benchmarks: the floor of a page road (bare kept-alive fetches of the
// same request bodies), the longest gap of the GUI thread's event loop and waiting as the client
// waits.

#include "barefetch.h"
#include "benchsupport.h"

#include <QAbstractEventDispatcher>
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

// Waits as the client waits: in the event loop, which sleeps until an event comes; done is asked
// each time the loop is about to sleep again. True when done, false when the time was up first.
// The event that makes done true must reach the GUI thread (a worker that only ends posts none:
// wait for workers with waitForWorkers).
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done())
            loop.quit();
    });
    timeout.start(timeoutMs);
    loop.exec();
    return done();
}

// Keeps the event loop running for ms, as the client idles.
inline void idleFor(int ms)
{
    waitFor([] { return false; }, ms);
}

}  // namespace bench
