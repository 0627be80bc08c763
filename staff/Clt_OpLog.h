#pragma once
// "操作日志": the log rows of one document (server view v_xt_log), as the server wrote them.

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>

class GridView;
class QToolButton;

class TFrm_Clt_OpLog : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_OpLog(QWidget *parent = nullptr);
    ~TFrm_Clt_OpLog() override;

    int LogBillId = 0;
    int LogKind = 0;

    QToolButton *SpBtExport = nullptr;
    QToolButton *SpBtClose = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    HttpClientPtr NHP_Master1;

    bool isLoading() const { return m_loading; }

signals:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void LoadDocumentLog();
    bool m_loading = false;
    bool m_shown = false;
};

// The five columns of the log rows: 类型, 操作员, 操作时间, 单据编号, 事件.
void AddLogColumns(GridView *grid);

// The condition of the log rows of a document.
QString DocumentLogCondition(int billId, int logFlag);

// Makes this window the one ShowOperationLog opens.
void RegisterOperationLogWindow();
