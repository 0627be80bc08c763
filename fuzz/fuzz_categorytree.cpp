// The category tree loader on arbitrary input: the first byte picks the form. Even: the rest is a
// memory-table payload read as category rows; odd: the rest is pairs of small ids and parent ids
// (many cycles and shared ids). Every row must appear in the forest exactly once, whatever its shape.
#include "categorytree.h"
#include "memtable.h"
#include "payload.h"

#include <cstdint>
#include <cstdlib>

static size_t countNodes(const std::vector<CategoryTreeNode> &forest, int &deepest)
{
    size_t n = 0;
    deepest = 0;
    std::vector<std::pair<const CategoryTreeNode *, int>> pending;
    for (const CategoryTreeNode &node : forest)
        pending.emplace_back(&node, 1);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        ++n;
        deepest = std::max(deepest, depth);
        for (const CategoryTreeNode &c : node->children)
            pending.emplace_back(&c, depth + 1);
    }
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    QVector<NODEDATA> rows;
    if (data[0] % 2 == 0) {
        MemTable table;
        QString error;
        if (!loadPayloadJson(table, QByteArrayView(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)), &error))
            return 0;
        if (!ReadCategoryRows(table, QStringLiteral("goodstypeid"), rows))
            return 0;
    } else {
        for (size_t i = 1; i + 1 < size; i += 2)
            rows.append(NODEDATA{int(int8_t(data[i])), int(int8_t(data[i + 1])), QString(), QString(), QString()});
    }
    const bool withRoot = data[0] & 2;
    const std::vector<CategoryTreeNode> forest = BuildCategoryTree(rows, withRoot, QStringLiteral("全部"));
    int deepest = 0;
    if (countNodes(forest, deepest) != size_t(rows.size()) + (withRoot ? 1 : 0))
        abort();
    if (deepest != CategoryTreeDepth(forest))
        abort();
    return 0;
}
