#pragma once
// The modal record lists of the office windows (departments, internal notices, the notepad): one
// server view read whole on a worker, add and edit through the window's record editor, delete of
// the ticked rows, export. A list is a configuration of this window.

#include "platform/memtable.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class GridView;
class QAction;
class QMenu;
class QTabWidget;
class QTextEdit;
class QToolButton;
class TListBulkOps;
class TPagedList;

struct OfficeListColumn {
    const char *field;
    const char16_t *caption;
    int width;
    bool checkBox = false;
};

struct OfficeListSpec {
    QString objectName;
    QString caption;
    QString view;         // the rows are read from it
    QString serverTable;  // deletes
    QString keyField;
    QString sort;
    QList<OfficeListColumn> columns;
    QString module;       // named by the refusal texts ("部门目录")
    QString addRight, editRight, deleteRight, exportRight;
    // Only the author may change or delete a row: the row's opid against OperatorId.
    bool authorOnly = false;
    QString notAuthorEdit;    // "该公告信息不是由您所新增，不能修改！"
    QString notAuthorDelete;  // "该公告信息不是由您所新增，不能删除！"
    QString contentField;     // the lower page's text; empty: no page
    QString contentCaption;   // "公告内容"
    bool showHint = true;
    bool fillWidth = false;   // columns fill the width
    QSize designSize;         // a fixed client size; empty: the main window's client size
    // Opens the editor modally: mode 0 a new row, 1 the current row of view.
    std::function<void(QWidget *owner, GridView *view, int mode)> openEditor;
};

class TOfficeList : public QDialog {
    Q_OBJECT
public:
    TOfficeList(const OfficeListSpec &cfg, QWidget *owner);
    ~TOfficeList() override;

    QString ListCondition;  // the read's condition (may be empty)

    TPagedList *List = nullptr;
    TListBulkOps *Bulk = nullptr;
    GridView *cxGDBTV_M = nullptr;
    QTextEdit *cxRichEdit1 = nullptr;
    QTabWidget *ContentPage = nullptr;
    MemTable FDM_Master1;
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtEdit = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpBtClose = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Refresh = nullptr;
    QAction *N_Export = nullptr;

    const OfficeListSpec &cfg() const { return m_spec; }
    bool isBusy() const;

    void LoadList();
    void SpBtAddClick();
    void SpBtEditClick();
    void SpBtDeleteClick();
    void ExportClick();

signals:
    void listLoaded();
    void deleteFinished();

protected:
    // Before the first read (the notepad builds its condition here).
    virtual void prepareList() {}
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    bool refused(const QString &right, const char *operation);
    bool ownRow(int viewRow) const;
    void showContent();
    OfficeListSpec m_spec;
    bool m_shown = false;
};
