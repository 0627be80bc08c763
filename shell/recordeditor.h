#pragma once
// The one record editor of the client: the modal editor of one company, product or staff record.
// A concrete editor adds its boxes and gives its table, its Enter chain and its requests; the
// loading, the Enter moves, the mnemonic, the category pick, the three save buttons, the reload
// and the copy into the opener's row are here.
//
// Workers never touch a control: the record, the tree rows and the captions are read into tables
// of their own that the GUI thread takes over; a save's request is built on the GUI thread from
// the boxes and sent by the worker.

#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>

class ActivityIndicator;
class GridView;
class PopupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// What a concrete editor is about.
struct RecordEditorSpec {
    QString keyField;          // "companyid"
    QString view;              // "v_aa_companylist": the record is read from it, all fields
    QString categoryTable;     // "aa_companytype"
    QString categoryKeyField;  // "companytypeid"
    QString captionKey;        // field captions ("客户目录主项")
    QString addRight;          // 新增 right of the list module ("0100603")
    QString editRight;         // 修改 right ("0100604")
    bool addOnExisting = true; // 保存新增 also shown while an existing record is edited
    bool aliasView = true;     // the record read names the view with the alias " a"
};

// How a save of an editor ends, shared by the record editors and the dictionary entry editor. work
// runs on a worker and gives the write's result ("" saved, "no" nothing to send), filling reloaded
// with the record as the server now has it; taken(reloaded, result) runs on the GUI thread right
// after it. Then busy drops again: a refusal is shown with the focus back on the name, a closing
// save (action other than 0) accepts the editor, a save-as-new runs next().
//
// A write without a usable reply is of unknown outcome: its text says the record (the editor's
// title) may be saved, the boxes keep what was typed, and the next save first reads the record back (check): a new
// record found under its duplicate condition counts as saved and nothing is sent again; an
// existing record that the server holds changed since it was loaded is taken under what was typed
// (takeServer) for the operator to look at, nothing sent. A record saved without a readable key
// is said so, and the list is read again (reloadList) in place of copying it.
struct EditorSaveCheck {
    QString table;      // where the record is read back: a new record's table, an existing one's view
    QString sort;       // "companyid asc"
    QString condition;  // a new record's duplicate condition, an existing one's key
    bool isNew = true;
};
struct EditorSave {
    std::function<WriteResult(MemTable &reloaded)> work;
    EditorSaveCheck check;
    std::function<void(MemTable &reloaded, const WriteResult &result)> taken;
    std::function<void()> focusName;
    std::function<void()> next;
    std::function<void()> reloadList;
    std::function<const MemTable &()> loaded;            // an existing record as it was loaded
    std::function<void(MemTable &server)> takeServer;  // an existing record as the server has it now
};
// An editor's save state: busy count, and the check of a save whose outcome is not known.
struct EditorSaveState {
    int busy = 0;
    bool unknown = false;
    EditorSaveCheck check;
};
void RunEditorSave(QDialog *editor, EditorSaveState &state, int action, EditorSave save);

// The text of a new record found on the server after a save of unknown outcome.
QString FoundAfterUnknownText();
// After a save of unknown outcome, a new record without a duplicate condition (its code is
// numbered by the server): the save is refused with this text.
QString UncheckedAfterUnknownText();

class QGridLayout;
class QLabel;
class QLineEdit;
class QTextEdit;

class TRecordEditor : public QDialog {
    Q_OBJECT
public:
    explicit TRecordEditor(QWidget *owner = nullptr);
    ~TRecordEditor() override;

    // Set by the opener before the editor is shown.
    int EditMode = 0;  // 0 add a record, 1 edit the current row of ListView
    QPointer<GridView> ListView;
    int PresetTypeId = 0;
    QString PresetTypeName;
    QString PresetName;  // emptied once used
    // Set by the save buttons: 0 save as new and stay, 1 save a new record and close, 2 save an
    // existing record and close.
    int SaveAction = 0;

    MemTable FDM_Edit1;  // the record as read from the view (no row for a new record)
    HttpClientPtr NHP_Edit1;

