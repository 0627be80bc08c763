#pragma once
// The new-document host: an MDI child with its tab that shows the frame of one document kind
// (the kind of the ribbon command's request).

#include "shell/commandtable.h"

#include <QPointer>
#include <QWidget>

class QMenu;
class TBillFrame;

class TFrm_AA_ModalAdd1 : public QWidget, public OpenRequestTaker {
    Q_OBJECT
public:
    // kind: the ModuleBillKind; copy: the document the new one starts as (复制单据), none when unset.
    explicit TFrm_AA_ModalAdd1(int kind, QWidget *owner = nullptr, const CopySource &copy = {});

    int Kind = -1;                 // the ModuleBillKind given at construction
    QMenu *Pop_CopyData = nullptr; // its item N1 "复制单据"
    TBillFrame *Frame = nullptr;   // the frame of the window's kind, once shown

    // Host caption of a kind, "" for a kind not registered.
    static QString CaptionOfKind(int kind);

    // A copy asked while the window is open: the frame starts again as that copy.
    void TakeOpenRequest(const OpenRequest &request) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildFrame();
    bool m_built = false;
    CopySource m_copy;  // the copy the frame starts as when it is built
};

// Creates the document frame of a registered kind for a host (null for a kind not registered).
// Sets EditMode, BillID and ViewOnly in the order the hosts do. A new document copies copy when it
// is set and of its kind.
TBillFrame *CreateBillFrame(QWidget *host, int kind, int editMode, int billId, int viewOnly,
                            const CopySource &copy = {});

// The window factory of the new-document commands: the host of the request's kind and copy.
QWidget *OpenNewBillHost(QWidget *owner, const OpenRequest &request);

// The windows of a registered kind: its new-document command opens the host, its query command
// the document query window with the kind's query ("" = none).
void RegisterDocKindCommands(int moduleKind, const QString &newCommand, const QString &queryCommand);

// The ribbon commands of the document windows (入库开单, 出库开单, 调拨开单), with the frames'
// save, edit host and printing (RegisterBillFrameSave).
void RegisterStockDocCommands();
// 入库查询 and 出库查询 (the query window of the kind the command's request names), 调拨查询.
void RegisterDocQueryWindows();
