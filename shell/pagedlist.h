#pragma once
// The paged list of the list windows: paging buttons and status texts, the category tree
// filter, the search box (with its combo of search items), refresh, column configuration and
// the begin/end-loading step. A window makes one, gives it its table, fields, sort, conditions
// and search items, lays its widgets out and starts it; every read runs on a worker.

#include "gridcfg.h"
#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ActivityIndicator;
class GridView;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QWidget;

// What the last paging command was.
enum PageActionKind { PageFirst = 0, PagePrior = 1, PageNext = 2, PageLast = 3, PageAll = 4 };

// The enabled states of 首页, 上一页, 下一页, 尾页, 全部.
struct PagingButtons {
    bool first = false;
    bool prior = false;
    bool next = false;
    bool last = false;
    bool all = false;
    bool operator==(const PagingButtons &) const = default;
};

// Steps 2 and 3 of the paging update: the buttons after a read from their states before it;
// currentPage is moved back into 1..pageCount where the command overshot.
PagingButtons NextPagingButtons(PagingButtons buttons, int &currentPage, int pageCount, int pageAction);

// Status panel texts.
QString TotalRecordsText(int dataCount);  // "总记录：" + n
QString TotalPagesText(int pageCount);    // "总页数：" + n
QString CurrentPageText(int currentPage); // "当前页：" + n

// The category part of a list condition: " and " + field + " like '" + levelcode + "%'".
QString LevelCodeCondition(const QString &field, const QString &levelcode);

// One item of a search combo: the condition for t, the box text with its quotes doubled (not
// empty).
struct PagedListSearchItem {
    QString caption;
    std::function<QString(const QString &t)> condition;
};

inline constexpr char16_t kSearchFuzzyText[] = u"模糊查询";
inline constexpr char16_t kSearchShowAllText[] = u"显示全部";

// The search condition of one item for the box text: " 1=1" for an empty text.
QString SearchConditionFor(const PagedListSearchItem &item, const QString &boxText);

// The look of a list grid: row numbers under "序号" in a 35-pixel indicator, columns that the
// operator cannot move, the shared styles.
void ApplyListGridLook(GridView *grid);
// menu pops up on a right click in the grid.
void AttachGridMenu(GridView *grid, QMenu *menu);

class TPagedList : public QObject {
    Q_OBJECT
public:
    // The widgets are made with form as parent; the window lays them out. table is the window's
    // list table, shown by grid; both outlive this object or are given up together with the form.
    TPagedList(QWidget *form, GridView *grid, MemTable *table);
    ~TPagedList() override;

    // --- what the window gives (before Start) ---
    QString TableName;                          // "v_aa_goodslist a"
    QString FieldList = QStringLiteral("*");    // fields of the read
    bool FieldsFromColumns = false;             // the column building's field list instead
    // The column step sends the page read right after the configuration, while the columns are
    // built (with FieldsFromColumns, the configuration's fields); for a read that does not hang on
    // ColumnsBuilt (not with a reader of its own).
    bool ReadBesideColumns = false;
    QString Sort;                               // "goodsid asc"
    QString LevelCodeField = QStringLiteral("a.levelcode");
    QString CategoryTable;                      // "aa_goodstype"; empty: no tree
    QString CategoryKeyField;                   // "goodstypeid"
    GridBuildOptions BuildOptions;              // the window's column rules
    // The list condition after the search and category parts (GUI thread), such as
    // " and a.useflag=0"; may be empty.
    std::function<QString()> ConditionTail;
    // The tail comes before the category part (search, state, category) instead of after it.
    bool TailBeforeLevelCode = false;
    // Worker: runs on the freshly read rows before they are shown (thumbnails and the like).
    // columns: the fields the view shows, taken on the GUI thread when the read began.
    using AfterReadFn = std::function<void(MemTable &rows, const QStringList &columns)>;
    AfterReadFn AfterRead;
    // Worker: a read of another kind in place of the paged one (the price history's report);
    // the paging members and buttons then stay as they are.
    std::function<void(MemTable &rows, const HttpClient &client, const QString &condition)> Reader;
    // The same, returning why the read failed ("" when it went through): the grid says so.
    std::function<QString(MemTable &rows, const HttpClient &client, const QString &condition)> CheckedReader;
    // GUI thread, after the columns were built (kind: "自定义配置" or "默认配置").
    std::function<void(const QString &kind)> ColumnsBuilt;
    // GUI thread, when a read is about to start.
    std::function<void()> ReadStarting;
    // GUI thread, after every read and its paging update.
    std::function<void()> ListRead;
    // Grids locked together with the list while it is busy (the document's line grid).
    QList<QPointer<GridView>> LockedGrids;
    // Search combo items (the first is usually "模糊查询"); "显示全部" is added after them. With
    // one item no combo is shown.
    QList<PagedListSearchItem> SearchItems;

