#pragma once
// The one document frame: header boxes built from the kind's table of fields, the line grid,
// the footer and the bottom bar; the entry steps InitLayout and InitBill with their workers.
// Each document window (stock-in/stock-out, transfer, ...) is this frame with its kind's row.
//
// Hooks for the units that build on it:
//   - the line menu DetailPop1 (empty here), the toolbar buttons SpBtAdd/SpBtDelete/SpdOperator and
//     the grid cxGrid2 over FDM_Detail1: line entry fills them (SetBillLineEntry);
//   - 保存 (BitBtn1): runs the save handler (SetBillSaveHandler), which checks and saves;
//   - the print-style box BoxPrintStyle and CheckBox1: printing reads them after a save.

#include "billdocument.h"
#include "billkinds.h"
#include "linecalc.h"
#include "saveoutcome.h"

#include "core/openrequest.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QFrame>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

class ActivityIndicator;
class GridView;
class GridPopupEdit;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TFrm_AA_OneQuery;
class TFrm_AA_TwoQuery;
class TPickBox;

class TBillFrame : public QFrame, private MemTable::Listener {
    Q_OBJECT
public:
    TBillFrame(const BillKindSpec &kind, QWidget *owner);
    ~TBillFrame() override;

    const BillKindSpec &Kind() const { return *m_kind; }

    // Members set by the hosts (before InitLayout) and by the save.
    int BillID = 0;
    int Saved = 0;
    int EditMode = 0;
    int ViewOnly = 0;
    int PassFlag = 0;
    int BillType = 0;
    bool HeaderReady = false;
    // A save is on the way (the hosts do not close meanwhile: a close asked for waits for it).
    bool Saving = false;
    bool CloseAfterSave = false;
    // The last save got no usable reply: the next save asks the server first (saveoutcome.h).
    UnknownSave UnknownOutcome;
    QString LabelConfigKey;
    QString GridConfigKey;

    // The open document: header values, company context (what the company pick, header load,
    // copy or defaults set; only kinds with a company) and the line tables.
    TBillDocument Document;

    // Components
    QWidget *Panel1 = nullptr;
    QWidget *GridPanel1 = nullptr;
    QLabel *LB_BillTitle = nullptr;
    ActivityIndicator *AID_Label = nullptr;
    ActivityIndicator *AID_Cmmon = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QLineEdit *Edit1 = nullptr;   // code
    QLineEdit *EditOP = nullptr;
    QComboBox *Edit2 = nullptr;   // remark
    QWidget *Panel7 = nullptr;    // line toolbar
    QToolButton *SpBtAdd = nullptr;
    QToolButton *SpBtDelete = nullptr;
    QToolButton *SpdOperator = nullptr;
    QLabel *LB_Hint = nullptr;
    QMenu *DetailPop1 = nullptr;
    GridView *cxGrid2 = nullptr;  // also the table view cxGDBTV_D1
    QLineEdit *Edit12 = nullptr;  // total amount
    QLineEdit *Edit7 = nullptr;   // discount
    QLineEdit *Edit11 = nullptr;  // real amount
    QLineEdit *Edit5Kind = nullptr;  // kinds without a contact box: carries the product kind in its tag
    QLabel *LB_Lines1 = nullptr;     // caption over the line grid (kinds that name it: LB_CP)
    // The second line table of a kind that has one (assembly: the materials); null otherwise.
    QWidget *Panel8 = nullptr;
    QLabel *LB_Lines2 = nullptr;     // LB_CL
    QToolButton *SpBtAdd2 = nullptr;
    QToolButton *SpBtDelete2 = nullptr;
    QToolButton *SpdOperator2 = nullptr;
    QMenu *DetailPop2 = nullptr;
    GridView *cxGrid3 = nullptr;     // over FDM_Detail2
    QString GridConfigKey2;
    // Which line grids the lines worker rebuilds: 0 all, 1 the first, 2 the second.
    int GridCfgMode = 0;
    QLabel *Label29 = nullptr;
    QComboBox *BoxPrintStyle = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *BitBtn4 = nullptr;  // 新单
    QPushButton *BitBtn1 = nullptr;  // 保存
    QPushButton *BitBtn3 = nullptr;  // 退出
    // Cell lookups of the line grid by field name; line entry fills them, the column building uses them.
    QHash<QString, std::function<void(GridPopupEdit *)>> PopupInits;
    QHash<QString, std::function<void(GridPopupEdit *)>> PopupInits2;  // of the second line grid
    QWidget *PL_OneQuery = nullptr;
    QWidget *PL_TwoQuery = nullptr;
    TFrm_AA_OneQuery *Frm_AA_OneQuery1 = nullptr;
    TFrm_AA_TwoQuery *Frm_AA_TwoQuery1 = nullptr;

