/*
 * Lists the captions of each import kind, proposes a sheet column for each caption, and runs the
 * import. RunImport() sends a product or customer row as one AA_InputData/ request and hands the
 * rows of stock documents to a DocumentImport. Both paths turn a reply into an ImportResult with
 * ImportReplyResult() and pass it to the same report function. An ImportLedger kept from run to
 * run holds back records that were imported or left unanswered before; its beginRun() must come
 * before the first key() of a run.
 */
#include "importrun.h"

#include "docimport.h"

#include "core/errorlog.h"
#include "core/request.h"
#include "core/sessionsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace {

// The texts are more than labels: they go to the server as inputfld and are compared literally in
// PreselectColumn() and UnitNames::added(). A leading * marks a field that RequiredFieldsMapped()
// insists on.
const QStringList kGoodsFields{
    QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("*基本单位"), QStringLiteral("辅助单位1"),
    QStringLiteral("换算比率1"), QStringLiteral("辅助单位2"), QStringLiteral("换算比率2"), QStringLiteral("规格型号"),
    QStringLiteral("原厂编号"),  QStringLiteral("类别"),      QStringLiteral("材质"),      QStringLiteral("产地"),
    QStringLiteral("品牌"),      QStringLiteral("颜色"),      QStringLiteral("包装方式"),  QStringLiteral("批准文号"),
    QStringLiteral("保质期"),    QStringLiteral("单价1"),     QStringLiteral("单价2"),     QStringLiteral("单价3"),
    QStringLiteral("单价4"),     QStringLiteral("单价5"),     QStringLiteral("单价6"),     QStringLiteral("成本价"),
    QStringLiteral("条码"),      QStringLiteral("备注"),      QStringLiteral("自定义1"),   QStringLiteral("自定义2"),
    QStringLiteral("自定义3"),   QStringLiteral("自定义4"),   QStringLiteral("自定义5"),   QStringLiteral("自定义6")};

const QStringList kCustomerFields{
    QStringLiteral("*客户编号"), QStringLiteral("*客户名称"), QStringLiteral("联系电话"), QStringLiteral("类别"),
    QStringLiteral("联系人"),    QStringLiteral("微信"),      QStringLiteral("邮编"),     QStringLiteral("地址"),
    QStringLiteral("网址"),      QStringLiteral("邮箱"),      QStringLiteral("QQ"),       QStringLiteral("所属区域"),
    QStringLiteral("折扣"),      QStringLiteral("客户价格"),  QStringLiteral("厂商价格"), QStringLiteral("传真"),
    QStringLiteral("税号"),      QStringLiteral("开户帐号"),  QStringLiteral("开户行"),   QStringLiteral("备注")};

// DocumentImport::addRow() compares captions literally, so a text changed here has to change there
// too. None of these repeats a header caption: the line has 说明 where the header has 备注.
const QStringList kLineFields{
    QStringLiteral("*产品编号"), QStringLiteral("*产品名称"), QStringLiteral("规格型号"), QStringLiteral("材质"),
    QStringLiteral("产地"),      QStringLiteral("单位"),      QStringLiteral("品牌"),     QStringLiteral("颜色"),
    QStringLiteral("包装方式"),  QStringLiteral("批准文号"),  QStringLiteral("数量"),     QStringLiteral("单重"),
    QStringLiteral("单价"),      QStringLiteral("折扣"),      QStringLiteral("税率"),     QStringLiteral("成本价"),
    QStringLiteral("说明"),      QStringLiteral("条码"),      QStringLiteral("标签份数"), QStringLiteral("订单号码"),
    QStringLiteral("批号"),      QStringLiteral("生产日期"),  QStringLiteral("截止日期"), QStringLiteral("保质期"),
    QStringLiteral("自定义1"),   QStringLiteral("自定义2"),   QStringLiteral("自定义3"),  QStringLiteral("自定义4"),
    QStringLiteral("自定义5"),   QStringLiteral("自定义6")};

const QStringList kItemFields{QStringLiteral("*项目1"), QStringLiteral("项目2"), QStringLiteral("项目3"),
                              QStringLiteral("项目4"),  QStringLiteral("项目5"), QStringLiteral("项目6"),
                              QStringLiteral("项目7"),  QStringLiteral("项目8"), QStringLiteral("说明")};

