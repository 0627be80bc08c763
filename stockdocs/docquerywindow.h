#pragma once
// The document query window: documents of one kind page by page, newest first, filtered by the
// period/state tree and the search; the lines of the focused document below; bulk state changes,
// editing, copy, operation log, print and export. Every document query is this window with its
// kind's DocQueryKind; the paging, the tree, the search and the status bar are the paged list's.

#include "docquery.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"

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
class TPagedList;

class TDocQueryWindow : public QWidget {
    Q_OBJECT
public:
    explicit TDocQueryWindow(const DocQueryKind &kind, QWidget *parent = nullptr);
    ~TDocQueryWindow() override;

    const DocQueryKind &Kind;
    MemTable FDM_Master1, FDM_Detail1;
    MemTable FDM_Detail2;  // the second page's lines (a kind with two line tables)
    GridView *cxGDBTV_M;
    TPagedList *List;  // paging, tree, search, status and the list read
    QString &SearchCondition;

    // Components (the tree, search and paging ones are the list's)
    QTreeWidget *TreeView1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QToolButton *SpeedButton3 = nullptr;  // 查询
    QToolButton *SpBtPass = nullptr, *SpBtDelete = nullptr, *SpeedButton19 = nullptr, *SpBtClose = nullptr;
    GridView *cxGDBTV_D1 = nullptr;
    QTabWidget *PageControl2 = nullptr;
    ActivityIndicator *AID_Detail1 = nullptr;
    GridView *cxGDBTV_D2 = nullptr;  // the second page (null for a kind with one line table)
    ActivityIndicator *AID_Detail2 = nullptr;
    QMenu *DetailPop2 = nullptr;
    QLabel *StatusPanels[3] = {};
    QToolButton *SpBtFirst = nullptr, *SpBtPrior = nullptr, *SpBtNext = nullptr, *SpBtLast = nullptr, *SpBtAll = nullptr;
    QMenu *AutoResfreshPop1 = nullptr;
    QMenu *DetailPop1 = nullptr;
    QAction *N_Refresh = nullptr, *N_Unpass = nullptr, *N_Void = nullptr, *N_Unvoid = nullptr, *N_Copy = nullptr,
            *N_Edit = nullptr, *N_Log = nullptr, *N_GridCfg = nullptr, *N_Export = nullptr, *N_DetailGridCfg = nullptr,
            *N_DetailExport = nullptr;
    HttpClientPtr NHP_Detail1, NHP_Edit1, NHP_Detail2;

    // Members
    int StateAction = 0;
    int StateBillFlag = 0;
    int SelectedBillId = 0;
    int BillType = 0;
    QString DetailFieldList, DetailFieldList2;
    QString MasterGridConfigKey, DetailGridConfigKey, DetailGridConfigKey2;
    bool ListLoaded = false;

    // Steps
    // The lines' columns: page -1 both pages, else that page.
    void DetailGridConfigStep(bool thenLines, int page = -1);
    void LoadListStep();
    void LoadLinesStep();
    void ReloadRowStep(int id);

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
    void GridCfgClick(int which);  // 0 list, 1 lines, 2 the second page's lines
    void ExportClick(int which);   // 0 list, 1 lines; needs the kind's export right

    bool isBusy() const;
    bool linesLoading() const { return m_linesRunning[0] + m_linesRunning[1] > 0; }
    // The lines page in front (0 when the kind has one).
    int LinesPage() const;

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
    void setRowBusy(bool on, const QString &text);
    void listRead();
    void currentRowChanged();
    int currentId() const;
    void copyRow(const MemTable &source, int id);
    void removeRow(int id);
    int m_busy = 0;
    MemTable &linesTable(int page) { return page == 1 ? FDM_Detail2 : FDM_Detail1; }
    GridView *linesGrid(int page) const { return page == 1 ? cxGDBTV_D2 : cxGDBTV_D1; }
    void closeLines(bool showOutcome = true);
    int m_linesRunning[2] = {};
    quint64 m_linesGeneration[2] = {};
    bool m_shown = false;
    bool m_detailColumnsBuilt = false;
};
