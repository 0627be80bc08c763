/*
 * Hosts a new document in its own window and ties the document commands to their window factories.
 * A request travels through OpenNewBillHost into the constructor, but the frame is not built until
 * the first show; until then the copy source waits in m_copy. Later copy requests go straight to
 * the frame. Closing depends on the frame as well: a running save postpones it, and ConfirmDiscard
 * can refuse it.
 */
#include "AA_ModalAdd1.h"

#include "billframe.h"
#include "billframesave.h"
#include "billkinds.h"
#include "docquerywindow.h"

#include "core/sessionsettings.h"
#include "shell/Main.h"
#include "shell/commandtable.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <utility>

QString TFrm_AA_ModalAdd1::CaptionOfKind(int kind)
{
    const BillKindSpec *k = FindBillKind(kind);
    return k ? k->hostCaption : QString();
}

TBillFrame *CreateBillFrame(QWidget *host, int kind, int editMode, int billId, int viewOnly, const CopySource &copy)
{
    const BillKindSpec *descriptor = FindBillKind(kind);
    if (!descriptor)
        return nullptr;
    auto *frame = new TBillFrame(*descriptor, host);
    frame->EditMode = editMode;
    // A host without a layout gets one without margins, so that the frame fills it; an existing
    // layout is kept and the frame is appended.
    if (!host->layout()) {
        auto *lay = new QVBoxLayout(host);
        lay->setContentsMargins(0, 0, 0, 0);
    }
    host->layout()->addWidget(frame);
    // The document's id and view mode are in place before InitLayout, and the copy source before
    // InitBill, so each step finds its input already set.
    frame->BillID = billId;
    frame->ViewOnly = viewOnly;
    frame->InitLayout();
    frame->SetCopySource(copy);
    frame->InitBill();
    return frame;
}

QWidget *OpenNewBillHost(QWidget *owner, const OpenRequest &request)
{
    return new TFrm_AA_ModalAdd1(request.kind, owner, request.copy);
}

TFrm_AA_ModalAdd1::TFrm_AA_ModalAdd1(int kind, QWidget *owner, const CopySource &copy)
    : QWidget(owner), Kind(kind), m_copy(copy)
{
    setObjectName(QStringLiteral("Frm_AA_ModalAdd1"));
    setWindowTitle(QStringLiteral("新增单据"));
    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    else
        resize(742, 441);
    // Qt enlarges a window that is below its new minimum, so the fallback of 742 by 441 ends as
    // 835 by 500.
    setMinimumSize(835, 500);
    Pop_CopyData = new QMenu(this);
    Pop_CopyData->setObjectName(QStringLiteral("Pop_CopyData"));
    QAction *n1 = Pop_CopyData->addAction(QStringLiteral("复制单据"));
    n1->setObjectName(QStringLiteral("N1"));
    connect(n1, &QAction::triggered, this, [this] {
        // Before the first show there is no frame, and then the menu item does nothing.
        if (Frame && Frame->Kind().hasCopy)
            Frame->CopyFromSource();
    });
    const QString caption = CaptionOfKind(Kind);
    if (!caption.isEmpty())
        setWindowTitle(caption);
}

void TFrm_AA_ModalAdd1::buildFrame()
{
    if (m_built)
        return;
    // Set before the kind is checked, so a kind without a caption is tried once and the window
    // stays empty on later shows too.
    m_built = true;
    if (CaptionOfKind(Kind).isEmpty())
        return;
    // The zeros are edit mode, document id and view mode. The exchange empties m_copy, so the copy
    // source is handed over once.
    Frame = CreateBillFrame(this, Kind, 0, 0, 0, std::exchange(m_copy, CopySource()));
    if (Frame)
        connect(Frame, &TBillFrame::closeRequested, this, &QWidget::close);
}

void TFrm_AA_ModalAdd1::TakeOpenRequest(const OpenRequest &request)
{
    if (!request.copy.isSet())
        return;
    // Before the first show the newer request replaces the copy given to the constructor, and
    // buildFrame picks it up.
    if (!Frame) {
        m_copy = request.copy;
        return;
    }
    Frame->CopyFromSource(request.copy);
}

void TFrm_AA_ModalAdd1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    buildFrame();
}

void TFrm_AA_ModalAdd1::closeEvent(QCloseEvent *event)
{
    // The save is checked before ConfirmDiscard, so the user is not asked about discarding input
    // that is just being saved.
    if (Frame && Frame->Saving) {
        // The save's result comes first: the window closes after it when the document was saved.
        Frame->CloseAfterSave = true;
        event->ignore();
        return;
    }
    if (Frame && !Frame->ConfirmDiscard()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TFrm_AA_ModalAdd1::keyPressEvent(QKeyEvent *event)
{
    // close() runs through closeEvent, so Escape meets the same two checks as the close button.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFrm_AA_ModalAdd1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    EnsureMinSize(this);
}

void RegisterDocKindCommands(int moduleKind, const QString &newCommand, const QString &queryCommand)
{
    if (!newCommand.isEmpty())
        SetCommandWindow(newCommand, OpenNewBillHost);
    if (!queryCommand.isEmpty())
        SetCommandWindow(queryCommand, [moduleKind](QWidget *owner, const OpenRequest &) -> QWidget * {
            // The kind is looked up when the command is opened, not at registration; an unknown
            // kind then yields no window.
            const DocQueryKind *query = FindDocQueryKind(moduleKind);
            return query ? new TDocQueryWindow(*query, owner) : nullptr;
        });
}

void RegisterStockDocCommands()
{
    RegisterDocKindCommands(BillKindStockIn, QStringLiteral("B_S_RKKD"), {});
    RegisterDocKindCommands(BillKindStockOut, QStringLiteral("B_S_CKKD"), {});
    RegisterDocKindCommands(BillKindTransfer, QStringLiteral("B_S_DBKD"), {});
    RegisterBillFrameSave();
}

void RegisterDocQueryWindows()
{
    // 入库查询 and 出库查询 list the kind their ribbon command names.
    auto saleQuery = [](QWidget *owner, const OpenRequest &request) -> QWidget * {
        // Kind 1 lists stock-out documents, any other value stock-in.
        return new TDocQueryWindow(request.kind == 1 ? StockOutQueryKind() : StockInQueryKind(), owner);
    };
    SetCommandWindow(QStringLiteral("B_S_RKCX"), saleQuery);
    SetCommandWindow(QStringLiteral("B_S_CKCX"), saleQuery);
    RegisterDocKindCommands(BillKindTransfer, {}, QStringLiteral("B_S_DBCX"));
}
