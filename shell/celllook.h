#pragma once
// Cell colours by field and value: a delegate that paints a grid's cells as usual and gives the
// cells that a window's rule names their colour and weight.

#include "platform/griddelegate.h"

#include <QColor>
#include <QString>

#include <functional>

class GridView;
class MemTable;

struct LookupCellLook {
    QColor colour;
    bool bold = false;
};
// The rule: true when the cell of field showing value (as text) takes look.
using CellLookRule = std::function<bool(const QString &field, const QString &value, LookupCellLook &look)>;

class CellLookDelegate : public GridItemDelegate {
public:
    // rows: the grid's table (outlives the delegate).
    CellLookDelegate(GridView *grid, const MemTable &rows, CellLookRule rule);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    GridView *m_grid;
    const MemTable &m_rows;
    CellLookRule m_rule;
};

// Installs the rule on the grid (over its table).
void SetCellLookRule(GridView *grid, const MemTable &rows, CellLookRule rule);
