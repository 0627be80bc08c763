#include "worker.h"

#include "threadcache.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <unordered_map>
#include <vector>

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
        {
            QMutexLocker lock(&m_mutex);
            --m_total;
            auto it = m_byOwner.find(owner);
            if (it != m_byOwner.end() && --it->second <= 0)
                m_byOwner.erase(it);
        }
        m_ended.fetch_add(1, std::memory_order_release);  // after the unlock: a spinning reader finds it free
    }
    // Counts the workers that have ended so far (changes without the lock).
    quint64 ended() const { return m_ended.load(std::memory_order_acquire); }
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
    std::atomic<quint64> m_ended{0};
    int m_total = 0;
    std::unordered_map<const QObject *, int> m_byOwner;
};

thread_local QPointer<QObject> t_owner;
thread_local const QObject *t_ownerKey = nullptr;  // the owner startWorker was given, even once gone

// Waits until done or the time is up without sleeping: waking a sleeping thread costs more than a
// short wait itself. It yields the processor between looks, so the thread it waits for runs at
// once when the scheduler has put both on one processor.
template <class Done>
bool spinFor(std::chrono::microseconds limit, Done done)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int i = 0;; ++i) {
        if (done())
            return true;
        if ((i & 7) == 7 && std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
}

// How long a worker spins for its step on the GUI thread before it sleeps (the GUI thread wakes
// and runs a short step well within it), and how long a waiting GUI thread spins after a step for
// the end of the worker that handed it over.
constexpr std::chrono::microseconds kStepSpin{100};
constexpr std::chrono::microseconds kEndSpin{50};
// Workers spinning for their steps at one time; more would take the CPU the GUI thread needs.
constexpr int kMaxStepSpinners = 2;
std::atomic<int> g_stepSpinners{0};

// A waitForWorkers loop running on the GUI thread (the innermost one).
struct WaitLoop {
    const QObject *owner;
    bool all;
    QEventLoop *loop;
    WaitLoop *outer;
};
WaitLoop *g_waitLoop = nullptr;  // GUI thread only

// The threads the workers run on. A thread that has run a worker waits a while for the next one,
// so its HTTP connections and parser buffers serve the next worker (the one that went idle last
// is taken first); a worker never waits for a free thread: a new one starts when none is idle.
class WorkerPool {
public:
    static WorkerPool &instance()
    {
        static WorkerPool *pool = new WorkerPool;  // never destroyed: idle threads may still wait on it
        return *pool;
    }

    // Runs work on a pool thread, then done; the thread is idle before done runs, so a worker
    // started on done's signal finds it.
    void run(std::function<void()> work, std::function<void()> done)
    {
        Job job{std::move(work), std::move(done)};
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                Idle *idle = m_idle.back();
                m_idle.pop_back();
                idle->job = std::move(job);
                idle->given = true;
                idle->wake.notify_one();
                return;
            }
        }
        QThread *thread = QThread::create([this, job = std::move(job)]() mutable { serve(std::move(job)); });
        thread->setObjectName(QStringLiteral("worker"));
        if (QCoreApplication *app = QCoreApplication::instance())
            thread->moveToThread(app->thread());  // its deleteLater runs on the GUI thread's loop
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }

private:
    // As many as a window's reads at once (its page, tree, lower tabs and picture lanes), so
    // opening it again starts no thread and opens no connection.
    static constexpr size_t kMaxIdleThreads = 8;
    static constexpr auto kIdleTime = std::chrono::seconds(30);
    static constexpr size_t kIdleParserBytes = size_t(16) << 20;

    struct Job {
        std::function<void()> work, done;
    };
    struct Idle {
        std::condition_variable wake;
        Job job;
        bool given = false;
    };

    void serve(Job job)
    {
        for (;;) {
            job.work();
            job.work = nullptr;
            TrimSpareJsonParser(kIdleParserBytes);  // an idle thread holds no large reply's buffers
            Idle idle;
            bool stay = false;
            {
                std::lock_guard lock(m_mutex);
                stay = m_idle.size() < kMaxIdleThreads;
                if (stay)
                    m_idle.push_back(&idle);
            }
            job.done();
            job.done = nullptr;
            if (!stay)
                return;
            std::unique_lock lock(m_mutex);
            if (!idle.wake.wait_for(lock, kIdleTime, [&] { return idle.given; })) {
                m_idle.erase(std::find(m_idle.begin(), m_idle.end(), &idle));
                return;
            }
            job = std::move(idle.job);
        }
    }

    std::mutex m_mutex;
    std::vector<Idle *> m_idle;  // the last one went idle last
};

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
    WaitLoop waiting{owner, all, &loop, g_waitLoop};
    g_waitLoop = &waiting;
    if (hub->count(owner, all) != 0)
        loop.exec();
    g_waitLoop = waiting.outer;
    return hub->count(owner, all) == 0;
}

