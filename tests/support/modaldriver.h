#pragma once
// Driving a modal window of our own (not a message box) from a test: waits for the window of
// type T to become the active modal widget and runs the step on it.

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

// Schedules step for the next modal window of type T (polled; gives up after timeoutMs).
// *done turns true when the step ran.
template <class T>
void onNextModal(std::function<void(T *)> step, bool *done = nullptr, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step, done, clock, timeoutMs] {
        if (T *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(w);
            if (done)
                *done = true;
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Steps run one after the other from a timer while a road of the program runs its own modal
// loops; each step returns true when it is done (a step may open a modal loop of its own).
class RoadDriver : public QObject {
public:
    explicit RoadDriver(QList<std::function<bool()>> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_busy || m_next >= m_steps.size())
                return;
            m_busy = true;
            if (m_steps[m_next]())
                ++m_next;
            m_busy = false;
        });
        m_timer.start();
    }
    int done() const { return m_next; }

private:
    QList<std::function<bool()>> m_steps;
    QTimer m_timer;
    int m_next = 0;
    bool m_busy = false;
};

// The visible top-level window of type T, or null.
template <class T>
T *visibleTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}