// *明细行数 has to stay first, because DocumentImport::begin() takes the row count from the first
// entry of the mapping. The two directions differ in wording only; number and order of the
// captions are the same.
QStringList headerFields(bool stockIn)
{
    return {QStringLiteral("*明细行数"),
            stockIn ? QStringLiteral("入库单号") : QStringLiteral("出库单号"),
            stockIn ? QStringLiteral("入库日期") : QStringLiteral("出库日期"),
            QStringLiteral("开单人"),
            stockIn ? QStringLiteral("*厂商名称") : QStringLiteral("*客户名称"),
            QStringLiteral("联系人"),
            QStringLiteral("联系电话"),
            QStringLiteral("地址"),
            QStringLiteral("合同号码"),
            stockIn ? QStringLiteral("厂商订单") : QStringLiteral("客户订单"),
            stockIn ? QStringLiteral("*入库仓库") : QStringLiteral("*出库仓库"),
            stockIn ? QStringLiteral("入库类型") : QStringLiteral("出库类型"),
            QStringLiteral("主管"),
            QStringLiteral("业务员"),
            QStringLiteral("业务部门"),
            QStringLiteral("备注")};
}

// Compared with the server's message in ImportReplyResult(): this general text is dropped, since
// ImportResultLine() already says that the import failed.
const QString kFailed = QStringLiteral("导入失败！");

}  // namespace

QStringList ImportFieldList(int kind)
{
    switch (kind) {
    case kImportGoods1:
    case kImportGoods2:
        return kGoodsFields;
    case kImportCustomers:
        return kCustomerFields;
    case kImportStockIn1:
    case kImportStockOut1:
        return headerFields(IsStockInImport(kind)) + kLineFields;
    case kImportStockIn2:
    case kImportStockOut2:
        return headerFields(IsStockInImport(kind)) + kItemFields;
    default:
        return {};
    }
}

QVector<QPair<int, QString>> ImportKindItems(int kind)
{
    switch (kind) {
    case kImportGoods1:
    case kImportGoods2:
        return {{0, QStringLiteral("产品资料1")}, {1, QStringLiteral("产品资料2")}};
    case kImportCustomers:
        return {{2, QStringLiteral("客户资料")}};
    case kImportStockIn1:
    case kImportStockIn2:
        return {{3, QStringLiteral("入库单资料1")}, {4, QStringLiteral("入库单资料2")}};
    case kImportStockOut1:
    case kImportStockOut2:
        return {{5, QStringLiteral("出库单资料1")}, {6, QStringLiteral("出库单资料2")}};
    default:
        return {};
    }
}

QString ImportWindowCaption(int kind)
{
    switch (kind) {
    case kImportGoods1:
    case kImportGoods2:
        return QStringLiteral("导入产品资料");
    case kImportCustomers:
        return QStringLiteral("导入客户资料");
    case kImportStockIn1:
    case kImportStockIn2:
        return QStringLiteral("导入入库单资料");
    default:
        return QStringLiteral("导入出库单资料");
    }
}

QString ImportTemplateFile(int kind)
{
    switch (kind) {
    case kImportGoods1:
    case kImportGoods2:
        return QStringLiteral("产品资料导入模板.xls");
    case kImportCustomers:
        return QStringLiteral("客户资料导入模板.xls");
    case kImportStockIn1:
        return QStringLiteral("入库单资料导入模板1-1.xls");
    case kImportStockIn2:
        return QStringLiteral("入库单资料导入模板2-1.xls");
    case kImportStockOut1:
        return QStringLiteral("出库单资料导入模板1-1.xls");
    case kImportStockOut2:
        return QStringLiteral("出库单资料导入模板2-1.xls");
    default:
        return {};
    }
}

// Tries the .xls name first, then the same name with an x added, so 产品资料导入模板.xls comes before
// 产品资料导入模板.xlsx. The result is empty when the kind has no template or neither file is in the
// folder.
QString FindImportTemplate(const QString &folder, int kind)
{
    const QString name = ImportTemplateFile(kind);
    if (name.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo(path).isFile())
        return path;
    if (QFileInfo(path + QLatin1Char('x')).isFile())
        return path + QLatin1Char('x');
    return {};
}

