#include "AA_ModalAdd1.h"

#include "SS_AllotInfo1.h"
#include "SS_SaleInfo1.h"
#include "billframesave.h"

#include "core/sessionsettings.h"
#include "shell/Main.h"
#include "shell/commandtable.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

QString TFrm_AA_ModalAdd1::CaptionOfKind(int kind)
{
    const BillKindSpec *k = FindBillKind(kind);
    return k ? k->hostCaption : QString();
}

TBillFrame *CreateBillFrame(QWidget *host, int kind, int editMode, int billId, int viewOnly)
{
    BillFrameFactory factory = BillFrameFactoryOf(kind);
    if (!factory)
        return nullptr;
    TBillFrame *frame = factory(host, kind);
    if (!frame)
        return nullptr;
    frame->EditMode = editMode;
    if (!host->layout()) {
        auto *lay = new QVBoxLayout(host);
        lay->setContentsMargins(0, 0, 0, 0);
    }
    host->layout()->addWidget(frame);
    frame->BillID = billId;
    frame->ViewOnly = viewOnly;
    frame->InitLayout();
    frame->InitBill();
    return frame;
}

TFrm_AA_ModalAdd1::TFrm_AA_ModalAdd1(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Frm_AA_ModalAdd1"));
    setWindowTitle(QStringLiteral("新增单据"));
    const SessionSettings &s = Session();
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);
    else
        resize(742, 441);
    setMinimumSize(835, 500);
    Pop_CopyData = new QMenu(this);
    Pop_CopyData->setObjectName(QStringLiteral("Pop_CopyData"));
    QAction *n1 = Pop_CopyData->addAction(QStringLiteral("复制单据"));
    n1->setObjectName(QStringLiteral("N1"));
    connect(n1, &QAction::triggered, this, [this] {
        if (Frame && Frame->Kind().hasCopy)
            Frame->CopyFromSource();
    });
    Kind = s.NewBillKind;
    const QString caption = CaptionOfKind(Kind);
    if (!caption.isEmpty())
        setWindowTitle(caption);
}

void TFrm_AA_ModalAdd1::buildFrame()
{
    if (m_built)
        return;
    m_built = true;
    if (CaptionOfKind(Kind).isEmpty())
        return;
    Frame = CreateBillFrame(this, Kind, 0, 0, 0);
    if (Frame)
        connect(Frame, &TBillFrame::closeRequested, this, &QWidget::close);
}

void TFrm_AA_ModalAdd1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    buildFrame();
}

void TFrm_AA_ModalAdd1::closeEvent(QCloseEvent *event)
{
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

namespace {

TBillFrame *makeSaleFrame(QWidget *owner, int kind)
{
    return new TFrm_SS_SaleInfo1(owner, kind == 0 ? 0 : 1);
}

TBillFrame *makeTransferFrame(QWidget *owner, int)
{
    return new TFrm_SS_AllotInfo1(owner);
}

}  // namespace

void RegisterStockDocCommands()
{
    SetBillFrameFactory(BillKindStockIn, makeSaleFrame);
    SetBillFrameFactory(BillKindStockOut, makeSaleFrame);
    SetBillFrameFactory(BillKindTransfer, makeTransferFrame);
    auto host = [](QWidget *owner, const CommandDef &) -> QWidget * { return new TFrm_AA_ModalAdd1(owner); };
    SetCommandWindow(QStringLiteral("B_S_RKKD"), host);
    SetCommandWindow(QStringLiteral("B_S_CKKD"), host);
    SetCommandWindow(QStringLiteral("B_S_DBKD"), host);
    RegisterBillFrameSave();
}