    // Header boxes and captions by component name ("Box_Company", "Label1").
    QWidget *Box(const QString &component) const { return m_boxes.value(component); }
    TPickBox *PickBox(const QString &component) const;
    QLineEdit *LineBox(const QString &component) const;
    QLabel *Caption(const QString &component) const { return m_labels.value(component); }

    // Tables
    MemTable FDM_Master1;
    MemTable &FDM_Detail1 = Document.Lines[0];
    MemTable &LoadedLines = Document.LoadedLines[0];  // an existing document's lines as read from the server
    MemTable &FDM_Detail2 = Document.Lines[1];  // the second line table
    MemTable &LoadedLines2 = Document.LoadedLines[1];
    MemTable FDM_CopyData_M;
    MemTable FDM_CopyData_D;
    HttpClientPtr NHP_Master1, NHP_Detail1, NHP_Edit1, NHP_DefaultData, NHP_CopyData_M, NHP_CopyData_D, NHP_Detail2;

    // The line tables of the kind (1 or 2) and the parts of each: index 0 is FDM_Detail1 in
    // cxGrid2 with DetailPop1, index 1 FDM_Detail2 in cxGrid3 with DetailPop2.
    int LineTableCount() const { return cxGrid3 ? 2 : 1; }
    MemTable &LineTable(int index) { return index == 1 ? FDM_Detail2 : FDM_Detail1; }
    const MemTable &LineTable(int index) const { return index == 1 ? FDM_Detail2 : FDM_Detail1; }
    MemTable &LoadedLineTable(int index) { return index == 1 ? LoadedLines2 : LoadedLines; }
    GridView *LineGrid(int index) const { return index == 1 ? cxGrid3 : cxGrid2; }
    QMenu *LineMenu(int index) const { return index == 1 ? DetailPop2 : DetailPop1; }
    QToolButton *LineAddButton(int index) const { return index == 1 ? SpBtAdd2 : SpBtAdd; }
    QToolButton *LineDeleteButton(int index) const { return index == 1 ? SpBtDelete2 : SpBtDelete; }
    QString LineGridConfigKey(int index) const { return index == 1 ? GridConfigKey2 : GridConfigKey; }
    // The index of the kind's type box (-1 when it has none or none is chosen).
    int TypeIndex() const;
    // What the product pickers of a line table are told now (the type box and the side's
    // warehouse where the kind's sides follow them).
    int LineSelectionBillType(int index) const;
    QString LineProductCondition(int index) const;
    // Rebuilds the columns of the line grids (GridCfgMode) from their configuration, keeping the
    // lines as they are (after a column configuration).
    void RebuildLineColumns(int mode);
    // Entry steps.
    void InitLayout();
    void InitBill();
    void FillBillHeader();
    void SetNewBillDefaults(const QString &codeText);
    void CopyBillHeader();
    void CopyBillLines();
    void CalcBillTotals();
    void ReloadLines();  // the lines worker again (after a column configuration), keeping BillID
    // An existing document as the server has it now, read after a save of unknown outcome: the
    // header row becomes the loaded row, the typed lines keep their values with a change log
    // against the server's lines (RebaseLines).
    void TakeServerDocument(MemTable &master, MemTable &lines, MemTable *lines2 = nullptr);

