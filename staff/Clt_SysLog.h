#pragma once
// "系统日志": the server log (v_xt_log) by period or keyword, page by page, newest first; the
// administrator deletes rows of it.

#include "platform/memtable.h"

#include <QWidget>

class GridView;
class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TListBulkOps;
class TPagedList;

class TFrm_Clt_SysLog : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_Clt_SysLog(QWidget *parent = nullptr);
    ~TFrm_Clt_SysLog() override;

    TPagedList *List = nullptr;  // paging members, paging buttons and status texts
    TListBulkOps *Bulk = nullptr;
    QTabWidget *PageControl1 = nullptr;  // the tab "日期"
    QTreeWidget *TreeView1 = nullptr;    // the period tree
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    QToolButton *SpBtSearch = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpBtClose = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Refresh = nullptr;
    QAction *N_Export = nullptr;

    bool isBusy() const;

    void TreeView1Click(QTreeWidgetItem *node);
    void KeywordSearch();
    void DeleteSelectedLogs();

signals:
    void listRead();
    void deleteFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_shown = false;
};

void RegisterSysLogWindow();