    // --- the window's paging members ---
    int FetchFlag = 1;
    int CurrentPage = 1;
    int PageAction = PageFirst;
    int PageCount = 0;
    int DataCount = 0;
    QString SearchCondition = QStringLiteral("1=1");
    QString ListCondition;
    QString GridConfigKey;
    QString FieldListRead;  // the field list the last read sent

    // --- widgets ---
    QWidget *Form;
    GridView *Grid;
    MemTable *Table;
    HttpClientPtr NHP_Master1;
    HttpClientPtr NHP_Treeview;
    QStatusBar *StatusBar1 = nullptr;     // three panels of 105 pixels, the paging buttons at the right
    QLabel *StatusPanels[3] = {};
    QWidget *PagingPanel = nullptr;
    QToolButton *SpBtFirst = nullptr;
    QToolButton *SpBtPrior = nullptr;
    QToolButton *SpBtNext = nullptr;
    QToolButton *SpBtLast = nullptr;
    QToolButton *SpBtAll = nullptr;
    QTabWidget *TreeTabs = nullptr;       // one tab "类别" holding the tree
    QTreeWidget *TreeView1 = nullptr;
    ActivityIndicator *AID_Tree = nullptr;
    QMenu *TreePop1 = nullptr;
    QAction *TreeRefresh = nullptr;       // "刷新"
    QAction *TreeExpand = nullptr;        // "展开"
    QAction *TreeCollapse = nullptr;      // "收拢"
    QComboBox *SearchCombo = nullptr;     // only with several search items
    QLineEdit *SearchEdit = nullptr;
    QToolButton *SearchButton = nullptr;  // "查询"
    QAction *RefreshAction = nullptr;     // "刷新" (F5)
    QAction *GridConfigAction = nullptr;  // "表格列配置"

    // --- operations ---
    // Opening: page 1, the tree step (when there is a tree) and the column step, side by side.
    void Start();
    void LoadTree();
    void RunColumnStep();     // then the list read
    // The columns built again from the configuration the last column step read (BuildOptions may
    // have changed), then the list read: no second read of the configuration. Without one (or for
    // another GridConfigKey, or while a step runs) the column step.
    void RebuildColumns();
    void ReadList();          // with the paging members as they are
    void NewFilter();         // page 1 of the current filter
    void Search();            // the search button
    void Refresh() { ReadList(); }
    // The list that shows grid (none: null).
    static TPagedList *OfGrid(GridView *grid);
    void TreeClick();
    void ShowColumnConfig();  // "表格列配置"
    void PageFirstClick();
    void PagePriorClick();
    void PageNextClick();
    void PageLastClick();
    void PageAllClick();
    void UpdatePagingState();
    // Reads asked for while held wait until the last hold is released (then one read runs).
    void HoldReads() { ++m_holds; }
    void ReleaseReads();
    // Records the window itself added to the list (delta > 0) or removed from it: 总记录 follows.
    void AdjustRecordCount(int delta);
    // Why the last read failed; empty when it went through.
    QString LastReadError;
    // The begin/end-loading step (GUI thread).
    void SetListBusy(bool on, const QString &text, bool focusFirstRow = true);

    // The list condition as the next read builds it (GUI thread).
    QString BuildListCondition() const;
    // The selected tree node's level code, empty for none or the root.
    QString SelectedLevelCode() const;
    int SelectedCategoryId() const;       // 0 for none or the root
    QString SelectedCategoryName() const; // empty for none or the root

    bool isBusy() const { return m_busy > 0; }
    bool isTreeLoading() const { return m_treeLoading; }

signals:
    void listRead();
    void columnsBuilt();
    void treeLoaded();

private:
    // What a page read asks of the server.
    struct PageRequest {
        QString table, fields, sort, condition;
        int flag = 0, page = 0;
        bool operator==(const PageRequest &) const = default;
    };
    // A page read sent by the column step right after the configuration, while the GUI thread
    // builds the columns: the list's next read takes it when it asks the same (GUI thread only).
    struct ReadAhead {
        PageRequest request;
        std::shared_ptr<MemTable> rows;
        PageInfo info;
        bool landed = false;
        bool taken = false;
    };
    PageRequest nextRequest() const;  // what ReadList would ask now
    QStringList columnFields() const;  // the grid's columns' fields, in order
    static void runAfterRead(const AfterReadFn &afterRead, MemTable &rows, const QStringList &columns);
    void aheadLanded(const std::shared_ptr<ReadAhead> &ahead);
    void takeAhead();
    void landRead(MemTable &rows, const PageInfo &info, bool custom);
    void setButtons(const PagingButtons &b);
    PagingButtons buttons() const;
    void searchComboChosen(int index);
    std::shared_ptr<ReadAhead> m_ahead;
    std::shared_ptr<const MemTable> m_config;  // the configuration the last column step read, for m_configKey
    QString m_configKey, m_configKind;
    QString m_columnFields;
    PagingButtons m_buttons;
    int m_busy = 0;
    int m_locks = 0;
    int m_holds = 0;
    bool m_treeLoading = false;
    bool m_readQueued = false;
    bool m_handOver = false;  // the next read takes over the busy step under way
};
