#pragma once
// The report rows of the statistics benchmarks: audited stock-in documents in the test server.

#include "testserver.h"

#include <QString>

namespace bench {

// n lines of audited stock-in documents of March 2024, ten lines a document, 200 product codes
// (the documents there before are removed). False with *error when the server refused.
inline bool fillStockInLines(TestServer &server, int n, QString *error)
{
    return server.exec(1, QStringLiteral("DELETE FROM ss_saledetail"), error)
           && server.exec(1, QStringLiteral("DELETE FROM ss_sale"), error)
           && server.exec(1,
                          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                         "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, "
                                         "storeid, crklx_name, ywy_name, department_name) SELECT i, '2024-03-' || printf('%02d', 1 + i % 28), "
                                         "'RK' || printf('%08d', i), '张三', 0, 1, 3, 1, '采购入库', '张三', '仓储部' FROM n")
                              .arg(n / 10),
                          error)
           && server.exec(1,
                          QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                         "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, "
                                         "price, newprice, amt, costprice, costamt, profit) SELECT 1 + (i - 1) / 10, 1, "
                                         "'P' || printf('%04d', i % 200), '产品' || (i % 200), 'M' || (i % 7), 1, i % 9 + 1, i % 9 + 1, "
                                         "12.5, 12.5, (i % 9 + 1) * 12.5, 10, (i % 9 + 1) * 10, (i % 9 + 1) * 2.5 FROM n")
                              .arg(n),
                          error);
}

}  // namespace bench
