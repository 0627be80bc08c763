/*
 * Shows a small dialog that adds or edits one entry of a dictionary list: a name, a short code and
 * two flags. Mode, Spec and TargetView must be set before the first show, because showEvent reads
 * them once and then loads the record on a worker. FDM_Edit1 keeps the stored row; storedEntry
 * reads it back, and an edit is compared with it. save turns the inputs into an insert or an
 * update and hands RunEditorSave a set of callbacks, which refill FDM_Edit1 and pass the row to
 * CopyEntryIntoView for the grid.
 */
#include "AA_BaseEdit1.h"
#include "recordeditor.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/gridview.h"
#include "platform/worker.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

TFrm_AA_BaseEdit1::TFrm_AA_BaseEdit1(QWidget *owner) : QDialog(owner), NHP_Edit1(std::make_shared<HttpClient>())
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(347, 163);

    Label4 = new QLabel(this);
    Label4->setGeometry(10, 16, 70, 22);
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(84, 16, 250, 22);
    Label1 = new QLabel(QStringLiteral("助记码："), this);
    Label1->setGeometry(10, 46, 70, 22);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(84, 46, 250, 22);
    CheckBox2 = new QCheckBox(QStringLiteral("默认标志"), this);
    CheckBox2->setGeometry(84, 78, 100, 22);
    // This box shows the entry's useFlag, so by its label a true useflag means the entry is out of
    // use, despite the field's name.
    CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), this);
    CheckBox1->setGeometry(200, 78, 100, 22);

    BitBtn1 = new QPushButton(QStringLiteral("保存新增(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("保存退出(&A)"), this);
    BitBtn3 = new QPushButton(QStringLiteral("取消退出(&C)"), this);
    BitBtn1->setGeometry(10, 120, 105, 30);
    BitBtn2->setGeometry(121, 120, 105, 30);
    BitBtn3->setGeometry(232, 120, 105, 30);

    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    // editingFinished also fires when the field loses focus, so leaving with Tab or the mouse
    // fills the code as well.
    connect(Edit1, &QLineEdit::editingFinished, this, [this] { fillCodeFromName(); });
    connect(Edit2, &QLineEdit::editingFinished, this, [this] { fillCodeFromName(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { save(0); });
    // Mode 0 gives action 1, an insert; Mode 1 gives action 2, the update of the loaded record.
    // Action 0 of the button above inserts in either mode.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { save(Mode + 1); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

TFrm_AA_BaseEdit1::~TFrm_AA_BaseEdit1()
{
    // A worker still running holds only copies and a guarded pointer; nothing to wait for.
}

// Enter is consumed in both fields. Passed on, it would reach QDialog, where push buttons are
// auto-default, and could click a button while the user is still typing.
bool TFrm_AA_BaseEdit1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == Edit1) {
                Edit2->setFocus();
                return true;
            }
            if (watched == Edit2) {
                fillCodeFromName();
                // showEvent may disable either save button for lack of rights, so the focus goes
                // to the first one that can take it and otherwise to cancel.
                if (BitBtn1->isEnabled())
                    BitBtn1->setFocus();
                else if (BitBtn2->isEnabled())
                    BitBtn2->setFocus();
                else
                    BitBtn3->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Derives the code only while it is empty, so a code typed by the user or loaded from the record
// is never overwritten and repeated calls do no harm.
void TFrm_AA_BaseEdit1::fillCodeFromName()
{
    if (Edit2->text().isEmpty() && !Edit1->text().isEmpty())
        Edit2->setText(PinyinInitials(Edit1->text()));
}

void TFrm_AA_BaseEdit1::focusName()
{
    Edit1->setFocus();
    Edit1->setCursorPosition(int(Edit1->text().size()));
}

void TFrm_AA_BaseEdit1::clearInputs()
{
    Edit1->setText(PrefillName);
    // The prefill serves one entry only; when the next one is started after a save, the name
    // begins empty.
    PrefillName.clear();
    Edit2->clear();
    CheckBox2->setChecked(false);
    CheckBox1->setChecked(false);
}

DictionaryEntry TFrm_AA_BaseEdit1::typedEntry() const
{
    // The values are positional, with the default flag before the out-of-use flag. Swapping the
    // two booleans would still compile.
    return {Edit1->text(), Edit2->text(), CheckBox2->isChecked(), CheckBox1->isChecked()};
}

// Gives a default entry when no row is loaded, and falls back to the first row when the table has
// no current one.
DictionaryEntry TFrm_AA_BaseEdit1::storedEntry() const
{
    DictionaryEntry e;
    if (FDM_Edit1.rowCount() == 0)
        return e;
    const int row = FDM_Edit1.currentRow() >= 0 ? FDM_Edit1.currentRow() : 0;
    const RowCells cells(FDM_Edit1, row);
    e.name = cells.text("name");
    e.code = cells.text("namecode");
    e.defaultFlag = cells.toBool("defaultflag");
    e.useFlag = cells.toBool("useflag");
    return e;
}

void TFrm_AA_BaseEdit1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Showing the dialog again must not reload the record over what was typed.
    if (m_shown)
        return;
    m_shown = true;

    BitBtn1->setEnabled(HasRight(QStringLiteral("0100103")));
    BitBtn2->setEnabled(HasRight(QStringLiteral("0100104")));
    const int maxLength = DictionaryTextMaxLength(Spec.Caption);
    Edit1->setMaxLength(maxLength);
    Edit2->setMaxLength(maxLength);
    Label4->setText(Spec.Label + QStringLiteral("："));
    setWindowTitle(Spec.Label);

    RecordId = 0;
    if (Mode == 1 && TargetView && TargetView->dataTable()) {
        // The grid's current row is converted to a table row before the key is read. Without a row
        // or key field, RecordId stays 0.
        const int row = TargetView->tableRow(TargetView->currentRow());
        const int key = TargetView->dataTable()->fieldIndex(Spec.KeyField);
        if (row >= 0 && key >= 0)
            RecordId = TargetView->dataTable()->toInt(row, key);
    }

    // The worker gets copies of all it needs and reaches the dialog only through onMain with the
    // guarded pointer, since the dialog may be gone before the read ends.
    const HttpClientPtr client = NHP_Edit1;
    const DictionarySpec list = Spec;
    const qint64 id = RecordId;
    QPointer<TFrm_AA_BaseEdit1> self(this);
    // Lowered again in the closing callback below; the two must stay paired.
    ++m_save.busy;
    RunOperation(
        this, Session().WaitLoadText,
        [=] {
            auto table = std::make_shared<MemTable>();
            // With a key field "id" and RecordId 7 this reads page size 1, sorted "id asc", where
            // "id=7". Adding runs the same read with key 0.
            LoadPage(*table, *client, 0, list.TableName, QStringLiteral("*"), list.KeyField + QStringLiteral(" asc"), 1,
                     list.KeyField + QStringLiteral("=") + QString::number(id));
            onMain(self, [table](TFrm_AA_BaseEdit1 *w) {
                w->FDM_Edit1.swap(*table);
                if (w->Mode == 1) {
                    const DictionaryEntry e = w->storedEntry();
                    w->Edit1->setText(e.name);
                    w->Edit2->setText(e.code);
                    w->CheckBox2->setChecked(e.defaultFlag);
                    w->CheckBox1->setChecked(e.useFlag);
                } else {
                    w->clearInputs();
                }
            });
        },
        [self] {
            onMain(self, [](TFrm_AA_BaseEdit1 *w) {
                --w->m_save.busy;
                w->focusName();
            });
        });
}

void TFrm_AA_BaseEdit1::copyIntoTarget()
{
    CopyEntryIntoView(TargetView, FDM_Edit1, SaveAction == 2);
}

void TFrm_AA_BaseEdit1::save(int action)
{
    if (isBusy())
        return;
    // Kept in a member because copyIntoTarget needs it later, when the result has arrived.
    SaveAction = action;
    if (Edit1->text().isEmpty()) {
        ShowInfo(Spec.Label + QStringLiteral("不能为空，请重新输入！"));
        focusName();
        return;
    }
    const HttpClientPtr client = NHP_Edit1;
    const DictionarySpec list = Spec;
    const qint64 id = RecordId;
    const DictionaryEntry typed = typedEntry();
    // Both entries are taken here, before the worker starts, so typing during the save cannot
    // change what is sent.
    const DictionaryEntry stored = storedEntry();
    EditorSave work;
    const DictionaryInsert insert = BuildDictionaryInsert(list, typed);
    work.work = [=](MemTable &table) -> WriteResult {
        if (action == 2) {
            const DictionaryUpdate u = BuildDictionaryUpdate(list, id, stored, typed);
            // Nothing is sent when no value differs, yet the outcome counts as saved, so the
            // callbacks go on as after a real write.
            if (u.unchanged)
                return {QStringLiteral("no"), SaveOutcome::Saved, 0, false};
            UpdateRequest r;
            r.reload = 1;
            r.tbname = r.view = list.TableName;
            r.fldcontent = u.fldcontent;
            r.checkid = u.checkid;
            r.checkfld = u.checkfld;
            r.condition = u.condition;
            r.keyField = list.KeyField;
            return UpdateRecordResult(r, table, *client);
        }
        InsertRequest r;
        r.reload = 1;
        r.tbname = r.view = list.TableName;
        r.fldname = insert.fldname;
        r.fldcontent = insert.fldcontent;
        r.condition = insert.condition;
        r.repeat = list.Label;
        r.tbid = list.KeyField;
        return InsertRecordResult(r, table, *client);
    };
    const QString sort = list.KeyField + QStringLiteral(" asc");
    // An updated record can be found by its key. A new one has no key here yet, so the condition
    // built with the insert has to find it.
    if (action == 2)
        work.check = {list.TableName, sort, list.KeyField + QStringLiteral("=") + QString::number(id), false};
    else
        work.check = {list.TableName, sort, insert.condition, true};
    work.taken = [this](MemTable &table, const WriteResult &result) {
        // A failed save, or one that came back without its id, leaves both FDM_Edit1 and the grid
        // untouched.
        if (result.outcome != SaveOutcome::Saved || result.idMissing)
            return;
        // "no": nothing was sent, the stored entry stands
        if (result.text.isEmpty() && table.isOpen() && table.rowCount() > 0)
            FDM_Edit1.swap(table);
        copyIntoTarget();
    };
    work.reloadList = [this] { ReloadList = true; };
    work.loaded = [this]() -> const MemTable & { return FDM_Edit1; };
    work.takeServer = [this](MemTable &server) { FDM_Edit1.swap(server); };
    work.focusName = [this] { focusName(); };
    // Prepares the dialog for a further entry. The saved row is removed from FDM_Edit1 so that it
    // no longer counts as the stored entry.
    work.next = [this] {
        clearInputs();
        focusName();
        FDM_Edit1.first();
        if (FDM_Edit1.rowCount() > 0)
            FDM_Edit1.deleteCurrent();
        FDM_Edit1.commitUpdates();
    };
    RunEditorSave(this, m_save, action, std::move(work));
}

// Writes the current row of entry into the view's table, either over the view's current row or as
// a new one. Fields named in keep are skipped, whatever their case. Without a view, a table or an
// entry row nothing happens.
void CopyEntryIntoView(GridView *view, const MemTable &entry, bool editCurrent, const QStringList &keep)
{
    if (!view || !view->dataTable() || entry.rowCount() == 0)
        return;
    MemTable &target = *view->dataTable();
    if (!target.isOpen()) {
        // A list that never loaded: take the entry's columns.
        for (const FieldDef &f : entry.fields())
            target.addField(f);
        if (!target.open())
            return;
    }
    const int entryRow = entry.currentRow() >= 0 ? entry.currentRow() : 0;
    if (editCurrent) {
        // View and table rows are numbered separately, so the position is mapped first. With no
        // current row, nothing is overwritten.
        const int row = view->tableRow(view->currentRow());
        if (row < 0)
            return;
        target.setCurrentRow(row);
        if (!target.edit())
            return;
    } else {
        target.append();
    }
    for (int i = 0; i < target.fieldCount(); ++i) {
        if (keep.contains(target.field(i).name, Qt::CaseInsensitive))
            continue;
        const int from = entry.fieldIndex(target.field(i).name);
        if (from < 0)
            break;
        target.setFieldValue(i, entry.value(entryRow, from));
    }
    target.post();
    target.commitUpdates();
    // The appended row is taken to be the last in the table: with five rows before, it is table
    // row 5, which viewRow maps to its place in the view. An edited row is already the current
    // one.
    if (!editCurrent)
        view->setCurrentCell(view->viewRow(target.rowCount() - 1));
}
