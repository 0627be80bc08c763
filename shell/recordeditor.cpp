/*
 * Runs a dialog that adds or edits one record of a list. The first show starts workers that read
 * the category tree, the stored record and the field captions, and their results reach the widgets
 * through onMain. A save goes from validateRecord through prepareSave to RunEditorSave; the row
 * read back lands in FDM_Edit1 and in the list grid, then the dialog closes or is cleared for
 * another new record. If the outcome of a save is unknown, the save state remembers how to look
 * the record up, and the next save reads the server before it sends anything.
 */
#include "recordeditor.h"

#include "AA_BaseEdit1.h"
#include "AA_OneQuery.h"
#include "gridcfg.h"
#include "gridkit.h"
#include "pagedlist.h"

#include "core/WaitLoading1.h"
#include "core/categorytree.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/popupbox.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

TRecordEditor::TRecordEditor(QWidget *owner) : QDialog(owner), NHP_Edit1(std::make_shared<HttpClient>())
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    BitBtn1 = new QPushButton(QStringLiteral("保存新增(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("保存退出(&A)"), this);
    BitBtn3 = new QPushButton(QStringLiteral("取消退出(&C)"), this);
    // Push buttons in a QDialog are auto-default, so Enter in a box would press one of them; here
    // Enter moves along the chain instead.
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        b->setAutoDefault(false);
    AID_Tree = new ActivityIndicator(this);
    AID_Tree->hide();
    AID_Label = new ActivityIndicator(this);
    AID_Label->hide();
    connect(BitBtn1, &QPushButton::clicked, this, &TRecordEditor::saveAsNew);
    connect(BitBtn2, &QPushButton::clicked, this, &TRecordEditor::saveAndClose);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

TRecordEditor::~TRecordEditor() = default;

bool TRecordEditor::hasRunningWorkers() const
{
    return runningWorkers(this) > 0;
}

void TRecordEditor::createCategoryBox(QWidget *parent)
{
    Box_Goodstype = new PopupBox(parent);
    Box_Goodstype->setReadOnly(true);
    Box_Goodstype->setClearOnDoubleClick(true);
    Box_Goodstype->setPlaceholderText(QStringLiteral("下拉选择或双击删除"));
    SetEditTag(Box_Goodstype, 0);
    // The category id lives in the tag beside the visible text. Clearing the box must reset it to
    // 0 as well, or categoryId() would go on returning the old category.
    connect(Box_Goodstype, &PopupBox::cleared, this, [this] { SetEditTag(Box_Goodstype, 0); });

    PL_TreeView = new QWidget(this);
    PL_TreeView->resize(260, 300);
    auto *lay = new QVBoxLayout(PL_TreeView);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    TreeView1 = new QTreeWidget(PL_TreeView);
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("双击或回车选择类别......"));
    lay->addWidget(TreeView1, 1);
    auto *buttons = new QHBoxLayout;
    SpBtClear = new QToolButton(PL_TreeView);
    SpBtClear->setText(QStringLiteral("清空数据"));
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    SpBtClose = new QToolButton(PL_TreeView);
    SpBtClose->setText(QStringLiteral("退出"));
    buttons->addWidget(SpBtClear);
    buttons->addStretch(1);
    buttons->addWidget(SpBtClose);
    lay->addLayout(buttons);
    Box_Goodstype->setPanel(PL_TreeView);
    TreeView1->installEventFilter(this);
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { pickCategoryNode(); });
    connect(SpBtClear, &QToolButton::clicked, this, [this] { closeCategory(true); });
    connect(SpBtClose, &QToolButton::clicked, this, [this] { closeCategory(false); });
}

int TRecordEditor::categoryId() const
{
    return EditTag(Box_Goodstype);
}

void TRecordEditor::setCategory(int id, const QString &name)
{
    if (!Box_Goodstype)
        return;
    SetEditTag(Box_Goodstype, id);
    Box_Goodstype->setText(name);
}

