/*
 * Runs the drop-down lookups: a search box over a list whose picked row goes back into a box or a
 * grid cell of the host. ShowLookup stores the host's request and starts a load; typing starts
 * further loads, and only the newest reply reaches FDM_Pop. A pick writes text and id to the
 * target, closes the list and moves the focus on. GridMode chooses the target: 0 is a box, which
 * keeps the id in a property, and 1 is a row of HostDataSet. The base frame holds the shared
 * steps, the derived one its columns, conditions and add button.
 */
#include "AA_OneQuery.h"
#include "core/registry.h"

#include "AA_BaseEdit1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/texthelpers.h"
#include "platform/activityindicator.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/gridkit.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {

QHash<QString, LookupRecordEditor> &editors()
{
    // The map is built on first use, so an editor can be registered however early in the program's
    // start.
    static QHash<QString, LookupRecordEditor> map;
    return map;
}

const char kTagProperty[] = "Tag";

}  // namespace

int EditTag(const QWidget *widget)
{
    // A widget that was never given a tag also answers 0, because a missing property converts to
    // 0.
    return widget ? widget->property(kTagProperty).toInt() : 0;
}

void SetEditTag(QWidget *widget, int tag)
{
    if (widget)
        widget->setProperty(kTagProperty, tag);
}

void SetLookupRecordEditor(const QString &table, LookupRecordEditor editor)
{
    SetKeyedHook(editors(), table, std::move(editor), "SetLookupRecordEditor", table);
}

LookupRecordEditor LookupRecordEditorOf(const QString &table)
{
    // A table without an editor yields an empty function, which callers test as false before
    // calling.
    return editors().value(table);
}

QString OneQuerySearchCondition(const QString &text)
{
    // The text ends up between SQL quotes, so it passes through QuotedSQLText first. The search ab
    // gives (a.name like '%ab%' or a.namecode like '%ab%'). The brackets hold the or together when
    // further parts are joined with and.
    const QString s = QuotedSQLText(text);
    if (s.isEmpty())
        return QStringLiteral(" 1=1");
    return QStringLiteral(" (a.name like '%") + s + QStringLiteral("%' or") + QStringLiteral(" a.namecode like '%") + s
           + QStringLiteral("%')");
}

QString OneQueryLoadCondition(const QString &queryCondition, const QString &table, const QString &hostCondition,
                              const QString &departmentCondition)
{
    // Each part is joined with a bare and, so a host or department condition that contains an or
    // must bring its own brackets. An empty search on a table other than departments, with the
    // host condition a.id>5, gives " 1=1 and a.useflag=0 and a.id>5".
    QString c = queryCondition + QStringLiteral(" and a.useflag=0");
    if (!hostCondition.isEmpty())
        c += QStringLiteral(" and ") + hostCondition;
    if (table == QStringLiteral("aa_department") && !departmentCondition.isEmpty())
        c += QStringLiteral(" and ") + departmentCondition;
    return c;
}

// ---- the shared frame ----

