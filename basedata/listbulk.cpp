/*
 * Sends one server request for each ticked row and carries every success over into the list.
 * DeleteTicked and UpdateTicked supply the request and the row change, and RunTicked does the
 * running; the batch dialog and the category pick both end in UpdateTicked. RunTicked takes the
 * rows and their keys on the GUI thread, works through them on a worker and returns to the GUI
 * thread through onMain. Rows are found again by key, since positions can shift during a run. The
 * m_running flag, set and cleared on the GUI thread, keeps a second run from starting.
 */
#include "listbulk.h"

#include "AA_PatchEdit1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/categorypick.h"
#include "shell/pagedlist.h"

#include <QMessageBox>

#include <memory>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The most keys in one "in (...)" list. With 450 changed rows, two rereads of 200 happen during
// the run and the last 50 are read at its end.
constexpr int kRereadChunk = 200;

}  // namespace

// The order of the tests matters: the category root is handled before byName. Kind -20 with value
// 0 on goodstypeid gives "goodstypeid=null,"; the same value with another kind gives "=0,".
QString BatchUpdateSetText(const BatchPatch &p, const QDateTime &now, const QString &operatorName)
{
    const QString stamp = QStringLiteral("updatetime='") + now.toString(kTimeFormat) + QStringLiteral("',updateop='")
                          + QuotedSQLText(operatorName) + QStringLiteral("'");
    if (p.kind == -20 && p.value == 0)
        return p.field + QStringLiteral("=null,") + stamp;
    if (p.byName)
        return p.nameField + QStringLiteral("='") + QuotedSQLText(p.name) + QStringLiteral("',") + stamp;
    return p.field + QStringLiteral("=") + QString::number(p.value) + QStringLiteral(",") + stamp;
}

// Accepts the -1 that RowOfKey returns for a row that has gone, and then does nothing. The table's
// current row is left on the patched row.
void PatchBatchRow(MemTable &table, int row, const BatchPatch &p)
{
    if (row < 0 || row >= table.rowCount())
        return;
    table.setCurrentRow(row);
    if (!table.edit())
        return;
    if (!p.nameField.isEmpty() && table.hasField(p.nameField))
        table.setFieldValue(p.nameField, p.name);
    // The field may be empty when a patch carries only a name, and the lookup is then skipped.
    const int f = p.field.isEmpty() ? -1 : table.fieldIndex(p.field);
    if (f >= 0) {
        if (table.field(f).kind == FieldKind::Boolean)
            table.setFieldValue(f, p.value != 0);
        else
            table.setFieldValue(f, p.value);
    }
    table.post();
}

// A linear search that returns the first match, and -1 also when the table lacks the key field.
int RowOfKey(const MemTable &table, const QString &keyField, qint64 key)
{
    const int f = table.fieldIndex(keyField);
    if (f < 0)
        return -1;
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.toInt(r, f) == key)
            return r;
    return -1;
}

void CopyRereadRows(MemTable &table, const MemTable &fresh, const QString &keyField)
{
    const int freshKey = fresh.fieldIndex(keyField);
    if (freshKey < 0)
        return;
    // The field pairs are matched by name once, before the row loop, as the two tables may order
    // their columns differently.
    QList<QPair<int, int>> fields;  // table field, fresh field
    for (int f = 0; f < table.fieldCount(); ++f) {
        const FieldDef &def = table.field(f);
        if (def.kind == FieldKind::Blob)
            continue;
        const int g = fresh.fieldIndex(def.name);
        if (g >= 0)
            fields.append({f, g});
    }
    for (int r = 0; r < fresh.rowCount(); ++r) {
        // A fresh row whose key is no longer in the list is passed over; none is added.
        const int row = RowOfKey(table, keyField, fresh.toInt(r, freshKey));
        if (row < 0)
            continue;
        table.setCurrentRow(row);
        if (!table.edit())
            continue;
        // Null is passed on as an empty QVariant, so a null cell stays null and does not turn into
        // 0 or empty text.
        for (const auto &[f, g] : fields)
            table.setFieldValue(f, fresh.isNull(r, g) ? QVariant() : fresh.value(r, g));
        table.post();
    }
}

// Every failure, exceptions included, comes back as text, so the result fits the op of RunTicked,
// where an empty string means success.
QString PostInitPartStore(const HttpClient &client, int opflag, qint64 goodsId, qint64 storeId)
{
    try {
        JsonObject request = RequestHead();
        request.addNumber(u"opflag", opflag).addNumber(u"goodsid", goodsId).addNumber(u"storeid", storeId);
        const CommandReply reply = PostCommand(client, QStringLiteral("AA_InitPartStore/"), request);
        QString msg;
        if (!reply.ok() || !reply.readText("msg", msg))
            return QStringLiteral("操作失败！");
        return msg;
    } catch (...) {
        return QStringLiteral("操作失败！");
    }
}

