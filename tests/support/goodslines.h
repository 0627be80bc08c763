#pragma once
// The line table the product pickers fill in the tests and benchmarks: the fields the goods-line
// rule writes, no more.

#include "platform/memtable.h"

inline void MakeGoodsLineTable(MemTable &lines)
{
    for (const char *f : {"goodsid", "unitid", "by_zunitid", "by_funit1id", "by_funit2id", "barcodecnt"})
        lines.addField(QLatin1String(f), FieldKind::Int32);
    for (const char *f : {"qty", "price", "costprice", "disc", "taxrate", "by_funit1rate", "by_funit2rate", "acc_qty"})
        lines.addField(QLatin1String(f), FieldKind::Float);
    for (const char *f : {"tablecode", "name", "by_unit", "by_zunit", "by_funit1", "by_funit2", "goodsmodal", "barcode"})
        lines.addField(QLatin1String(f), FieldKind::WideText);
    lines.open();
}
