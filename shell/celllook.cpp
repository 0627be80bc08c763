/*
 * Paints grid cells in the colours and weight a rule chooses from the column's field name and the
 * cell's value. SetGridCellLook installs a delegate that asks the rule while it prepares a cell's
 * style, and the rule gets the value through CellLookText, so it can compare plain text.
 */
#include "celllook.h"

#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/memtable.h"

namespace {

class CellLookPainter : public GridItemDelegate {
public:
    CellLookPainter(GridView *grid, CellLookRule look) : GridItemDelegate(grid), m_grid(grid), m_look(std::move(look)) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option first; the rule's look is then laid over it, and a part
        // the rule leaves unset keeps the base value.
        GridItemDelegate::initStyleOption(option, index);
        if (!m_look || !index.isValid() || index.column() >= m_grid->columnCount())
            return;
        const MemTable *t = m_grid->dataTable();
        const int row = m_grid->tableRow(index.row());
        const QString &name = m_grid->column(index.column()).fieldName;
        const int field = t ? t->fieldIndex(name) : -1;
        if (row < 0 || field < 0)
            return;
        CellLook look;
        if (!m_look(name, CellLookText(*t, row, field), look))
            return;
        if (look.text.isValid()) {
            option->palette.setColor(QPalette::Text, look.text);
            // The highlighted colour is set as well, so the text keeps its colour in a selected
            // cell.
            option->palette.setColor(QPalette::HighlightedText, look.text);
        }
        if (look.background.isValid())
            option->backgroundBrush = look.background;
        if (look.bold) {
            option->font.setBold(true);
            // The metrics are a separate copy in the option and must follow the bold font, or text
            // would be measured at the normal weight.
            option->fontMetrics = QFontMetrics(option->font);
        }
    }

private:
    GridView *m_grid;
    CellLookRule m_look;
};

}  // namespace

void SetGridCellLook(GridView *grid, CellLookRule look)
{
    grid->tableView()->setItemDelegate(new CellLookPainter(grid, std::move(look)));
}

QString CellLookText(const MemTable &table, int row, int field)
{
    const QString text = table.text(row, field);
    // A zero formatted as "0.00" becomes "0", but an empty text stays empty.
    if (isNumericKind(table.field(field).kind) && !text.isEmpty() && table.toDouble(row, field) == 0)
        return QStringLiteral("0");
    return text;
}