// Matches a heading that equals the caption, with or without its *, or that holds it between a
// pair of brackets: 名称(客户名称) and 【*客户名称】 both fit *客户名称. Requiring both brackets keeps 单价 from
// matching 售价(单价1). -1 means no match.
int PreselectColumn(const QString &caption, const QStringList &columns)
{
    const QString bare = caption.startsWith(u'*') ? caption.mid(1) : caption;
    static const QString brackets[4][2] = {{QStringLiteral("("), QStringLiteral(")")},
                                           {QStringLiteral("（"), QStringLiteral("）")},
                                           {QStringLiteral("["), QStringLiteral("]")},
                                           {QStringLiteral("【"), QStringLiteral("】")}};
    // Columns are tried from left to right and the first match wins, so a bracketed heading beats
    // an exact one further right.
    for (int i = 0; i < columns.size(); ++i) {
        const QString &col = columns.at(i);
        if (col == caption || QStringLiteral("*") + col == caption)
            return i;
        for (const auto &b : brackets)
            if (col.contains(b[0] + caption + b[1]) || col.contains(b[0] + bare + b[1]))
                return i;
    }
    return -1;
}

// A caption without a column keeps its entry, with -1, so the positions stay those of
// ImportFieldList().
ImportMapping PreselectMapping(int kind, const QStringList &columns)
{
    ImportMapping out;
    for (const QString &caption : ImportFieldList(kind))
        out.append({caption, PreselectColumn(caption, columns)});
    return out;
}

bool RequiredFieldsMapped(const ImportMapping &mapping)
{
    for (const ImportField &f : mapping)
        if (f.caption.startsWith(u'*') && f.column < 0)
            return false;
    return true;
}

// number is the sheet row for products and customers, but the running number of the document for
// stock documents.
QString ImportResultLine(ImportOutcome outcome, int number, const QString &text)
{
    const QString n = QStringLiteral("(") + QString::number(number) + QStringLiteral(")");
    switch (outcome) {
    case ImportOutcome::Imported:
        return Tr(QStringLiteral("导入成功！行")) + n + text;
    case ImportOutcome::Refused:
        return Tr(QStringLiteral("导入失败！行")) + n + text;
    case ImportOutcome::Unknown:
        break;
    }
    return Tr(QStringLiteral("结果未知！行")) + n + text;
}

// The last clause is kept by the ledger: heldBack() returns an unknown outcome, and the record is
// then not posted again.
QString ImportUnknownText()
{
    return Tr(QStringLiteral("服务器没有应答，可能已经导入，请先核对！再次导入时不会重复发送"));
}

QString ImportUnknownHeldText()
{
    return Tr(QStringLiteral("上次导入时服务器没有应答，可能已经导入，请先核对！本次没有重新发送"));
}

QString ImportImportedHeldText()
{
    return Tr(QStringLiteral("上次已经导入，本次没有重新发送"));
}

// Unknown must not be folded into Refused: a refused record is sent again in the next run, while
// an unknown one is held back because it may have been stored.
ImportResult ImportReplyResult(const CommandReply &reply, int number)
{
    const SaveReply read = ReadSaveReply(reply);
    switch (read.outcome) {
    case SaveOutcome::Saved:
        return {ImportOutcome::Imported, number, {}};
    case SaveOutcome::Refused:
        return {ImportOutcome::Refused, number, read.msg == kFailed ? QString() : Tr(read.msg)};
    case SaveOutcome::Unknown:
        break;
    }
    return {ImportOutcome::Unknown, number, ImportUnknownText()};
}

// Restarts the repeat counters but keeps m_settled. Without the reset, the first of two equal rows
// would get the suffix :2 in the second run, and its earlier result would not be found.
void ImportLedger::beginRun()
{
    m_seen.clear();
}

