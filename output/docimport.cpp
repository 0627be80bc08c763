/*
 * Groups sheet rows into stock documents by a countdown: addRow() opens a document when m_rowsLeft
 * is 0, lets begin() read the row count from that row, and calls close() when the count is used
 * up. In between, readHeader() fills m_header from the first row and addLine() appends to m_lines.
 * close() then checks, sums, resolves both ids and posts what saveRequest() builds. The object
 * holds one document at a time, so rows have to arrive in sheet order. Errors on the way are kept
 * in m_header.failed until close().
 */
#include "docimport.h"

#include "core/clientidentity.h"
#include "core/texthelpers.h"
#include "docrules/importline.h"
#include "docrules/linecalc.h"

namespace {

const QString kFailed = QStringLiteral("导入失败！");

QString q(const QString &text)
{
    return QStringLiteral("'") + QuotedSQLText(text) + QStringLiteral("'");
}

// Raises only a to z, by the fixed distance of 32 between the two ASCII cases, so "abc厂é" becomes
// "ABC厂é"; QString::toUpper() would change the é as well.
QString upperAscii(QString text)
{
    for (QChar &c : text)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return text;
}

// The header fields of the captions; "" for the ones that are no field of the document.
struct HeaderCaption {
    const char16_t *in;
    const char16_t *out;
    const char *field;
};
// Either caption of a pair is accepted, whatever the direction of the import. The pairs with an
// empty field name have to be listed too, because readHeader() drops a caption that is not found
// here before it can store the bill number or the warehouse.
const HeaderCaption kHeaderCaptions[] = {
    {u"入库单号", u"出库单号", ""},          {u"入库日期", u"出库日期", "billdate"},
    {u"开单人", u"开单人", "op_name"},       {u"*厂商名称", u"*客户名称", "kh_name"},
    {u"联系人", u"联系人", "linkman"},       {u"联系电话", u"联系电话", "phone"},
    {u"地址", u"地址", "adr"},               {u"合同号码", u"合同号码", "pactno"},
    {u"厂商订单", u"客户订单", "m_orderno"}, {u"*入库仓库", u"*出库仓库", ""},
    {u"入库类型", u"出库类型", "crklx_name"}, {u"主管", u"主管", "zg_name"},
    {u"业务员", u"业务员", "ywy_name"},      {u"业务部门", u"业务部门", "department_name"},
    {u"备注", u"备注", "m_remark"},
};

const HeaderCaption *headerCaption(const QString &caption)
{
    for (const HeaderCaption &h : kHeaderCaptions)
        if (caption == QStringView(h.in) || caption == QStringView(h.out))
            return &h;
    return nullptr;
}

// The whole text has to be an integer: "3" passes, "3.0" and "" do not. On failure out becomes 0,
// so callers go by the return value.
bool wholeNumber(const QString &text, qint64 &out)
{
    bool ok = false;
    out = text.toLongLong(&ok);
    return ok;
}

}  // namespace

DocumentImport::DocumentImport(int kind, const ImportMapping &mapping, const QStringList &columns,
                               const ImportClients &clients, const ImportSettings &settings, Report report,
                               ImportLedger *ledger)
    : m_kind(kind),
      m_stockIn(IsStockInImport(kind)),
      m_items(IsItemImport(kind)),
      m_mapping(mapping),
      m_columns(columns),
      m_clients(clients),
      m_settings(settings),
      m_report(std::move(report)),
      m_ledger(ledger)
{
}