// The list is also the QObject parent and deletes this object with itself, which is why m_list can
// be a plain pointer.
TListBulkOps::TListBulkOps(TPagedList *list, const QString &serverTable, const QString &keyField)
    : QObject(list), ServerTable(serverTable), KeyField(keyField), NHP_Edit1(std::make_shared<HttpClient>()),
      m_list(list)
{
}

QList<BatchRow> TListBulkOps::TickedRows() const
{
    QList<BatchRow> rows;
    const MemTable &t = *m_list->Table;
    const int key = t.fieldIndex(KeyField);
    if (key < 0)
        return rows;
    // The grid gives view positions, which sorting or filtering can set apart from table rows.
    // Positions without a table row are skipped.
    for (int v : m_list->Grid->selectedRows()) {
        const int r = m_list->Grid->tableRow(v);
        if (r >= 0)
            rows.append({v, t.toInt(r, key)});
    }
    return rows;
}

// The rows are fixed at the start, so ticks changed later do not affect the run. With nothing
// ticked it returns before Running, done or runDone are reached.
void TListBulkOps::RunTicked(const QString &waitText, std::function<QString(const BatchRow &)> op,
                             std::function<void(const BatchRow &)> patch, const BatchLineStyle &style,
                             std::function<void(const QString &failures)> done, std::function<void()> workerEnd)
{
    // Tested again although the callers test too, because their dialogs run an event loop in which
    // another operation can begin.
    if (m_running || m_list->isBusy())
        return;
    const QList<BatchRow> rows = TickedRows();
    if (rows.isEmpty())
        return;
    m_running = true;
    if (Running)
        Running(true);
    // The window can be closed while the worker is busy, so the worker and the busy step hold
    // guarded pointers.
    QPointer<TListBulkOps> self(this);
    QPointer<TPagedList> list(m_list);
    // Shared because the worker fills it and the closing step reads it, each through its own copy
    // of the pointer.
    auto failures = std::make_shared<QString>();
    auto step = [list](QWidget *, bool on, const QString &text) {
        if (list)
            list->SetListBusy(on, text, false);
    };
    RunOperation(
        m_list->Form, waitText,
        [self, rows, op, patch, style, failures, workerEnd] {
            *failures = RunBatch(
                rows, op,
                [&](const BatchRow &row) {
                    // The inner lambda refers to row and patch by reference, so it relies on
                    // onMain having finished it before returning.
                    if (patch)
                        onMain(self, [&](TListBulkOps *) { patch(row); });
                },
                style);
            // Runs before the closing step, so a last reread by UpdateTicked is still covered by
            // the busy state.
            if (workerEnd)
                workerEnd();
        },
        [self, failures, done] {
            onMain(self, [&](TListBulkOps *b) {
                // Cleared before the callbacks, so that code called from them no longer sees a run
                // in progress.
                b->m_running = false;
                if (b->Running)
                    b->Running(false);
                ShowBatchFailures(b->m_list->Form, *failures);
                if (done)
                    done(*failures);
                emit b->runDone();
            });
        },
        step);
}

