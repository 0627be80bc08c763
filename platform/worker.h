#pragma once
// Worker threads and the hand-over of steps to the GUI thread.
//
// startWorker(owner, fn) runs fn once on a pooled worker thread (an idle one, or a new one when none
// is idle) and returns at once.
// An exception that leaves fn is caught and dropped there.
// onMain(fn) runs fn on the GUI thread and returns when it has run (at once when called on the
// GUI thread). An exception thrown by fn is caught on the GUI thread and thrown again in the caller.
// onMain(target, fn) runs fn(target) only when the target still exists at that moment (checked on
// the GUI thread); a window closed while its worker runs is never touched by the worker's steps.
// Make the QPointer on the GUI thread (capture it when the worker is started), never on a worker.
//
// Capture by value: a step's values are copies, so they stay valid after the worker's own are gone.
// The GUI thread never blocks on a worker: waitForWorkers() keeps processing events while it waits,
// so workers inside an onMain step can go on. Wait for the workers before the application object
// goes: a step handed over after that has nowhere to run.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>

bool isGuiThread();

void startWorker(QObject *owner, std::function<void()> fn);

void onMain(const std::function<void()> &fn);

template <class T, class F>
bool onMain(const QPointer<T> &target, F &&fn)
{
    static_assert(std::is_invocable_v<F &, T *>, "the step takes the target");
    bool ran = false;
    onMain([&] {
        if (T *t = target.data()) {
            ran = true;
            fn(t);
        }
    });
    return ran;
}

// Runs fn(target) on the GUI thread later, when the target still exists then; the caller goes on
// at once. Steps posted from one thread run in the order posted, also among onMain() steps.
template <class T, class F>
void postToMain(const QPointer<T> &target, F fn)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, fn = std::move(fn)]() mutable {
            if (T *t = target.data())
                fn(t);
        },
        Qt::QueuedConnection);
}

// Worker thread: runs step(0) .. step(count - 1) on up to lanes threads (this one among them,
// the others from the pool, each with its own kept-alive connections) and returns when every step
// has returned; steps run in no set order. On the GUI thread the steps run in turn. An exception
// from a step on this thread is thrown again once the other lanes have ended; one on another lane
// ends that lane only.
void parallelFor(int count, int lanes, const std::function<void(int)> &step);

// The owner that startWorker was given for the calling worker thread (null when gone, or when
// the caller is not a worker).
QObject *workerOwner();

// Workers running now, all of them or those started for one owner.
int runningWorkers();
int runningWorkers(const QObject *owner);

// GUI thread: processes events until no worker (of owner, when given) runs or the time is up.
// True when none runs any more.
bool waitForWorkers(int timeoutMs);
bool waitForWorkers(const QObject *owner, int timeoutMs);
