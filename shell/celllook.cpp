#include "celllook.h"

#include "platform/gridview.h"
#include "platform/memtable.h"

CellLookDelegate::CellLookDelegate(GridView *grid, const MemTable &rows, CellLookRule rule)
    : GridItemDelegate(grid), m_grid(grid), m_rows(rows), m_rule(std::move(rule))
{
}

void CellLookDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    GridItemDelegate::initStyleOption(option, index);
    if (!m_rule || !index.isValid() || index.column() >= m_grid->columnCount())
        return;
    const QString &name = m_grid->column(index.column()).fieldName;
    const int row = m_grid->tableRow(index.row());
    const int field = m_rows.fieldIndex(name);
    if (row < 0 || field < 0)
        return;
    LookupCellLook look;
    if (!m_rule(name, m_rows.text(row, field), look))
        return;
    option->palette.setColor(QPalette::Text, look.colour);
    option->palette.setColor(QPalette::HighlightedText, look.colour);
    if (look.bold) {
        option->font.setBold(true);
        option->fontMetrics = QFontMetrics(option->font);
    }
}

void SetCellLookRule(GridView *grid, const MemTable &rows, CellLookRule rule)
{
    grid->tableView()->setItemDelegate(new CellLookDelegate(grid, rows, std::move(rule)));
}