    // The id in the company box (0 when none), the store filter of the product pickers.
    int CompanyId() const;
    QString StockOutStoreCondition() const;
    // Whether the document can be saved (new, or existing with ViewOnly 0 and billstate 0).
    bool CanSave() const;
    bool LinesLocked() const { return m_linesLocked; }
    // The header or lines changed since the document was started or loaded.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    // Asks whether a changed document may be given up; true when it may (or nothing changed).
    bool ConfirmDiscard();
    // The header value of a component as the frame shows it (pick boxes: the text).
    QString BoxText(const QString &component) const;
    // The loaded header row's field as text ("" when there is none).
    QString MasterText(const QString &field) const;

    // Loads that are running now (header, defaults, lines).
    bool IsLoading() const { return m_headerRuns > 0 || m_linesRuns > 0; }

    // "复制单据" of the new-document host: starts a new document as copy (a blank one when copy is unset
    // or of the other direction), once a changed document may be given up.
    void CopyFromSource(const CopySource &copy = {});
    // The copy the next InitBill of a new document starts as.
    void SetCopySource(const CopySource &copy) { m_copy = copy; }

signals:
    void headerLoaded();   // header fill or defaults done
    void linesLoaded();    // lines worker done (columns built, lines in FDM_Detail1)
    void linesLockChanged(bool locked);
    void closeRequested(); // 退出, or the save of an existing document: the host closes

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildUi();
    QWidget *makeBox(const HeaderField &f);
    void dropDown(const HeaderField &f);
    void afterPick(const HeaderField &f);
    void startHeaderWorker();
    void startDefaultsWorker();
    void startLinesWorker(int billId, int mode = 0, bool keepLines = false);
    void updateLineSides();
    void setLinesLocked(bool locked);
    void fillPrintStyles();
    void applyRow(const MemTable &row, bool copy);
    void bindHeader();
    void showHeaderText(const QString &column);
    void showHeaderId(const QString &column);
    void focusNext(QWidget *from);
    QList<QWidget *> enterOrder() const;
    void markChanged();

    // Line table notifications: every change of an input cell computes the line, every change
    // of the rows recomputes the footer.
    void rowsInserted(int first, int last) override;
    void rowsRemoved(int first, int last) override;
    void cellsChanged(int row, int firstField, int lastField) override;
    void tableReset() override;
    void tableDestroyed() override {}
    void computeRow(MemTable &t, int row);
    class SecondLines;  // the notifications of FDM_Detail2
    friend class SecondLines;
    std::unique_ptr<SecondLines> m_secondLines;
    // the lines' amounts for the footer; made before the frame listens to the lines
    KeptFieldSum m_lineAmounts{FDM_Detail1, QStringLiteral("amt")};

    const BillKindSpec *m_kind;
    QHash<QString, QWidget *> m_boxes;
    QHash<QString, const HeaderField *> m_textFields;  // by column: the field whose box shows it
    QHash<QString, const HeaderField *> m_idFields;    // by id column
    QHash<QString, QLabel *> m_labels;
    QVector<bool> m_inputField;
    QString m_pendingPick;  // box of the open two-column lookup  // by field index of FDM_Detail1
    bool m_computing = false;
    bool m_linesLoading = false;
    bool m_linesLocked = false;
    bool m_changed = false;
    bool m_storedTotals = false;
    CopySource m_copy;       // the copy the next InitBill takes
    int m_copyMasterId = 0;  // the copy this new document takes (header, then lines)
    int m_copyDetailId = 0;
    int m_headerRuns = 0;
    int m_linesRuns = 0;
};

// The save of the document frames (the check and the save request); BitBtn1 runs it.
using BillSaveHandler = std::function<void(TBillFrame &frame)>;
void SetBillSaveHandler(BillSaveHandler handler);
BillSaveHandler BillSaveHandlerOf();

// Line entry (menu items, keys, cell lookups) added to each frame right after it is built.
using BillLineEntry = std::function<void(TBillFrame &frame)>;
void SetBillLineEntry(BillLineEntry entry);