void DocumentImport::begin(const QStringList &cells)
{
    m_header = Header();
    ++m_number;
    PageInfo page;
    // m_lines must be open, with its columns, before addLine() can append. close() counts its rows
    // as the lines of the document, so the condition has to select none.
    LoadPage(m_lines, *m_clients.detail, 0, QStringLiteral("v_ss_saledetail a"), QStringLiteral("*"),
             QStringLiteral("saledetailid asc"), 1, QStringLiteral("saleid=0"), &page);
    // Only marked here: the row count still has to be read, so that the rows of this document are
    // used up and the next one starts at the right row.
    if (!page.error.isEmpty() || !m_lines.isOpen())
        m_header.failed = true;
    const NumberSettings numbers = m_settings.numbers;
    // The handler stays in m_lines after begin() returns, so it holds its own copy of the number
    // settings instead of a reference to a local.
    m_lines.setBeforePost([numbers](MemTable &t, QString &) {
        ComputeImportedLine(t, numbers);
        return true;
    });
    // ImportFieldList() puts the row count first, hence the first entry of the mapping. A missing
    // column or a short row gives an empty text, which the check below refuses.
    const int countColumn = m_mapping.isEmpty() ? -1 : m_mapping.first().column;
    const QString countText = countColumn >= 0 && countColumn < cells.size() ? cells.at(countColumn).trimmed() : QString();
    qint64 count = 0;
    // Accepts 1 to 1000000, so the cast to int cannot overflow. After a refusal m_rowsLeft is 0,
    // and the next sheet row is tried as the first of another document.
    if (!wholeNumber(countText, count) || count <= 0 || count > 1000000) {
        m_rowsLeft = 0;
        m_report({ImportOutcome::Refused, m_number, QStringLiteral("明细行数错误！")});
        return;
    }
    m_rowsLeft = int(count);
}

// Appends to m_header.fields and m_header.values in step. Both end in a comma, because
// saveRequest() adds its own names and values straight after. The contact cells are also kept
// apart for createCompany(). An unmapped caption does not arrive here, so its field is absent from
// the request.
void DocumentImport::readHeader(const QString &caption, const QString &cell)
{
    const HeaderCaption *h = headerCaption(caption);
    if (!h)
        return;
    const QString field = QString::fromLatin1(h->field);
    QString value = cell;
    if (caption == u"入库单号" || caption == u"出库单号") {
        m_header.code = cell;
        return;
    }
    if (caption == u"*入库仓库" || caption == u"*出库仓库") {
        m_header.store = cell;
        return;
    }
    if (field == u"billdate")
        value = VariantToDateText(2, cell, m_settings.today);
    else if (field == u"op_name" && cell.isEmpty())
        value = m_settings.operatorName;
    else if (field == u"kh_name") {
        // Raised before it is stored, so the lookup, a newly created company and the document
        // share one spelling: "abc" is searched and saved as "ABC".
        if (m_settings.lower2Upper)
            value = upperAscii(value);
        m_header.company = value;
    } else if (field == u"linkman")
        m_header.linkman = cell;
    else if (field == u"phone")
        m_header.phone = cell;
    else if (field == u"adr")
        m_header.adr = cell;
    m_header.fields += field + QLatin1Char(',');
    m_header.values += q(value) + QLatin1Char(',');
}

