/*
 * Fills one new line of a document's line table from a product row and the values of an imported
 * sheet row. AppendImportedLine opens the line, lets SetImportedLineUnit choose its unit, writes
 * the remaining fields and posts it. ComputeImportedLine is meant to run as the table's
 * before-post hook, so it works on the values written just before. Both tables are the caller's.
 */
#include "importline.h"

#include "linecalc.h"
#include "platform/memtable.h"

namespace {

// Line tables may differ in their columns: a field this one lacks is skipped silently.
void set(MemTable &t, const QString &field, const QVariant &value)
{
    if (t.hasField(field))
        t.setFieldValue(field, value);
}

// An empty text writes nothing, so the field keeps what append() left in it.
void setText(MemTable &t, const QString &field, const QString &value)
{
    if (!value.isEmpty())
        set(t, field, value);
}

}  // namespace

// Writes to the current line of lines, so one must be open for editing. The id and the name of the
// unit are set together in each branch to keep them in step.
void SetImportedLineUnit(MemTable &lines, const MemTable &product, int row, int unitFlag)
{
    const qint64 base = product.value(row, u"z_unitid").toLongLong();
    const qint64 unit1 = product.value(row, u"f_unit1id").toLongLong();
    const qint64 unit2 = product.value(row, u"f_unit2id").toLongLong();
    // An id of 0 means that the product has no such unit. Flag 1 with unit1 = 0 goes to the base
    // unit even when unit2 exists; flag 2 with unit2 = 7 takes 7.
    if (unitFlag == 1 && unit1 != 0) {
        set(lines, QStringLiteral("unitid"), unit1);
        set(lines, QStringLiteral("by_unit"), product.value(row, u"by_funit1").toString());
    } else if (unitFlag != 0 && unitFlag != 1 && unit2 != 0) {
        set(lines, QStringLiteral("unitid"), unit2);
        set(lines, QStringLiteral("by_unit"), product.value(row, u"by_funit2").toString());
    } else {
        set(lines, QStringLiteral("unitid"), base);
        set(lines, QStringLiteral("by_unit"), product.value(row, u"by_zunit").toString());
    }
}

// Code and name fall back to the product's when the sheet gives none. The same holds for a cost
// price of 0, so a sheet cannot ask for a cost of zero where the product has one.
bool AppendImportedLine(MemTable &lines, const MemTable &product, int row, const ImportedLineValues &v, bool stockIn,
                        QString *error)
{
    // Must come first: every set() below writes to the line opened here.
    lines.append();
    set(lines, QStringLiteral("goodsid"), product.value(row, u"goodsid"));
    set(lines, QStringLiteral("tablecode"), v.code.isEmpty() ? product.value(row, u"tablecode").toString() : v.code);
    set(lines, QStringLiteral("name"), v.name.isEmpty() ? product.value(row, u"name").toString() : v.name);
    // An empty flag reads as 0 and gives the base unit. The ids, names and rates of the units are
    // copied below whichever unit is chosen.
    SetImportedLineUnit(lines, product, row,
                        int(product.value(row, stockIn ? u"r_unitflag" : u"c_unitflag").toLongLong()));
    set(lines, QStringLiteral("by_zunitid"), product.value(row, u"z_unitid"));
    set(lines, QStringLiteral("by_zunit"), product.value(row, u"by_zunit").toString());
    set(lines, QStringLiteral("by_funit1id"), product.value(row, u"f_unit1id"));
    set(lines, QStringLiteral("by_funit1"), product.value(row, u"by_funit1").toString());
    set(lines, QStringLiteral("by_funit2id"), product.value(row, u"f_unit2id"));
    set(lines, QStringLiteral("by_funit2"), product.value(row, u"by_funit2").toString());
    set(lines, QStringLiteral("by_funit1rate"), product.value(row, u"f_unit1rate"));
    set(lines, QStringLiteral("by_funit2rate"), product.value(row, u"f_unit2rate"));
    // The optional texts have no fallback to the product, unlike code and name. Numbers such as
    // qty and price are written even when they are 0.
    setText(lines, QStringLiteral("goodsmodal"), v.goodsmodal);
    set(lines, QStringLiteral("qty"), v.qty);
    set(lines, QStringLiteral("price"), v.price);
    setText(lines, QStringLiteral("barcode"), v.barcode);
    setText(lines, QStringLiteral("d_remark"), v.remark);
    setText(lines, QStringLiteral("texture_name"), v.texture);
    setText(lines, QStringLiteral("parea_name"), v.parea);
    setText(lines, QStringLiteral("brand_name"), v.brand);
    setText(lines, QStringLiteral("color_name"), v.color);
    setText(lines, QStringLiteral("pdays"), v.pdays);
    // The array counts from 0 and the fields from 1: userdef[0] goes to suserdef1, userdef[5] to
    // suserdef6.
    for (int i = 0; i < 6; ++i)
        setText(lines, QStringLiteral("suserdef") + QString::number(i + 1), v.userdef[i]);
    set(lines, QStringLiteral("barcodecnt"), v.labelCount);
    setText(lines, QStringLiteral("packingtype_name"), v.packing);
    setText(lines, QStringLiteral("approvalno_name"), v.approvalno);
    setText(lines, QStringLiteral("d_orderno"), v.orderno);
    setText(lines, QStringLiteral("batchno"), v.batchno);
    setText(lines, QStringLiteral("producdate"), v.producdate);
    setText(lines, QStringLiteral("enddate"), v.enddate);
    set(lines, QStringLiteral("disc"), v.disc);
    set(lines, QStringLiteral("taxrate"), v.taxrate);
    set(lines, QStringLiteral("costprice"), v.costprice != 0 ? v.costprice : product.value(row, u"costprice").toDouble());
    // Posting comes last because the before-post hook computes from the fields set above. Its
    // result and error text go straight back to the caller.
    return lines.post(error);
}

void ComputeImportedLine(MemTable &lines, const NumberSettings &settings)
{
    // The Sale rule applies to stock-in lines as well: stockIn only decides which unit flag
    // AppendImportedLine reads.
    ComputeLineInTable(lines, LineRule::Sale, settings);
}