void TListBulkOps::DeleteTicked(std::function<QString(const BatchRow &)> refuse)
{
    if (m_running || m_list->isBusy() || m_list->Grid->rowCount() == 0)
        return;
    if (QMessageBox::question(m_list->Form, QStringLiteral("询问"), QStringLiteral("是否确定删除？"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The worker gets copies of these and no pointer to this object, which may be gone before the
    // run ends.
    const HttpClientPtr client = NHP_Edit1;
    const QString table = ServerTable;
    const QString key = KeyField;
    QPointer<TPagedList> list(m_list);
    RunTicked(
        Session().WaitDeleteText,
        [client, table, key, refuse](const BatchRow &row) {
            if (refuse) {
                const QString refusal = refuse(row);
                if (!refusal.isEmpty())
                    return refusal;
            }
            return DeleteRecords(*client, DeleteRequest{.tbname = table, .condition = key + QStringLiteral("=") + QString::number(row.key)});
        },
        [list, key](const BatchRow &row) {
            if (!list)
                return;
            MemTable &t = *list->Table;
            const int r = RowOfKey(t, key, row.key);
            if (r < 0)
                return;
            // The tick is removed while the row still exists, because its view position cannot be
            // looked up after the deletion. A row not shown in the grid is still deleted from the
            // table.
            const int v = list->Grid->viewRow(r);
            if (v >= 0)
                list->Grid->setRowSelected(v, false);
            t.setCurrentRow(r);
            t.deleteCurrent();
        },
        BatchLineStyle{});
}

void TListBulkOps::PatchTicked(QWidget *owner, int kind, const QString &field, bool byName)
{
    TFrm_AA_PatchEdit1 dialog(owner);
    dialog.PatchKind = kind;
    dialog.exec();
    // Anything but 1 counts as cancelled, and nothing is sent.
    if (dialog.PatchConfirmed != 1)
        return;
    BatchPatch p;
    p.kind = kind;
    p.value = dialog.PatchValue;
    p.field = field;
    p.nameField = dialog.PatchNameField;
    p.name = dialog.PatchName;
    p.byName = byName;
    UpdateTicked(p);
}

void TListBulkOps::UpdateTicked(const BatchPatch &patch)
{
    if (m_running || m_list->isBusy() || m_list->Grid->rowCount() == 0)
        return;
    // Built once, so all rows of the run carry the same updatetime.
    const QString content = BatchUpdateSetText(patch, QDateTime::currentDateTime(), Session().OperatorName);
    const HttpClientPtr client = NHP_Edit1;
    const QString table = ServerTable;
    const QString key = KeyField;
    QPointer<TPagedList> list(m_list);
    // Filled and emptied on the worker only, by the row operation and the reread. Both hold the
    // same list through the shared pointer.
    auto changed = std::make_shared<QList<qint64>>();
    const QString view = RereadView;
    const QString fields = m_list->FieldListRead;
    // The changed rows read again (worker), copied into the list on the GUI thread.
    auto reread = [client, key, changed, view, fields, list] {
        // Without a RereadView nothing is read back, and the rows keep what PatchBatchRow wrote.
        if (view.isEmpty() || changed->isEmpty())
            return;
        QStringList ids;
        for (qint64 k : *changed)
            ids << QString::number(k);
        // The keys are already in ids, so the list can start empty for the next chunk and no row
        // is read twice.
        changed->clear();
        MemTable fresh;
        LoadPage(fresh, *client, 0, view + QStringLiteral(" a"), fields, key + QStringLiteral(" asc"), 1,
                 QStringLiteral("a.") + key + QStringLiteral(" in (") + ids.join(u',') + QStringLiteral(")"));
        if (fresh.isOpen())
            onMain(list, [&](TPagedList *l) { CopyRereadRows(*l->Table, fresh, key); });
    };
    RunTicked(
        Session().WaitSaveText,
        [client, table, key, content, changed, reread](const BatchRow &row) {
            const QString id = key + QStringLiteral("=") + QString::number(row.key);
            MemTable none;
            UpdateRequest u;
            u.tbname = table;
            u.fldcontent = content;
            u.checkid = id;
            // No record with a positive key meets this condition, like goodsid<0 in the product's
            // update form.
            u.checkfld = key + QStringLiteral("=0");
            u.condition = id;
            const QString msg = UpdateRecord(u, none, *client);
            if (msg.isEmpty()) {
                // Only successful rows are noted; a refused one keeps its old cells and is not
                // read again.
                changed->append(row.key);
                if (changed->size() >= kRereadChunk)
                    reread();
            }
            return msg;
        },
        [list, patch, key](const BatchRow &row) {
            if (list)
                PatchBatchRow(*list->Table, RowOfKey(*list->Table, key, row.key), patch);
        },
        UpdateLineStyle(), {}, reread);
}

void TListBulkOps::ChangeCategoryOfTicked(const QString &categoryTable, const QString &categoryKey,
                                          const QString &caption, const QString &field, const QString &nameField)
{
    if (m_running || m_list->isBusy() || m_list->Grid->rowCount() == 0)
        return;
    const CategoryPick pick = PickCategory(m_list->Form, categoryTable, categoryKey, caption);
    if (!pick.confirmed)
        return;
    BatchPatch p;
    p.kind = -20;
    p.field = field;
    p.nameField = nameField;
    // The root node has id -1. It becomes value 0 with an empty name, which BatchUpdateSetText
    // turns into null for kind -20; node 12 is sent as "=12".
    p.value = pick.node.id == -1 ? 0 : pick.node.id;
    p.name = pick.node.id == -1 ? QString() : pick.node.name;
    UpdateTicked(p);
}
