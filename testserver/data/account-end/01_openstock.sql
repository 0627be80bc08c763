-- The opening stock of the account set: what its warehouses hold beyond the moves of its audited
-- documents when it is made, so that the stock summary's closing stock is the stock by warehouse.
INSERT INTO ss_openstock (goodsid, storeid, qty, amt, billdate)
  SELECT k.goodsid, k.storeid, k.qty, k.qty * ifnull(g.costprice,0), '2024-01-01'
  FROM (SELECT goodsid, storeid, SUM(qty) AS qty FROM (
          SELECT goodsid, storeid, ifnull(stock,0) AS qty FROM aa_partstore
          UNION ALL
          SELECT goodsid, storeid, CASE dir WHEN 0 THEN -qty ELSE qty END FROM v_re_stockmove WHERE billstate=1 AND opening=0)
        GROUP BY goodsid, storeid HAVING abs(SUM(qty)) > 1e-9) k
  LEFT JOIN aa_goods g ON g.goodsid = k.goodsid;
