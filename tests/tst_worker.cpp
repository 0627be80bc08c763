// Worker threads and steps handed to the GUI thread.
#include "platform/worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <vector>

class TestWorker : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void stepRunsOnGuiThreadAndWorkerWaits()
    {
        QObject owner;
        std::atomic<bool> stepOnGui{false};
        std::atomic<bool> workerOffGui{false};
        std::atomic<int> seenAfterStep{0};
        int value = 0;  // written only by the step on the GUI thread
        startWorker(&owner, [&] {
            workerOffGui = !isGuiThread();
            onMain([&] {
                stepOnGui = isGuiThread();
                value = 42;
            });
            seenAfterStep = value;  // the step has run when onMain returns
        });
        QVERIFY(waitForWorkers(&owner, 10000));
        QVERIFY(workerOffGui);
        QVERIFY(stepOnGui);
        QCOMPARE(value, 42);
        QCOMPARE(seenAfterStep.load(), 42);
    }

    void onMainOnGuiThreadRunsAtOnce()
    {
        bool ran = false;
        onMain([&] { ran = true; });
        QVERIFY(ran);
    }

    void exceptionOfStepIsThrownInWorker()
    {
        QObject owner;
        std::atomic<bool> caught{false};
        std::atomic<bool> caughtOnWorker{false};
        startWorker(&owner, [&] {
            try {
                onMain([] { throw std::runtime_error("step failed"); });
            } catch (const std::runtime_error &e) {
                caught = QByteArray(e.what()) == "step failed";
                caughtOnWorker = !isGuiThread();
            }
        });
        QVERIFY(waitForWorkers(&owner, 10000));
        QVERIFY(caught);
        QVERIFY(caughtOnWorker);
    }

    void exceptionLeavingBodyIsDropped()
    {
        QObject owner;
        startWorker(&owner, [] { throw std::logic_error("dropped"); });
        QVERIFY(waitForWorkers(&owner, 10000));
        QCOMPARE(runningWorkers(&owner), 0);
    }

    void stepOnDestroyedTargetIsSkipped()
    {
        auto *target = new QObject;
        QPointer<QObject> guard(target);
        QSemaphore proceed;
        std::atomic<bool> stepRan{false};
        std::atomic<bool> reported{true};
        std::atomic<bool> ownerGoneOnWorker{false};
        startWorker(target, [&, guard] {
            proceed.acquire();
            reported = onMain(guard, [&](QObject *) { stepRan = true; });
            ownerGoneOnWorker = workerOwner() == nullptr;
        });
        QCOMPARE(runningWorkers(target), 1);
        delete target;
        proceed.release();
        QVERIFY(waitForWorkers(10000));
        QVERIFY(!stepRan);
        QVERIFY(!reported);
        QVERIFY(ownerGoneOnWorker);
    }

    void stepOnLiveTargetGetsIt()
    {
        QObject target;
        target.setObjectName("form");
        QPointer<QObject> guard(&target);
        QString seen;
        startWorker(&target, [&, guard] { onMain(guard, [&](QObject *t) { seen = t->objectName(); }); });
        QVERIFY(waitForWorkers(&target, 10000));
        QCOMPARE(seen, QString("form"));
    }

    // A step whose event is dropped before the GUI thread runs it (as when the application goes)
    // releases its worker: onMain returns without the step having run.
    void droppedStepReleasesWorker()
    {
        QObject owner;
        std::atomic<bool> stepRan{false};
        std::atomic<bool> returned{false};
        startWorker(&owner, [&] {
            onMain([&] { stepRan = true; });
            returned = true;
        });
        QElapsedTimer clock;
        clock.start();
        // no events are processed here: the step can only be dropped, never run
        while (!returned && clock.elapsed() < 10000) {
            QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            QThread::msleep(1);
        }
        QVERIFY(returned);
        QVERIFY(!stepRan);
        QVERIFY(waitForWorkers(&owner, 10000));
    }

    // Many workers handing steps over at once while the GUI thread waits for them.
    void manyWorkersNoDeadlock()
    {
        QObject owner;
        int sum = 0;
        for (int i = 1; i <= 20; ++i)
            startWorker(&owner, [&sum, i] {
                for (int k = 0; k < 10; ++k)
                    onMain([&sum, i] { sum += i; });
            });
        QVERIFY(waitForWorkers(&owner, 20000));
        QCOMPARE(sum, 10 * 210);
        QCOMPARE(runningWorkers(), 0);
    }

    // Steps spread over lanes: each runs once, several at a time, and the call returns only when
    // all have; a failing step on the calling lane comes back after the others have ended.
    void parallelStepsRunOnceEach()
    {
        QObject owner;
        std::atomic<int> done{0}, inFlight{0}, mostAtOnce{0};
        std::vector<std::atomic<int>> runs(40);
        std::atomic<bool> allDoneOnReturn{false};
        std::atomic<bool> thrownBack{false};
        std::atomic<int> othersEndedFirst{-1};
        startWorker(&owner, [&] {
            parallelFor(40, 4, [&](int i) {
                const int now = ++inFlight;
                int seen = mostAtOnce;
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                QThread::msleep(2);
                ++runs[size_t(i)];
                --inFlight;
                ++done;
            });
            allDoneOnReturn = done == 40;
            std::atomic<int> slowRunning{0};
            QThread *caller = QThread::currentThread();
            try {
                parallelFor(8, 2, [&](int) {
                    if (QThread::currentThread() == caller) {
                        QThread::msleep(5);  // the other lane is inside a step by now
                        throw std::runtime_error("step failed");
                    }
                    ++slowRunning;
                    QThread::msleep(20);
                    --slowRunning;
                });
            } catch (const std::runtime_error &) {
                thrownBack = true;
                othersEndedFirst = slowRunning.load();
            }
        });
        QVERIFY(waitForWorkers(&owner, 20000));
        QVERIFY(allDoneOnReturn);
        for (const auto &r : runs)
            QCOMPARE(r.load(), 1);
        QVERIFY(mostAtOnce > 1);
        QVERIFY(mostAtOnce <= 4);
        QVERIFY(thrownBack);
        QCOMPARE(othersEndedFirst.load(), 0);  // no step of the other lane runs when the failure comes back
        // On the GUI thread the steps run in turn, here.
        QList<int> order;
        parallelFor(3, 4, [&](int i) { order << i; });
        QCOMPARE(order, (QList<int>{0, 1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