// Takes the current tree node as the category. A node whose id is not above 0 counts as no
// category and empties the box. The popup is closed before the focus moves on to m_afterCategory,
// or back to the box when none is set.
void TRecordEditor::pickCategoryNode()
{
    QTreeWidgetItem *item = TreeView1 ? TreeView1->currentItem() : nullptr;
    if (!item)
        return;
    const NODEDATA node = CategoryNodeData(item);
    if (node.id > 0)
        setCategory(node.id, node.name);
    else
        setCategory(0, QString());
    Box_Goodstype->closePopup();
    focusWidget(m_afterCategory ? m_afterCategory : Box_Goodstype);
}

void TRecordEditor::closeCategory(bool clear)
{
    if (clear)
        setCategory(0, QString());
    Box_Goodstype->closePopup();
    Box_Goodstype->setFocus();
    Box_Goodstype->setCursorPosition(int(Box_Goodstype->text().size()));
}

// Replaces the boxes that Enter walks through, in list order. Qt keeps a filter object only once
// per widget, so a name box that is also in the chain still delivers each event once.
void TRecordEditor::setEnterChain(const QList<QWidget *> &chain)
{
    for (QWidget *w : std::as_const(m_chain))
        w->removeEventFilter(this);
    m_chain = chain;
    for (QWidget *w : std::as_const(m_chain))
        w->installEventFilter(this);
}

void TRecordEditor::setNameBoxes(QLineEdit *name, QLineEdit *mnemonic, bool upperCaseName)
{
    m_name = name;
    m_mnemonic = mnemonic;
    m_upperCaseName = upperCaseName;
    if (!mnemonic)
        return;
    // textEdited fires for the operator's typing but not for setText, so a mnemonic filled in by
    // code does not count as typed. Emptying the box by hand makes it derivable again.
    connect(mnemonic, &QLineEdit::textEdited, this, [this](const QString &text) { m_mnemonicTyped = !text.isEmpty(); });
    name->installEventFilter(this);
    mnemonic->installEventFilter(this);
}

void TRecordEditor::focusWidget(QWidget *w)
{
    if (!w)
        return;
    // A box on a tab page: that page comes to the front first.
    for (QWidget *child = w, *p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        // QTabWidget keeps its pages in an inner QStackedWidget. When p is that stack, child is
        // the page itself, which is what setCurrentWidget needs. The walk goes on to the top, so
        // nested tabs are switched too.
        if (auto *stack = qobject_cast<QStackedWidget *>(p)) {
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(child);
        }
    }
    w->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setCursorPosition(int(edit->text().size()));
}

// Lets a validation step return its result directly: an empty message passes, any other is shown,
// the focus goes to the box at fault and the result is false.
bool TRecordEditor::passCheck(const QString &message, QWidget *focus)
{
    if (message.isEmpty())
        return true;
    ShowInfo(message);
    if (focus)
        focusWidget(focus);
    return false;
}

void TRecordEditor::focusName()
{
    focusWidget(m_name);
}

// Runs when the name box loses the focus. Upper-casing comes first, so that the mnemonic and
// m_nameBefore are both taken from the final text.
void TRecordEditor::nameLeft()
{
    if (m_upperCaseName && Session().Lower2Upper) {
        const QString upper = m_name->text().toUpper();
        if (upper != m_name->text())
            m_name->setText(upper);
    }
    // A mnemonic derived from the name follows the name; one the operator typed stays.
    const QString mnemonic = m_mnemonic->text();
    // Comparing with the initials of the earlier name also protects a mnemonic that came from a
    // stored record and does not match its name. If the name was A on entry, the mnemonic still
    // equals A's initials and the name is now B, it is replaced by B's initials; if it differs
    // from A's, it stays.
    const bool derived = !m_mnemonicTyped && mnemonic == PinyinInitials(m_nameBefore);
    if (mnemonic.isEmpty() || (derived && m_name->text() != m_nameBefore)) {
        m_mnemonic->setText(PinyinInitials(m_name->text()));
        m_mnemonicTyped = false;
    }
    m_nameBefore = m_name->text();
}

