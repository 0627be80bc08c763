/*
 * Lays out a grid's header area as rectangles: nested bands on the upper rows, column captions
 * reaching the last one. Each column's chain of bands is read level by level, and neighbouring
 * columns with the same band join into one block. Nothing is cached, so results follow the current
 * bands and columns.
 */
#include "exportsheet.h"

int ExportSheet::bandLevels() const
{
    int levels = 0;
    if (bands.isEmpty())
        return 0;
    for (const ExportColumn &c : columns)
        levels = qMax(levels, int(gridBandChain(bands, c.band).size()));
    return levels;
}

int ExportSheet::bandAt(int column, int level) const
{
    if (column < 0 || column >= columns.size())
        return -1;
    const QList<int> chain = gridBandChain(bands, columns[column].band);
    if (chain.isEmpty())
        return -1;
    // A chain shorter than the header repeats its last band downwards: with chain [4], levels 0
    // and 1 both give 4.
    return chain.value(qMin(level, int(chain.size()) - 1), -1);
}

QList<ExportHeaderBlock> ExportSheet::headerBlocks() const
{
    QList<ExportHeaderBlock> blocks;
    const int levels = bandLevels();
    const int n = int(columns.size());
    for (int level = 0; level < levels; ++level) {
        int i = 0;
        while (i < n) {
            const int band = bandAt(i, level);
            int j = i + 1;
            while (j < n && bandAt(j, level) == band)
                ++j;
            // The same band one level up means this is a repeat, so no second block starts.
            if (band >= 0 && !(level > 0 && bandAt(i, level - 1) == band)) {
                // The block reaches down as far as the band repeats in every column of the run;
                // the column with the fewest repeats sets the depth.
                int depth = levels - level;
                for (int c = i; c < j; ++c) {
                    int d = 1;
                    while (level + d < levels && bandAt(c, level + d) == band)
                        ++d;
                    depth = qMin(depth, d);
                }
                ExportHeaderBlock b;
                b.row0 = level;
                b.row1 = level + depth - 1;
                b.col0 = i;
                b.col1 = j - 1;
                b.text = bands[band].caption;
                b.isBand = true;
                blocks.append(b);
            }
            i = j;
        }
        for (int c = 0; c < n; ++c) {
            // A column without a band has its caption span the whole header height, rows 0 to
            // levels.
            if (level == 0 && bandAt(c, 0) < 0) {
                ExportHeaderBlock b;
                b.row0 = 0;
                b.row1 = levels;
                b.col0 = b.col1 = c;
                b.text = columns[c].caption;
                blocks.append(b);
            }
        }
    }
    for (int c = 0; c < n; ++c) {
        if (levels == 0 || bandAt(c, 0) >= 0) {
            ExportHeaderBlock b;
            b.row0 = b.row1 = levels;
            b.col0 = b.col1 = c;
            b.text = columns[c].caption;
            blocks.append(b);
        }
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const ExportHeaderBlock &a, const ExportHeaderBlock &b) {
        return a.row0 != b.row0 ? a.row0 < b.row0 : a.col0 < b.col0;
    });
    return blocks;
}
