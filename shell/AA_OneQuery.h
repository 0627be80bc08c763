#pragma once
// The drop-down lookup frames that editors and documents embed: the part both frames share, and
// the one-column frame over the lists of the system dictionary and the departments.
#include "dictionary.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

class ActivityIndicator;
class GridView;
class QLineEdit;
class QToolButton;

// The Tag of a host control: the id of what it shows.
int EditTag(const QWidget *widget);
void SetEditTag(QWidget *widget, int tag);

// Record editors of other subsystems that the add buttons of the lookups open, by table
// ("aa_department", "aa_company", "aa_goods", "aa_staff"): in new-record mode, saving into
// targetView, with the proposed name. A lookup's add button stays disabled while its table has
// no editor.
using LookupRecordEditor = std::function<void(QWidget *owner, GridView *targetView, const QString &proposedName)>;
void SetLookupRecordEditor(const QString &table, LookupRecordEditor editor);
LookupRecordEditor LookupRecordEditorOf(const QString &table);

// Conditions of the one-column lookup: the search for text (" 1=1" when empty) and the load's
// condition with its fixed parts.
QString OneQuerySearchCondition(const QString &text);
QString OneQueryLoadCondition(const QString &queryCondition, const QString &table, const QString &hostCondition,
                              const QString &departmentCondition);

// What both lookup frames share: search box, list, buttons and the load.
//
// Loads run on a worker; the search box stays writable while they run. Every load takes a new
// generation; a reply that is not the newest load's is dropped, so fast typing shows the answer
// to the newest text only. Down, Up and Enter typed into the search box meanwhile wait for that
// answer, so a pick right after typing takes a row of the list that matches the text.
// What a lookup lists and where its pick goes. A box's lookup (popup-edit mode) names the box;
// a grid column's lookup (grid mode) names the host's lines, grid and column.
struct LookupRequest {
    MemTable *hostDataSet = nullptr;  // grid mode: the host's lines
    GridView *hostGrid = nullptr;
    GridView *hostView = nullptr;
    QString displayField{};             // grid mode: the column the pick fills
    QWidget *dropPanel = nullptr;     // the drop-down panel that holds the lookup
    QWidget *targetEdit = nullptr;    // popup-edit mode: the box
    QString table{};                    // the listed table or view
    QString key{};                      // its key field
    QString fields{};                   // the fields read ("*")
    QString condition{};                // the host's condition
    int gridMode() const { return hostDataSet ? 1 : 0; }
};

class TLookupFrame : public QFrame {
    Q_OBJECT
public:
    explicit TLookupFrame(QWidget *parent = nullptr);
    ~TLookupFrame() override;

    QWidget *Panel1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QToolButton *SpBtSearch = nullptr;
    QWidget *Panel3 = nullptr;
    QToolButton *SpBtClear = nullptr;
    GridView *cxGDBTV_Q = nullptr;
    QWidget *Panel2 = nullptr;
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtClose = nullptr;
    ActivityIndicator *AID_PopData = nullptr;
    MemTable FDM_Pop;
    HttpClientPtr NHP_Pop;

    QString LookupTable;
    QString LookupKey;
    QString LookupFields;
    QString HostCondition;
    QString QueryCondition;
    int GridMode = 0;
    MemTable *HostDataSet = nullptr;
    QPointer<GridView> HostGrid;
    QPointer<GridView> HostView;
    QString DisplayField;
    QPointer<QWidget> DropPanel;
    QPointer<QWidget> TargetEdit;
    QString PickedText;
    int PickedId = 0;
    QString EditorTable;
    bool Loading = false;

    virtual void ApplyLookupSelection() = 0;
    void SpBtClearClick();
    void SpBtCloseClick();
    virtual void SpBtAddClick() = 0;

    bool isLoadRunning() const { return m_runningGeneration != 0; }
    quint64 loadGeneration() const { return m_generation; }

signals:
    void loaded();  // the newest load's rows are in FDM_Pop
    void dropDownClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The condition of the next load with its fixed parts (GUI thread).
    virtual QString loadCondition() const = 0;
    virtual QString searchCondition(const QString &text) const = 0;  // " 1=1" for an empty text
    // Empty search, closed list, and the host and lookup settings of ShowLookup; QueryCondition " 1=1".
    void beginLookup(const LookupRequest &request);
    void startLoad();
    void onSearchTextChanged();
    int pickRow() const;  // row of FDM_Pop to pick, -1 when the list is empty
    QString popText(int row, const char *field) const;
    qint64 popInt(int row, const QString &field) const;
    void closeDropDown();
    void hostEditorOn();  // after a grid pick: next column's editor, or the next row
    bool hostRowToEdit(); // append or edit the host row; false when there is none
    void setHostPopupText(const QString &text);

private:
    void moveRow(int key);  // Down / Up in the list
    quint64 m_generation = 0;
    quint64 m_runningGeneration = 0;
    // Down, Up and Enter typed into the search box while a load runs: they act on its answer.
    QList<int> m_pendingKeys;
};

class TFrm_AA_OneQuery : public TLookupFrame {
    Q_OBJECT
public:
    explicit TFrm_AA_OneQuery(QWidget *parent = nullptr);

    // Called by a host's popup initialisation.
    void ShowLookup(const LookupRequest &request);

    void ApplyLookupSelection() override;
    void SpBtAddClick() override;

    std::optional<DictionarySpec> Spec;  // the listed table's list (none for departments)

protected:
    QString loadCondition() const override;
    QString searchCondition(const QString &text) const override;

private:
    void pickAdded(int rowsBefore);  // after 新增: the entry saved last is picked
};