// With a count of 3, the first row sets m_rowsLeft to 3, the rows take it to 2, 1 and 0, and the
// third one runs close() before addRow() returns. Header captions are read from the first row
// alone, line captions from each row.
void DocumentImport::addRow(const QStringList &cells)
{
    const bool first = m_rowsLeft == 0;
    if (first) {
        begin(cells);
        if (m_rowsLeft == 0)
            return;
    }
    // Kept whole, unmapped columns included, because close() makes the ledger key from the rows as
    // read.
    m_header.rows.append(cells);
    ImportedLineValues v;
    v.taxrate = m_settings.taxRate;
    QString code, name;
    QString itemName[8];
    double itemAmt[8] = {};
    for (const ImportField &f : m_mapping) {
        if (f.column < 0)
            continue;
        const QString cell = f.column < cells.size() ? cells.at(f.column).trimmed() : QString();
        const QString &c = f.caption;
        if (first)
            readHeader(c, cell);
        if (m_items) {
            // In the item layout the column heading is the product name and the cell its price. A
            // column headed 运费, mapped to 项目2 and holding 50, sets itemName[1] to 运费 and
            // itemAmt[1] to 50.
            if (c == u"*项目1" || (c.startsWith(QStringLiteral("项目")) && c.size() == 3)) {
                const int i = c.right(1).toInt() - 1;
                if (i >= 0 && i < 8) {
                    itemName[i] = m_columns.value(f.column);
                    double a = 0;
                    itemAmt[i] = ImportNumber(cell, a) ? a : 0;
                }
            } else if (c == u"说明") {
                v.remark = cell;
            }
            continue;
        }
        double n = 0;
        if (c == u"*产品编号") code = cell;
        else if (c == u"*产品名称") name = cell;
        else if (c == u"规格型号") v.goodsmodal = cell;
        else if (c == u"材质") v.texture = cell;
        else if (c == u"产地") v.parea = cell;
        else if (c == u"品牌") v.brand = cell;
        else if (c == u"颜色") v.color = cell;
        else if (c == u"包装方式") v.packing = cell;
        else if (c == u"数量") { if (ImportNumber(cell, n)) v.qty = n; }
        else if (c == u"单价") { if (ImportNumber(cell, n)) v.price = n; }
        else if (c == u"折扣") { if (ImportNumber(cell, n)) v.disc = n; }
        else if (c == u"税率") { if (ImportNumber(cell, n)) v.taxrate = n; }
        else if (c == u"成本价") { if (ImportNumber(cell, n)) v.costprice = n; }
        else if (c == u"说明") v.remark = cell;
        else if (c == u"条码") v.barcode = cell;
        else if (c == u"标签份数") { qint64 k = 0; if (wholeNumber(cell, k) && k >= 0 && k < 1000000) v.labelCount = int(k); }
        else if (c == u"保质期") v.pdays = cell;
        else if (c == u"订单号码") v.orderno = cell;
        else if (c == u"批号") v.batchno = cell;
        else if (c == u"批准文号") v.approvalno = cell;
        else if (c == u"生产日期") { if (!cell.isEmpty()) v.producdate = VariantToDateText(2, cell, m_settings.today); }
        else if (c == u"截止日期") { if (!cell.isEmpty()) v.enddate = VariantToDateText(2, cell, m_settings.today); }
        else if (c.startsWith(QStringLiteral("自定义")) && c.size() == 4) {
            // 自定义6 gives 5, the last slot; 自定义0 or a letter at the end gives -1 and is ignored.
            const int i = c.right(1).toInt() - 1;
            if (i >= 0 && i < 6)
                v.userdef[i] = cell;
        }
    }
    // Counted even when the row adds no line, otherwise the document would run on into the rows of
    // the next one.
    --m_rowsLeft;
    if (m_items) {
        // One sheet row gives up to eight lines, which share its remark; an item without a heading
        // or with amount 0 is skipped.
        for (int i = 0; i < 8; ++i) {
            if (itemName[i].isEmpty() || itemAmt[i] == 0)
                continue;
            ImportedLineValues item;
            item.remark = v.remark;
            item.price = itemAmt[i];
            item.taxrate = m_settings.taxRate;
            addLine(QString(), itemName[i], item);
        }
    } else if (!code.isEmpty() || !name.isEmpty()) {
        addLine(code, name, v);
    }
    if (m_rowsLeft == 0)
        close();
}

// Looks the product up by code or name, the lowest goodsid winning, and appends one line to
// m_lines. A product that is missing or has z_unitid 0 leaves the line out without failing the
// document; an error in reading or appending makes close() refuse the whole document.
void DocumentImport::addLine(const QString &code, const QString &name, const ImportedLineValues &v)
{
    if (m_header.failed)
        return;
    MemTable product;
    PageInfo page;
    LoadPage(product, *m_clients.query, 0, QStringLiteral("v_aa_goodslist a"), QStringLiteral("top 1 *"),
             QStringLiteral("goodsid asc"), 1,
             QStringLiteral("(tablecode=") + q(code) + QStringLiteral(" or name=") + q(name) + QStringLiteral(")"), &page);
    if (!page.error.isEmpty()) {
        m_header.failed = true;
        return;
    }
    if (!product.isOpen() || product.rowCount() == 0)
        return;
    if (product.value(0, u"z_unitid").toLongLong() == 0)
        return;
    ImportedLineValues line = v;
    line.code = code;
    line.name = name;
    QString error;
    if (!AppendImportedLine(m_lines, product, 0, line, m_stockIn, &error)) {
        m_lines.cancel();
        m_header.failed = true;
    }
}

