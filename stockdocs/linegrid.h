#pragma once
// The line grid of the stock documents: what its cells look up, how they are painted and the
// shipping text of the line menu. Plain functions; the document frame binds them to its grid.

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class GridView;
class MemTable;

// The drop-down lookup of a line cell, by the column's field.
struct LineCellLookup {
    bool twoColumns = false;  // the code-and-name frame (products), else the one-column frame
    QString table;
    QString keyField;
    QString fields;
    QString sort;
    QString condition;
};
// goodsId: the line's product (the unit lookup offers only its units); storeCondition: the
// stock-out store condition of the document (empty for none).
std::optional<LineCellLookup> LineCellLookupFor(const QString &field, qint64 goodsId, const QString &storeCondition);

// The look of a line cell by its field and its value as plain text.
struct LineCellLook {
    QColor text;        // invalid: the grid's colour
    QColor background;  // invalid: the grid's background
    bool bold = false;
};
bool LineCellLookFor(const QString &field, const QString &value, int cellColour1, int cellColour2, int cellColour3,
                     LineCellLook &look);

// Paints the grid's data cells by look (column field, cell value as plain text: a number that
// is zero reads "0" whatever its display format); false from look draws the cell as usual.
using CellLookRule = std::function<bool(const QString &field, const QString &value, LineCellLook &look)>;
void SetGridCellLook(GridView *grid, CellLookRule look);
// The cell value as the look rules read it.
QString CellLookText(const MemTable &table, int row, int field);

// What the shipping text reads of the document.
struct ShippingTextInput {
    bool stockOut = true;
    QString ownLinkman;  // the own company (RegLinkman, RegTel, RegAdr)
    QString ownTel;
    QString ownAdr;
    QString company;     // the company box
    QString contact;     // Edit5
    QString phone;       // Edit3
    QString address;     // Edit4
    QString remark;      // Edit2
};
// The text block of 导出发货信息到粘贴板 / 导出收货信息到粘贴板 over the lines in their stored order.
QString BuildShippingText(const ShippingTextInput &input, const MemTable &lines);
// The caption of the shipping-text menu item.
QString ShippingTextCaption(bool stockOut);
