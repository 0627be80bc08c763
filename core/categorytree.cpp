#include "categorytree.h"

#include "platform/memtable.h"
#include "request.h"

#include <QHash>
#include <QTreeWidget>

namespace {

CategoryTreeNode makeNode(const QVector<NODEDATA> &nodes, const std::vector<std::vector<int>> &children, int i)
{
    CategoryTreeNode node;
    node.data = nodes[i];
    node.children.reserve(children[i].size());
    for (int c : children[i])
        node.children.push_back(makeNode(nodes, children, c));
    return node;
}

void addItems(QTreeWidgetItem *parent, const CategoryTreeNode &node, const QIcon &icon)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, node.data.name);
    item->setData(0, Qt::UserRole, QVariant::fromValue(node.data));
    if (!icon.isNull())
        item->setIcon(0, icon);
    for (const CategoryTreeNode &child : node.children)
        addItems(item, child, icon);
}

}  // namespace

std::vector<CategoryTreeNode> BuildCategoryTree(const QVector<NODEDATA> &rows, bool withRoot,
                                                const QString &rootName)
{
    QVector<NODEDATA> nodes;
    nodes.reserve(rows.size() + 1);
    if (withRoot)
        nodes.append(NODEDATA{-1, -1, rootName, QStringLiteral("-1"), QStringLiteral("-1")});
    nodes += rows;

    const int count = int(nodes.size());
    QHash<int, int> index;  // id -> first node of that id
    index.reserve(count);
    for (int i = 0; i < count; ++i)
        if (!index.contains(nodes[i].id))
            index.insert(nodes[i].id, i);

    std::vector<int> parent(count, -1);
    std::vector<std::vector<int>> children(count);
    for (int i = 0; i < count; ++i) {
        const auto found = index.constFind(nodes[i].parentid);
        if (found == index.constEnd())
            continue;
        const int p = found.value();
        // Refuse to hang a node below itself or below a node of its own subtree.
        bool cycle = false;
        for (int a = p; a >= 0; a = parent[a]) {
            if (a == i) {
                cycle = true;
                break;
            }
        }
        if (cycle)
            continue;
        parent[i] = p;
        children[p].push_back(i);
    }

    std::vector<CategoryTreeNode> forest;
    for (int i = 0; i < count; ++i)
        if (parent[i] < 0)
            forest.push_back(makeNode(nodes, children, i));
    return forest;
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
    for (int r = 0; r < table.rowCount(); ++r) {
        rows.append(NODEDATA{int(table.toInt(r, fId)), int(table.toInt(r, fParent)), table.text(r, fName),
                             table.text(r, fLevel), table.text(r, fTable)});
    }
    return true;
}

bool LoadCategoryTree(const MemTable &rows, bool withRoot, QTreeWidget *tree, const QString &idField,
                      const QIcon &icon)
{
    const bool wasEnabled = tree->updatesEnabled();
    tree->setUpdatesEnabled(false);
    tree->clear();  // deletes the items and the records they hold

    QVector<NODEDATA> data;
    const bool ok = ReadCategoryRows(rows, idField, data);
    if (ok) {
        const std::vector<CategoryTreeNode> forest = BuildCategoryTree(data, withRoot, Tr(QStringLiteral("全部")));
        QTreeWidgetItem *top = tree->invisibleRootItem();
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
    return rows.isOpen();
}
