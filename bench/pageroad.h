#pragma once
// Shared pieces of the list benchmarks: the floor of a page road (bare fetches of the same
// request bodies plus the payload load), the longest gap of the GUI thread's event loop, waiting
// with the loop running, and the reporter that prints each figure as a ratio to its floor.

#include "barefetch.h"
#include "platform/json.h"
#include "platform/memtable.h"
#include "platform/payload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The floor of one AA_GetPackData/ request: the bare fetch of its body and the load of its payload.
inline void pageFloor(const QString &url, const QByteArray &body)
{
    const QByteArray bytes = bareFetch(url, body);
    JsonDocument doc;
    if (!doc.parse(bytes))
        return;
    const std::string_view p = doc.root().at(0).at(0).member("datacontent").utf8();
    MemTable table;
    loadPayloadBase64(table, QByteArray(p.data(), qsizetype(p.size())));
    benchmark::DoNotOptimize(table);
}

// The floor of one AA_GetFile/ request: the bare fetch and the decode of its content.
inline void fileFloor(const QString &url, const QByteArray &body)
{
    const QByteArray bytes = bareFetch(url, body);
    JsonDocument doc;
    if (!doc.parse(bytes))
        return;
    const std::string_view p = doc.root().at(0).at(0).member("filecontent").utf8();
    QByteArray decoded = QByteArray::fromBase64(QByteArray(p.data(), qsizetype(p.size())));
    benchmark::DoNotOptimize(decoded);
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

// Each figure and its floor, and the ratio between them, printed at the end. pairs: the
// benchmark name and its floor's name without the size ("BM_FirstPage", "BM_FirstPageFloor").
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(std::initializer_list<std::pair<std::string, std::string>> pairs) : m_pairs(pairs) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char *n : {"1000", "10000", "100000"})
            for (const auto &[name, floor] : m_pairs) {
                const std::string a = name + "/" + n + "/real_time";
                const std::string b = floor + "/" + n + "/real_time";
                const auto x = m_times.find(a);
                const auto y = m_times.find(b);
                if (x != m_times.end() && y != m_times.end() && y->second > 0)
                    std::printf("%-28s %8.2f ms  floor %8.2f ms  ratio %.2fx (goal <= 1.5x)\n", a.c_str(), x->second,
                                y->second, x->second / y->second);
            }
    }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::map<std::string, double> m_times;
};

}  // namespace bench
