// AA_InputData/ in the test server: one product (inflag 0, 1) or customer (inflag 2) row of an
// Excel import, its captions mapped to the columns of aa_goods or aa_company.
#include "tscommands.h"

#include <cmath>

namespace {

// An empty text says the row was imported, any other why it was refused.
QByteArray msgReply(const QString &msg)
{
    return TsReply().addText(QStringLiteral("msg"), msg).toJson();
}

// One importable caption and the column it fills. The number flag chooses the path in inputData: a
// number is parsed and checked, anything else is bound as the text of the cell.
struct Column {
    const char16_t *caption;
    const char *column;
    bool number;
    // With the default an empty price cell is stored as 0, while 折扣 sets 1 here, so a customer
    // without a discount entry gets disc 1.
    double empty = 0;  // a number column's value for an empty cell
};

// Captions are compared whole, so the leading asterisk is part of the match. The unit captions and
// 类别 are absent because inputData turns them into ids before it looks here.
const Column kGoods[] = {
    {u"*产品编号", "tablecode", false}, {u"*产品名称", "name", false},       {u"规格型号", "goodsmodal", false},
    {u"原厂编号", "providerno", false}, {u"材质", "texture_name", false},    {u"产地", "parea_name", false},
    {u"品牌", "brand_name", false},     {u"颜色", "color_name", false},      {u"包装方式", "packingtype_name", false},
    {u"批准文号", "approvalno_name", false}, {u"保质期", "pdays", false},    {u"单价1", "price", true},
    {u"单价2", "price2", true},         {u"单价3", "price3", true},          {u"单价4", "price4", true},
    {u"单价5", "price5", true},         {u"单价6", "price6", true},          {u"成本价", "costprice", true},
    {u"换算比率1", "f_unit1rate", true}, {u"换算比率2", "f_unit2rate", true}, {u"条码", "barcode", false},
    {u"备注", "remark", false},         {u"自定义1", "suserdef1", false},    {u"自定义2", "suserdef2", false},
    {u"自定义3", "suserdef3", false},   {u"自定义4", "suserdef4", false},    {u"自定义5", "suserdef5", false},
    {u"自定义6", "suserdef6", false},
};

// The code and the name use the same column names as in kGoods, which lets the checks after the
// loop serve both tables.
const Column kCompanies[] = {
    {u"*客户编号", "tablecode", false}, {u"*客户名称", "name", false}, {u"联系电话", "phone", false},
    {u"联系人", "linkman", false},      {u"微信", "wxcode", false},    {u"邮编", "zip", false},
    {u"地址", "adr", false},            {u"网址", "url", false},       {u"邮箱", "e_mail", false},
    {u"QQ", "qq", false},               {u"所属区域", "carea_name", false}, {u"折扣", "disc", true, 1},
    {u"传真", "fax", false},            {u"税号", "taxno", false},     {u"开户帐号", "bankno", false},
    {u"开户行", "bank", false},         {u"备注", "remark", false},
};

// The id of the category of that name in table (aa_goodstype, aa_companytype): 0 for an empty
// name, -1 when there is none.
qint64 categoryId(TsContext &c, const QString &table, const QString &key, const QString &name, QString *err)
{
    if (name.isEmpty())
        return 0;
    // The key and the table are put in as text since identifiers cannot be bound; the name is
    // bound. A failed query also ends as -1, so the caller has to look at err before it reads the
    // id as a missing category.
    const QVariant id =
        c.db.scalar(c.accountId, QStringLiteral("SELECT %1 FROM %2 WHERE name=?").arg(key, table), err, {name});
    return id.isValid() && !id.isNull() ? id.toLongLong() : -1;
}

// The id of the unit of that name, added when there is none; 0 for an empty name.
qint64 unitId(TsContext &c, const QString &name, QString *err)
{
    if (name.isEmpty())
        return 0;
    const QVariant id = c.db.scalar(c.accountId, QStringLiteral("SELECT unitid FROM aa_unit WHERE name=?"), err, {name});
    if (id.isValid() && !id.isNull())
        return id.toLongLong();
    qint64 added = 0;
    // The new row's id comes back through added, so the caller gets a usable id whether the unit
    // was found or made.
    c.db.exec(c.accountId, QStringLiteral("INSERT INTO aa_unit (name) VALUES (?)"), err, &added, nullptr, {name});
    return added;
}

// One pass over the captions builds names and binds in step: binds[i] is the value for names[i],
// and every branch that adds to one must add to the other. The required fields and the duplicate
// code are checked next, then the units are resolved, and only then is the single INSERT built
// from both lists.
QByteArray inputData(TsContext &c)
{
    if (c.accountId == 0 || !c.db.hasAccount(c.accountId))
        return msgReply(QStringLiteral("账套不存在！"));
    const qint64 flag = c.req.integer(QStringLiteral("inflag"), -1);
    const QStringList fields = c.req.array(QStringLiteral("inputfld"));
    const QStringList data = c.req.array(QStringLiteral("inputdata"));
    // Both arrays and fldcnt must agree in length, which is what makes data.at(i) valid for each i
    // in the loop below.
    if (flag < 0 || flag > 2 || fields.size() != data.size() || c.req.integer(QStringLiteral("fldcnt"), -1) != fields.size())
        return msgReply(QStringLiteral("数据格式错误"));
    // Flags 0 and 1 are handled alike here; only 2 leads to the customers.
    const bool goods = flag != 2;
    const QString table = goods ? QStringLiteral("aa_goods") : QStringLiteral("aa_company");
    QStringList names;
    QVariantList binds;
    QList<QPair<qsizetype, QString>> units;  // bind index and unit name, resolved once the row passes
    QString err;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &f = fields.at(i);
        const QString &v = data.at(i);
        if (goods && (f == u"*基本单位" || f == u"辅助单位1" || f == u"辅助单位2")) {
            names << (f == u"*基本单位" ? QStringLiteral("z_unitid") : f == u"辅助单位1" ? QStringLiteral("f_unit1id")
                                                                                      : QStringLiteral("f_unit2id"));
            // The index is taken before the placeholder is added. With two binds present the pair
            // is {2, name} and the null lands at index 2, where the unit id is written later.
            units.append({binds.size(), v});
            binds << QVariant();
            continue;
        }
        if (f == u"类别") {
            const QString key = goods ? QStringLiteral("goodstypeid") : QStringLiteral("companytypeid");
            // The first 类别 wins; a second would name the same column twice in the INSERT.
            if (names.contains(key))
                continue;
            const qint64 id = categoryId(c, goods ? QStringLiteral("aa_goodstype") : QStringLiteral("aa_companytype"), key, v,
                                         &err);
            // This test has to come before the one on id, as a failed query also yields -1 and
            // would otherwise be reported as an unknown category.
            if (!err.isEmpty())
                return msgReply(err);
            if (id < 0)
                return msgReply(QStringLiteral("类别不存在！"));
            names << key;
            // An empty category name gives id 0, which is stored as NULL rather than as a
            // reference to a row 0.
            binds << (id > 0 ? QVariant(id) : QVariant());
            continue;
        }
        const Column *col = nullptr;
        if (goods) {
            for (const Column &k : kGoods)
                if (f == QStringView(k.caption))
                    col = &k;
        } else {
            for (const Column &k : kCompanies)
                if (f == QStringView(k.caption))
                    col = &k;
        }
        // Captions without a column are ignored, not refused, so a sheet may carry extra columns.
        // Of two captions for the same column the first one counts.
        if (!col || names.contains(QLatin1String(col->column)))
            continue;
        names << QLatin1String(col->column);
        if (col->number) {
            bool ok = v.isEmpty();
            const double d = ok ? col->empty : v.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                return msgReply(QStringView(col->caption).toString() + QStringLiteral("不是数字！"));
            binds << QVariant(d);
        } else {
            binds << v;
        }
    }
    // Since the lists run in step, an index in names is also the index in binds. A caption missing
    // from the sheet gives -1 and is refused like an empty cell.
    const qsizetype codeAt = names.indexOf(QStringLiteral("tablecode"));
    const qsizetype nameAt = names.indexOf(QStringLiteral("name"));
    if (codeAt < 0 || binds.at(codeAt).toString().isEmpty())
        return msgReply(QStringLiteral("编号为空"));
    if (nameAt < 0 || binds.at(nameAt).toString().isEmpty())
        return msgReply(QStringLiteral("名称为空"));
    // The code must be new in the whole table; the count is read before the units because a
    // duplicate ends the import.
    const QVariant dup = c.db.scalar(c.accountId, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE tablecode=?").arg(table), &err,
                                     {binds.at(codeAt)});
    if (!err.isEmpty())
        return msgReply(err);
    if (dup.toInt() > 0)
        return msgReply(QStringLiteral("编号重复"));
    // a refused row adds no unit
    for (const auto &u : units) {
        // Looking units up one at a time lets a name used twice in the row be added once and found
        // the second time. An empty unit name replaces the null placeholder with 0.
        binds[u.first] = unitId(c, u.second, &err);
        if (!err.isEmpty())
            return msgReply(err);
    }
    // Customer rows get c_flag 1 in addition to what the sheet gives, again as a matching pair of
    // name and bind.
    if (!goods) {
        names << QStringLiteral("c_flag");
        binds << 1;
    }
    // One mark per column, so three names give ?,?,?. The column names come from the tables and
    // literals above, never from the captions sent; the cell values go in as binds.
    QStringList marks;
    for (qsizetype i = 0; i < names.size(); ++i)
        marks << QStringLiteral("?");
    if (!c.db.exec(c.accountId,
                   QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u',')), &err,
                   nullptr, nullptr, binds))
        return msgReply(err);
    return msgReply(QString());
}

}  // namespace

TsCommandFn findImportCommand(const QString &command)
{
    return command == u"AA_InputData/" ? inputData : nullptr;
}
