// Start-up figures of the client against the test server, each from a process of its own:
//   to_login_s: from the process start (before the application object exists) to the login dialog
//               shown; goal 0.25 s, and within 1.5x its floor: a bare Qt Widgets process that
//               shows one dialog (bench-bare-dialog: Qt only), started the same way, timed in
//               turn in every iteration; the client is bench-startup-client: the start of
//               app/main.cpp, linked as the client is, with a probe (nothing of this program)
//   to_main_s:  from the click on the login button to the main window shown and loaded (its
//               start-up requests answered, nothing running); goal 0.15 s
// Counters (min, median and max of the repetitions): both figures and each over its goal.

#include "benchsupport.h"

#include "core/Clt_ConCfg.h"
#include "platform/appdirs.h"
#include "platform/localdb.h"
#include "testserver.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kLoginGoal = 0.25, kMainGoal = 0.15;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// Starts program as a child; the child's figures, empty on failure.
QByteArray runChild(const QString &program, const QStringList &arguments, qint64 &start)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    start = nowNs();
    p.start(program, arguments);
    // the server answers on threads of its own: no event loop needed here
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return p.readAllStandardOutput();
}

// The programs built beside this one.
QString besidePath(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Made at the first use and ended in main() while the application object still exists (a
// static's end after it leaves the server's threads hanging).
Fixture *g_fixture = nullptr;

void BM_StartUp(benchmark::State &state)
{
    if (!g_fixture)
        g_fixture = new Fixture;
    Fixture &f = *g_fixture;
    double toMain = 0, toLogin = 0;
    bench::Interleaved pair(state, 1.5);
    for (auto _ : state) {
        qint64 bareStart = 0, start = 0;
        long long bare = 0, login = 0, click = 0, main = 0;
        const QByteArray floorOut = runChild(besidePath("bench-bare-dialog"), {}, bareStart);
        const QByteArray out =
            runChild(besidePath("bench-startup-client"), {QStringLiteral("--data-dir"), f.dir.path()}, start);
        if (std::sscanf(floorOut.constData(), "login=%lld", &bare) != 1) {
            state.SkipWithError("no figure from the bare dialog");
            break;
        }
        if (std::sscanf(out.constData(), "login=%lld click=%lld main=%lld", &login, &click, &main) != 3) {
            state.SkipWithError("no figures from the client");
            break;
        }
        toLogin = double(login - start) / 1e9;
        toMain = double(main - click) / 1e9;
        pair.add(double(bare - bareStart) / 1e9, toLogin);
        state.SetIterationTime(toLogin + toMain);
    }
    pair.finish();
    state.counters["to_login_s"] = toLogin;
    state.counters["to_main_s"] = toMain;
    state.counters["login_over_goal"] = toLogin / kLoginGoal;
    state.counters["main_over_goal"] = toMain / kMainGoal;
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark *b) { bench::minMedianMax(b, 9); });

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::runWithRatios();
    benchmark::Shutdown();
    delete g_fixture;
    return 0;
}