TLookupFrame::TLookupFrame(QWidget *parent) : QFrame(parent), NHP_Pop(std::make_shared<HttpClient>())
{
    resize(300, 260);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(34);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(2, 2, 2, 2);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setFixedWidth(160);
    Edit1->setPlaceholderText(QStringLiteral("请输入查询内容"));
    Edit1->setAccessibleName(Edit1->placeholderText());
    Edit1->setToolTip(QStringLiteral("按回车(Enter)选择数据......"));
    SpBtSearch = new QToolButton(Panel1);
    SpBtSearch->setText(QStringLiteral("查询"));
    // Hidden and not connected, since each change of the text starts a search by itself.
    SpBtSearch->setVisible(false);
    Panel3 = new QWidget(Panel1);
    Panel3->setFixedWidth(85);
    auto *right = new QHBoxLayout(Panel3);
    right->setContentsMargins(0, 0, 0, 0);
    SpBtClear = new QToolButton(Panel3);
    SpBtClear->setText(QStringLiteral("清空数据"));
    SpBtClear->setToolTip(QStringLiteral("清空已选数据"));
    SpBtClear->setAutoRaise(true);
    right->addWidget(SpBtClear);
    top->addWidget(Edit1);
    top->addWidget(SpBtSearch);
    top->addStretch();
    top->addWidget(Panel3);
    layout->addWidget(Panel1);

    cxGDBTV_Q = new GridView(this);
    cxGDBTV_Q->setToolTip(QStringLiteral("双击选择数据......"));
    cxGDBTV_Q->setIndicatorWidth(35);
    cxGDBTV_Q->setSortingEnabled(false);
    cxGDBTV_Q->setColumnMovingEnabled(false);
    cxGDBTV_Q->tableView()->horizontalHeader()->hide();
    cxGDBTV_Q->tableView()->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    cxGDBTV_Q->tableView()->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGDBTV_Q->tableView()->setSelectionMode(QAbstractItemView::SingleSelection);
    ApplySharedGridStyles(cxGDBTV_Q);
    cxGDBTV_Q->setDataTable(&FDM_Pop);
    layout->addWidget(cxGDBTV_Q, 1);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(30);
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(2, 2, 2, 2);
    SpBtAdd = new QToolButton(Panel2);
    SpBtAdd->setText(QStringLiteral("新增"));
    SpBtClose = new QToolButton(Panel2);
    SpBtClose->setText(QStringLiteral("退出"));
    bottom->addWidget(SpBtAdd);
    bottom->addStretch();
    bottom->addWidget(SpBtClose);
    layout->addWidget(Panel2);

    AID_PopData = new ActivityIndicator(this);
    AID_PopData->setVisible(false);

    // Keys go to whichever inner widget has the focus, so the filter sits on both the search box
    // and the table view within the grid.
    Edit1->installEventFilter(this);
    cxGDBTV_Q->tableView()->installEventFilter(this);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { onSearchTextChanged(); });
    connect(cxGDBTV_Q, &GridView::rowDoubleClicked, this, [this](int) { ApplyLookupSelection(); });
    connect(SpBtClear, &QToolButton::clicked, this, [this] { SpBtClearClick(); });
    connect(SpBtClose, &QToolButton::clicked, this, [this] { SpBtCloseClick(); });
    connect(SpBtAdd, &QToolButton::clicked, this, [this] { SpBtAddClick(); });
}

TLookupFrame::~TLookupFrame()
{
    // The grid outlives the member FDM_Pop, as child widgets are destroyed by the base class, so
    // it lets go of the table first.
    cxGDBTV_Q->setDataTable(nullptr);
}

