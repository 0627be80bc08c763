// The subject of the start-up benchmark: the client's own start (app/main.cpp: the application
// object, the wiring, WinMain on the --data-dir folder), linked as the client is, with a probe
// that prints the moments (steady clock, ns): the login dialog shown, the click on its login
// button and the main window shown and loaded.

#include "app/wiring.h"
#include "core/Clt_LoginUser.h"
#include "core/startup.h"
#include "platform/appdirs.h"
#include "platform/worker.h"
#include "shell/Main.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename T>
T *shownTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const InterfaceFontSearch fonts;  // as app/main.cpp
    if (!WireClient().isEmpty())
        ::_exit(3);
    long long login = 0, click = 0;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!login) {
            if (auto *dlg = shownTopLevel<TFrm_Clt_LoginUser>()) {
                login = nowNs();
                click = nowNs();
                dlg->BitBtn1->click();
            }
            return;
        }
        auto *main = shownTopLevel<TFrm_Main>();
        if (main && main->isEnabled() && runningWorkers() == 0) {
            std::printf("login=%lld click=%lld main=%lld\n", login, click, nowNs());
            std::fflush(stdout);
            ::_exit(0);
        }
    });
    poll.start();
    WinMain(ResolveDataDir(QApplication::arguments()));
    std::printf("no main window\n");
    std::fflush(stdout);
    ::_exit(2);
}