// A mnemonic left empty is filled from the name again, and counts as derived, so it follows later
// changes of the name.
void TRecordEditor::mnemonicLeft()
{
    if (m_mnemonic->text().isEmpty() && !m_name->text().isEmpty()) {
        m_mnemonic->setText(PinyinInitials(m_name->text()));
        m_mnemonicTyped = false;
    }
}

// Serves the name boxes, the category tree and the Enter chain. Focus events are only observed and
// passed on, since the boxes need them for their own work; a handled Enter is consumed.
bool TRecordEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched == m_name && m_mnemonic) {
        m_nameBefore = m_name->text();
    } else if (event->type() == QEvent::FocusOut && m_mnemonic) {
        if (watched == m_name)
            nameLeft();
        else if (watched == m_mnemonic)
            mnemonicLeft();
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && watched == TreeView1) {
            pickCategoryNode();
            return true;
        }
        if (enter && key->modifiers() == Qt::NoModifier) {
            const qsizetype at = m_chain.indexOf(static_cast<QWidget *>(watched));
            if (at >= 0) {
                // While the combo's list is open, Enter has to reach it to choose an entry, so the
                // chain does not advance.
                if (auto *combo = qobject_cast<QComboBox *>(watched); combo && combo->view()->isVisible())
                    return QDialog::eventFilter(watched, event);
                if (at + 1 < m_chain.size()) {
                    focusWidget(m_chain[at + 1]);
                } else if (m_chainEndsOnButtons) {
                    // Past the last box the focus goes to the first save button that is shown and
                    // enabled, otherwise to the cancel button. With the save-as-new button hidden,
                    // that is BitBtn2 if its right is granted.
                    QPushButton *next = BitBtn3;
                    for (QPushButton *b : {BitBtn1, BitBtn2}) {
                        if (b->isVisibleTo(this) && b->isEnabled()) {
                            next = b;
                            break;
                        }
                    }
                    next->setFocus();
                }
                // Consumed even when the chain ends without moving to the buttons, so the box and
                // the dialog do not act on Enter as well.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TRecordEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can receive further show events. Without this guard the loaders would run again and
    // overwrite what was typed.
    if (m_shown)
        return;
    m_shown = true;
    CenterOnScreen(this);

    BitBtn1->setEnabled(HasRight(m_spec.addRight));
    // Saving as new is offered when adding, and on an existing record only if the spec allows it.
    BitBtn1->setVisible(m_spec.addOnExisting || EditMode == 0);
    BitBtn2->setEnabled(HasRight(m_spec.editRight));
    BitBtn3->setEnabled(true);

    startTreeLoader();
    // Must be settled before startRecordLoader, which copies the key for its worker. It stays 0
    // when adding, or when no list row or key field is found.
    recordKey() = 0;
    if (EditMode == 1 && ListView && ListView->dataTable()) {
        const MemTable &rows = *ListView->dataTable();
        const int row = ListView->tableRow(ListView->currentRow());
        const int key = rows.fieldIndex(m_spec.keyField);
        if (row >= 0 && key >= 0)
            recordKey() = int(rows.toInt(row, key));
    }
    startRecordLoader();
    startCaptionLoader();
    startExtraLoaders();
}

// Reads the category rows on a worker and fills the tree on the GUI thread. Table and key field
// are copied first, so the worker does not read the dialog's members, and it uses a client of its
// own because the record read runs at the same time on NHP_Edit1.
void TRecordEditor::startTreeLoader()
{
    if (!TreeView1 || m_spec.categoryTable.isEmpty())
        return;
    QPointer<TRecordEditor> self(this);
    const QString table = m_spec.categoryTable;
    const QString keyField = m_spec.categoryKeyField;
    SetActivityIndicator(AID_Tree, true);
    startWorker(this, [self, table, keyField] {
        auto rows = std::make_shared<MemTable>();
        // A failed read leaves the tree as it was. The exception is swallowed here so that the
        // step that turns the indicator off is still reached.
        try {
            HttpClient client;
            LoadCategoryRows(*rows, client, table);
            onMain(self, [rows, keyField](TRecordEditor *w) {
                LoadCategoryTree(*rows, true, w->TreeView1, keyField);
            });
        } catch (...) {
        }
        onMain(self, [](TRecordEditor *w) { SetActivityIndicator(w->AID_Tree, false); });
    });
}

// Reads the record by its key, for example "goodsid=17" for key field goodsid and key 17. It runs
// when adding as well, with key 0, and hands the result to FDM_Edit1 before showRecord(false).
void TRecordEditor::startRecordLoader()
{
    QPointer<TRecordEditor> self(this);
    const HttpClientPtr client = NHP_Edit1;
    const RecordEditorSpec kindDef = m_spec;
    const int id = recordKey();
    const bool existing = EditMode == 1;
    // Raised before the worker starts and lowered in the closing step, so the whole read counts as
    // busy.
    ++m_save.busy;
    RunOperation(
        this, Session().WaitLoadText,
        [self, client, kindDef, id, existing] {
            auto table = std::make_shared<MemTable>();
            LoadPage(*table, *client, 0, kindDef.aliasView ? kindDef.view + QStringLiteral(" a") : kindDef.view, QStringLiteral("*"),
                     kindDef.keyField + QStringLiteral(" asc"), 1, kindDef.keyField + QStringLiteral("=") + QString::number(id));
            onMain(self, [table, existing](TRecordEditor *w) {
                w->FDM_Edit1.swap(*table);
                w->FDM_Edit1.first();
                if (existing && w->FDM_Edit1.rowCount() == 0) {
                    // Without the stored record an update would overwrite it with the form's defaults.
                    w->BitBtn2->setEnabled(false);
                    ShowInfo(Tr(QStringLiteral("读取数据失败！")));
                    return;
                }
                w->showRecord(existing);
            });
        },
        [self] {
            onMain(self, [](TRecordEditor *w) {
                --w->m_save.busy;
                w->focusName();
            });
        });
}

// Replaces the label texts of the registered panels with the configured captions. Without a
// caption key or a panel nothing is read, and a failure keeps the built-in texts.
void TRecordEditor::startCaptionLoader()
{
    if (m_spec.captionKey.isEmpty() || m_captionPanels.isEmpty())
        return;
    QPointer<TRecordEditor> self(this);
    const QString key = m_spec.captionKey;
    SetActivityIndicator(AID_Label, true);
    startWorker(this, [self, key] {
        auto captions = std::make_shared<MemTable>();
        try {
            HttpClient client;
            LoadFieldCaptions(*captions, client, key);
            // No caption rows at all (a failed read, no defaults): the labels keep their texts.
            if (captions->isOpen() && captions->rowCount() > 0) {
                onMain(self, [captions](TRecordEditor *w) {
                    for (QWidget *panel : std::as_const(w->m_captionPanels))
                        ApplyFieldCaptions(panel, *captions);
                });
            }
        } catch (...) {
        }
        onMain(self, [](TRecordEditor *w) { SetActivityIndicator(w->AID_Label, false); });
    });
}

void TRecordEditor::saveAsNew()
{
    if (isBusy())
        return;
    // Action 0 inserts and keeps the dialog open for the next record.
    SaveAction = 0;
    if (validateRecord())
        startSave();
}

void TRecordEditor::saveAndClose()
{
    if (isBusy())
        return;
    // When adding, EditMode 0 gives action 1, insert and close; when editing, 1 gives action 2,
    // update and close. startSave treats everything except 2 as an insert.
    SaveAction = EditMode + 1;
    if (validateRecord())
        startSave();
}

QString UncheckedAfterUnknownText()
{
    return QStringLiteral("上次保存的结果未知，无法确认该记录是否已经保存：请关闭窗口，在列表中查看后再决定是否重新新增！");
}

QString FoundAfterUnknownText()
{
    return QStringLiteral("上次保存的结果未知，已重新读取：服务器上已有该记录，没有再次保存，请在列表中查看！");
}

namespace {

// True when a and b hold one row each with the same values in the fields of a.
bool sameRecord(const MemTable &a, const MemTable &b)
{
    if (!a.isOpen() || !b.isOpen() || a.rowCount() != 1 || b.rowCount() != 1 || a.fieldCount() != b.fieldCount())
        return false;
    for (int f = 0; f < a.fieldCount(); ++f) {
        // Fields are matched by name, so their order may differ between the two reads. A null and
        // an empty text count as different.
        const int g = b.fieldIndex(a.field(f).name);
        if (g < 0 || a.isNull(0, f) != b.isNull(0, g) || a.text(0, f) != b.text(0, g))
            return false;
    }
    return true;
}

// Writes on a worker, hands the row read back to save.taken, then acts on the outcome in the
// closing step. The inner functions borrow save by reference, so they rely on onMain having
// finished before the surrounding step returns.
void sendEditorSave(QDialog *editor, EditorSaveState &state, int action, EditorSave save)
{
    QPointer<QDialog> self(editor);
    auto result = std::make_shared<WriteResult>();
    EditorSaveState *st = &state;  // a member of editor: touched only while it exists
    ++state.busy;
    RunOperation(
        editor, Session().WaitSaveText,
        [self, save, result] {
            auto table = std::make_shared<MemTable>();
            *result = save.work(*table);
            onMain(self, [&save, table, result](QDialog *) { save.taken(*table, *result); });
        },
        [self, save, result, action, st] {
            onMain(self, [&save, result, action, st](QDialog *w) {
                // Lowered ahead of the message boxes and early returns, so that no outcome leaves
                // the editor busy.
                --st->busy;
                const WriteResult &r = *result;
                if (r.outcome == SaveOutcome::Unknown) {
                    // What was typed stays; the next save looks at the server first.
                    st->unknown = true;
                    st->check = save.check;
                    ShowInfo(RecordNoReplyText(QString::fromUtf16(kSaveFailedText), w->windowTitle()));
                    save.focusName();
                    return;
                }
                // A refusal is a definite answer: state.unknown is not set, so a corrected record
                // is sent directly by the next save.
                if (r.outcome == SaveOutcome::Refused) {
                    ShowInfo(r.text);
                    save.focusName();
                    return;
                }
                // The record is stored but its id is not known, so save.taken has not copied it
                // into the list; reloading the list shows it instead. After that the save ends
                // like any other success.
                if (r.idMissing) {
                    ShowInfo(SavedWithoutIdText());
                    if (save.reloadList)
                        save.reloadList();
                }
                if (action != 0) {
                    w->accept();
                    return;
                }
                save.next();
            });
        });
}

// After a save of unknown outcome: the record read back decides whether the save goes on.
void checkThenSave(QDialog *editor, EditorSaveState &state, int action, EditorSave save)
{
    // A copy of the lookup left by the attempt whose outcome is unknown, not the one that belongs
    // to the save now being asked for.
    const EditorSaveCheck check = state.check;
    if (check.condition.trimmed().isEmpty()) {
        ShowInfo(UncheckedAfterUnknownText());  // nothing to look it up by: not sent again
        save.focusName();
        return;
    }
    QPointer<QDialog> self(editor);
    auto found = std::make_shared<MemTable>();
    EditorSaveState *st = &state;
    ++state.busy;
    RunOperation(
        editor, Session().WaitLoadText,
        [found, check] {
            HttpClient client;
            LoadPage(*found, client, 0, check.table, QStringLiteral("*"), check.sort, 1, check.condition);
        },
        [self, save, found, action, st, check] {
            onMain(self, [&](QDialog *w) {
                --st->busy;
                // For an insert no row is a valid answer, meaning that it did not land. An update
                // needs exactly one row to compare with.
                if (!found->isOpen() || (!check.isNew && found->rowCount() != 1)) {
                    ShowInfo(Tr(QStringLiteral("读取数据失败！")));
                    save.focusName();
                    return;  // still unknown: nothing is sent
                }
                // The server has answered, so the doubt ends here; a save sent below may raise it
                // again.
                st->unknown = false;
                if (check.isNew && found->rowCount() == 0) {
                    sendEditorSave(w, *st, action, save);  // the earlier insert did not land
                    return;
                }
                if (check.isNew) {
                    // The earlier insert landed: saved, its row unknown here.
                    ShowInfo(FoundAfterUnknownText());
                    if (save.reloadList)
                        save.reloadList();
                    if (action != 0)
                        w->accept();
                    else
                        save.next();
                    return;
                }
                found->first();
                // Suppose the name was loaded as A, B was typed and the reply got lost. If the
                // server still holds A, the update did not land and is sent again. If it holds B
                // or anything else, nothing is sent: the server's row becomes the new basis and
                // the operator is told.
                if (save.loaded && sameRecord(save.loaded(), *found)) {
                    sendEditorSave(w, *st, action, save);
                    return;
                }
                if (save.takeServer)
                    save.takeServer(*found);
                ShowInfo(ServerChangedText());
                save.focusName();
            });
        });
}

}  // namespace

// Entry point for saving. state must be a member of editor, because the closing steps reach it
// through a plain pointer guarded only by the editor's existence.
void RunEditorSave(QDialog *editor, EditorSaveState &state, int action, EditorSave save)
{
    if (state.unknown)
        checkThenSave(editor, state, action, std::move(save));
    else
        sendEditorSave(editor, state, action, std::move(save));
}

void TRecordEditor::startSave()
{
    // An empty result means there is nothing to run, and the save ends here without a message of
    // its own.
    SaveWork prepared = prepareSave();
    if (!prepared)
        return;
    EditorSave save;
    save.work = prepared.work;
    if (SaveAction != 2) {
        // A new record has no key yet, so a later check has to find it by the condition of the
        // insert, in the table it was written to.
        save.check = {prepared.table, m_spec.keyField + QStringLiteral(" asc"), prepared.condition, true};
    } else {
        // The same view and key condition as in startRecordLoader, so that the row read back can
        // be compared field by field with FDM_Edit1.
        const QString view = m_spec.aliasView ? m_spec.view + QStringLiteral(" a") : m_spec.view;
        save.check = {view, m_spec.keyField + QStringLiteral(" asc"),
                      m_spec.keyField + QStringLiteral("=") + QString::number(recordKey()), false};
    }
    save.taken = [this](MemTable &table, const WriteResult &result) {
        // Swapped only when a row came back; an empty answer would otherwise wipe out the loaded
        // record.
        if (table.isOpen() && table.rowCount() > 0) {
            FDM_Edit1.swap(table);
            FDM_Edit1.first();
        }
        // The text "no" marks an update without changes, for which the list row needs no refresh.
        // A record without an id is left to save.reloadList.
        if (result.outcome != SaveOutcome::Saved || result.text == QStringLiteral("no") || result.idMissing)
            return;
        // The record is already stored at this point, so trouble with showing it in the grid must
        // not break off the save.
        try {
            copyEditRecordToList();
        } catch (...) {
        }
    };
    save.focusName = [this] { focusName(); };
    save.next = [this] {
        clearAfterSaveAsNew();
        showRecord(false);
        focusName();
        if (FDM_Edit1.isOpen())
            FDM_Edit1.emptyTable();
        // From here on the dialog adds. Without this reset, save and exit after saving a copy of
        // an existing record would give action 2 and update the old record instead of inserting.
        EditMode = 0;
        recordKey() = 0;
    };
    save.reloadList = [this] {
        ReloadList = true;
        emit listReloadNeeded();
        // When the opener reloads the list itself, a refresh here would read it a second time.
        if (TPagedList *list = m_openerReloadsList ? nullptr : TPagedList::OfGrid(ListView))
            list->Refresh();
    };
    save.loaded = [this]() -> const MemTable & { return FDM_Edit1; };
    save.takeServer = [this](MemTable &server) {
        FDM_Edit1.swap(server);
        FDM_Edit1.first();
        serverRecordTaken();
    };
    RunEditorSave(this, m_save, SaveAction, std::move(save));
}

// Packs an insert for the worker. The closure holds its own copies of the client pointer and the
// request; table and condition are returned beside it for the lookup after an unknown outcome.
TRecordEditor::SaveWork TRecordEditor::InsertWork(const HttpClientPtr &client, const InsertRequest &r, bool translate)
{
    auto work = [client, r, translate](MemTable &reloaded) {
        WriteResult w = InsertRecordResult(r, reloaded, *client);
        if (translate)
            w.text = Tr(w.text);
        return w;
    };
    return {work, r.tbname, r.condition};
}

TRecordEditor::SaveWork TRecordEditor::UpdateWork(const HttpClientPtr &client, const UpdateRequest &r, bool unchanged,
                                                  bool translate)
{
    auto work = [client, r, unchanged, translate](MemTable &reloaded) {
        // Nothing was changed, so no request is sent. The outcome still counts as saved, which
        // lets the dialog close normally.
        if (unchanged)
            return WriteResult{QStringLiteral("no"), SaveOutcome::Saved, 0, false};
        WriteResult w = UpdateRecordResult(r, reloaded, *client);
        if (translate)
            w.text = Tr(w.text);
        return w;
    };
    // Table and condition stay empty because startSave builds the lookup of an update from the
    // view and the key.
    return {work, {}, {}};
}

void TRecordEditor::copyEditRecordToList()
{
    if (!ListView || !ListView->dataTable())
        return;
    CopyEntryIntoView(ListView, FDM_Edit1, SaveAction == 2);
}

QLineEdit *TRecordEditor::TextBox(QWidget *parent, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setMaxLength(maxLength);
    return e;
}

QLabel *TRecordEditor::FieldLabel(const QString &text, QWidget *parent, bool red)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (red)
        l->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    return l;
}

