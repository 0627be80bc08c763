#include "worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <unordered_map>

namespace {

// Lives on the GUI thread; tells waiting loops that a worker has ended.
class WorkerHub : public QObject {
    Q_OBJECT
public:
    static WorkerHub *instance()
    {
        static WorkerHub *hub = [] {
            auto *h = new WorkerHub;
            if (QCoreApplication *app = QCoreApplication::instance())
                h->moveToThread(app->thread());
            return h;
        }();
        return hub;
    }

    void add(const QObject *owner)
    {
        QMutexLocker lock(&m_mutex);
        ++m_total;
        ++m_byOwner[owner];
    }
    void remove(const QObject *owner)
    {
        QMutexLocker lock(&m_mutex);
        --m_total;
        auto it = m_byOwner.find(owner);
        if (it != m_byOwner.end() && --it->second <= 0)
            m_byOwner.erase(it);
    }
    int count(const QObject *owner, bool all)
    {
        QMutexLocker lock(&m_mutex);
        if (all)
            return m_total;
        auto it = m_byOwner.find(owner);
        return it == m_byOwner.end() ? 0 : it->second;
    }

signals:
    void workerEnded();

private:
    QMutex m_mutex;
    int m_total = 0;
    std::unordered_map<const QObject *, int> m_byOwner;
};

thread_local QPointer<QObject> t_owner;

bool waitFor(const QObject *owner, bool all, int timeoutMs)
{
    WorkerHub *hub = WorkerHub::instance();
    if (hub->count(owner, all) == 0)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(hub, &WorkerHub::workerEnded, &loop, [&] {
        if (hub->count(owner, all) == 0)
            loop.quit();
    });
    timer.start(timeoutMs);
    if (hub->count(owner, all) != 0)
        loop.exec();
    return hub->count(owner, all) == 0;
}

}  // namespace

bool isGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void startWorker(QObject *owner, std::function<void()> fn)
{
    WorkerHub *hub = WorkerHub::instance();
    const QObject *key = owner;
    QPointer<QObject> guard(owner);
    hub->add(key);
    QThread *thread = QThread::create([fn = std::move(fn), guard, key, hub]() mutable {
        t_owner = guard;
        try {
            fn();
        } catch (...) {
            // the operation's own result handling has already reported what matters
        }
        fn = nullptr;  // the body's captures go with the worker, not with the thread object
        t_owner.clear();
        hub->remove(key);
    });
    thread->setObjectName(QStringLiteral("worker"));
    if (QCoreApplication *app = QCoreApplication::instance())
        thread->moveToThread(app->thread());  // its deleteLater runs on the GUI thread's loop
    QObject::connect(thread, &QThread::finished, hub, &WorkerHub::workerEnded);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void onMain(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

QObject *workerOwner()
{
    return t_owner.data();
}

int runningWorkers()
{
    return WorkerHub::instance()->count(nullptr, true);
}

int runningWorkers(const QObject *owner)
{
    return WorkerHub::instance()->count(owner, false);
}

bool waitForWorkers(int timeoutMs)
{
    return waitFor(nullptr, true, timeoutMs);
}

bool waitForWorkers(const QObject *owner, int timeoutMs)
{
    return waitFor(owner, false, timeoutMs);
}

#include "worker.moc"
