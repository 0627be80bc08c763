#pragma once
// Driving a modal window of our own (not a message box) from a test: waits for the window of
// type T to become the active modal widget and runs the step on it.

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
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
