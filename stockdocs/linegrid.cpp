/*
 * Gives the line grid of a stock document its cell colours, its drop-down lookups and its shipping
 * text. While painting, the delegate maps a view cell to a table row and field, turns the value
 * into plain text and hands it to a look rule. The colour rule here tests for exactly "0", the
 * form in which the text helper writes a numeric zero, so the two have to change together. The
 * lookups and the shipping text are worked out from their arguments alone and keep nothing between
 * calls.
 */
#include "linegrid.h"

#include "core/sessionsettings.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/memtable.h"

namespace {

// Changes only the style option, so the drawing itself stays with GridItemDelegate. The rule runs
// for each cell being painted and should therefore be quick and free of side effects.
class CellLookPainter : public GridItemDelegate {
public:
    CellLookPainter(GridView *grid, CellLookRule look) : GridItemDelegate(grid), m_grid(grid), m_look(std::move(look)) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base fills the option first; the look is laid over it, so wherever the rule says
        // nothing the grid's own style stays.
        GridItemDelegate::initStyleOption(option, index);
        if (!index.isValid() || index.column() >= m_grid->columnCount())
            return;
        const MemTable *t = m_grid->dataTable();
        // The view row is not used as a table row directly: the grid translates it, and a negative
        // result means there is no row to read.
        const int row = m_grid->tableRow(index.row());
        const QString &name = m_grid->column(index.column()).fieldName;
        // Without a table the field is -1, so the test below returns before t is dereferenced.
        const int field = t ? t->fieldIndex(name) : -1;
        if (row < 0 || field < 0)
            return;
        LineCellLook look;
        if (!m_look(name, CellLookText(*t, row, field), look))
            return;
        if (look.text.isValid()) {
            option->palette.setColor(QPalette::Text, look.text);
            // Selected cells are drawn with HighlightedText; without this line the colour would
            // vanish as soon as the row is selected.
            option->palette.setColor(QPalette::HighlightedText, look.text);
        }
        if (look.background.isValid())
            option->backgroundBrush = look.background;
        if (look.bold) {
            option->font.setBold(true);
            // The metrics were taken from the regular font; bold text is wider, so they are
            // renewed to keep measuring and eliding right.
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
    // A Qt view does not take ownership of its delegate, which is why the painter is given the
    // grid as well.
    grid->tableView()->setItemDelegate(new CellLookPainter(grid, std::move(look)));
}

QString CellLookText(const MemTable &table, int row, int field)
{
    const QString text = table.text(row, field);
    // The test is on the number, not on its format: a quantity shown as 0.00 gives "0". An empty
    // numeric cell stays empty, so a blank is not mistaken for a zero.
    if (isNumericKind(table.field(field).kind) && !text.isEmpty() && table.toDouble(row, field) == 0)
        return QStringLiteral("0");
    return text;
}

// Matches the field without regard to case and returns the lookup's description; no query is run
// here. nullopt means the column has no drop-down.
std::optional<LineCellLookup> LineCellLookupFor(const QString &field, qint64 goodsId, const QString &storeCondition)
{
    const QString f = field.toLower();
    auto one = [](const char *table, const char *key, const QString &condition = QString()) {
        LineCellLookup l;
        l.table = QLatin1String(table);
        l.keyField = QLatin1String(key);
        l.fields = QStringLiteral("*");
        // The key serves as the sort order too, so the list comes in key order.
        l.sort = QLatin1String(key);
        l.condition = condition;
        return l;
    };
    if (f == u"tablecode") {
        LineCellLookup l = one("v_aa_goodslist", "goodsid", storeCondition);
        l.twoColumns = true;
        return l;
    }
    // Offers the units the product uses in one of its three unit columns; for goodsId 12 the
    // condition ends in b.goodsid=12). It calls the unit table a, so the query that takes the
    // condition must give the table that alias.
    if (f == u"by_unit")
        return one("aa_unit", "unitid",
                   QStringLiteral("exists(select 1 from aa_goods b where (b.z_unitid=a.unitid or b.f_unit1id=a.unitid or "
                                  "b.f_unit2id=a.unitid) and b.goodsid=")
                       + QString::number(goodsId) + QStringLiteral(")"));
    static const struct {
        const char *field, *table, *key;
    } simple[] = {
        {"texture_name", "aa_texture", "textureid"},       {"parea_name", "aa_parea", "pareaid"},
        {"brand_name", "aa_brand", "brandid"},             {"color_name", "aa_color", "colorid"},
        {"packingtype_name", "aa_packingtype", "packingtypeid"}, {"approvalno_name", "aa_approvalno", "approvalnoid"},
    };
    for (const auto &s : simple)
        if (f == QLatin1String(s.field))
            return one(s.table, s.key);
    return std::nullopt;
}

// Resets look, then returns whether any rule applied. With qty, "5" gives the first colour in bold
// and "0" gives plain grey; a field with no rule returns false.
bool LineCellLookFor(const QString &field, const QString &value, int cellColour1, int cellColour2, int cellColour3,
                     LineCellLook &look)
{
    const QString f = field.toLower();
    look = LineCellLook{};
    bool set = false;
    // An empty value is not "0" either, so a blank cell also takes the coloured branch; the same
    // goes for price and amt.
    if (f == u"qty" && value != u"0") {
        look.text = QColor(ColourToRgb(cellColour1));
        look.bold = true;
        set = true;
    }
    if (f == u"price" && value != u"0") {
        look.text = QColor(ColourToRgb(cellColour2));
        look.bold = true;
        set = true;
    }
    if (f == u"amt" && value != u"0") {
        look.text = QColor(Qt::white);
        look.background = QColor(ColourToRgb(cellColour3));
        look.bold = true;
        set = true;
    }
    static const char *const zeroGrey[] = {"qty",     "z_qty",   "by_funit1rate", "f_qty1",  "by_funit2rate", "f_qty2",
                                           "price",   "disc",    "newprice",      "taxrate", "taxamt",        "amt",
                                           "costprice", "costamt", "profit",      "barcode"};
    // The coloured branches exclude "0", so grey never overwrites one of them. Bold and background
    // stay unset here.
    if (value == u"0")
        for (const char *z : zeroGrey)
            if (f == QLatin1String(z)) {
                look.text = QColor(0x80, 0x80, 0x80);
                set = true;
            }
    return set;
}

QString ShippingTextCaption(bool stockOut)
{
    return stockOut ? QStringLiteral("导出发货信息到粘贴板") : QStringLiteral("导出收货信息到粘贴板");
}

// Builds the whole block as one string with CRLF line ends. The sender always comes first: the own
// company for a stock-out, the other party for a stock-in, so the own fields change both place and
// label with the direction.
QString BuildShippingText(const ShippingTextInput &in, const MemTable &lines)
{
    const QString nl = QStringLiteral("\r\n");
    const QString dash(50, QLatin1Char('-'));
    const QString star(50, QLatin1Char('*'));
    QString t = dash + nl + star + nl;
    if (in.stockOut) {
        t += QStringLiteral("【发件人姓名】:") + in.ownLinkman + nl;
        t += QStringLiteral("【发件人电话】:") + in.ownTel + nl;
        t += QStringLiteral("【发件人地址】:") + in.ownAdr + nl;
        t += star + nl;
        t += QStringLiteral("【客户名称】：") + in.company + nl;
        t += QStringLiteral("【收件人姓名】：") + in.contact + nl;
        t += QStringLiteral("【收件人电话】：") + in.phone + nl;
        t += QStringLiteral("【收件人地址】：") + in.address + nl;
    } else {
        t += QStringLiteral("【厂商名称】：") + in.company + nl;
        t += QStringLiteral("【发件人姓名】：") + in.contact + nl;
        t += QStringLiteral("【发件人电话】：") + in.phone + nl;
        t += QStringLiteral("【发件人地址】：") + in.address + nl;
        t += star + nl;
        t += QStringLiteral("【收件人姓名】:") + in.ownLinkman + nl;
        t += QStringLiteral("【收件人电话】:") + in.ownTel + nl;
        t += QStringLiteral("【收件人地址】:") + in.ownAdr + nl;
    }
    t += star + nl;
    t += in.stockOut ? QStringLiteral("【发货明细】：\r\n{\r\n") : QStringLiteral("【收货明细】：\r\n{\r\n");
    // A column the table lacks gives empty text, so the line is still written, only with a gap.
    auto text = [&](int row, const char *field) {
        const int f = lines.fieldIndex(QString::fromLatin1(field));
        return f < 0 ? QString() : lines.text(row, f);
    };
    // Numbers count from 1 in table order. A first row with name Pen, model M1, quantity 5 and
    // unit box becomes "#1、Pen M1 X 5box;" after six spaces.
    for (int row = 0; row < lines.rowCount(); ++row)
        t += QStringLiteral("      #") + QString::number(row + 1) + QStringLiteral("、") + text(row, "name")
             + QLatin1Char(' ') + text(row, "goodsmodal") + QLatin1Char(' ') + QStringLiteral("X ") + text(row, "qty")
             + text(row, "by_unit") + QStringLiteral(";\r\n");
    t += QStringLiteral("}\r\n") + star + nl + nl;
    t += QStringLiteral("【备注】：") + in.remark + nl + nl;
    t += star + nl + dash;
    return t;
}
