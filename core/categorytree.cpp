/*
 * Turns flat category rows into a forest and shows it in a tree widget. LoadCategoryTree runs the
 * path: ReadCategoryRows copies the table's cells into records, BuildCategoryTree links them by id
 * and parentid and moves them into owned nodes, CategoryTreeDepth measures the result, and
 * addItems makes the widget items, from which CategoryNodeData reads a record back.
 * LoadCategoryRows is the separate step that fills the table beforehand. The walks over nodes use
 * explicit stacks, so deep data does not use up the call stack.
 */
#include "categorytree.h"

#include "platform/memtable.h"
#include "request.h"

#include <QHash>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace {

// The items of a node and its subtree below parent, depth first with a stack of our own.
void addItems(QTreeWidgetItem *parent, const CategoryTreeNode &top, const QIcon &icon)
{
    std::vector<std::pair<QTreeWidgetItem *, const CategoryTreeNode *>> pending{{parent, &top}};
    while (!pending.empty()) {
        const auto [under, node] = pending.back();
        pending.pop_back();
        // Constructing the item with its parent appends it as the last child, so siblings appear
        // in the order in which they leave the stack.
        auto *item = new QTreeWidgetItem(under);
        item->setText(0, node->data.name);
        item->setData(0, Qt::UserRole, QVariant::fromValue(node->data));
        if (!icon.isNull())
            item->setIcon(0, icon);
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
            pending.emplace_back(item, &*c);  // reversed: the first child is made first
    }
}

// Roots of the trees built so far, with path halving: a node hangs below p unless p's tree has
// the node itself as its root (p would then be in the node's own subtree).
struct Roots {
    std::vector<int> link;  // towards the tree's representative
    // Read it through find: the entry of a node that is no longer a representative is stale.
    std::vector<int> root;  // of a representative: the tree's root node

    explicit Roots(int n) : link(size_t(n)), root(size_t(n))
    {
        for (int i = 0; i < n; ++i)
            link[size_t(i)] = root[size_t(i)] = i;
    }
    int find(int i)
    {
        while (link[size_t(i)] != i) {
            // Each step points a node at its grandparent: the chain 0 to 1 to 2 to 3 becomes 0 to
            // 2 to 3, which shortens later searches.
            link[size_t(i)] = link[size_t(link[size_t(i)])];
            i = link[size_t(i)];
        }
        return i;
    }
    int rootOf(int i) { return root[size_t(find(i))]; }
    void hang(int child, int parent)  // child is the root of its tree
    {
        const int a = find(child), b = find(parent);
        // The child's tree goes below the parent's, so the joined tree keeps the parent's root.
        const int treeRoot = root[size_t(b)];
        link[size_t(a)] = b;
        root[size_t(b)] = treeRoot;
    }
};

}  // namespace

// Default clean-up would nest one destructor call per level. Here the descendants are moved into
// one flat list, so each node dies with no children left and its own destructor returns at once.
CategoryTreeNode::~CategoryTreeNode()
{
    if (children.empty())
        return;
    std::vector<CategoryTreeNode> pending = std::move(children);
    while (!pending.empty()) {
        CategoryTreeNode node = std::move(pending.back());
        pending.pop_back();
        for (CategoryTreeNode &c : node.children)
            pending.push_back(std::move(c));
        node.children.clear();  // moved-from children: nothing below them
    }
}

