/*
 * Keeps the rights of one staff member as a grid of modules by operations and turns edits into row
 * changes of the rights table. The order of calls is Init, LoadStaffRights, then toggles or bulk
 * commands, and at last ApplyRightChanges. Edits go through setCell, which compares the new mark
 * with the stored one, so a flag always means a difference from what was loaded or last applied.
 * Module and operation numbers double as grid row and column, which is why operations start at 2.
 */
#include "rightsgrid.h"

#include "platform/memtable.h"

namespace {

QString markText() { return QString::fromUtf16(kRightMark); }

// "01" + three digits + two digits: module and operation of group 01, false for anything else.
bool parseCode(const QString &code, int &module, int &operation)
{
    // "0100303" gives module 3 and operation 3, which idx places at (3 - 1) * 10 + (3 - 2) = 21.
    if (code.size() != 7)
        return false;
    // With plain digits ensured here, the toInt calls below cannot fail.
    for (QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    if (QStringView(code).left(2) != u"01")
        return false;
    module = QStringView(code).mid(2, 3).toInt();
    operation = QStringView(code).mid(5, 2).toInt();
    // The outputs are already written when this range test fails, so they count only if the result
    // is true.
    return module >= 1 && module <= RightsGridState::kModules && operation >= 2
           && operation < 2 + RightsGridState::kOperations;
}

}  // namespace

// The position is part of the stored codes: inserting or moving a name would give existing rights
// another meaning. The length has to equal kModules, because cellText indexes the list by row.
const QStringList &RightModules()
{
    static const QStringList modules = {
        QStringLiteral("系统字典"),     QStringLiteral("部门目录"),     QStringLiteral("员工目录"),
        QStringLiteral("员工图文"),     QStringLiteral("客户分类"),     QStringLiteral("客户目录"),
        QStringLiteral("导入客户资料"), QStringLiteral("产品分类"),     QStringLiteral("产品目录"),
        QStringLiteral("产品图文"),     QStringLiteral("导入产品资料"), QStringLiteral("导入产品图片"),
        QStringLiteral("入库开单"),     QStringLiteral("导入入库单"),   QStringLiteral("入库查询"),
        QStringLiteral("出库开单"),     QStringLiteral("导入出库单"),   QStringLiteral("出库查询"),
        QStringLiteral("待付款入库单"), QStringLiteral("付款查询"),     QStringLiteral("待收款出库单"),
        QStringLiteral("收款查询"),     QStringLiteral("入库明细统计"), QStringLiteral("入库汇总统计"),
        QStringLiteral("出库明细统计"), QStringLiteral("出库汇总统计"), QStringLiteral("付款明细统计"),
        QStringLiteral("付款汇总统计"), QStringLiteral("收款明细统计"), QStringLiteral("收款汇总统计"),
        QStringLiteral("记事本"),       QStringLiteral("内部公告"),     QStringLiteral("打印配置"),
        QStringLiteral("备份数据"),     QStringLiteral("表格列配置"),   QStringLiteral("查看保密图文"),
        QStringLiteral("权限设置"),     QStringLiteral("分仓库存"),     QStringLiteral("部门限制"),
        QStringLiteral("业务员限制"),   QStringLiteral("拆装开单"),     QStringLiteral("拆装查询"),
        QStringLiteral("调拨开单"),     QStringLiteral("调拨查询"),     QStringLiteral("盘点开单"),
        QStringLiteral("盘点查询"),     QStringLiteral("库存汇总统计"),
    };
    return modules;
}

const QStringList &RightOperations()
{
    static const QStringList operations = {
        QStringLiteral("浏览"), QStringLiteral("新增"),   QStringLiteral("修改"), QStringLiteral("删除"),
        QStringLiteral("审核"), QStringLiteral("反审核"), QStringLiteral("作废"), QStringLiteral("反作废"),
        QStringLiteral("导出"), QStringLiteral("打印"),
    };
    return operations;
}

QString RightCode(int module, int operation)
{
    return QStringLiteral("01%1%2").arg(module, 3, 10, QLatin1Char('0')).arg(operation, 2, 10, QLatin1Char('0'));
}

// The current cell 0, 0 lies outside the operation cells, so toggles and the row and column
// commands do nothing until a cell is selected.
void RightsGridState::Init()
{
    for (int i = 0; i < kModules * kOperations; ++i) {
        m_marks[i].clear();
        m_stored[i].clear();
        m_flags[i] = false;
    }
    m_column = 0;
    m_row = 0;
}

// Adds to the marks already present and leaves the change flags alone, so Init has to run first
// when another person's rights are loaded. A closed table or one without tablecode marks nothing.
int RightsGridState::LoadStaffRights(const MemTable &rows)
{
    if (!rows.isOpen())
        return 0;
    const int f = rows.fieldIndex(u"tablecode");
    if (f < 0)
        return 0;
    int marked = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        int module = 0, operation = 0;
        if (!parseCode(rows.text(r, f).trimmed(), module, operation))
            continue;
        m_marks[idx(module, operation)] = markText();
        m_stored[idx(module, operation)] = markText();
        ++marked;
    }
    return marked;
}

