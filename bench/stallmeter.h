#pragma once
// The longest GUI-thread stall of a stretch of a benchmark, and an X display of the benchmark's
// own when there is none.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

// Ticks every millisecond on the GUI thread and keeps the longest gap.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_max = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        return double(m_max) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_max = std::max(m_max, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
};

// An Xvfb of our own, its display put in DISPLAY: its pid, 0 when none could be started.
inline pid_t startXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const std::string fd = std::to_string(fds[1]);
    const char *args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char **>(args), environ) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    ::close(fds[1]);
    char number[16] = {};
    ssize_t got = 0;
    for (ssize_t r; got < ssize_t(sizeof number) - 1 && (r = ::read(fds[0], number + got, 1)) == 1 && number[got] != '\n';)
        ++got;
    ::close(fds[0]);
    number[got] = 0;
    if (got == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return 0;
    }
    qputenv("DISPLAY", QByteArray(":") + number);
    return pid;
}

// The X display a stall benchmark runs on: the one given, else an Xvfb of its own, ended with
// the object. ok() is false when there is none.
class XDisplay {
public:
    XDisplay()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            m_xvfb = startXvfb();
            m_ok = m_xvfb != 0;
        }
        if (m_ok)
            qputenv("QT_QPA_PLATFORM", "xcb");
    }
    ~XDisplay()
    {
        if (m_xvfb) {
            ::kill(m_xvfb, SIGTERM);
            ::waitpid(m_xvfb, nullptr, 0);
        }
    }
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;
    bool ok() const { return m_ok; }

private:
    pid_t m_xvfb = 0;
    bool m_ok = true;
};

}  // namespace bench
