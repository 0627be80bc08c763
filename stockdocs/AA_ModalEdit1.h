#pragma once
// The edit host: a modal dialog that shows one existing document (BillID, BillKind, ViewOnly set by
// the caller) and reports in Saved whether it was saved.

#include <QDialog>

class TBillFrame;

class TFrm_AA_ModalEdit1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_ModalEdit1(QWidget *owner = nullptr);

    int BillID = 0;
    int Saved = 0;
    int BillKind = 0;
    int ViewOnly = 0;
    TBillFrame *Frame = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_built = false;
};