QTextEdit *TRecordEditor::RemarkBox(QWidget *parent, int maxChars, int maxHeight)
{
    auto *memo = new QTextEdit(parent);
    memo->setAcceptRichText(false);
    memo->setMaximumHeight(maxHeight);
    connect(memo, &QTextEdit::textChanged, memo, [memo, maxChars] {
        const QString t = memo->toPlainText();
        if (t.size() > maxChars) {
            // setPlainText emits textChanged again. With a limit of 200, a paste of 250 characters
            // is cut to 200, and the nested call finds 200 > 200 false and stops. The cursor is
            // then put at the end, since replacing the text sends it to the start.
            memo->setPlainText(t.left(maxChars));
            QTextCursor c = memo->textCursor();
            c.movePosition(QTextCursor::End);
            memo->setTextCursor(c);
        }
    });
    return memo;
}

// Each cell takes two grid columns, label and box. With 5 cells and 2 per row, the cell at index 3
// goes to row 1, columns 2 and 3; the remark follows in row (5 + 1) / 2 = 3, its box spanning the
// 3 columns after the label. perRow must not be 0.
void TRecordEditor::LayCells(QGridLayout *grid, QWidget *parent, const QList<QPair<QString, QWidget *>> &cells,
                             int perRow, QTextEdit *remark)
{
    for (int i = 0; i < cells.size(); ++i) {
        grid->addWidget(FieldLabel(cells[i].first, parent), i / perRow, (i % perRow) * 2);
        grid->addWidget(cells[i].second, i / perRow, (i % perRow) * 2 + 1);
    }
    const int remarkRow = int(cells.size() + perRow - 1) / perRow;
    grid->addWidget(FieldLabel(QStringLiteral("备注："), parent), remarkRow, 0, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(remark, remarkRow, 1, 1, perRow * 2 - 1);
}

// The members have to be set before exec(), because showEvent reads the mode and the grid to find
// the record. The call returns when the dialog is closed.
void TRecordEditor::ExecFor(GridView *listView, int editMode, int presetTypeId, const QString &presetTypeName,
                            const QString &presetName)
{
    EditMode = editMode;
    ListView = listView;
    PresetTypeId = presetTypeId;
    PresetTypeName = presetTypeName;
    PresetName = presetName;
    exec();
}

// Returns the grid so that the caller can add to it; columns 2 and 3 of the second row are still
// free.
QGridLayout *TPagedRecordEditor::createHeadPanel(const QString &noun, bool red)
{
    GridPanel1 = new QWidget(this);
    auto *g1 = new QGridLayout(GridPanel1);
    g1->setContentsMargins(0, 0, 0, 0);
    Label1 = FieldLabel(noun + QStringLiteral("名称："), GridPanel1, red);
    Edit1 = TextBox(GridPanel1, 200);
    Edit2 = TextBox(GridPanel1, 200);
    Label3 = FieldLabel(noun + QStringLiteral("编号："), GridPanel1, red);
    Edit3 = TextBox(GridPanel1, 50);
    Edit3->setPlaceholderText(noun + QStringLiteral("编号为空，保存新增时系统自动编号"));
    g1->addWidget(Label1, 0, 0);
    g1->addWidget(Edit1, 0, 1);
    g1->addWidget(FieldLabel(QStringLiteral("助记码："), GridPanel1), 0, 2);
    g1->addWidget(Edit2, 0, 3);
    g1->addWidget(Label3, 1, 0);
    g1->addWidget(Edit3, 1, 1);
    return g1;
}

QGridLayout *TPagedRecordEditor::createInfoPage()
{
    PageControl1 = new QTabWidget(this);
    // Made without a parent because addTab takes the page over.
    GridPanel2 = new QWidget;
    PageControl1->addTab(GridPanel2, QStringLiteral("基本信息"));
    return new QGridLayout(GridPanel2);
}

void TPagedRecordEditor::createStopAndLog()
{
    CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), this);
    LB_UpdateLog = new QLabel(this);
    LB_UpdateLog->setObjectName(QStringLiteral("LB_UpdateLog"));
    LB_UpdateLog->hide();
}

void TPagedRecordEditor::createOneQueryPanel()
{
    PL_OneQuery = new QWidget(this);
    PL_OneQuery->resize(400, 260);
    (new QVBoxLayout(PL_OneQuery))->addWidget(Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(PL_OneQuery));
    PL_OneQuery->layout()->setContentsMargins(0, 0, 0, 0);
}

void TPagedRecordEditor::showStoredTail(const RowCells &cells)
{
    Memo1->setPlainText(cells.text("remark"));
    // A true useflag means the record is stopped, as the caption of the check box says.
    CheckBox1->setChecked(cells.toBool("useflag"));
    LB_UpdateLog->setText(cells.text("updateop") + QStringLiteral("最后更新于") + cells.text("updatetime"));
    LB_UpdateLog->show();
}

void TPagedRecordEditor::clearStoredTail()
{
    Memo1->clear();
    CheckBox1->setChecked(false);
    // The line tells who last updated a stored record, so it has no meaning for a new one.
    LB_UpdateLog->hide();
}
