#pragma once
// The window shell of the statistics windows: a left filter panel (filled by the window), the top
// bar with the grouping box, LB_Msg, 打印/导出/退出, the report grid with its menu, and the grid
// worker (column configuration, then the read) and report worker behind the wait window, both on
// the paged list base. After every read the sort is cleared and every group expanded.

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QWidget>

#include <functional>

class GridView;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;
class TFrm_AA_OneQuery;
class TFrm_AA_TwoQuery;
class TPagedList;
struct GridBuildOptions;

// The read of one report: runs on the worker, returns why it failed ("" when it went through).
using StatReader = std::function<QString(MemTable &rows, const HttpClient &client)>;

class TStatShell : public QWidget {
    Q_OBJECT
public:
    // withCollapse: the grid menu has 收拢 and 展开; withPrint: the top bar has 打印.
    TStatShell(QWidget *parent, bool withCollapse, bool withPrint);
    ~TStatShell() override;

    MemTable FDM_Master1;
    GridView *cxGDBTV_M = nullptr;
    TPagedList *List = nullptr;
    QWidget *LeftPanel = nullptr;        // 220 wide; the window fills it
    QVBoxLayout *LeftLayout = nullptr;
    QCheckBox *CheckBox23 = nullptr;     // grouping box
    QLabel *LB_Msg = nullptr;
    QToolButton *SpeedButton1 = nullptr; // 打印 (only where the window prints)
    QToolButton *SpeedButton2 = nullptr; // 导出
    QToolButton *SpBtClose = nullptr;    // 退出
    QMenu *AutoResfreshPop1 = nullptr;
    QAction *Refresh1 = nullptr;         // 刷新 F5
    QAction *N2 = nullptr;               // 收拢
    QAction *N3 = nullptr;               // 展开
    QAction *N5 = nullptr;               // 表格列配置
    QWidget *PL_OneQuery = nullptr;
    QWidget *PL_TwoQuery = nullptr;
    TFrm_AA_OneQuery *Frm_AA_OneQuery1 = nullptr;
    TFrm_AA_TwoQuery *Frm_AA_TwoQuery1 = nullptr;

    QString GridKey;      // gridname of the column configuration
    QString ExportRight;  // RightCode of 导出

    // Grid worker: column configuration and build, then the report worker.
    void RunGridWorker();
    // The columns built again by the window's rules from the configuration read before (read
    // once per window, and again after 表格列配置), then the report worker.
    void RebuildGrid();
    // Report worker: the read with the request the window prepares now.
    void RunReportWorker();
    void ExportClick();
    void GridConfigClick();
    bool isBusy() const;

signals:
    void reportRead();

protected:
    // GUI thread, before the columns are built: the window's column rules.
    virtual void configureColumns(GridBuildOptions &options) = 0;
    // GUI thread, after the columns were built.
    virtual void columnsBuilt() {}
    // GUI thread, at the start of every read: LB_Msg and the read.
    virtual StatReader prepareRead() = 0;
    // GUI thread, after every read (sort cleared, groups expanded).
    virtual void afterRead() {}
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void takeColumnRules();  // the list's configuration key and the window's column rules
};
