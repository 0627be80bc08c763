// Start-up figures of the client against the test server, each from a process of its own:
//   to_login_s: from the process start (before the application object exists) to the login dialog
//               shown; goal 0.5 s
//   to_main_s:  from the click on the login button to the main window shown and loaded (its
//               start-up requests answered, nothing running); goal 0.3 s
// Counters (min and median of the repetitions): both figures and each over its goal.

#include "benchsupport.h"

#include "core/Clt_ConCfg.h"
#include "core/Clt_LoginUser.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "staff/Clt_CallboardQuery1.h"
#include "staff/Clt_StaffSelect1.h"
#include "modaldriver.h"
#include "testserver.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char kChildEnv[] = "WH_BENCH_STARTUP_DIR";
constexpr double kLoginGoal = 0.5, kMainGoal = 0.3;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client's own start, as app/main.cpp wires it; prints the moments (steady clock, ns).
int childMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    RegisterShellCommands();
    RegisterStaffPickDialogs();
    RegisterNoticeViewer();
    SetMainWindowFactory([] { return new TFrm_Main; });
    qint64 login = 0, click = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!login) {
            if (auto *dlg = visibleTopLevel<TFrm_Clt_LoginUser>()) {
                login = nowNs();
                click = nowNs();
                dlg->BitBtn1->click();
            }
            return;
        }
        auto *main = visibleTopLevel<TFrm_Main>();
        if (main && main->isEnabled() && runningWorkers() == 0) {
            std::printf("login=%lld click=%lld main=%lld\n", login, click, nowNs());
            std::fflush(stdout);
            ::_exit(0);
        }
    });
    poll.start();
    WinMain(qEnvironmentVariable(kChildEnv));
    std::printf("no main window\n");
    std::fflush(stdout);
    ::_exit(2);
}

struct Fixture {
    TestServer server;
    QTemporaryDir dir;

    Fixture()
    {
        if (!server.start() || !dir.isValid() || !PrepareDataFolder(dir.path())) {
            std::fprintf(stderr, "set-up failed: %s\n", qPrintable(server.errorString()));
            std::exit(1);
        }
        RegisterLocalPool("Pool_Bench_ConCfg", dir.path() + "/cltconcfg.mdb");
        ConCfgRow row;
        row.mode = 0;
        row.host = "127.0.0.1";
        row.port = server.port();
        QString error;
        if (!saveConCfgRow("Pool_Bench_ConCfg", row, &error)) {
            std::fprintf(stderr, "connection settings: %s\n", qPrintable(error));
            std::exit(1);
        }
        ClearLocalPools();
        QFile ini(dir.path() + "/config.ini");
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::exit(1);
        ini.write("[Other]\r\ndbid=1\r\ndbname=演示账套\r\nmyid=1\r\nmyname=系统管理员\r\nmypwd=123\r\n");
    }
};

void BM_StartUp(benchmark::State &state)
{
    static Fixture f;
    double toLogin = 0, toMain = 0;
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, f.dir.path());
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        const qint64 start = nowNs();
        p.start(QCoreApplication::applicationFilePath(), {});
        // the server answers on threads of its own: no event loop needed here
        if (!p.waitForFinished(60000)) {
            p.kill();
            state.SkipWithError("the client did not finish");
            break;
        }
        long long login = 0, click = 0, main = 0;
        if (std::sscanf(p.readAllStandardOutput().constData(), "login=%lld click=%lld main=%lld", &login, &click,
                        &main) != 3) {
            state.SkipWithError("no figures from the client");
            break;
        }
        toLogin = double(login - start) / 1e9;
        toMain = double(main - click) / 1e9;
        state.SetIterationTime(toLogin + toMain);
    }
    state.counters["to_login_s"] = toLogin;
    state.counters["to_main_s"] = toMain;
    state.counters["login_over_goal"] = toLogin / kLoginGoal;
    state.counters["main_over_goal"] = toMain / kMainGoal;
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minAndMedian(b, 5); });

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
