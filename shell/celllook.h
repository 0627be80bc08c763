#pragma once
// Cell colours by field and value: a delegate that paints a grid's cells as usual and gives the
// cells that a window's rule names their colours and weight.

#include <QColor>
#include <QString>

#include <functional>

class GridView;
class MemTable;

// The look of a cell by its field and its value as plain text.
struct CellLook {
    QColor text;        // invalid: the grid's colour
    QColor background;  // invalid: the grid's background
    bool bold = false;
};
// A look that sets only the text colour and the weight.
inline CellLook TextLook(const QColor &text, bool bold)
{
    CellLook look;
    look.text = text;
    look.bold = bold;
    return look;
}

// Paints the grid's data cells by look (column field, cell value as plain text: a number that
// is zero reads "0" whatever its display format); false from look draws the cell as usual.
using CellLookRule = std::function<bool(const QString &field, const QString &value, CellLook &look)>;
void SetGridCellLook(GridView *grid, CellLookRule look);
// The cell value as the look rules read it.
QString CellLookText(const MemTable &table, int row, int field);