    PopupBox *Box_Goodstype = nullptr;  // the category: its tag is the id, its text the name
    QWidget *PL_TreeView = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QToolButton *SpBtClear = nullptr;
    QToolButton *SpBtClose = nullptr;
    ActivityIndicator *AID_Tree = nullptr;
    ActivityIndicator *AID_Label = nullptr;
    QPushButton *BitBtn1 = nullptr;  // 保存新增(&S)
    QPushButton *BitBtn2 = nullptr;  // 保存退出(&A)
    QPushButton *BitBtn3 = nullptr;  // 取消退出(&C)

    const RecordEditorSpec &kindDef() const { return m_spec; }
    // True while a load or save runs.
    bool isBusy() const { return m_save.busy > 0; }
    // The last save's outcome is not known: the next save reads the record back first.
    bool outcomeUnknown() const { return m_save.unknown; }
    // A record was saved whose key the reply did not give: the opener's list is read again.
    bool ReloadList = false;
    // Workers of this editor still running (the tree and captions loaders included).
    bool hasRunningWorkers() const;

    // The opener's part: sets the values above and shows the editor modally.
    void ExecFor(GridView *listView, int editMode, int presetTypeId, const QString &presetTypeName,
                 const QString &presetName);

    // The save buttons' work: sets SaveAction and runs the check.
    void saveAsNew();
    void saveAndClose();

    // Category pick of the drop-down: picks the tree's current node.
    void pickCategoryNode();

protected:
    // Building blocks of the editors' pages: a text box of at most maxLength characters, a
    // right-aligned caption (red for a required field), the plain-text remark box of at most
    // maxChars characters, and caption/box pairs laid out perRow to a row with the remark
    // ("备注：") across the row after them.
    static QLineEdit *TextBox(QWidget *parent, int maxLength);
    static QLabel *FieldLabel(const QString &text, QWidget *parent, bool red = false);
    static QTextEdit *RemarkBox(QWidget *parent, int maxChars, int maxHeight);
    static void LayCells(QGridLayout *grid, QWidget *parent, const QList<QPair<QString, QWidget *>> &cells,
                         int perRow, QTextEdit *remark);

    // The key member of the concrete editor (CompanyId, GoodsId).
    virtual int &recordKey() = 0;
    // Fills the boxes: from FDM_Edit1 (existing) or with the new-record values.
    virtual void showRecord(bool existing) = 0;
    // The checks of the save buttons (each failure shows its text); true when they pass.
    virtual bool validateRecord() = 0;
    // GUI thread: builds the save from the boxes; the returned work runs on the save worker and
    // gives the write's result (text "" saved, "no" nothing to send). It fills reloaded with the
    // record as the server now has it (a reloaded record also replaces FDM_Edit1 after a failed
    // save). A new record gives the table and the duplicate condition under which the server
    // would hold it (the check after a save of unknown outcome).
    struct SaveWork {
        std::function<WriteResult(MemTable &reloaded)> work;
        QString table, condition;
        explicit operator bool() const { return bool(work); }
    };
    virtual SaveWork prepareSave() = 0;
    // The save of a record of one table: AA_Insert1/ (its duplicate condition is the check) or
    // AA_Update1/ ("no" when unchanged); translate: the server's text goes through Tr.
    static SaveWork InsertWork(const HttpClientPtr &client, const InsertRequest &r, bool translate);
    static SaveWork UpdateWork(const HttpClientPtr &client, const UpdateRequest &r, bool unchanged, bool translate);
    // After an unknown outcome, FDM_Edit1 was replaced by the server's record: tables of the
    // editor's own that the save also wrote are read again.
    virtual void serverRecordTaken() {}
    // More loaders at show time (the product's detail tables).
    virtual void startExtraLoaders() {}
    // After a successful save-and-add, before the boxes are refilled.
    virtual void clearAfterSaveAsNew() {}
    // Copies FDM_Edit1's record into ListView's row (SaveAction 2: the current row, else a new one).
    virtual void copyEditRecordToList();