std::vector<CategoryTreeNode> BuildCategoryTree(const QVector<NODEDATA> &rows, bool withRoot,
                                                const QString &rootName)
{
    QVector<NODEDATA> nodes;
    nodes.reserve(rows.size() + 1);
    // The root takes index 0 and so wins id -1 in the index below, even if a row carries that id.
    // Its own parentid -1 leads back to itself, which the cycle check leaves at the top level.
    if (withRoot)
        nodes.append(NODEDATA{-1, -1, rootName, QStringLiteral("-1"), QStringLiteral("-1")});
    nodes += rows;

    const int count = int(nodes.size());
    QHash<int, int> index;  // id -> first node of that id
    index.reserve(count);
    for (int i = 0; i < count; ++i)
        if (!index.contains(nodes[i].id))
            index.insert(nodes[i].id, i);

    std::vector<int> parent(size_t(count), -1);
    std::vector<std::vector<int>> children(static_cast<size_t>(count));
    Roots roots(count);
    for (int i = 0; i < count; ++i) {
        const auto found = index.constFind(nodes[i].parentid);
        if (found == index.constEnd())
            continue;
        const int p = found.value();
        // Node i has not been hung yet, so it is still the root of its tree; finding i as the root
        // of p means p is i or lies below it. With rows (id 1, parent 2) and (id 2, parent 1),
        // node 1 goes under node 2; node 2 then finds itself above node 1 and stays at the top.
        if (roots.rootOf(p) == i)
            continue;  // below itself or its own subtree
        roots.hang(i, p);
        parent[size_t(i)] = p;
        children[size_t(p)].push_back(i);
    }

    // Each node is made once its children are made: children before parents, by a post-order walk.
    std::vector<CategoryTreeNode> made(static_cast<size_t>(count));
    std::vector<char> visited(size_t(count), 0);
    std::vector<int> stack;
    std::vector<CategoryTreeNode> forest;
    for (int top = 0; top < count; ++top) {
        if (parent[size_t(top)] >= 0)
            continue;
        stack.push_back(top);
        while (!stack.empty()) {
            const int i = stack.back();
            // A node is met twice: first it stays on the stack and its children go on top; the
            // second time those are finished and can be moved into it.
            if (!visited[size_t(i)]) {
                visited[size_t(i)] = 1;
                for (auto c = children[size_t(i)].rbegin(); c != children[size_t(i)].rend(); ++c)
                    stack.push_back(*c);
                continue;
            }
            stack.pop_back();
            CategoryTreeNode &node = made[size_t(i)];
            node.data = nodes[i];
            node.children.reserve(children[size_t(i)].size());
            for (int c : children[size_t(i)])
                node.children.push_back(std::move(made[size_t(c)]));
        }
        forest.push_back(std::move(made[size_t(top)]));
    }
    return forest;
}

int CategoryTreeDepth(const std::vector<CategoryTreeNode> &forest)
{
    int deepest = 0;
    std::vector<std::pair<const CategoryTreeNode *, int>> pending;
    for (const CategoryTreeNode &n : forest)
        pending.emplace_back(&n, 1);
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const CategoryTreeNode &c : node->children)
            pending.emplace_back(&c, depth + 1);
    }
    return deepest;
}

bool ReadCategoryRows(const MemTable &table, const QString &idField, QVector<NODEDATA> &rows)
{
    rows.clear();
    const int fId = table.fieldIndex(idField);
    const int fParent = table.fieldIndex(u"parentid");
    const int fName = table.fieldIndex(u"name");
    const int fLevel = table.fieldIndex(u"levelcode");
    const int fTable = table.fieldIndex(u"tablecode");
    if (fId < 0 || fParent < 0 || fName < 0 || fLevel < 0 || fTable < 0)
        return false;
    rows.reserve(table.rowCount());
    // The ids are 64-bit here; narrowing one that does not fit could make it equal another id and
    // hang rows under the wrong parent.
    const auto fits = [](qint64 v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); };
    for (int r = 0; r < table.rowCount(); ++r) {
        const qint64 id = table.toInt(r, fId), parentId = table.toInt(r, fParent);
        if (!fits(id) || !fits(parentId)) {
            rows.clear();
            return false;
        }
        rows.append(NODEDATA{int(id), int(parentId), table.text(r, fName), table.text(r, fLevel), table.text(r, fTable)});
    }
    return true;
}

bool LoadCategoryTree(const MemTable &rows, bool withRoot, QTreeWidget *tree, const QString &idField,
                      const QIcon &icon)
{
    // The earlier state is put back instead of plain true, so a caller that has already switched
    // updates off keeps them off.
    const bool wasEnabled = tree->updatesEnabled();
    tree->setUpdatesEnabled(false);
    tree->clear();  // deletes the items and the records they hold

    QVector<NODEDATA> data;
    bool ok = ReadCategoryRows(rows, idField, data);
    if (ok) {
        const std::vector<CategoryTreeNode> forest = BuildCategoryTree(data, withRoot, Tr(QStringLiteral("全部")));
        ok = CategoryTreeDepth(forest) <= kMaxCategoryTreeDepth;  // the items free their children recursively
        QTreeWidgetItem *top = tree->invisibleRootItem();
        if (ok)
            for (const CategoryTreeNode &node : forest)
                addItems(top, node, icon);
    }

    tree->setUpdatesEnabled(wasEnabled);
    tree->collapseAll();
    if (ok && withRoot && tree->topLevelItemCount() > 0)
        tree->expandItem(tree->topLevelItem(0));
    return ok;
}

NODEDATA CategoryNodeData(const QTreeWidgetItem *item)
{
    if (!item)
        return NODEDATA{};
    return item->data(0, Qt::UserRole).value<NODEDATA>();
}

bool LoadCategoryRows(MemTable &rows, const HttpClient &client, const QString &tableName)
{
    LoadPage(rows, client, 0, tableName, QStringLiteral("*"), QStringLiteral("tablecode asc"), 1, QString());
    // The open state of rows is the only sign of success used here.
    return rows.isOpen();
}
