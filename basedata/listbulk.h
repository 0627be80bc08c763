#pragma once
// The bulk operations of the list windows on their ticked rows: delete, one value written into
// all of them, the category change and any other run of one request per row. Every run goes from
// the last ticked row to the first on a worker behind the list's busy step; each row's result is
// handed to the GUI thread, which patches or removes the row in place.

#include "platform/httpclient.h"
#include "shell/Clt_ShowBillInfo.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class MemTable;
class TPagedList;

// One value of a batch update.
struct BatchPatch {
    int kind = 0;         // the value dialog's kind; -20 the category
    int value = 0;        // the number picked (0 for the category root)
    QString field;        // the record's column set by number
    QString nameField;    // the list column that shows the picked name
    QString name;         // the picked name
    bool byName = false;  // the record keeps the name (nameField) rather than the number
};

// The fldcontent of the update: the number, "=null" for the category root, or the quoted name;
// then updatetime and updateop.
QString BatchUpdateSetText(const BatchPatch &patch, const QDateTime &now, const QString &operatorName);

// Writes the patch into row of table: the name into nameField, the value into field (true/false
// for a boolean column), where the table has them.
void PatchBatchRow(MemTable &table, int row, const BatchPatch &patch);

// The row of table whose key field holds key, -1 when none.
int RowOfKey(const MemTable &table, const QString &keyField, qint64 key);

// Copies the cells of fresh's rows into the rows of table with the same key (fields that both
// have, pictures excepted).
void CopyRereadRows(MemTable &table, const MemTable &fresh, const QString &keyField);

// AA_InitPartStore/: the reply's msg, "操作失败！" when no usable reply came.
QString PostInitPartStore(const HttpClient &client, int opflag, qint64 goodsId, qint64 storeId);

class QWidget;

class TListBulkOps : public QObject {
    Q_OBJECT
public:
    // list: the window's paged list (its form, grid and table); serverTable and keyField name the
    // records ("aa_goods", "goodsid").
    TListBulkOps(TPagedList *list, const QString &serverTable, const QString &keyField);

    QString ServerTable;
    QString KeyField;
    HttpClientPtr NHP_Edit1;
    // When set, the rows a batch update changed are read again from this view (with the list's
    // field list), so names derived from the changed value are current.
    QString RereadView;
    // GUI thread: a run begins (true) and has ended (false), before its failures are shown.
    std::function<void(bool running)> Running;

    bool isRunning() const { return m_running; }
    // The ticked rows in view order (position, key).
    QList<BatchRow> TickedRows() const;

    // "是否确定删除？", then AA_Delete1/ per row; a deleted row leaves the list and the ticks.
    // refuse (worker) gives the failure text of a row that must not be deleted, sent nothing.
    void DeleteTicked(std::function<QString(const BatchRow &)> refuse = {});
    // AA_Update1/ per row with the patch; the rows take the new value.
    void UpdateTicked(const BatchPatch &patch);
    // The batch update dialog for kind, then UpdateTicked of field with its answer (nothing when
    // it is cancelled); byName: the value goes by its name.
    void PatchTicked(QWidget *owner, int kind, const QString &field, bool byName);
    // The category pick, then the update of field (by number) and nameField (the node's name).
    void ChangeCategoryOfTicked(const QString &categoryTable, const QString &categoryKey, const QString &caption,
                                const QString &field, const QString &nameField);
    // A run of its own: op on the worker per row ("" is success), patch on the GUI thread for each
    // success, workerEnd on the worker after the last row, done on the GUI thread with the failure
    // text after it was shown.
    void RunTicked(const QString &waitText, std::function<QString(const BatchRow &)> op,
                   std::function<void(const BatchRow &)> patch, const BatchLineStyle &style,
                   std::function<void(const QString &failures)> done = {}, std::function<void()> workerEnd = {});

signals:
    void runDone();

private:
    TPagedList *m_list;
    bool m_running = false;
};
