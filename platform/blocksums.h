#pragma once
// Sums kept per block of rows, so that a change of a few rows adds only their blocks again. A sum
// of every row adds the rows of each block in order from 0, then the blocks' sums in order: a
// table of one block sums as one plain pass.

#include <functional>
#include <vector>

inline constexpr int kSumBlockRows = 1024;

struct BlockSum {
    double sum = 0;
    int count = 0;          // numbers added
    bool unreadable = false;  // a value that could not be added (the adder's rule)
};

class BlockSums {
public:
    // Adds rows from .. to - 1 to the block, in order.
    using AddRows = std::function<void(int from, int to, BlockSum &block)>;

    static int blocksFor(int rows) { return (rows + kSumBlockRows - 1) / kSumBlockRows; }
    // The blocks' sums, counts and unreadable marks added up in order.
    static BlockSum total(const std::vector<BlockSum> &blocks);
    // Every row of rows made into blocks by add, and their total.
    static BlockSum sumRows(int rows, const AddRows &add);

    void clear();  // every block to add again
    void setBlocks(int rows, std::vector<BlockSum> blocks);  // blocks made over the rows as they are
    void rowsChanged(int first, int last);  // their blocks to add again
    // Rows came or went at first, leaving rows rows: the blocks before first's stay, the others are
    // added again.
    void rowsShifted(int first, int rows);
    bool isBuilt() const { return m_rows >= 0; }
    int dirtyRows() const;  // rows the next update() adds again (every row when not built)
    // The blocks over rows rows (laid out anew when their number changed), the dirty ones made
    // again by add; their total.
    BlockSum update(int rows, const AddRows &add);

private:
    std::vector<BlockSum> m_blocks;
    std::vector<char> m_dirty;
    int m_rows = -1;  // the rows when the blocks were laid out
    int m_dirtyCount = 0;
};
