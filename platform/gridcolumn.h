#pragma once
// Column description of a grid: binding, caption, editor and summaries.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

class QWidget;
class GridPopupEdit;

// Editor of a column; the numbers are the codes of the column configuration.
enum class GridEditorKind : int {
    Text = 0,
    Image = 1,
    CheckBox = 2,
    ImageComboBox = 3,
    Currency = 4,
    Popup = 5,
    Date = 6,
    Calc = 7,
    ComboBox = 8,
    ProgressBar = 9,
    Blob = 10,
    None = -1,  // no editor class: shown as text, not editable
};

enum class SummaryKind { None, Sum, Count, Average, Min, Max };
enum class SummaryPosition { Footer, GroupFooter };

struct GridSummary {
    SummaryKind kind = SummaryKind::None;
    SummaryPosition position = SummaryPosition::Footer;
    QString format;  // number mask; a mask without digits is shown as it stands (e.g. "合计")
    bool isSet() const { return kind != SummaryKind::None; }
};

struct GridImageComboItem {
    QVariant value;
    QString description;
    int imageIndex = -1;
};

struct GridColumn {
    QString fieldName;  // data field the column shows (matched case-insensitively against the table)
    QString caption;
    int width = 100;
    bool visible = true;
    bool readOnly = false;
    Qt::Alignment headerAlignment = Qt::AlignCenter;
    GridEditorKind editor = GridEditorKind::Text;
    int decimals = -1;      // currency editor: decimals (-1: unset)
    int editDecimals = -1;  // decimals a number editor takes (-1: those of decimals or the display)
    QString displayFormat;  // number mask of numeric cells ("" = general display)
    GridSummary footer;     // view footer summary
    GridSummary group;      // summary per group (grids that group rows)
    int band = -1;          // banded views: index of the band that holds the column

    QList<GridImageComboItem> imageItems;  // image combo box: value -> description
    QStringList comboItems;                // combo box drop-down items

    // Popup editor: the panel shown under the cell and the handler that prepares it.
    QWidget *popupPanel = nullptr;
    std::function<void(GridPopupEdit *editor)> popupInit;
    bool dropDownOnClick = false;  // a click on the cell opens its editor with the panel shown
};

// One cell look: background (invalid = the view's default), text colour and font.
struct GridCellStyle {
    QColor background;
    QColor text;
    bool bold = false;
};

// A header band of a banded view; bands may nest (parent = index of the outer band).
struct GridBand {
    GridBand() = default;
    GridBand(QString caption, int parent = -1, GridCellStyle look = {})
        : caption(std::move(caption)), parent(parent), look(std::move(look))
    {
    }
    QString caption;
    int parent = -1;
    GridCellStyle look;  // its header cell (invalid colours: the header's)
};

struct GridStyles {
    QFont font;
    GridCellStyle background;
    GridCellStyle content;
    GridCellStyle contentEven;
    GridCellStyle contentOdd;
    GridCellStyle selection;
    GridCellStyle header;
    GridCellStyle footer;
    GridCellStyle group;
    GridCellStyle groupSummary;
    GridCellStyle preview;
};


// Bands from the outermost to the given one; empty for -1 or an unknown band.
QList<int> gridBandChain(const QList<GridBand> &bands, int band);
