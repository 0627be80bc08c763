// AA_Tree1/: the category trees' node insert, node update and delete-all.
#include "tscommands.h"

namespace {

// An empty text stands for success in the replies of all three operations.
QByteArray msg(const QString &text)
{
    return TsReply().addText(QStringLiteral("msg"), text).toJson();
}

// The key field of a category table, empty for any other table.
QString treeKey(const QString &table)
{
    // The list of tables this command may touch. The names found here are later put into the SQL
    // text, since a placeholder can't stand for a table or field.
    if (table.compare(QStringLiteral("aa_goodstype"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("goodstypeid");
    if (table.compare(QStringLiteral("aa_companytype"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("companytypeid");
    return QString();
}

// The next free code under parent: its code + a two-digit serial.
QString nextNodeCode(TsContext &c, const QString &table, const QString &key, qint64 parentId)
{
    // A negative parentId means the top level, with an empty prefix, so the first code there is
    // "01".
    const QString parentCode =
        parentId < 0 ? QString()
                     : c.db.scalar(c.accountId, QStringLiteral("SELECT tablecode FROM %1 WHERE %2=?").arg(table, key),
                                   nullptr, {parentId})
                           .toString();
    // Tries serials from 1 and takes the first free one, so gaps are filled: under "02" with 0201
    // and 0203 taken, the result is 0202. The search covers the whole table and not just the
    // parent's children. Two digits are a minimum width, so the 100th serial under "02" is
    // "02100".
    for (int n = 1;; ++n) {
        const QString code = parentCode + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        if (!c.db.scalar(c.accountId, QStringLiteral("SELECT 1 FROM %1 WHERE tablecode=?").arg(table), nullptr, {code})
                 .isValid())
            return code;
    }
}

// Adds the node in two steps: the INSERT yields the new id, and the UPDATE then writes tablecode
// and levelcode, because the level is built from that id.
QByteArray insertNode(TsContext &c, const QString &table, const QString &key)
{
    const qint64 parentId = c.req.integer(QStringLiteral("parentid"), -1);
    QString parentLevel;
    // A parentid below 0, also the default when none is sent, makes a top node with an empty
    // parent level. Otherwise the parent has to exist.
    if (parentId >= 0) {
        const QVariant level = c.db.scalar(
            c.accountId, QStringLiteral("SELECT levelcode FROM %1 WHERE %2=?").arg(table, key), nullptr, {parentId});
        if (!level.isValid())
            return msg(QStringLiteral("上级分类不存在！"));
        parentLevel = level.toString();
    }
    QString err;
    TsTable dup;
    // The request brings its own test for a duplicate; one matching row is enough to refuse the
    // node.
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(table, c.req.text(QStringLiteral("condition"))), dup,
                     &err))
        return msg(err);
    if (!dup.rows.isEmpty())
        return msg(QStringLiteral("分类编号已存在，请重新输入！"));
    qint64 id = 0;
    if (!c.db.exec(c.accountId,
                   QStringLiteral("INSERT INTO %1 (name, namecode, parentid) VALUES (%2)")
                       .arg(table, c.req.text(QStringLiteral("fldcontent"))),
                   &err, &id))
        return msg(err);
    // tbcode travels with its quotes doubled.
    QString code = c.req.text(QStringLiteral("tbcode"));
    // The code is bound as a value below, where doubled quotes would be stored as they are: A''1
    // has to become A'1.
    code.replace(QStringLiteral("''"), QStringLiteral("'"));
    if (code.isEmpty())
        code = nextNodeCode(c, table, key, parentId);
    // The level is the parent's level plus the id padded to at least four digits: id 37 under
    // "0005" gives "00050037". A node's level thus begins with its parent's.
    const QString level = parentLevel + QStringLiteral("%1").arg(id, 4, 10, QLatin1Char('0'));
    if (!c.db.exec(c.accountId, QStringLiteral("UPDATE %1 SET tablecode=?, levelcode=? WHERE %2=?").arg(table, key), &err,
                   nullptr, nullptr, {code, level, id}))
        return msg(err);
    return msg(QString());
}

QByteArray updateNode(TsContext &c, const QString &table, const QString &key)
{
    const qint64 id = c.req.integer(QStringLiteral("tbid"), 0);
    QString err;
    TsTable dup;
    // The node itself is left out of the search, so saving it with its code unchanged isn't
    // reported as a duplicate.
    if (!c.db.select(c.accountId,
                     QStringLiteral("SELECT 1 FROM %1 WHERE tablecode=%2 AND %3<>%4")
                         .arg(table, c.req.text(QStringLiteral("checkfld")), key, QString::number(id)),
                     dup, &err))
        return msg(err);
    if (!dup.rows.isEmpty())
        return msg(QStringLiteral("分类编号已存在，请重新输入！"));
    int changes = 0;
    if (!c.db.exec(c.accountId,
                   QStringLiteral("UPDATE %1 SET %2 WHERE %3=%4")
                       .arg(table, c.req.text(QStringLiteral("fldcontent")), key, QString::number(id)),
                   &err, nullptr, &changes))
        return msg(err);
    // No changed row means that no node has this id, which includes the 0 used when tbid is
    // missing. SQLite counts a matched row even if its values stay the same.
    return msg(changes > 0 ? QString() : QStringLiteral("分类不存在！"));
}

// Checks account and table first, so the three operations can rely on a known table and its key.
// treeflag picks one: "0" inserts, "1" updates, "2" empties the table.
QByteArray tree1(TsContext &c)
{
    if (!c.db.hasAccount(c.accountId) || c.accountId == 0)
        return msg(QStringLiteral("账套不存在！"));
    const QString table = c.req.text(QStringLiteral("tbname")).trimmed();
    const QString key = treeKey(table);
    if (key.isEmpty())
        return msg(QStringLiteral("不是分类表！"));
    const QString flag = c.req.text(QStringLiteral("treeflag"));
    if (flag == QStringLiteral("0"))
        return insertNode(c, table, key);
    if (flag == QStringLiteral("1"))
        return updateNode(c, table, key);
    if (flag == QStringLiteral("2")) {
        QString err;
        // There is no WHERE: all nodes of the tree go, not one branch, and tbid isn't read.
        if (!c.db.exec(c.accountId, QStringLiteral("DELETE FROM ") + table, &err))
            return msg(err);
        return msg(QString());
    }
    return msg(QStringLiteral("未知操作！"));
}

}  // namespace

// Returns nullptr for other commands, so a caller has to test the result before calling it.
TsCommandFn findTreeCommand(const QString &command)
{
    return command == QStringLiteral("AA_Tree1/") ? tree1 : nullptr;
}
