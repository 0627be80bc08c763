#pragma once
// Driving the document windows in tests: waiting for their loads, reading their lines, a new
// document window shown and ready, and the company box's lookup dropped down, searched and
// picked as the operator does it.

#include "dialogdriver.h"
#include "platform/inputblock.h"

#include "core/sessionsettings.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/AA_TwoQuery.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/billframe.h"
#include "stockdocs/pickbox.h"

#include <QTableView>
#include <QTest>

#include <memory>

// The session of the demo's administrator as the document tests start it: account set 1, the main
// warehouse and its keeper, editable codes and dates, no print after a save, two decimals.
inline void SetAdministratorDocumentSession(const QString &serverBaseUrl)
{
    SessionSettings &s = Session();
    s.ServerBaseUrl = serverBaseUrl;
    s.AccountId = 1;
    s.OperatorId = 1;
    s.OperatorName = QStringLiteral("系统管理员");
    s.DepartmentName = QStringLiteral("仓储部");
    s.DefaultStoreId = 1;
    s.DefaultStoreName = QStringLiteral("主仓库");
    s.DefaultKeeperName = QStringLiteral("系统管理员");
    s.EditBillCode = true;
    s.EditBillDate = true;
    s.DefaultPrint = false;
    s.PointPrice = 2;
    s.PointAmt = 2;
    s.RightName = QStringLiteral("管理员权限");
    s.RightDetail.clear();
}

// The frame has finished loading.
inline bool waitBillReady(TBillFrame *frame)
{
    return QTest::qWaitFor([frame] { return frame && !frame->IsLoading(); }, 15000);
}

// No worker runs.
inline bool idle()
{
    return QTest::qWaitFor([] { return runningWorkers() == 0; }, 10000);
}

// The frame has loaded, no save holds it disabled and no worker runs.
inline bool waitReady(TBillFrame *frame)
{
    return QTest::qWaitFor(
        [frame] { return frame && !frame->IsLoading() && !IsInputBlocked(frame) && runningWorkers() == 0; }, 15000);
}

// The texts of a field's column in a grid as shown, its rows joined by ",".
inline QString columnTexts(GridView *g, const QString &field)
{
    QStringList out;
    const int c = g->columnOfField(field);
    for (int r = 0; r < g->rowCount(); ++r)
        out << (c >= 0 ? g->cellText(r, c) : QString());
    return out.join(QLatin1Char(','));
}

// A line's field as text.
inline QString cell(const TBillFrame *f, int row, const char *field)
{
    return f->FDM_Detail1.text(row, f->FDM_Detail1.fieldIndex(QString::fromLatin1(field)));
}

// A new document window of kind (a copy of copy when it is set), shown (and made the active window
// when asked) with its frame loaded and no worker running; null when it does not get there.
inline std::unique_ptr<TFrm_AA_ModalAdd1> openNewBill(int kind, bool activate = false, const CopySource &copy = {})
{
    auto w = std::make_unique<TFrm_AA_ModalAdd1>(kind, nullptr, copy);
    w->show();
    if (activate)
        w->activateWindow();
    const bool shown = activate ? QTest::qWaitForWindowActive(w.get()) : QTest::qWaitForWindowExposed(w.get());
    if (!shown || !w->Frame || !waitReady(w->Frame))
        return nullptr;
    return w;
}

// The edit host of an existing document of kind, shown as its opener shows it (modality aside),
// its document read; null when it does not get there.
inline std::unique_ptr<TFrm_AA_ModalEdit1> openBillEdit(int id, int kind, int viewOnly = 0)
{
    auto host = std::make_unique<TFrm_AA_ModalEdit1>();
    host->BillID = id;
    host->BillKind = kind;
    host->ViewOnly = viewOnly;
    host->show();
    if (!QTest::qWaitForWindowExposed(host.get()) || !host->Frame || !waitReady(host->Frame))
        return nullptr;
    return host;
}

// Drops the company box down (Down key), types search into its lookup and takes the first row
// (Enter). False when a step does not happen.
inline bool pickBillCompany(TBillFrame *f, const QString &search)
{
    TPickBox *box = f->PickBox(QStringLiteral("Box_Company"));
    if (!box)
        return false;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    if (!box->isDroppedDown())
        return false;
    TFrm_AA_TwoQuery *q = f->Frm_AA_TwoQuery1;
    if (!QTest::qWaitFor([q] { return !q->isLoadRunning(); }, 10000))
        return false;
    typeText(q->Edit1, search);
    QTest::keyClick(q->Edit1, Qt::Key_Return);
    return QTest::qWaitFor([box] { return !box->isDroppedDown(); }, 10000);
}

// The product code typed into the open code editor of the last line and Enter; true when the
// lookup filled the line and no worker runs.
inline bool typeLineCode(TBillFrame *f, const QString &code)
{
    const int row = f->FDM_Detail1.rowCount() - 1;
    QTableView *v = f->cxGrid2->tableView();
    auto *editor = qobject_cast<GridPopupEdit *>(v->indexWidget(v->currentIndex()));
    if (!editor || !QTest::qWaitFor([editor] { return editor->lineEdit()->hasFocus(); }, 5000))
        return false;
    typeText(editor->lineEdit(), code);
    QTest::keyClick(editor->lineEdit(), Qt::Key_Return);
    return QTest::qWaitFor([&] { return cell(f, row, "tablecode") == code; }, 5000) && idle();
}
