#pragma once
// The document query window: documents of one kind page by page, newest first, filtered by the
// period/state tree and the search; the lines of the focused document below; bulk state changes,
// editing, copy, operation log, print and export. 入库查询 and 出库查询 are this window with
// their kind; the other document queries are the same window with their own DocQueryKind.

#include "docquery.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "shell/pagingstate.h"

#include <QWidget>

class ActivityIndicator;
class GridView;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;

class TFrm_SS_SaleQuery1 : public QWidget {
    Q_OBJECT
public:
    // kind: the documents listed; the stock-in/stock-out command passes the kind of SaleQueryKind.
    explicit TFrm_SS_SaleQuery1(const DocQueryKind &kind, QWidget *parent = nullptr);
    ~TFrm_SS_SaleQuery1() override;

    const DocQueryKind &Kind;

    // Components
    QTreeWidget *TreeView1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QToolButton *SpeedButton3 = nullptr;  // 查询
    QToolButton *SpBtPass = nullptr, *SpBtDelete = nullptr, *SpeedButton19 = nullptr, *SpBtClose = nullptr;
    GridView *cxGDBTV_M = nullptr;
    GridView *cxGDBTV_D1 = nullptr;
    QTabWidget *PageControl2 = nullptr;
    ActivityIndicator *AID_Detail1 = nullptr;
    QLabel *StatusPanels[3] = {};
    QToolButton *SpBtFirst = nullptr, *SpBtPrior = nullptr, *SpBtNext = nullptr, *SpBtLast = nullptr, *SpBtAll = nullptr;
    QMenu *AutoResfreshPop1 = nullptr;
    QMenu *DetailPop1 = nullptr;
    QAction *N_Refresh = nullptr, *N_Unpass = nullptr, *N_Void = nullptr, *N_Unvoid = nullptr, *N_Copy = nullptr,
            *N_Edit = nullptr, *N_Log = nullptr, *N_GridCfg = nullptr, *N_Export = nullptr, *N_DetailGridCfg = nullptr,
            *N_DetailExport = nullptr;
    MemTable FDM_Master1, FDM_Detail1;
    HttpClientPtr NHP_Master1, NHP_Detail1, NHP_Edit1;

    // Members
    PagingState Paging;
    int GridBuildMode = 0;
    int StateAction = 0;
    int StateBillFlag = 0;
    int SelectedBillId = 0;
    int BillType = 0;
    QString SearchCondition = QStringLiteral("1=1");
    QString MasterFieldList, DetailFieldList, ListCondition;
    QString MasterGridConfigKey, DetailGridConfigKey;
    bool ListLoaded = false;

    // Steps
    void GridConfigStep();
    void LoadListStep();
    void LoadLinesStep();
    void ReloadRowStep(int id);
    void BuildListCondition();

    // Commands
    void RefreshClick();
    void SearchClick();
    void ComboBox1Change();
    void TreeView1Click();
    void PagingClick(int action);  // 0 首页, 1 上一页, 2 下一页, 3 尾页, 4 全部
    void ChangeStateClick(int proflag);
    void EditClick();
    void CopyClick();
    void LogClick();
    void PrintClick();
    void GridCfgClick(int which);  // 0 list, 1 lines
    void ExportClick(int which);   // 0 list, 1 lines; needs the kind's export right

    bool isBusy() const { return m_busy > 0; }
    bool linesLoading() const { return m_linesRunning > 0; }

signals:
    void listLoaded();
    void linesLoaded();
    void stateRunFinished(const QString &failures);
    void rowReloaded();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildUi();
    void setListBusy(bool on, const QString &text, int mode);
    void applyPaging();
    void currentRowChanged();
    int currentId() const;
    void copyRow(const MemTable &source, int id);
    void removeRow(int id);
    int m_busy = 0;
    int m_linesRunning = 0;
    quint64 m_linesGeneration = 0;
    bool m_shown = false;
};

// Makes the query windows the windows of their ribbon commands.
void RegisterDocQueryWindows();