bool TLookupFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == Edit1) {
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || enter) {
                // During a load the list still shows the previous answer, so the keys wait. Both
                // Enter keys are stored as Key_Return, the only value that startLoad and the
                // replay compare with.
                if (isLoadRunning())
                    m_pendingKeys.append(enter ? int(Qt::Key_Return) : key->key());
                else if (enter)
                    ApplyLookupSelection();
                else
                    moveRow(key->key());
                return true;
            }
        } else if (watched == cxGDBTV_Q->tableView() && enter) {
            ApplyLookupSelection();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == Edit1) {
        // Clearing a text that was not empty emits textChanged, which loads the list anew without
        // a search.
        Edit1->clear();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TLookupFrame::moveRow(int key)
{
    const int rows = cxGDBTV_Q->rowCount();
    if (rows > 0) {
        int row = cxGDBTV_Q->currentRow();
        // The row is held within the list: with 3 rows, Down on row 2 stays at 2 and Up on row 0
        // stays at 0. Without a current row (-1), either key leads to row 0.
        row = key == Qt::Key_Down ? qMin(row + 1, rows - 1) : qMax(row - 1, 0);
        cxGDBTV_Q->setCurrentCell(row);
    }
}

void TLookupFrame::beginLookup(const LookupRequest &r)
{
    GridMode = r.gridMode();
    HostDataSet = r.hostDataSet;
    HostGrid = r.hostGrid;
    HostView = r.hostView;
    DisplayField = r.displayField;
    DropPanel = r.dropPanel;
    TargetEdit = r.targetEdit;
    LookupTable = r.table;
    LookupKey = r.key;
    LookupFields = r.fields;
    HostCondition = r.condition;
    QueryCondition = QStringLiteral(" 1=1");
    m_pendingKeys.clear();
    // Set before the search box is cleared, because that emits textChanged and would start a load
    // with half the settings in place. ShowLookup resets it after starting its own load.
    Loading = true;
    Edit1->clear();
    FDM_Pop.close();
    // The fields go as well as the rows, since the next lookup may list another table with other
    // fields.
    FDM_Pop.clearFields();
    cxGDBTV_Q->setToolTip(QStringLiteral("双击选择数据......"));
    // The frame is reused and ShowLookup hides both buttons for some requests, so each request
    // starts with them visible.
    SpBtClear->setVisible(true);
    SpBtAdd->setVisible(true);
    // The list is named after the box or the column it fills.
    QString listName = TargetEdit ? TargetEdit->accessibleName() : QString();
    if (GridMode != 0 && HostView) {
        const int column = HostView->columnOfField(DisplayField);
        if (column >= 0)
            listName = HostView->column(column).caption;
    }
    cxGDBTV_Q->setAccessibleName(listName);
    cxGDBTV_Q->tableView()->setAccessibleName(listName);
}

void TLookupFrame::onSearchTextChanged()
{
    if (Loading)
        return;
    QueryCondition = searchCondition(Edit1->text());
    startLoad();
}

void TLookupFrame::startLoad()
{
    // m_generation is the number of the newest load, while m_runningGeneration is non-zero only
    // until that load is answered. If typing starts loads 4 and 5, reply 4 finds generation 5 and
    // is dropped, and isLoadRunning stays true until reply 5 arrives.
    const quint64 generation = ++m_generation;
    m_runningGeneration = generation;
    // The new answer starts at its first row; only a pick still waits for it.
    m_pendingKeys.removeIf([](int key) { return key != Qt::Key_Return; });
    AID_PopData->move((width() - AID_PopData->width()) / 2, (height() - AID_PopData->height()) / 2);
    AID_PopData->raise();
    SetActivityIndicator(AID_PopData, true);

    // All inputs are read here on the GUI thread and copied into the worker, because the user may
    // type on or the host may ask for another table while it runs.
    const QString condition = loadCondition();
    // The alias is required by the conditions, which name their fields as a.name, a.namecode and
    // a.useflag.
    const QString table = LookupTable + QStringLiteral(" a");
    const QString fields = LookupFields;
    const QString sort = LookupKey + QStringLiteral(" asc");
    const HttpClientPtr client = NHP_Pop;
    QPointer<TLookupFrame> self(this);
    startWorker(this, [=] {
        auto rows = std::make_shared<MemTable>();
        PageInfo page;
        try {
            // A failure must not leave the worker before the step below: the load would count as
            // running for good and the waiting keys would never be replayed. The closed table then
            // stands for an empty answer.
            LoadPage(*rows, *client, 1, table, fields, sort, 1, condition, &page);
        } catch (...) {
            rows->close();
        }
        onMain(self, [rows, generation, &page](TLookupFrame *w) {
            if (generation != w->m_generation)
                return;  // a newer load is under way; its answer counts
            // Cleared before the signal and the replay, so that both see the load as finished.
            w->m_runningGeneration = 0;
            w->FDM_Pop.swap(*rows);
            ShowGridLoadOutcome(w->cxGDBTV_Q, page);
            if (w->cxGDBTV_Q->rowCount() > 0)
                w->cxGDBTV_Q->setCurrentCell(0);
            SetActivityIndicator(w->AID_PopData, false);
            emit w->loaded();
            // The queue is emptied before the replay, so keys that arrive through a pick's side
            // effects are kept apart from these. With at least three rows, Down, Down and Enter
            // typed during the load go from row 0 to row 2 and pick it.
            const QList<int> keys = std::exchange(w->m_pendingKeys, {});
            for (int key : keys) {
                if (key == Qt::Key_Return) {
                    w->ApplyLookupSelection();
                    // The pick ends the lookup, so keys typed after Enter are discarded.
                    break;
                }
                w->moveRow(key);
            }
        });
    });
}

int TLookupFrame::pickRow() const
{
    if (!FDM_Pop.isOpen() || FDM_Pop.rowCount() == 0)
        return -1;
    const int row = cxGDBTV_Q->tableRow(cxGDBTV_Q->currentRow());
    // The result is a table row, not a view position. When the list has rows but none is current,
    // the first one is picked.
    return row >= 0 ? row : 0;
}

QString TLookupFrame::popText(int row, const char *field) const
{
    const int i = FDM_Pop.fieldIndex(QString::fromLatin1(field));
    // A negative row or an unknown field gives an empty text, so callers need not check first;
    // popInt answers 0 in the same cases.
    return row < 0 || i < 0 ? QString() : FDM_Pop.text(row, i);
}

qint64 TLookupFrame::popInt(int row, const QString &field) const
{
    const int i = FDM_Pop.fieldIndex(field);
    return row < 0 || i < 0 ? 0 : FDM_Pop.toInt(row, i);
}

void TLookupFrame::closeDropDown()
{
    if (DropPanel) {
        QWidget *popup = DropPanel->window();
        // Qt::Popup shares a bit with Qt::Window, so the masked flags are compared with the full
        // value; testing for non-zero would match an ordinary window too. A panel in the frame's
        // own window is not hidden here, but dropDownClosed is emitted either way.
        if (popup != window() && (popup->windowFlags() & Qt::Popup) == Qt::Popup)
            popup->hide();
    }
    emit dropDownClosed();
}

bool TLookupFrame::hostRowToEdit()
{
    if (!HostDataSet || !HostDataSet->isOpen())
        return false;
    // An empty document gets its first line here, so a pick also works before any line exists.
    if (HostDataSet->rowCount() == 0) {
        HostDataSet->append();
        return true;
    }
    if (HostGrid) {
        // The grid's current line decides, not the data set's own, which may stand elsewhere. If
        // the grid has none, the data set keeps its current row.
        const int row = HostGrid->tableRow(HostGrid->currentRow());
        if (row >= 0)
            HostDataSet->setCurrentRow(row);
    }
    return HostDataSet->edit();
}

void TLookupFrame::setHostPopupText(const QString &text)
{
    // An open popup cell editor would write its old text back when it closes.
    if (!HostGrid)
        return;
    for (GridPopupEdit *editor : HostGrid->findChildren<GridPopupEdit *>())
        editor->setText(text);
}

void TLookupFrame::hostEditorOn()
{
    closeDropDown();
    if (!HostGrid)
        return;
    // Columns and cells are taken from HostView when the host named one, and otherwise from the
    // grid itself.
    GridView *view = HostView ? HostView.data() : HostGrid.data();
    HostGrid->setFocus();
    int viewRow = HostGrid->currentRow();
    // Falls back on the data set's row when the grid has no current line.
    if (viewRow < 0 && HostDataSet)
        viewRow = HostGrid->viewRow(HostDataSet->currentRow());
    // On to the next cell of the line that can be edited, its editor open.
    const int column = view->columnOfField(DisplayField);
    const int next = column >= 0 ? view->nextEditableColumn(viewRow, column) : -1;
    if (next >= 0) {
        view->setCurrentCell(viewRow, next);
        view->tableView()->setFocus();
        view->tableView()->edit(view->tableView()->currentIndex());
    } else if (viewRow + 1 < view->rowCount()) {
        // With nothing left to edit in this line, the same column of the next line becomes
        // current, but no editor opens. On the last line, such as row 4 of 5, the position stays.
        view->setCurrentCell(viewRow + 1, column);
        view->tableView()->setFocus();
    }
}

void TLookupFrame::SpBtClearClick()
{
    if (GridMode != 0) {
        if (hostRowToEdit()) {
            HostDataSet->setFieldValue(DisplayField, QString());
            // The id goes with the name, so the line does not keep the key of an entry it no
            // longer shows. Not every host has the key field, hence the check.
            if (HostDataSet->hasField(LookupKey))
                HostDataSet->setFieldValue(LookupKey, 0);
            setHostPopupText(QString());
        }
    } else if (auto *edit = qobject_cast<QLineEdit *>(TargetEdit.data())) {
        edit->clear();
        SetEditTag(edit, 0);
    }
    SpBtCloseClick();
}

void TLookupFrame::SpBtCloseClick()
{
    if (GridMode != 0) {
        // Leaving without a pick also moves on to the next editable cell; hostEditorOn closes the
        // drop-down itself.
        hostEditorOn();
        return;
    }
    closeDropDown();
    if (auto *edit = qobject_cast<QLineEdit *>(TargetEdit.data())) {
        edit->setFocus();
        edit->setCursorPosition(int(edit->text().size()));
    }
}

// ---- the one-column frame ----

TFrm_AA_OneQuery::TFrm_AA_OneQuery(QWidget *parent) : TLookupFrame(parent)
{
    // No captions are set, because the base frame hides the grid's header.
    GridColumn name;
    name.fieldName = QStringLiteral("name");
    name.width = 165;
    name.readOnly = true;
    GridColumn code;
    code.fieldName = QStringLiteral("namecode");
    code.width = 90;
    code.readOnly = true;
    cxGDBTV_Q->addColumn(name);
    cxGDBTV_Q->addColumn(code);
}

void TFrm_AA_OneQuery::ShowLookup(const LookupRequest &request)
{
    // This comes first, as the code below reads the members it fills from the request.
    beginLookup(request);
    if (GridMode == 0) {
        // Until something is picked, the id already held by the box counts as the pick.
        PickedId = EditTag(TargetEdit);
    } else if (LookupTable == QStringLiteral("aa_unit")) {
        SpBtClear->setVisible(false);
        SpBtAdd->setVisible(false);
    }
    if (DropPanel)
        DropPanel->resize(400, DropPanel->height());
    startLoad();
    Loading = false;
    EditorTable = LookupTable;
    Spec = LookupDictionarySpec(LookupTable, HostCondition);
    // Departments are not edited through the dictionary dialog, so their button depends on a
    // registered editor; other tables need a dictionary list.
    if (LookupTable == QStringLiteral("aa_department"))
        SpBtAdd->setEnabled(bool(LookupRecordEditorOf(LookupTable)));
    else
        SpBtAdd->setEnabled(Spec.has_value());
}

QString TFrm_AA_OneQuery::searchCondition(const QString &text) const
{
    return OneQuerySearchCondition(text);
}

QString TFrm_AA_OneQuery::loadCondition() const
{
    const QString department =
        LookupTable == QStringLiteral("aa_department") ? OwnDepartmentCondition(QString()) : QString();
    return OneQueryLoadCondition(QueryCondition, LookupTable, HostCondition, department);
}

void TFrm_AA_OneQuery::ApplyLookupSelection()
{
    const int row = pickRow();
    if (row < 0) {
        // Having nothing to pick is not an early exit: Enter on an empty list goes on with an
        // empty text and id 0, which clears the target.
        PickedText.clear();
        PickedId = 0;
    } else {
        PickedText = popText(row, "name");
        PickedId = int(popInt(row, LookupKey));
    }
    if (GridMode == 0) {
        if (auto *edit = qobject_cast<QLineEdit *>(TargetEdit.data())) {
            edit->setText(PickedText);
            // The tag is set after the text, so the picked id stands even if a host's handler of
            // textChanged alters it.
            SetEditTag(edit, PickedId);
            closeDropDown();
            edit->setFocus();
            edit->setCursorPosition(int(edit->text().size()));
        }
        return;
    }
    if (!hostRowToEdit())
        return;
    HostDataSet->setFieldValue(DisplayField, PickedText);
    // Only units and stores write their id into the line; for other tables the host gets the name
    // alone.
    if (LookupTable == QStringLiteral("aa_unit") || LookupTable == QStringLiteral("aa_store"))
        HostDataSet->setFieldValue(LookupKey, PickedId);
    HostDataSet->post();
    // An open cell editor is brought in line before the focus moves, so that it does not put the
    // former text back.
    setHostPopupText(PickedText);
    hostEditorOn();
}

void TFrm_AA_OneQuery::SpBtAddClick()
{
    if (LookupTable == QStringLiteral("aa_department")) {
        if (!HasRight(QStringLiteral("0100203"))) {
            ShowInfo(QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->部门目录中添加【新增】权限！"));
            return;
        }
        if (const LookupRecordEditor open = LookupRecordEditorOf(LookupTable)) {
            // The row count before the editor opens is the only trace by which pickAdded can tell
            // that something was saved.
            const int before = FDM_Pop.isOpen() ? FDM_Pop.rowCount() : 0;
            open(this, cxGDBTV_Q, Edit1->text());
            pickAdded(before);
        }
        return;
    }
    if (!HasRight(QStringLiteral("0100103"))) {
        ShowInfo(Tr(QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->系统字典中添加【新增】权限！")));
        return;
    }
    if (!Spec)
        return;
    TFrm_AA_BaseEdit1 dialog(this);
    dialog.Spec = *Spec;
    dialog.Mode = 0;
    dialog.TargetView = cxGDBTV_Q;
    // What was typed in the search becomes the proposed name, which suits a search that found
    // nothing.
    dialog.PrefillName = Edit1->text();
    const int before = FDM_Pop.isOpen() ? FDM_Pop.rowCount() : 0;
    dialog.exec();
    pickAdded(before);
}

void TFrm_AA_OneQuery::pickAdded(int rowsBefore)
{
    // The entry saved last goes into the box (or cell) that opened the lookup.
    if (!FDM_Pop.isOpen() || FDM_Pop.rowCount() <= rowsBefore)
        return;
    // New entries are taken to stand at the end of the table: with 7 rows before and 9 after,
    // table row 8 is picked. viewRow turns it into the position the grid expects.
    cxGDBTV_Q->setCurrentCell(cxGDBTV_Q->viewRow(FDM_Pop.rowCount() - 1));
    ApplyLookupSelection();
}
