/*
 * Runs one existing document in a dialog. The caller sets BillID, BillKind and ViewOnly before
 * showing it, because the first show builds the frame from them and later changes are not passed
 * on. QDialog leads accept, reject and the close button through done, which can keep the dialog
 * open and otherwise copies the frame's Saved for the caller.
 */
#include "AA_ModalEdit1.h"

#include "AA_ModalAdd1.h"
#include "billframe.h"

#include "platform/screenplace.h"
#include "shell/Main.h"

#include <QKeyEvent>

TFrm_AA_ModalEdit1::TFrm_AA_ModalEdit1(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_AA_ModalEdit1"));
    setWindowTitle(QStringLiteral("修改单据"));
    resize(751, 417);
    setMinimumSize(835, 500);
}

void TFrm_AA_ModalEdit1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_built)
        return;
    m_built = true;
    Frame = CreateBillFrame(this, BillKind, 1, BillID, ViewOnly);
    if (!Frame)
        return;
    connect(Frame, &TBillFrame::closeRequested, this, &QDialog::reject);
    setWindowTitle(ViewOnly != 0 ? QStringLiteral("单据明细") : QStringLiteral("修改单据"));
    SizeToMainClient(this);
    EnsureMinSize(this);
    CenterOnOwner(this);
}

void TFrm_AA_ModalEdit1::done(int result)
{
    if (Frame) {
        if (Frame->Saving) {
            // The save's result comes first: a saved document closes the window itself.
            Frame->CloseAfterSave = true;
            // Returning without QDialog::done keeps the dialog open.
            return;
        }
        // A document that was already saved closes without the question.
        if (Frame->Saved == 0 && !Frame->ConfirmDiscard())
            return;
        Saved = Frame->Saved;
    }
    QDialog::done(result);
}

void TFrm_AA_ModalEdit1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_AA_ModalEdit1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}
