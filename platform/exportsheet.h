#pragma once
// The data of a grid as shown, ready to be written by an exporter.

#include "gridcolumn.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

struct ExportColumn {
    enum class Type { Text, Number, Boolean, Date, DateTime, Time };
    QString caption;
    int width = 100;         // pixels
    Type type = Type::Text;
    QString numberFormat;    // number mask of the column's cells ("" = general)
    int band = -1;           // index into ExportSheet::bands
};

struct ExportCell {
    QVariant value;  // typed value for Number/Boolean/Date/DateTime/Time columns, invalid = blank
    QString text;    // the text the grid shows
};

// A cell of the header area (bands and column captions), spanning rows and columns.
struct ExportHeaderBlock {
    int row0 = 0, row1 = 0, col0 = 0, col1 = 0;
    QString text;
    bool isBand = false;
};

struct ExportSheet {
    QString title;
    QList<ExportColumn> columns;
    QList<GridBand> bands;           // empty: no band rows
    QVector<QVector<ExportCell>> rows;
    // Group rows and group footer rows, by index into rows: the number masks of their cells (their
    // values are summaries, written as the footer's are).
    QHash<int, QStringList> groupRowFormats;
    bool hasFooter = false;
    QVector<ExportCell> footer;      // one per column when hasFooter; value set for numeric summaries
    QStringList footerFormats;       // number masks of the footer cells

    int bandLevels() const;          // header rows above the column captions
    // Band of a column at a header level (0 = top), -1 when the column has none there.
    int bandAt(int column, int level) const;
    // The header area: bandLevels() rows of bands, then the row of column captions; ordered by
    // row, then column.
    QList<ExportHeaderBlock> headerBlocks() const;
};
