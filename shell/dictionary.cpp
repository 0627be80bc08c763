/*
 * Holds a fixed table of dictionary lists and turns edits of their entries into the pieces of SQL
 * text a request carries. A caption is the key to a list: the type flag, the text limit and the
 * duplicate test are derived from it and not from the table name, since several lists share one
 * table. Inserts and updates are built as plain strings from a list and the typed entry, and
 * nothing is sent from here. The list table is built once and then just read, so callers get
 * copies or a const reference.
 */
#include "dictionary.h"

#include "core/texthelpers.h"

namespace {

// NameField is left at the default of the struct, so a list whose name column is called otherwise
// would need it set after this call. Leaving out condition gives an empty Condition, which the
// code below takes as an untyped list.
DictionarySpec makeList(const char16_t *caption, const char *table, const char *key, const char16_t *label,
                    const char *condition = "")
{
    DictionarySpec s;
    s.Caption = QString::fromUtf16(caption);
    s.TableName = QString::fromLatin1(table);
    s.KeyField = QString::fromLatin1(key);
    s.Label = QString::fromUtf16(label);
    s.Condition = QString::fromLatin1(condition);
    return s;
}

// The ending of the duplicate condition after the quoted name.
QString DuplicateEnding(const QString &caption)
{
    // The opening quote and the name come from the caller; this supplies the closing quote. For
    // "出库类型" the ending is "' and typeflag=1", so the same name may exist once per type in the
    // shared table. An untyped list gets the quote alone.
    const int t = DictionaryTypeFlag(caption);
    return t < 0 ? QStringLiteral("'") : QStringLiteral("' and typeflag=") + QString::number(t);
}

}  // namespace

const QList<DictionarySpec> &DictionaryLists()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Order matters beyond display: the searches below return the first match.
    static const QList<DictionarySpec> lists = {
        makeList(u"区域列表", "aa_carea", "careaid", u"区域"),
        makeList(u"材质列表", "aa_texture", "textureid", u"材质"),
        makeList(u"产地列表", "aa_parea", "pareaid", u"产地"),
        makeList(u"计量单位", "aa_unit", "unitid", u"单位"),
        makeList(u"品牌列表", "aa_brand", "brandid", u"品牌"),
        makeList(u"颜色列表", "aa_color", "colorid", u"颜色"),
        makeList(u"包装方式", "aa_packingtype", "packingtypeid", u"方式"),
        makeList(u"批准文号", "aa_approvalno", "approvalnoid", u"文号"),
        makeList(u"仓库列表", "aa_store", "storeid", u"仓库"),
        makeList(u"入库类型", "aa_inouttype", "inouttypeid", u"类型", "typeflag=0"),
        makeList(u"出库类型", "aa_inouttype", "inouttypeid", u"类型", "typeflag=1"),
        makeList(u"拆装类型", "aa_inouttype", "inouttypeid", u"类型", "typeflag=2"),
        makeList(u"调拨类型", "aa_inouttype", "inouttypeid", u"类型", "typeflag=3"),
        makeList(u"盘点类型", "aa_inouttype", "inouttypeid", u"类型", "typeflag=4"),
        makeList(u"发票类别", "aa_invoice", "invoiceid", u"类别"),
        makeList(u"单据备注", "aa_remark", "remarkid", u"备注", "typeflag=0"),
        makeList(u"单据说明", "aa_remark", "remarkid", u"说明", "typeflag=1"),
        makeList(u"打印通道", "aa_printway", "printwayid", u"通道"),
        makeList(u"收付款方式", "aa_chargetype", "chargetypeid", u"方式"),
    };
    return lists;
}

std::optional<DictionarySpec> DictionaryListByCaption(const QString &caption)
{
    for (const DictionarySpec &s : DictionaryLists())
        if (s.Caption == caption)
            return s;
    return std::nullopt;
}

std::optional<DictionarySpec> LookupDictionarySpec(const QString &table, const QString &hostCondition)
{
    // The lookups are the dictionary's lists under their own captions where they have one; remarks
    // and print channels have none.
    if (table == u"aa_remark" || table == u"aa_printway")
        return std::nullopt;
    // A typed list needs the host condition to be exactly its own text: "aa_inouttype" with
    // "typeflag=2" gives "拆装类型", while an empty or differently spaced condition finds nothing.
    // Untyped lists ignore hostCondition.
    for (const DictionarySpec &s : DictionaryLists()) {
        if (s.TableName != table)
            continue;
        if (!s.Condition.isEmpty() && s.Condition != hostCondition)
            continue;
        // A copy, because the caption and condition are changed for the lookup and the shared
        // table must stay as it is. A typed list keeps its caption, so DictionaryTypeFlag still
        // finds its number after the condition is cleared; the two renamed captions are unknown
        // there and give -1, which is right for their untyped lists.
        DictionarySpec found = s;
        if (table == u"aa_carea")
            found.Caption = QStringLiteral("客户区域");
        else if (table == u"aa_store")
            found.Caption = QStringLiteral("存放仓库");
        found.Condition.clear();  // the lookup hands the list on without its condition
        return found;
    }
    return std::nullopt;
}