    // Set up by the concrete editor's constructor.
    void setSpec(const RecordEditorSpec &kindDef) { m_spec = kindDef; }
    // The opener reads its list again when ReloadList is set (else the editor has the list of
    // ListView read again itself).
    void setOpenerReloadsList(bool on) { m_openerReloadsList = on; }
    // The boxes Enter moves through, in order; the name and mnemonic boxes; the box after the
    // category; the panels whose labels take the configured captions.
    void setEnterChain(const QList<QWidget *> &chain);
    // Enter in the chain's last box moves to the first shown and enabled save button, else to
    // 取消退出 (otherwise the last box keeps the focus).
    void setEnterChainEndsOnButtons(bool on) { m_chainEndsOnButtons = on; }
    // mnemonic may be null: the name box then only takes the focus after loads and saves.
    // upperCaseName: the name is put into capitals when its box is left, with the setting
    // Lower2Upper on (the company editor; the product name is never changed).
    void setNameBoxes(QLineEdit *name, QLineEdit *mnemonic, bool upperCaseName = false);
    void setAfterCategory(QWidget *next) { m_afterCategory = next; }
    void setCaptionPanels(const QList<QWidget *> &panels) { m_captionPanels = panels; }
    // Makes the category drop-down (Box_Goodstype with PL_TreeView); its parent is the caller's.
    void createCategoryBox(QWidget *parent);

    void focusName();
    void focusWidget(QWidget *w);  // also brings its tab page to the front
    // A refused check: its message shown and the focus on focus (when given). True when nothing was refused.
    bool passCheck(const QString &message, QWidget *focus);
    QLineEdit *nameBox() const { return m_name; }
    // The shown category (id 0: none).
    int categoryId() const;
    void setCategory(int id, const QString &name);

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void listReloadNeeded();

private:
    void startTreeLoader();
    void startRecordLoader();
    void startCaptionLoader();
    void startSave();
    void nameLeft();
    void mnemonicLeft();
    void closeCategory(bool clear);

    RecordEditorSpec m_spec;
    QList<QWidget *> m_chain;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_mnemonic = nullptr;
    bool m_upperCaseName = false;
    QString m_nameBefore;           // the name when its box took the focus
    bool m_mnemonicTyped = false;   // the operator typed into the mnemonic box
    QWidget *m_afterCategory = nullptr;
    QList<QWidget *> m_captionPanels;
    bool m_shown = false;
    bool m_chainEndsOnButtons = false;
    bool m_openerReloadsList = false;
    EditorSaveState m_save;
};

class QCheckBox;
class QTabWidget;
class RowCells;
class TFrm_AA_OneQuery;

// A record editor with the name and the code on a head panel over the 基本信息 tab of boxes, the
// remark, the stop flag and the update log (the company and product editors).
class TPagedRecordEditor : public TRecordEditor {
    Q_OBJECT
public:
    using TRecordEditor::TRecordEditor;

    QWidget *GridPanel1 = nullptr;       // the head panel
    QWidget *GridPanel2 = nullptr;       // the 基本信息 page
    QTabWidget *PageControl1 = nullptr;
    QLabel *Label1 = nullptr;            // the name's caption
    QLabel *Label3 = nullptr;            // the code's caption
    QLineEdit *Edit1 = nullptr;          // name
    QLineEdit *Edit2 = nullptr;          // mnemonic
    QLineEdit *Edit3 = nullptr;          // code
    QTextEdit *Memo1 = nullptr;          // remark
    QCheckBox *CheckBox1 = nullptr;      // 停用标志
    QLabel *LB_UpdateLog = nullptr;
    QWidget *PL_OneQuery = nullptr;      // the one-column lookup's drop-down panel
    TFrm_AA_OneQuery *Frm_AA_OneQuery1 = nullptr;

protected:
    // GridPanel1: noun + "名称：" and 助记码 in row 0, noun + "编号：" in row 1 (an empty code is
    // numbered by the server); red: required captions. The caller adds the rest of the panel.
    QGridLayout *createHeadPanel(const QString &noun, bool red);
    // PageControl1 with GridPanel2 as its 基本信息 page.
    QGridLayout *createInfoPage();
    // CheckBox1 and the hidden LB_UpdateLog.
    void createStopAndLog();
    // PL_OneQuery with Frm_AA_OneQuery1 in it.
    void createOneQueryPanel();
    // The remark, the stop flag and the update log of a stored record, or of a new one (empty).
    void showStoredTail(const RowCells &cells);
    void clearStoredTail();
};
