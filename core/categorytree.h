#pragma once
// Category trees (product and company categories): rows read flat from the server, hung under
// their parents, optionally below a root "全部".

#include <QIcon>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <vector>

class HttpClient;
class MemTable;
class QTreeWidget;
class QTreeWidgetItem;

// The record of one node.
struct NODEDATA {
    int id = -1;
    int parentid = -1;
    QString name;
    QString levelcode;
    QString tablecode;
};
Q_DECLARE_METATYPE(NODEDATA)

// A node of any depth is built, moved and freed without recursion.
struct CategoryTreeNode {
    NODEDATA data;
    std::vector<CategoryTreeNode> children;  // in row order

    CategoryTreeNode() = default;
    CategoryTreeNode(CategoryTreeNode &&) noexcept = default;
    CategoryTreeNode &operator=(CategoryTreeNode &&) noexcept = default;
    CategoryTreeNode(const CategoryTreeNode &) = delete;
    CategoryTreeNode &operator=(const CategoryTreeNode &) = delete;
    ~CategoryTreeNode();
};

// Builds the forest from rows in their order. withRoot puts the root {-1, -1, rootName, "-1", "-1"}
// first, under which every row whose parentid is -1 ends up. A node whose parent is not among the
// rows stays at the top level; a node is never hung below itself or its own subtree, so a parent
// cycle cannot lose nodes: every row appears exactly once. Duplicate ids: the first one is the parent.
std::vector<CategoryTreeNode> BuildCategoryTree(const QVector<NODEDATA> &rows, bool withRoot,
                                                const QString &rootName);

// Levels of nodes the tree window shows at most; a deeper tree is refused.
inline constexpr int kMaxCategoryTreeDepth = 256;

// The depth of the forest (1 for nodes without children, 0 for no nodes).
int CategoryTreeDepth(const std::vector<CategoryTreeNode> &forest);

// The rows of a table with the columns idField, parentid, name, levelcode and tablecode.
// False (and no rows) when a column is missing or an id or parentid does not fit 32 bits.
bool ReadCategoryRows(const MemTable &table, const QString &idField, QVector<NODEDATA> &rows);

// Replaces the content of tree with the categories of rows (column 0 shows the name, the item's
// Qt::UserRole holds its NODEDATA). The tree is collapsed; with withRoot the root "全部" is
// expanded one level. icon is set on every item (its Normal and Selected modes stand for the
// normal and selected images). False when the rows cannot be read (see ReadCategoryRows) or the
// tree is deeper than kMaxCategoryTreeDepth; the tree is then left empty.
bool LoadCategoryTree(const MemTable &rows, bool withRoot, QTreeWidget *tree, const QString &idField,
                      const QIcon &icon = QIcon());

// Worker side: reads every row of a category table ("aa_goodstype", "aa_companytype") sorted by
// tablecode into rows. False when the read failed (rows is then closed).
bool LoadCategoryRows(MemTable &rows, const HttpClient &client, const QString &tableName);

// The record of an item made by LoadCategoryTree (a default record for any other item).
NODEDATA CategoryNodeData(const QTreeWidgetItem *item);
