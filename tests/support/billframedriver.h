#pragma once
// Driving the document frames from a test: waiting for their loads and reading their lines.

#include "platform/worker.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/billframe.h"
#include "core/sessionsettings.h"

#include <QTest>

#include <memory>

// The frame has loaded and no worker runs.
inline bool waitReady(TBillFrame *frame)
{
    return QTest::qWaitFor([frame] { return frame && !frame->IsLoading() && runningWorkers() == 0; }, 15000);
}

// No worker runs.
inline bool idle()
{
    return QTest::qWaitFor([] { return runningWorkers() == 0; }, 10000);
}

// A line's field as text.
inline QString cell(const TBillFrame *f, int row, const char *field)
{
    return f->FDM_Detail1.text(row, f->FDM_Detail1.fieldIndex(QString::fromLatin1(field)));
}

// A new document of the kind in its host window, shown, active and loaded; null when it is not.
inline std::unique_ptr<TFrm_AA_ModalAdd1> openNewBill(int kind)
{
    Session().NewBillKind = kind;
    auto w = std::make_unique<TFrm_AA_ModalAdd1>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()) || !w->Frame || !waitReady(w->Frame))
        return nullptr;
    return w;
}
