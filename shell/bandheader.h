#pragma once
// Banded headers from a column configuration: each column's top band (s_bycolname) and, for the
// movement band, its sub-band (d_groupfooterformat); the bands in the order they are first
// needed, the columns of each band together, and a band fixed at the left edge that stays in
// view while the grid scrolls sideways. Usable by any GridView.

#include "platform/gridcolumn.h"

#include <QList>
#include <QString>

class GridView;

// Where one column goes, read from its configuration row.
struct BandSlot {
    QString band;     // s_bycolname
    QString subBand;  // d_groupfooterformat
};

struct BandRules {
    QString emptyBandCaption;  // the band of columns that name none ("产品")
    QString splitBand;         // the band whose columns go into sub-bands ("本期")
    QString firstSubBand;      // the sub-band that comes first by its own caption ("入库")
    bool fixEmptyBand = true;  // the empty-name band stays at the left edge
    GridCellStyle emptyBandLook;  // the header cells of the empty-name band
    GridCellStyle bandLook;       // of the other top-level bands
    GridCellStyle subBandLook;    // of the sub-bands
};

// The band layout of columns in their order: bands (top-level, then sub-bands with parent), the
// band index of every column, and the shown order of the columns (view column indexes).
struct BandLayout {
    QList<QString> captions;
    QList<int> parents;
    QList<int> columnBand;
    QList<int> order;
    int fixedBand = -1;
    int emptyBand = -1;  // the band of the columns that name none
};
BandLayout LayOutBands(const QList<BandSlot> &places, const BandRules &rules);

// Puts the layout onto the view: its bands, the columns' bands and their shown order, and the
// fixed band's columns frozen at the left edge. places: one per view column, in column order.
void ApplyConfiguredBands(GridView *view, const QList<BandSlot> &places, const BandRules &rules);

// Columns frozen at the left edge (view column indexes, shown first); empty: none.
void SetFrozenColumns(GridView *view, const QList<int> &columns, const QString &bandCaption);
QList<int> FrozenColumns(const GridView *view);