// Takes the lowest id among the records with this name and writes id only for Found. Failed and
// Missing are kept apart because close() creates a record for Missing; a failed read taken for
// Missing could create a duplicate.
DocumentImport::Lookup DocumentImport::lookUp(const QString &table, const QString &key, const QString &name, qint64 &id)
{
    MemTable found;
    PageInfo page;
    LoadPage(found, *m_clients.query, 0, table + QStringLiteral(" a"), QStringLiteral("top 1 *"), key + QStringLiteral(" asc"),
             1, QStringLiteral("name=") + q(name), &page);
    if (!page.error.isEmpty())
        return Lookup::Failed;
    if (found.isOpen() && found.rowCount() > 0) {
        id = found.value(0, key).toLongLong();
        return Lookup::Found;
    }
    return Lookup::Missing;
}

// values follows the order of fldname up to updateop, so a change to one needs the same change to
// the other. A stock-in company gets c_flag 0 and p_flag 1, a stock-out company 1 and 0.
void DocumentImport::createCompany()
{
    const QString &name = m_header.company;
    const QString values = q(name) + QLatin1Char(',') + q(PinyinInitials(name)) + QLatin1Char(',') + q(m_header.linkman) +
                           QLatin1Char(',') + q(m_header.phone) + QLatin1Char(',') + q(m_header.adr) + QLatin1Char(',') +
                           (m_stockIn ? QStringLiteral("0,1,") : QStringLiteral("1,0,")) +
                           q(m_settings.today.toString(QStringLiteral("yyyy-MM-dd"))) + QLatin1Char(',') +
                           q(m_settings.now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + QLatin1Char(',') +
                           q(m_settings.operatorName);
    MemTable added;
    qint64 id = 0;
    const QString msg = InsertRecord(
        {.reload = 1,
         .tbname = QStringLiteral("aa_company"),
         .fldname = QStringLiteral("name,namecode,linkman,phone,adr,c_flag,p_flag,startdate,updatetime,updateop,tablecode"),
         .fldcontent = values,
         .condition = QStringLiteral("companyid<0"),
         .repeat = QStringLiteral("客户编号"),
         .tbid = QStringLiteral("companyid"),
         .billflag = 1,
         .billid = 2,
         .view = QStringLiteral("v_aa_companylist")},
        added, *m_clients.edit, &id);
    // 0 tells close() that no id came back and that it has to search by name again.
    m_companyId = msg.isEmpty() ? id : 0;
}

void DocumentImport::createStore()
{
    MemTable added;
    qint64 id = 0;
    const QString msg = InsertRecord({.reload = 1,
                                      .tbname = QStringLiteral("aa_store"),
                                      .fldname = QStringLiteral("name,namecode"),
                                      .fldcontent = q(m_header.store) + QLatin1Char(',') + q(PinyinInitials(m_header.store)),
                                      .condition = QStringLiteral("storeid<0"),
                                      .repeat = QStringLiteral("仓库"),
                                      .tbid = QStringLiteral("storeid"),
                                      .view = QStringLiteral("aa_store")},
                                     added, *m_clients.edit, &id);
    m_storeId = msg.isEmpty() ? id : 0;
}

// Reads the totals and both ids from the members, so close() must have set them first. The names
// added here and the entries of fixed pair up by position: 13 values, then 14 digit texts for f1
// to qy1.
JsonObject DocumentImport::saveRequest()
{
    QString fields = m_header.fields +
                     QStringLiteral("billsource,billtype,companyid,storeid,discamt,factamt,d_rveamt,"
                                    "totalqty,totaltaxamt,totalamt,totalcostamt,totalprofit,cnamt,"
                                    "f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1");
    QStringList fixed{QStringLiteral("0"),
                      m_stockIn ? QStringLiteral("0") : QStringLiteral("1"),
                      QString::number(m_companyId),
                      QString::number(m_storeId),
                      QStringLiteral("0"),
                      NumberText(m_factAmt),
                      NumberText(m_factAmt),
                      NumberText(m_totalQty),
                      NumberText(m_totalTaxAmt),
                      NumberText(m_totalAmt),
                      NumberText(m_totalCostAmt),
                      NumberText(m_totalProfit),
                      q(AmtToCN(m_factAmt))};
    for (int p = 0; p < 14; ++p)
        fixed.append(q(AmtDigitWithUnit(p, m_factAmt, m_settings.numbers.amtUnit)));
    JsonObject o = RequestHead();
    AddTextPair(o, u"modalflag", u"1");
    AddTextPair(o, u"billflag", m_stockIn ? u"0" : u"1");
    AddTextPair(o, u"updateflag", u"1");
    AddTextPair(o, u"tbid", u"0");
    AddTextPair(o, u"masterpk", u"saleid");
    AddTextPair(o, u"masterfldname", fields);
    AddTextPair(o, u"masterfldcontent", m_header.values + fixed.join(QLatin1Char(',')));
    AddTextPair(o, u"passflag", u"0");
    AddTextPair(o, u"tbcnt", u"1");
    AddTextPair(o, u"picfilecnt", u"0");
    AddTextPair(o, u"billid", m_header.code);
    m_encoder.AddDetailChangesToJson(m_lines, o, 0, QStringLiteral("ss_saledetail"), QStringLiteral("saledetailid"));
    return o;
}

// Runs the checks before the lookups, so a document refused for its content creates no company or
// warehouse.
void DocumentImport::close()
{
    // Asked for once per document, refused ones included, because key() also counts how often the
    // same content has come up in the run.
    const QByteArray key = m_ledger ? m_ledger->key(m_kind, m_columns, m_header.rows) : QByteArray();
    if (const ImportResult *earlier = m_ledger ? m_ledger->heldBack(key) : nullptr) {
        m_report(ImportLedger::heldResult(*earlier, m_number));
        return;
    }
    QString msg;
    if (m_header.failed)
        msg = kFailed;
    else if (m_header.company.isEmpty())
        msg = m_stockIn ? QStringLiteral("厂商名称为空！") : QStringLiteral("客户名称为空！");
    else if (m_header.store.isEmpty())
        msg = m_stockIn ? QStringLiteral("入库仓库为空！") : QStringLiteral("出库仓库为空！");
    else if (!m_lines.isOpen() || m_lines.rowCount() == 0)
        msg = QStringLiteral("产品明细为空或产品不存在或基本单位为空！");
    if (msg.isEmpty()) {
        const BillTotals t = SumBillTotals(m_lines);
        m_totalQty = t.qty;
        m_totalTaxAmt = t.taxamt;
        m_totalAmt = t.amt;
        m_totalCostAmt = t.costamt;
        m_totalProfit = t.profit;
        m_factAmt = t.amt;
        if (!m_settings.amtMinus && m_factAmt < 0)
            msg = QStringLiteral("总金额不能为负数！");
    }
    // Stays in force on the paths that do not reach the server; only a reply replaces it.
    ImportResult result{ImportOutcome::Refused, m_number, msg == kFailed ? QString() : Tr(msg)};
    if (msg.isEmpty()) {
        // A lookup that failed creates nothing and refuses the document.
        const Lookup company = lookUp(QStringLiteral("aa_company"), QStringLiteral("companyid"), m_header.company, m_companyId);
        const Lookup store = company == Lookup::Failed
                                 ? Lookup::Failed
                                 : lookUp(QStringLiteral("aa_store"), QStringLiteral("storeid"), m_header.store, m_storeId);
        if (company == Lookup::Failed || store == Lookup::Failed) {
            result.text.clear();
        } else {
            // An insert without a usable reply may have gone in: the record is looked up once more.
            if (company == Lookup::Missing) {
                createCompany();
                if (m_companyId == 0)
                    lookUp(QStringLiteral("aa_company"), QStringLiteral("companyid"), m_header.company, m_companyId);
            }
            if (store == Lookup::Missing) {
                createStore();
                if (m_storeId == 0)
                    lookUp(QStringLiteral("aa_store"), QStringLiteral("storeid"), m_header.store, m_storeId);
            }
            const CommandReply reply = PostCommand(*m_clients.edit, QStringLiteral("AA_EditBill/"), saveRequest());
            result = ImportReplyResult(reply, m_number);
            // The encoder serves one document after another, and the changes of this one must not
            // go out with the next.
            m_encoder.ResetDetailChanges();
        }
    }
    // Recorded before the report, so an exception from the receiver cannot lose the outcome of a
    // document already sent.
    if (m_ledger)
        m_ledger->settle(key, result);
    m_report(result);
}
