/*
 * Walks parent links from a band outwards, stopping at cycles or sixteen levels.
 */
#include "gridcolumn.h"

QList<int> gridBandChain(const QList<GridBand> &bands, int band)
{
    QList<int> chain;
    while (band >= 0 && band < bands.size() && !chain.contains(band) && chain.size() < 16) {
        chain.prepend(band);
        band = bands[band].parent;
    }
    return chain;
}
