/*
 * Declares a dialog that pairs a tree of lists with a grid of entries, whose loads and deletes run
 * on workers and report back by signals.
 */
#pragma once
// The system dictionary window: the 19 lists and their entries.
#include "dictionary.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>

class GridView;
class QAction;
class QMenu;
class QToolButton;
class QTreeWidget;

class TFrm_AA_BaseList : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_BaseList(QWidget *owner = nullptr);
    ~TFrm_AA_BaseList() override;

    QTreeWidget *TreeView1 = nullptr;
    GridView *cxGDBTV_M = nullptr;
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtEdit = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpBtClose = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Refresh = nullptr;
    QAction *N_Export = nullptr;
    // The grid displays this table in place, so the table has to be detached from it before being
    // destroyed.
    MemTable FDM_Master1;
    HttpClientPtr NHP_Master1;
    HttpClientPtr NHP_Edit1;

    DictionarySpec Spec;  // the current list

    void TreeView1Click();
    void LoadList();
    void SpBtAddClick();
    void SpBtEditClick();
    void SpBtDeleteClick();
    void ExportClick();

    bool isBusy() const { return m_busy > 0; }

signals:
    // Both signals are emitted on the GUI thread, after the finished operation has left m_busy.
    void listLoaded();
    void deleteFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void openEntry(int mode);
    // Loads and deletes under way; changed on the GUI thread only, so it needs no lock.
    int m_busy = 0;
    bool m_shown = false;
};
