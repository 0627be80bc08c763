/*
 * Gives the line grids of a document frame their menu, keys, buttons, cell lookups and cell
 * painting. InstallBillLineEntry goes through the frame's line tables and binds each handler to
 * that table's index, so the same functions serve a kind with one grid or several. Commands that
 * change lines first refuse a locked or closed table, then write the open cell editor into its
 * line, and settle a pending edit before they touch other rows. Grid rows and table rows are
 * numbered separately, so each move between them goes through tableRow or viewRow.
 * RegisterBillLineEntry hands the installer over through SetBillLineEntry.
 */
#include "billlineentry.h"

#include "billframe.h"
#include "docquery.h"
#include "linegrid.h"
#include "pickbox.h"

#include "basedata/Clt_GoodsSel1.h"
#include "basedata/Clt_HistoryPrice1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "output/Clt_ScanBarcode1.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "shell/Clt_GridCfg.h"
#include "shell/gridkit.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

#include <memory>

namespace {

// In this state no line is being edited or inserted. The helpers move a table's cursor only then,
// so a pending line is not left behind by a command.
MemTable::State browse = MemTable::State::Browse;

// The cell editor of a line grid that has the focus (the viewport's child), else null.
QWidget *openCellEditor(const TBillFrame &f, int line)
{
    QWidget *viewport = f.LineGrid(line)->tableView()->viewport();
    // The focus may sit in a widget inside the editor, such as the line edit of a popup editor.
    // The climb stops at the direct child of the viewport, which is the widget the delegate knows
    // as its editor.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w->parentWidget() == viewport)
            return w;
    return nullptr;
}

// Writes an open cell editor into its line and closes it (a command acts on what was typed).
void commitCellEditor(TBillFrame &f)
{
    // All grids are looked at, not just the command's own, because the open editor may belong to
    // another line table than the one the command works on.
    for (int line = 0; line < f.LineTableCount(); ++line) {
        QWidget *editor = openCellEditor(f, line);
        if (!editor)
            continue;
        QAbstractItemDelegate *d = f.LineGrid(line)->tableView()->itemDelegate();
        // The order matters: commitData makes the view write the typed text into the model, while
        // closeEditor gives the editor up. Closed first, the text would be lost. NoHint keeps the
        // view from opening a neighbouring cell.
        emit d->commitData(editor);
        emit d->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Posts a line left in edit; false when it cannot be posted.
bool postPending(TBillFrame &f, int line)
{
    MemTable &t = f.LineTable(line);
    if (t.state() == browse)
        return true;
    return t.post();
}

// The table's cursor on the grid's current line (commands act on the line the operator sees).
void cursorToCurrentLine(TBillFrame &f, int line)
{
    MemTable &t = f.LineTable(line);
    GridView *g = f.LineGrid(line);
    // The grid's current row is a view row and is translated to the table's row first. A negative
    // result means there is no such line, and the cursor then stays where it was.
    const int row = g->tableRow(g->currentRow());
    if (row >= 0 && t.state() == browse)
        t.setCurrentRow(row);
}

// The host window (its caption begins the export's file name).
QWidget *hostOf(TBillFrame &f)
{
    // The search starts at the parent, so a title of the frame itself does not count. If no parent
    // has a title, the top-level window is taken.
    for (QWidget *w = f.parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty())
            return w;
    return f.window();
}

bool askDelete(TBillFrame &f)
{
    // No is the default button, so a stray Enter on the question deletes nothing.
    return QMessageBox::question(&f, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定删除数据？")),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// The carrier of the product kind that the in-grid product lookup reads.
QWidget *kindCarrier(TBillFrame &f)
{
    // Edit5Kind goes first where the frame has one; otherwise the line box Edit5 serves.
    // initProductLookup overwrites the tag of the widget returned here.
    if (f.Edit5Kind)
        return f.Edit5Kind;
    return f.LineBox(QStringLiteral("Edit5"));
}

// The box whose id the product pickers are given: the company, or the counted warehouse of a
// stock-taking document (its book quantities).
QWidget *pickTargetBox(TBillFrame &f)
{
    return f.Kind().pickTargetBox.isEmpty() ? nullptr : f.Box(f.Kind().pickTargetBox);
}

// Fills the fields that the product selection and the barcode dialog share, before either is
// shown. The dialog gets pointers to the frame's own grid and table, so it works on the live
// lines, not on a copy. The id is 0 when the kind names no target box.
void setPickTarget(TBillFrame &f, GoodsPickTarget &target, int line)
{
    QWidget *box = pickTargetBox(f);
    target.CompanyOrStoreId = box ? EditTag(box) : 0;
    target.TargetGrid = f.LineGrid(line);
    target.TargetTable = &f.LineTable(line);
    target.TargetTypeFlag = f.Kind().line(line).typeFlag;
    target.SelectionBillType = f.LineSelectionBillType(line);
    target.ExtraCondition = f.LineProductCondition(line);
    target.Company = f.Document.Company();
}

// Makes the modal dialog owned by the frame, shows it and frees it.
template <class Dialog>
void runModal(TBillFrame &f, const std::function<void(Dialog &)> &setUp)
{
    // exec runs its own event loop, in which the frame can be destroyed and take its child dialog
    // along. The QPointer is then null, and deleting null does nothing; a plain pointer would be
    // freed twice.
    QPointer<Dialog> dialog = new Dialog(&f);
    setUp(*dialog);
    dialog->exec();
    delete dialog.data();
}

// Keys of the line grid and its cell editors: the menu's shortcuts win over the editors' own
// (Ctrl+A select-all, ...); Enter moves to the next cell.
class CellEditorKeys : public QObject {
public:
    CellEditorKeys(TBillFrame *frame, int line) : QObject(frame), m_frame(frame), m_line(line) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event to the focused widget before it runs a shortcut, so that the widget
        // can claim the key. Swallowing it for the menu's keys keeps a line edit from taking
        // Ctrl+A as select-all. Other keys pass on to the editor as usual.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *ke = static_cast<QKeyEvent *>(event);
            const QKeySequence pressed(ke->keyCombination());
            for (QAction *a : m_frame->LineMenu(m_line)->actions())
                if (!a->shortcut().isEmpty() && a->shortcut() == pressed)
                    return true;  // not accepted: the shortcut runs
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(event);
            if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && ke->modifiers() == Qt::NoModifier)
                return enterPressed(qobject_cast<QWidget *>(watched));
        }
        return false;
    }

private:
    // Enter moves on as Tab does (to the next cell, from the last cell to the next line); in the
    // product-code cell after a typed code it looks the code up.
    bool enterPressed(QWidget *w)
    {
        if (!w)
            return false;
        QTableView *view = m_frame->LineGrid(m_line)->tableView();
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // With no editor open the grid itself has the focus, and its own Tab handling moves the
        // current cell.
        if (w == view) {
            QCoreApplication::sendEvent(view, &tab);
            return true;
        }
        // The code lookup comes before the Tab, because the Tab closes the editor and the typed
        // code could no longer be searched from it.
        if (lookUpTypedCode(w))
            return true;
        // The Tab has to reach the editor itself, since the delegate filters the editor's events
        // and not those of the widgets inside it.
        QWidget *editor = w;
        while (editor && editor->parentWidget() != view->viewport())
            editor = editor->parentWidget();
        if (!editor)
            return false;
        // While the popup is open, Enter belongs to it and is passed on.
        if (auto *popup = qobject_cast<GridPopupEdit *>(editor); popup && popup->isPopupVisible())
            return false;
        QCoreApplication::sendEvent(editor, &tab);  // the delegate writes the cell and moves on
        return true;
    }

    bool lookUpTypedCode(QWidget *w)
    {
        GridPopupEdit *editor = nullptr;
        // Climbs from the focused widget to the popup editor around it; a cell with another kind
        // of editor ends the lookup here, and Enter then just moves on.
        for (QWidget *p = w; p && !editor; p = p->parentWidget())
            editor = qobject_cast<GridPopupEdit *>(p);
        if (!editor || editor->isPopupVisible())
            return false;
        GridView *grid = m_frame->LineGrid(m_line);
        const QModelIndex index = editor->index();
        if (!index.isValid() || index.column() >= grid->columnCount()
            || grid->column(index.column()).fieldName.compare(QLatin1String("tablecode"), Qt::CaseInsensitive) != 0)
            return false;
        // Only a code that was really changed is looked up. With "A01" in the cell, " A01 " is
        // trimmed to the same text and Enter moves on, while "A02" opens the lookup. An emptied
        // cell is not looked up either.
        const QString typed = editor->text().trimmed();
        if (typed.isEmpty() || typed == grid->cellText(index.row(), index.column()))
            return false;
        editor->showPopup();  // the lookup searches the typed text
        // The popup has to be open first, because initProductLookup puts the typed text into Edit1
        // at that point. This Enter then acts on the search for that text as if the operator had
        // pressed it there.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(m_frame->Frm_AA_TwoQuery1->Edit1, &enter);  // picks from that answer
        return true;
    }

    TBillFrame *m_frame;
    int m_line;
};

void initProductLookup(TBillFrame &f, GridPopupEdit *editor, int line)
{
    MemTable &t = f.LineTable(line);
    GridView *g = f.LineGrid(line);
    const int row = g->tableRow(editor->index().row());
    // The lookup is given the table itself, so the cursor is first put on the line whose editor
    // opened. A line already in edit keeps the cursor.
    if (row >= 0 && t.state() == browse)
        t.setCurrentRow(row);
    const std::optional<LineCellLookup> l = LineCellLookupFor(QStringLiteral("tablecode"), 0, f.LineProductCondition(line));
    QWidget *carrier = kindCarrier(f);
    // The tag is set before ShowLookup, which receives the carrier as contactOrKind. It is set
    // anew at each opening because the line tables may differ in their bill type.
    SetEditTag(carrier, f.LineSelectionBillType(line));
    f.Frm_AA_TwoQuery1->Company = f.Document.Company();
    QWidget *company = pickTargetBox(f);
    f.Frm_AA_TwoQuery1->LineTypeFlag = f.Kind().line(line).typeFlag;
    f.Frm_AA_TwoQuery1->ShowLookup({.hostDataSet = &t, .hostGrid = g, .hostView = g,
        .displayField = QStringLiteral("tablecode"), .dropPanel = f.PL_TwoQuery, .targetEdit = company,
        .table = l->table, .key = l->keyField, .fields = l->fields, .condition = l->condition},
        {.contactOrKind = carrier});
    // Done after ShowLookup, so that the typed text goes into the lookup just set up. A text equal
    // to the stored code is no search: opening the popup on an unchanged line does not narrow the
    // list to its own product. Without a table row the stored code counts as empty, so any typed
    // text is searched.
    const QString typed = editor->text().trimmed();
    const QString stored = row >= 0 ? t.text(row, t.fieldIndex(u"tablecode")) : QString();
    if (!typed.isEmpty() && typed != stored)
        f.Frm_AA_TwoQuery1->Edit1->setText(typed);
}

// Serves the fields other than the product code through the one-column lookup. LineCellLookupFor
// gets the line's product id, or 0 when there is no row or no goodsid column; for a field it does
// not know nothing is shown.
void initOneLookup(TBillFrame &f, const QString &field, GridPopupEdit *editor, int line)
{
    MemTable &t = f.LineTable(line);
    GridView *g = f.LineGrid(line);
    const int row = g->tableRow(editor->index().row());
    if (row >= 0 && t.state() == browse)
        t.setCurrentRow(row);
    const int goods = t.fieldIndex(u"goodsid");
    const qint64 goodsId = row >= 0 && goods >= 0 ? t.toInt(row, goods) : 0;
    const std::optional<LineCellLookup> l = LineCellLookupFor(field, goodsId, QString());
    if (!l)
        return;
    f.Frm_AA_OneQuery1->ShowLookup({.hostDataSet = &t, .hostGrid = g, .hostView = g, .displayField = field,
        .dropPanel = f.PL_OneQuery, .table = l->table, .key = l->keyField, .fields = l->fields,
        .condition = l->condition});
}

QAction *addItem(TBillFrame &f, int line, const char *name, const QString &caption, const QKeySequence &key,
                 std::function<void(TBillFrame &)> run)
{
    QMenu *menu = f.LineMenu(line);
    auto *a = new QAction(caption, menu);
    a->setObjectName(QLatin1String(name));
    if (!key.isEmpty()) {
        a->setShortcut(key);
        // Each grid of a frame registers the same keys. Limited to the grid and its children,
        // Ctrl+A reaches the focused grid's own table; with a window-wide context two grids would
        // make the key ambiguous and neither action would run.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        f.LineGrid(line)->addAction(a);  // the keys act while the grid or a cell editor has the focus
    }
    QPointer<TBillFrame> frame(&f);
    QObject::connect(a, &QAction::triggered, &f, [frame, run] {
        if (frame)
            run(*frame);
    });
    menu->addAction(a);
    return a;
}

}  // namespace

// Adds one line and opens its first visible cell for typing. A pending line that cannot be posted
// stops the command, so its input stays open to correction.
void BillAddLine(TBillFrame &f, bool insertBefore, int line)
{
    MemTable &t = f.LineTable(line);
    if (f.LinesLocked() || !t.isOpen())
        return;
    commitCellEditor(f);
    if (!postPending(f, line))
        return;
    cursorToCurrentLine(f, line);
    // Inserting needs a line to stand before, so an empty table gets an appended line in both
    // cases.
    if (insertBefore && t.rowCount() > 0)
        t.insert();
    else
        t.append();
    // A counted line starts at 0 with no book quantity; an inserted one, as other kinds, at 1.
    const bool counted = f.Kind().line(line).rule == LineRule::StockTake && !insertBefore;
    t.setFieldValue(u"qty", counted ? 0 : 1);
    t.setFieldValue(u"price", 0);
    if (counted)
        t.setFieldValue(u"acc_qty", 0);
    // The line is posted (and computed) at once: the grid's edits post immediately.
    if (!t.post()) {
        // A refused new line is taken back. Left in edit, it would hold the cursor and be posted
        // again by the next command.
        t.cancel();
        return;
    }
    GridView *g = f.LineGrid(line);
    const QList<int> visible = g->visibleColumns();
    if (visible.isEmpty())
        return;
    // The new line's table row is translated back to the row the grid shows it in.
    const int viewRow = g->viewRow(t.currentRow());
    g->setFocus();
    g->setCurrentCell(viewRow, visible.first());
    QTableView *view = g->tableView();
    view->setFocus();
    view->edit(view->currentIndex());
}

void BillDeleteLine(TBillFrame &f, int line)
{
    MemTable &t = f.LineTable(line);
    if (f.LinesLocked() || !t.isOpen() || t.rowCount() == 0)
        return;
    // Must come before the question: the open editor is found by the focus, which the message box
    // takes away.
    commitCellEditor(f);
    if (!askDelete(f))
        return;
    // The pending edit is dropped rather than posted, so a line that fails its checks can still be
    // deleted. It also returns the table to the browse state, without which cursorToCurrentLine
    // would not move the cursor.
    if (t.state() != browse)
        t.cancel();
    cursorToCurrentLine(f, line);
    t.deleteCurrent();
}

void BillDeleteAllLines(TBillFrame &f, int line)
{
    MemTable &t = f.LineTable(line);
    if (f.LinesLocked() || !t.isOpen() || t.rowCount() == 0)
        return;
    commitCellEditor(f);
    if (!askDelete(f))
        return;
    if (t.state() != browse)
        t.cancel();
    GridView *g = f.LineGrid(line);
    g->setUpdatesEnabled(false);
    // Each round deletes the first line until none is left. A refused deletion ends the loop,
    // which would otherwise never finish; the remaining lines stay, and painting is switched on
    // again in either case.
    while (t.rowCount() > 0) {
        t.first();
        if (!t.deleteCurrent())
            break;
    }
    g->setUpdatesEnabled(true);
}

void BillSelectGoods(TBillFrame &f, int line)
{
    if (f.LinesLocked() || !f.LineTable(line).isOpen())
        return;
    commitCellEditor(f);
    // The dialog works on the same table, so an unfinished line is posted before it opens. If that
    // fails, the dialog is not shown.
    if (!postPending(f, line))
        return;
    cursorToCurrentLine(f, line);
    runModal<TFrm_Clt_GoodsSel1>(f, [&f, line](TFrm_Clt_GoodsSel1 &d) { setPickTarget(f, d, line); });
}

void BillScanBarcode(TBillFrame &f, int line)
{
    if (f.LinesLocked() || !f.LineTable(line).isOpen())
        return;
    commitCellEditor(f);
    if (!postPending(f, line))
        return;
    runModal<TFrm_Clt_ScanBarcode1>(f, [&f, line](TFrm_Clt_ScanBarcode1 &d) { setPickTarget(f, d, line); });
}

void BillHistoryPrice(TBillFrame &f)
{
    MemTable &t = f.FDM_Detail1;
    if (!f.Kind().hasPriceHistory || !t.isOpen() || t.rowCount() == 0)
        return;
    commitCellEditor(f);
    cursorToCurrentLine(f, 0);
    // With no current line the first one is used; the row count was checked above.
    const int row = t.currentRow() >= 0 ? t.currentRow() : 0;
    const int code = t.fieldIndex(u"tablecode");
    const QString goodsCode = code >= 0 ? t.text(row, code) : QString();
    runModal<TFrm_Clt_HistoryPrice1>(f, [&](TFrm_Clt_HistoryPrice1 &d) {
        d.CompanyId = f.CompanyId();
        d.LineTable = &t;
        d.GoodsCode = goodsCode;
        d.BillType = f.BillType;
    });
}

// Has no lock check, so the lines of a locked document can be exported too. Committing the editor
// first brings the text being typed into the file.
void BillExportLines(TBillFrame &f, int line)
{
    commitCellEditor(f);
    ExportGridToFile(hostOf(f), f.LineGrid(line));
}

void BillCopyShippingText(TBillFrame &f)
{
    if (!f.Kind().hasShippingText)
        return;
    commitCellEditor(f);
    const SessionSettings &s = Session();
    ShippingTextInput in;
    in.stockOut = f.BillType == 1;
    in.ownLinkman = s.RegLinkman;
    in.ownTel = s.RegTel;
    in.ownAdr = s.RegAdr;
    in.company = f.BoxText(QStringLiteral("Box_Company"));
    in.contact = f.BoxText(QStringLiteral("Edit5"));
    in.phone = f.BoxText(QStringLiteral("Edit3"));
    in.address = f.BoxText(QStringLiteral("Edit4"));
    // The remark box may be absent, and the remark is then empty.
    in.remark = f.Edit2 ? f.Edit2->currentText() : QString();
    QGuiApplication::clipboard()->setText(BuildShippingText(in, f.FDM_Detail1));
    ShowInfo(Tr(QStringLiteral("导出成功！")));
}

void InstallBillLineEntry(TBillFrame &f)
{
    const BillKindSpec &k = f.Kind();
    for (int line = 0; line < f.LineTableCount(); ++line) {
        QMenu *m = f.LineMenu(line);
        // Result 0 of the configuration dialog leaves the grid as it is. RebuildLineColumns is
        // given the index plus one: the first table, index 0, passes 1 and the second passes 2.
        addItem(f, line, "N1", QStringLiteral("表格列配置"), {}, [line](TBillFrame &fr) {
            commitCellEditor(fr);
            // Only the configured grid is built again; its lines stay as typed.
            if (ShowGridColumnConfig(fr.LineGridConfigKey(line), &fr) != 0)
                fr.RebuildLineColumns(line + 1);
        });
        m->addSeparator();
        // The price history and the shipping text read FDM_Detail1 directly, so their items belong
        // to the first table's menu only.
        if (k.hasPriceHistory && line == 0) {
            addItem(f, line, "N12", QStringLiteral("产品历史价格"), {}, BillHistoryPrice);
            m->addSeparator();
        }
        addItem(f, line, "N3", QStringLiteral("新增一行"), QKeySequence(Qt::CTRL | Qt::Key_A),
                [line](TBillFrame &fr) { BillAddLine(fr, false, line); });
        addItem(f, line, "N4", QStringLiteral("插入一行"), QKeySequence(Qt::CTRL | Qt::Key_I),
                [line](TBillFrame &fr) { BillAddLine(fr, true, line); });
        addItem(f, line, "N5", QStringLiteral("删除一行"), QKeySequence(Qt::CTRL | Qt::Key_D),
                [line](TBillFrame &fr) { BillDeleteLine(fr, line); });
        addItem(f, line, "N13", QStringLiteral("删除全部行"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D),
                [line](TBillFrame &fr) { BillDeleteAllLines(fr, line); });
        m->addSeparator();
        addItem(f, line, "N11", QStringLiteral("批量选择产品"), QKeySequence(Qt::Key_F2),
                [line](TBillFrame &fr) { BillSelectGoods(fr, line); });
        addItem(f, line, "N10", QStringLiteral("扫描编号条码"), QKeySequence(Qt::Key_F3),
                [line](TBillFrame &fr) { BillScanBarcode(fr, line); });
        m->addSeparator();
        addItem(f, line, "N7", QStringLiteral("导出明细到文件"), {}, [line](TBillFrame &fr) { BillExportLines(fr, line); });
        if (k.hasShippingText && line == 0)
            addItem(f, line, "N8", k.shippingCaption, {}, BillCopyShippingText);

        QPointer<TBillFrame> frame(&f);
        QObject::connect(f.LineAddButton(line), &QToolButton::clicked, &f, [frame, line] {
            if (frame)
                BillAddLine(*frame, false, line);
        });
        QObject::connect(f.LineDeleteButton(line), &QToolButton::clicked, &f, [frame, line] {
            if (frame)
                BillDeleteLine(*frame, line);
        });

        // Cell lookups by field.
        auto &inits = line == 0 ? f.PopupInits : f.PopupInits2;
        inits.insert(QStringLiteral("tablecode"), [frame, line](GridPopupEdit *e) {
            if (frame)
                initProductLookup(*frame, e, line);
        });
        for (const char *field : {"texture_name", "parea_name", "by_unit", "brand_name", "color_name", "packingtype_name",
                                  "approvalno_name"}) {
            const QString name = QLatin1String(field);
            inits.insert(name, [frame, name, line](GridPopupEdit *e) {
                if (frame)
                    initOneLookup(*frame, name, e, line);
            });
        }

        // Cell painting.
        GridView *grid = f.LineGrid(line);
        if (k.line(line).rule == LineRule::StockTake) {
            // A count draws its lines as its query does.
            const QList<DocCellRule> rules = k.query.lineLooks;
            // The rules are captured by value because painting goes on long after this function
            // has returned. The look is cleared before the rules are asked, so a cell no rule
            // matches carries nothing over from an earlier one.
            SetGridCellLook(grid, [rules](const QString &field, const QString &value, LineCellLook &look) {
                DocCellLook d;
                look = LineCellLook{};
                if (!DocCellLookOf(rules, field, value, Session(), d))
                    return false;
                look.text = d.text;
                look.background = d.background;
                look.bold = d.bold;
                return true;
            });
        } else {
            // The session's colours are read at each call and not captured, so changed colours
            // apply from the next painting on.
            SetGridCellLook(grid, [](const QString &field, const QString &value, LineCellLook &look) {
                const SessionSettings &s = Session();
                return LineCellLookFor(field, value, s.CellColour1, s.CellColour2, s.CellColour3, look);
            });
        }

        // The menu's keys inside the cell editors.
        auto *keys = new CellEditorKeys(&f, line);
        // Covers the keys pressed while no editor is open; the editors get the same filter below.
        grid->tableView()->installEventFilter(keys);
        // Cell editors are made on demand, so they are caught when the focus enters them. Qt calls
        // the filter installed last first, which puts this one ahead of the delegate's and lets it
        // see Enter before the delegate does. Installing it again on the same widget does not
        // double it. The connection ends with the filter object.
        QObject::connect(qApp, &QApplication::focusChanged, keys, [frame, keys, line](QWidget *, QWidget *now) {
            if (frame && now && frame->LineGrid(line)->tableView()->viewport()->isAncestorOf(now))
                now->installEventFilter(keys);
        });
    }
}

void RegisterBillLineEntry()
{
    SetBillLineEntry(InstallBillLineEntry);
}
