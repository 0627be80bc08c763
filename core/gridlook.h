#pragma once
// The shared look of the client's grids (fonts, colours, the empty-grid text) and the row
// numbers of their indicator column.

#include "platform/gridcolumn.h"

class GridView;
class QPainter;
struct GridIndicatorCell;

GridStyles SharedGridStyles(bool banded);
// The band header looks Style_Background_Band1, 2 and 4 (number 1, 2 or 4).
GridCellStyle SharedBandLook(int number);
void ApplySharedGridStyles(GridView *view);
void ApplySharedBandedGridStyles(GridView *view);

// Body of the indicator painter: header "序号", rows their number, footer nothing.
void DrawRowNumberIndicator(GridView *view, QPainter *canvas, const GridIndicatorCell &cell, bool &done);
// Shows the indicator column of width pixels with the row numbers.
void ShowRowNumbers(GridView *view, int width);
