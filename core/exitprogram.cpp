/*
 * Ends the client in two stages: a worker does the slow logout and folder removal, then the main
 * thread closes the local connections, stops the event loop and runs the upgrader. An atomic flag
 * spans both stages and turns repeated calls away.
 */
#include "exitprogram.h"

#include "Clt_DM2.h"
#include "PC_UpdateVer.h"
#include "WaitLoading1.h"
#include "clientidentity.h"
#include "loginlists.h"
#include "sessionsettings.h"

#include "platform/httpclient.h"
#include "platform/worker.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

namespace {

std::atomic_bool g_running{false};

}  // namespace

bool ExitProgramRunning()
{
    return g_running.load();
}

void ExitProgram(QWidget *form)
{
    // Tests and sets in one step, so two calls cannot both start a worker.
    if (g_running.exchange(true))
        return;
    // Becomes null if the window is destroyed while the worker runs.
    const QPointer<QWidget> target(form);
    const auto http = std::make_shared<HttpClient>();  // the standard time-outs and headers
    const QString waitText = Session().WaitExitText;
    startWorker(qApp, [target, http, waitText] {
        onMain([&] { ShowWait(target.data(), true, waitText); });
        try {
            PostLogout(*http);
        } catch (...) {
        }
        // Has its own try block, so a failed logout does not skip the clean-up.
        try {
            ClearTempFolder();
        } catch (...) {
        }
        onMain([&] {
            ShowWait(target.data(), false, QString());
            if (Clt_DM1) {
                Clt_DM1->ClosePrintConnection();
                Clt_DM1->CloseConnectionPool();
            }
            QCoreApplication::exit(0);  // quit() would first ask every window to close
            RunUpgrader();              // last: a verified upgrader that waits (never raises)
            g_running = false;
        });
    });
}