// GUI thread, after a step of a worker of owner: when a waiting loop waits for that worker, its
// end is likely close, so the loop spins for it a moment rather than sleeping until it is told.
void awaitEndAfterStep(const QObject *owner)
{
    const WaitLoop *w = g_waitLoop;
    if (!w || (!w->all && w->owner != owner))
        return;
    WorkerHub *hub = WorkerHub::instance();
    quint64 seen = hub->ended();
    spinFor(kEndSpin, [&] {
        const quint64 now = hub->ended();
        if (now == seen)
            return false;
        seen = now;
        return hub->count(w->owner, w->all) == 0;
    });
    if (hub->count(w->owner, w->all) == 0)
        w->loop->quit();
}

// A step handed to the GUI thread. The worker waits for its end, spinning a little before it
// sleeps; the step's end is signalled when it has run, or when its event is dropped unrun.
struct Handover {
    std::atomic<int> over{0};
    std::exception_ptr error;

    void wait()
    {
        const auto isOver = [this] { return over.load(std::memory_order_acquire) != 0; };
        if (g_stepSpinners.fetch_add(1, std::memory_order_relaxed) < kMaxStepSpinners)
            spinFor(kStepSpin, isOver);
        g_stepSpinners.fetch_sub(1, std::memory_order_relaxed);
        while (!isOver())
            over.wait(0, std::memory_order_acquire);
    }
};

// Ends the step on destruction unless it has ended: the worker never waits for a dropped event.
class HandoverEnd {
public:
    explicit HandoverEnd(Handover *h) : m_h(h) {}
    HandoverEnd(HandoverEnd &&o) noexcept : m_h(std::exchange(o.m_h, nullptr)) {}
    HandoverEnd(const HandoverEnd &) = delete;
    HandoverEnd &operator=(const HandoverEnd &) = delete;
    HandoverEnd &operator=(HandoverEnd &&) = delete;
    ~HandoverEnd() { end(); }
    Handover *get() const { return m_h; }
    // The worker may go on (and the handover be gone) once this returns.
    void end()
    {
        if (Handover *h = std::exchange(m_h, nullptr)) {
            h->over.store(1, std::memory_order_release);
            h->over.notify_one();
        }
    }

private:
    Handover *m_h;
};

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
    WorkerPool::instance().run(
        [fn = std::move(fn), guard, key]() mutable {
            t_owner = guard;
            t_ownerKey = key;
            try {
                fn();
            } catch (...) {
                // the operation's own result handling has already reported what matters
            }
            fn = nullptr;  // the body's captures go with the worker, not with the thread
            t_owner.clear();
            t_ownerKey = nullptr;
        },
        [key, hub] {
            hub->remove(key);
            emit hub->workerEnded();  // queued to the waiting loops on the GUI thread
        });
}

void onMain(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    Handover handover;
    QMetaObject::invokeMethod(
        app,
        [&fn, end = HandoverEnd(&handover), owner = t_ownerKey]() mutable {
            try {
                fn();
            } catch (...) {
                end.get()->error = std::current_exception();
            }
            end.end();
            awaitEndAfterStep(owner);
        },
        Qt::QueuedConnection);
    handover.wait();
    if (handover.error)
        std::rethrow_exception(handover.error);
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

void parallelFor(int count, int lanes, const std::function<void(int)> &step)
{
    const int extra = isGuiThread() ? 0 : std::min(lanes, count) - 1;
    if (extra <= 0) {
        for (int i = 0; i < count; ++i)
            step(i);
        return;
    }
    struct Lanes {
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
    };
    auto lanesState = std::make_shared<Lanes>();
    lanesState->running = extra;
    const std::function<void(int)> *stepPtr = &step;  // valid: this call outlives every lane
    auto runLane = [lanesState, stepPtr, count] {
        for (int i; (i = lanesState->next++) < count;)
            (*stepPtr)(i);
    };
    for (int k = 0; k < extra; ++k)
        startWorker(workerOwner(), [lanesState, runLane] {
            struct Ended {
                Lanes *l;
                ~Ended()
                {
                    std::lock_guard lock(l->mutex);
                    --l->running;
                    l->ended.notify_all();
                }
            } ended{lanesState.get()};
            runLane();
        });
    std::exception_ptr failure;
    try {
        runLane();
    } catch (...) {
        failure = std::current_exception();
        lanesState->next = count;  // the other lanes take no more steps
    }
    std::unique_lock lock(lanesState->mutex);
    lanesState->ended.wait(lock, [&] { return lanesState->running == 0; });
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}