// Identifies a record by its content and by how often that content has come up in this run. The
// sheet's columns count whether mapped or not, so a new mapping leaves the key alone while a
// changed heading or cell alters it. Call it once per record, since each call raises the counter.
QByteArray ImportLedger::key(int kind, const QStringList &columns, const QVector<QStringList> &rows)
{
    // products of both layouts, customers, stock-in and stock-out documents of either layout
    const int family = kind == kImportGoods2 ? kImportGoods1 : kind == kImportStockIn2 ? kImportStockIn1
                                                          : kind == kImportStockOut2 ? kImportStockOut1
                                                                                     : kind;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The length in front of each text keeps the borders: "ab","c" is hashed as 2:ab1:c, "a","bc"
    // as 1:a2:bc.
    auto add = [&hash](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    };
    add(QString::number(family));
    for (const QStringList &row : rows) {
        add(QStringLiteral("row"));
        for (qsizetype i = 0; i < columns.size(); ++i) {
            add(columns.at(i));
            add(i < row.size() ? row.at(i).trimmed() : QString());
        }
    }
    QByteArray out = hash.result();
    // The counter is looked up under the bare hash, before the suffix is added. Two equal rows end
    // in :0 and :1, so both are sent, and a second run of the sheet finds both again.
    out += ':' + QByteArray::number(m_seen[out]++);
    return out;
}

// Null means send it: nothing is recorded, or the record was refused and may be tried again. The
// pointer leads into m_settled, so use it before the next settle().
const ImportResult *ImportLedger::heldBack(const QByteArray &key) const
{
    const auto it = m_settled.constFind(key);
    return it == m_settled.constEnd() || it->outcome == ImportOutcome::Refused ? nullptr : &*it;
}

void ImportLedger::settle(const QByteArray &key, const ImportResult &result)
{
    m_settled.insert(key, result);
}

// Takes the number from the current run, as the record may stand in another row now, and keeps the
// outcome, so a row already imported is not listed as a failure.
ImportResult ImportLedger::heldResult(const ImportResult &earlier, int number)
{
    return {earlier.outcome, number,
            earlier.outcome == ImportOutcome::Unknown ? ImportUnknownHeldText() : ImportImportedHeldText()};
}

QByteArray ImportResultFileText(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

// out is written only on success, which lets callers keep a default. "12.50" and "1e3" pass;
// "1,200", "12%" and full-width digits do not.
bool ImportNumber(const QString &cell, double &out)
{
    const QString t = cell.trimmed();
    if (t.isEmpty())
        return false;
    // Plain decimals only: "inf", "nan", hexadecimal and the like never become numbers.
    for (const QChar c : t)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'+' && c != u'e' && c != u'E')
            return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    // Turns -0 into plain 0, so no stray minus sign shows up in a text made from it.
    out = v == 0 ? 0.0 : v;
    return true;
}

JsonObject InputDataRequest(int kind, int rowIndex, const QStringList &captions, const QStringList &cells)
{
    JsonObject o = RequestHead();
    o.addNumber(u"inflag", kind);
    o.addNumber(u"fldcnt", captions.size());
    o.addNumber(u"rowindex", rowIndex);
    o.addTextArray(u"inputfld", captions);
    o.addTextArray(u"inputdata", cells);
    return o;
}

// Copies the session values once, so a run works from one set of settings and one date even if it
// passes midnight.
ImportSettings CurrentImportSettings()
{
    const SessionSettings &s = Session();
    ImportSettings out;
    out.accountId = s.AccountId;
    out.operatorId = s.OperatorId;
    out.operatorName = s.OperatorName;
    out.taxRate = s.TaxRate;
    out.lower2Upper = s.Lower2Upper;
    out.amtMinus = s.AmtMinus;
    out.numbers = CurrentNumberSettings();
    out.today = QDate::currentDate();
    out.now = QDateTime::currentDateTime();
    return out;
}

namespace {

// The units a product run may add: the names the server holds when the run starts (folded, as
// the server matches them), and what a row adds.
class UnitNames {
public:
    // False when the list cannot be read: no row then says that it adds a unit.
    bool load(const HttpClient &client)
    {
        MemTable units;
        PageInfo page;
        LoadPage(units, client, 0, QStringLiteral("aa_unit a"), QStringLiteral("name"), QStringLiteral("unitid asc"), 1,
                 QString(), &page);
        m_known = page.error.isEmpty() && units.isOpen();
        for (int r = 0; m_known && r < units.rowCount(); ++r)
            m_names.insert(units.text(r, 0).trimmed().toCaseFolded());
        return m_known;
    }