int DictionaryTypeFlag(const QString &caption)
{
    // The typed lists share their table and tell their rows apart by "typeflag=N".
    static const QString prefix = QStringLiteral("typeflag=");
    const std::optional<DictionarySpec> list = DictionaryListByCaption(caption);
    // An unknown caption and an untyped list both end in -1, so callers test for a negative value
    // and can use 0 as a real type.
    if (!list || !list->Condition.startsWith(prefix))
        return -1;
    // The prefix has 9 characters, so "typeflag=3" leaves "3" and gives 3. Anything after the
    // number would make toInt return 0, which is a valid type; a condition with this prefix must
    // therefore end with the number.
    return list->Condition.mid(prefix.size()).toInt();
}

int DictionaryTextMaxLength(const QString &caption)
{
    return caption == QStringLiteral("单据备注") || caption == QStringLiteral("单据说明") ? 255 : 50;
}

DictionaryInsert BuildDictionaryInsert(const DictionarySpec &list, const DictionaryEntry &typed)
{
    const QString name = QuotedSQLText(typed.name);
    const QString code = QuotedSQLText(typed.code);
    // The comma belongs to this piece because the use flag follows it in both branches below.
    const QString d = typed.defaultFlag ? QStringLiteral("1,") : QStringLiteral("0,");
    const QString u = typed.useFlag ? QStringLiteral("1") : QStringLiteral("0");
    const int t = DictionaryTypeFlag(list.Caption);
    DictionaryInsert r;
    // The column names and the values must keep the same order in each branch. For "出库类型" with
    // name A, code B, default set and use not set, the values are 'A','B',1,1,0 and the duplicate
    // condition is name='A' and typeflag=1.
    if (t >= 0) {
        r.fldname = list.NameField + QStringLiteral(",namecode,typeflag,defaultflag,useflag");
        r.fldcontent = QStringLiteral("'") + name + QStringLiteral("','") + code + QStringLiteral("',")
                       + QString::number(t) + QStringLiteral(",") + d + u;
    } else {
        r.fldname = list.NameField + QStringLiteral(",namecode,defaultflag,useflag");
        r.fldcontent = QStringLiteral("'") + name + QStringLiteral("','") + code + QStringLiteral("',") + d + u;
    }
    r.condition = list.NameField + QStringLiteral("='") + name + DuplicateEnding(list.Caption);
    return r;
}

DictionaryUpdate BuildDictionaryUpdate(const DictionarySpec &list, qint64 recordId, const DictionaryEntry &stored,
                                       const DictionaryEntry &typed)
{
    DictionaryUpdate r;
    const bool nameChanged = typed.name != stored.name;
    // With no difference the result goes back as constructed: unchanged stays true and the strings
    // stay empty, so the caller must look at unchanged first.
    if (!nameChanged && typed.code == stored.code && typed.defaultFlag == stored.defaultFlag
        && typed.useFlag == stored.useFlag)
        return r;
    r.unchanged = false;
    if (nameChanged)
        r.fldcontent += QStringLiteral("name='") + QuotedSQLText(typed.name) + QStringLiteral("',");
    if (typed.code != stored.code)
        r.fldcontent += QStringLiteral("namecode='") + QuotedSQLText(typed.code) + QStringLiteral("',");
    if (typed.defaultFlag != stored.defaultFlag)
        r.fldcontent += typed.defaultFlag ? QStringLiteral("defaultflag=1,") : QStringLiteral("defaultflag=0,");
    if (typed.useFlag != stored.useFlag)
        r.fldcontent += typed.useFlag ? QStringLiteral("useflag=1,") : QStringLiteral("useflag=0,");
    // Each piece above ends in a comma, and at least one was added because equal entries have
    // already returned; chop therefore removes just the last separator.
    r.fldcontent.chop(1);
    r.checkid = DictionaryKeyCondition(list, recordId);
    r.condition = r.checkid;
    // A changed name is tested against the other entries of its type. With the name kept, that
    // test would meet the record itself, so a condition on negative keys takes its place: for
    // record 7 of "计量单位" checkid is "unitid=7" and checkfld is "unitid<0".
    r.checkfld = nameChanged ? QStringLiteral("name='") + QuotedSQLText(typed.name) + DuplicateEnding(list.Caption)
                             : list.KeyField + QStringLiteral("<0");
    return r;
}

QString DictionaryKeyCondition(const DictionarySpec &list, qint64 key)
{
    return list.KeyField + QStringLiteral("=") + QString::number(key);
}
