#pragma once
// An imported document line: the product found for a sheet row becomes a line of the document's
// line table, which is then computed by the stock document line rule.

#include "core/amounts.h"

#include <QString>

class MemTable;

// The values a sheet row gives a line (texts empty when not given).
struct ImportedLineValues {
    QString code, name;  // empty: the product's
    QString goodsmodal, texture, parea, brand, color, packing, remark, barcode, pdays, orderno, batchno,
        approvalno, producdate, enddate;
    QString userdef[6];
    double qty = 1;
    double price = 0;
    double disc = 1;
    double taxrate = 0;
    double costprice = 0;  // 0 takes the product's
    int labelCount = 1;
};

// The unit of a line by the product's unit flag: 0 the base unit, 1 the first auxiliary unit,
// any other value the second one; an auxiliary unit the product lacks falls back to the base unit.
// Sets unitid and by_unit of the line being inserted.
void SetImportedLineUnit(MemTable &lines, const MemTable &product, int productRow, int unitFlag);

// Appends one line for the product row (stockIn: the unit by r_unitflag, else by c_unitflag) and
// posts it; the table's before-post hook (ComputeImportedLine) computes it. False when the post failed.
bool AppendImportedLine(MemTable &lines, const MemTable &product, int productRow, const ImportedLineValues &v,
                        bool stockIn, QString *error = nullptr);

// The computation of the line being posted: discounted price, the three quantities, amount, tax,
// the cost price as the amount before tax over the base quantity, cost amount, digit boxes, profit.
void ComputeImportedLine(MemTable &lines, const NumberSettings &settings);