    // What the row adds ("新增基本单位：箱"), once per name; with a known outcome the names count as held.
    QString added(const QStringList &captions, const QStringList &cells, bool imported)
    {
        QStringList notes;
        for (qsizetype i = 0; i < captions.size(); ++i) {
            const QString &c = captions.at(i);
            const bool base = c == u"*基本单位";
            if (!base && c != u"辅助单位1" && c != u"辅助单位2")
                continue;
            const QString name = cells.value(i);
            if (name.isEmpty() || m_names.contains(name.toCaseFolded()))
                continue;
            // Inserted whatever the outcome, so the next row with the same unit does not claim to
            // add it. If row 2 brings 箱 and gets no reply, row 3 stays silent about 箱 too.
            m_names.insert(name.toCaseFolded());
            if (m_known && imported)
                notes << (base ? QStringLiteral("新增基本单位：") : QStringLiteral("新增辅助单位：")) + name;
        }
        return Tr(notes.join(QStringLiteral("，")));
    }

private:
    bool m_known = false;
    QSet<QString> m_names;
};

}  // namespace

// Returns the lines of the records that are not known to be in. Each sink function may be left
// empty. advanced runs once per sheet row and so adds up to the count given to started, unless an
// exception ends the run; result runs once per record, which for stock kinds is a document.
QStringList RunImport(int kind, const ImportMapping &mapping, const WorkbookSheet &sheet, const ImportClients &clients,
                      const ImportSettings &settings, const ImportSink &sink, ImportLedger *ledger)
{
    QStringList refused, unknown;
    auto report = [&](const ImportResult &r) {
        if (r.outcome == ImportOutcome::Refused)
            refused.append(r.line());
        else if (r.outcome == ImportOutcome::Unknown)
            unknown.append(r.line());
        if (sink.result)
            sink.result(r);
    };
    if (sink.started)
        sink.started(int(sheet.rows.size()));
    if (ledger)
        ledger->beginRun();
    try {
        std::unique_ptr<DocumentImport> documents;
        if (IsDocumentImport(kind))
            documents = std::make_unique<DocumentImport>(kind, mapping, sheet.columns, clients, settings, report, ledger);
        UnitNames units;
        // The unit captions occur only among the product fields, so the other kinds save the
        // query.
        if (!documents && kind != kImportCustomers && !sheet.rows.isEmpty())
            units.load(*clients.query);
        // The column headings take row 1 of the sheet, so the first data row is 2.
        int rowNumber = 2;
        for (const QStringList &row : sheet.rows) {
            if (documents) {
                documents->addRow(row);
            } else {
                const QByteArray key = ledger ? ledger->key(kind, sheet.columns, {row}) : QByteArray();
                if (const ImportResult *earlier = ledger ? ledger->heldBack(key) : nullptr) {
                    report(ImportLedger::heldResult(*earlier, rowNumber));
                } else {
                    QStringList captions, cells;
                    for (const ImportField &f : mapping) {
                        if (f.column < 0)
                            continue;
                        captions.append(f.caption);
                        cells.append(f.column < row.size() ? row.at(f.column).trimmed() : QString());
                    }
                    const CommandReply reply = PostCommand(*clients.edit, QStringLiteral("AA_InputData/"),
                                                           InputDataRequest(kind, rowNumber, captions, cells));
                    ImportResult r = ImportReplyResult(reply, rowNumber);
                    // The names in a refused row must not enter UnitNames, otherwise a later row
                    // that does add the unit would not mention it.
                    if (r.outcome != ImportOutcome::Refused)
                        r.text += units.added(captions, cells, r.outcome == ImportOutcome::Imported);
                    // Recorded before the report, so an exception from the sink cannot lose the
                    // outcome of a row already sent.
                    if (ledger)
                        ledger->settle(key, r);
                    report(r);
                }
            }
            ++rowNumber;
            if (sink.advanced)
                sink.advanced();
        }
    } catch (...) {
        // an unexpected error ends the run; the lines so far stay
    }
    // Refused lines come before unknown ones, whatever their order in the sheet: row 2 unknown and
    // row 5 refused gives row 5 first.
    const QStringList notIn = refused + unknown;
    for (const QString &line : notIn)
        WriteErrorLog(0, settings.accountId, settings.operatorId, QStringLiteral("C_10000"), line);
    return notIn;
}