QString RightsGridState::cellText(int row, int column) const
{
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns)
        return QString();
    if (row == 0) {
        if (column == 0)
            return QStringLiteral("序");
        if (column == 1)
            return QStringLiteral("模块名称");
        return RightOperations().at(column - 2);
    }
    if (column == 0)
        return QString::number(row);
    if (column == 1)
        return RightModules().at(row - 1);
    return m_marks[idx(row, column)];
}

// Takes any position unchecked; the methods that use the current cell test its range themselves.
// Note the order column, row, while isOperationCell takes row, column.
void RightsGridState::SelectCell(int column, int row)
{
    m_column = column;
    m_row = row;
}

// The cell is tested before it is selected, so a press on a header or name keeps the earlier
// current cell.
bool RightsGridState::Press(Qt::MouseButton button, int column, int row)
{
    if (button != Qt::LeftButton || !isOperationCell(row, column))
        return false;
    SelectCell(column, row);
    return ToggleCurrent();
}

bool RightsGridState::ToggleCurrent()
{
    if (!isOperationCell(m_row, m_column))
        return false;
    setCell(m_row, m_column, m_marks[idx(m_row, m_column)].isEmpty() ? markText() : QString());
    return true;
}

void RightsGridState::setCell(int module, int operation, const QString &mark)
{
    const int i = idx(module, operation);
    m_marks[i] = mark;
    // Toggling a stored cell twice restores its mark and clears the flag again, so it does not
    // count as a change.
    m_flags[i] = m_stored[i] != mark;
}

void RightsGridState::SetAllRights(const QString &mark)
{
    for (int m = 1; m <= kModules; ++m)
        for (int o = 2; o < kColumns; ++o)
            setCell(m, o, mark);
}

// Depends on the current row alone; the current column may be anything.
void RightsGridState::SetRowRights(const QString &mark)
{
    if (m_row < 1 || m_row > kModules)
        return;
    for (int o = 2; o < kColumns; ++o)
        setCell(m_row, o, mark);
}

void RightsGridState::SetColumnRights(const QString &mark)
{
    if (m_column < 2 || m_column >= kColumns)
        return;
    for (int m = 1; m <= kModules; ++m)
        setCell(m, m_column, mark);
}

// A changed cell with an empty mark was granted before and counts as revoked, one with a mark as
// granted. Either pointer may be null.
bool RightsGridState::CountRightChanges(int *granted, int *revoked) const
{
    int g = 0, r = 0;
    for (int i = 0; i < kModules * kOperations; ++i) {
        if (!m_flags[i])
            continue;
        if (m_marks[i].isEmpty())
            ++r;
        else
            ++g;
    }
    if (granted)
        *granted = g;
    if (revoked)
        *revoked = r;
    return g + r > 0;
}

// Each cell is settled as soon as its row change succeeds, so a second call after a failure goes
// on with the cells still flagged.
bool RightsGridState::ApplyRightChanges(MemTable &rights)
{
    const int codeField = rights.isOpen() ? rights.fieldIndex(u"tablecode") : -1;
    for (int m = 1; m <= kModules; ++m) {
        for (int o = 2; o < kColumns; ++o) {
            const int i = idx(m, o);
            if (!m_flags[i])
                continue;
            // Tested only at a flagged cell: without changes the result is true even for a closed
            // table.
            if (codeField < 0)
                return false;
            const QString code = RightCode(m, o);
            const bool found = rights.locate(codeField, code);
            // A row already there on a grant, or already gone on a revoke, needs no work and the
            // cell is simply settled.
            if (!m_marks[i].isEmpty()) {
                if (!found) {
                    rights.append();
                    rights.setFieldValue(codeField, code);
                    if (!rights.post()) {
                        // Drops the appended row that could not be posted, so it does not stay
                        // pending in the table.
                        rights.cancel();
                        return false;
                    }
                }
            } else if (found) {
                // Deletes the row that locate found above, so nothing may move the current row in
                // between.
                if (!rights.deleteCurrent())
                    return false;
            }
            m_stored[i] = m_marks[i];
            m_flags[i] = false;
        }
    }
    return true;
}
