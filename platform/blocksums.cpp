/*
 * Keeps a total over many rows cheap by storing one sum per block and adding again just the blocks
 * marked dirty. rowsChanged() and rowsShifted() set the marks; update() runs the caller's adder
 * over the marked blocks and totals the stored ones. m_blocks and m_dirty have the same length,
 * m_dirtyCount equals the number of set marks, and m_rows is -1 until blocks are laid out.
 */
#include "blocksums.h"

#include <algorithm>
#include <limits>

BlockSum BlockSums::total(const std::vector<BlockSum> &blocks)
{
    BlockSum t;
    for (const BlockSum &b : blocks) {
        t.sum += b.sum;
        t.count += b.count;
        t.unreadable = t.unreadable || b.unreadable;
    }
    return t;
}

// Groups the rows as update() does, since floating-point rounding depends on the order of adding:
// the same adder gives the same total.
BlockSum BlockSums::sumRows(int rows, const AddRows &add)
{
    BlockSum t;
    for (int from = 0; from < rows; from += kSumBlockRows) {
        BlockSum b;
        add(from, std::min(rows, from + kSumBlockRows), b);
        t.sum += b.sum;
        t.count += b.count;
        t.unreadable = t.unreadable || b.unreadable;
    }
    return t;
}

void BlockSums::clear()
{
    m_blocks.clear();
    m_dirty.clear();
    m_rows = -1;
    m_dirtyCount = 0;
}

void BlockSums::setBlocks(int rows, std::vector<BlockSum> blocks)
{
    // Blocks that do not fit the number of rows are dropped, so the next update() adds everything.
    if (rows < 0 || blocks.size() != size_t(blocksFor(rows))) {
        clear();
        return;
    }
    m_blocks = std::move(blocks);
    m_dirty.assign(m_blocks.size(), 0);
    m_rows = rows;
    m_dirtyCount = 0;
}

void BlockSums::rowsChanged(int first, int last)
{
    if (m_rows < 0)
        return;
    first = std::max(first, 0);
    last = std::min(last, m_rows - 1);
    // Rows 2000 to 3000 mark blocks 1 and 2; a range left empty by the clamping marks nothing.
    for (int b = first / kSumBlockRows; first <= last && b <= last / kSumBlockRows; ++b) {
        if (!m_dirty[size_t(b)]) {
            m_dirty[size_t(b)] = 1;
            ++m_dirtyCount;
        }
    }
}

void BlockSums::rowsShifted(int first, int rows)
{
    if (m_rows < 0)
        return;
    rows = std::max(rows, 0);
    // The block holding first changes too: first 1500 keeps block 0 alone, with its mark as it
    // was.
    const size_t kept = std::min(size_t(std::max(first, 0) / kSumBlockRows), m_blocks.size());
    m_blocks.resize(size_t(blocksFor(rows)));
    m_dirty.resize(m_blocks.size());
    m_dirtyCount = 0;
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        if (b >= kept)
            m_dirty[b] = 1;
        m_dirtyCount += m_dirty[b] ? 1 : 0;
    }
    m_rows = rows;
}

int BlockSums::dirtyRows() const
{
    return m_rows < 0 ? std::numeric_limits<int>::max() : m_dirtyCount * kSumBlockRows;
}

BlockSum BlockSums::update(int rows, const AddRows &add)
{
    if (rows != m_rows) {  // laid out anew (a change of the rows nobody passed on, too)
        m_rows = std::max(rows, 0);
        m_blocks.assign(size_t(blocksFor(m_rows)), BlockSum());
        m_dirty.assign(m_blocks.size(), 1);
        m_dirtyCount = int(m_blocks.size());
    }
    for (size_t b = 0; m_dirtyCount > 0 && b < m_blocks.size(); ++b) {
        if (!m_dirty[b])
            continue;
        const int from = int(b) * kSumBlockRows;
        m_blocks[b] = BlockSum();
        add(from, std::min(m_rows, from + kSumBlockRows), m_blocks[b]);
        m_dirty[b] = 0;
        --m_dirtyCount;
    }
    return total(m_blocks);
}
