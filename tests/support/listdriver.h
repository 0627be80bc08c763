#pragma once
// Driving the list windows' bulk operations from a test: ticking rows, answering the value
// dialog, the category pick and the batch-failure dialog.

#include "modaldriver.h"
#include "platform/inputblock.h"

#include "basedata/AA_PatchEdit1.h"
#include "core/categorytree.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/Clt_ShowBillInfo.h"
#include "staff/Clt_TreeList.h"

#include <QComboBox>
#include <QTest>
#include <QTreeWidget>

// Ticks the rows whose field holds one of values; returns how many.
inline int tickRows(GridView *grid, const MemTable &rows, const char *field, const QStringList &values)
{
    const int f = rows.fieldIndex(QString::fromLatin1(field));
    int n = 0;
    grid->clearRowSelection();
    for (int v = 0; v < grid->rowCount(); ++v)
        if (values.contains(rows.text(grid->tableRow(v), f))) {
            grid->setRowSelected(v, true);
            ++n;
        }
    return n;
}

// The row of the table whose field holds value, -1 when none.
inline int rowWith(const MemTable &rows, const char *field, const QString &value)
{
    const int f = rows.fieldIndex(QString::fromLatin1(field));
    for (int r = 0; r < rows.rowCount(); ++r)
        if (rows.text(r, f) == value)
            return r;
    return -1;
}

inline QString cellOf(const MemTable &rows, int row, const char *field)
{
    return rows.text(row, rows.fieldIndex(QString::fromLatin1(field)));
}

// The next value dialog: once its entries are there, the entry of text is chosen and confirmed.
inline void answerPatchDialog(const QString &entry, bool *done = nullptr)
{
    onNextModal<TFrm_AA_PatchEdit1>(
        [entry](TFrm_AA_PatchEdit1 *d) {
            QVERIFY(QTest::qWaitFor([d] { return !d->isLoading() && !IsInputBlocked(d); }, 10000));
            const int i = d->BoxGoodsFlag->findText(entry);
            QVERIFY2(i >= 0, qPrintable(entry));
            d->BoxGoodsFlag->setCurrentIndex(i);
            d->accept();
        },
        done);
}

// The next category pick: the node of name (or the root "全部") is picked with 开始更新.
inline void answerCategoryPick(const QString &name, bool *done = nullptr)
{
    onNextModal<TFrm_Clt_TreeList>(
        [name](TFrm_Clt_TreeList *w) {
            QVERIFY(QTest::qWaitFor([w] { return !w->isBusy() && w->TreeView1->topLevelItemCount() > 0; }, 10000));
            const QList<QTreeWidgetItem *> found = w->TreeView1->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
            QVERIFY2(!found.isEmpty(), qPrintable(name));
            w->TreeView1->setCurrentItem(found.first());
            w->ConfirmPick();
        },
        done);
}

// The next batch-failure dialog: its text is kept in *text and the dialog closed.
inline void catchBatchFailures(QString *text)
{
    onNextModal<TFrm_Clt_ShowBillInfo>([text](TFrm_Clt_ShowBillInfo *d) {
        *text = d->text();
        d->accept();
    });
}
