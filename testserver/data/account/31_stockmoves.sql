-- Every stock move of the documents, for the stock summary (reportflag 4): one row per line and
-- warehouse with its direction (dir 0 into the warehouse, 1 out of it), its base quantity and its
-- value, and the header's state, dates and scope columns. Stock-in/out lines; both sides of a
-- transfer; the change a stock-taking's audit made (ss_balmove); assembly/disassembly lines; the
-- opening stock. Quantities as the audits move the stock (tsApply...Stock).
CREATE TABLE ss_openstock (
  openstockid INTEGER PRIMARY KEY, goodsid INTEGER, storeid INTEGER, qty DECIMAL(18,4) DEFAULT 0,
  amt DECIMAL(18,4) DEFAULT 0, billdate DATE
);

CREATE VIEW v_re_stockmove AS
  SELECT d.goodsid, b.storeid, b.billtype AS dir,
         CASE WHEN d.unitid = g.z_unitid THEN ifnull(d.qty,0) ELSE ifnull(d.z_qty,0) END AS qty,
         CASE b.billtype WHEN 0 THEN ifnull(d.amt,0) ELSE ifnull(d.costamt,0) END AS amt,
         b.billstate, b.billdate, b.emp_date, b.department_name, b.ywy_name, 0 AS opening
  FROM ss_saledetail d JOIN ss_sale b ON d.saleid = b.saleid LEFT JOIN aa_goods g ON g.goodsid = d.goodsid
  WHERE d.goodsid IS NOT NULL
  UNION ALL
  SELECT d.goodsid, s.storeid, s.dir, ifnull(d.z_qty,0), ifnull(d.costamt,0), b.billstate, b.billdate, b.emp_date,
         b.department_name, b.ywy_name, 0
  FROM ss_allotdetail d JOIN ss_allot b ON d.allotid = b.allotid
  JOIN (SELECT allotid, dcstoreid AS storeid, 1 AS dir FROM ss_allot UNION ALL SELECT allotid, drstoreid, 0 FROM ss_allot) s
    ON s.allotid = b.allotid
  WHERE d.goodsid IS NOT NULL
  UNION ALL
  SELECT m.goodsid, m.storeid, CASE WHEN m.delta < 0 THEN 1 ELSE 0 END, abs(m.delta), abs(m.delta) * ifnull(g.costprice,0),
         b.billstate, b.billdate, b.emp_date, b.department_name, b.ywy_name, 0
  FROM ss_balmove m JOIN ss_bal b ON m.balid = b.balid LEFT JOIN aa_goods g ON g.goodsid = m.goodsid
  UNION ALL
  SELECT d.goodsid, CASE d.typeflag WHEN 0 THEN b.cpstoreid ELSE b.clstoreid END,
         CASE WHEN (d.typeflag = 0) = (b.billtype = 1) THEN 0 ELSE 1 END,
         CASE WHEN d.unitid = g.z_unitid THEN ifnull(d.qty,0) ELSE ifnull(d.z_qty,0) END,
         CASE WHEN (d.typeflag = 0) = (b.billtype = 1) THEN ifnull(d.amt,0) ELSE ifnull(d.costamt,0) END,
         b.billstate, b.billdate, b.emp_date, b.department_name, b.ywy_name, 0
  FROM ss_comdisdetail d JOIN ss_comdis b ON d.comdisid = b.comdisid LEFT JOIN aa_goods g ON g.goodsid = d.goodsid
  WHERE d.goodsid IS NOT NULL
  UNION ALL
  SELECT o.goodsid, o.storeid, 0, ifnull(o.qty,0), ifnull(o.amt,0), 1, o.billdate, o.billdate, NULL, NULL, 1
  FROM ss_openstock o;

-- The stock summary by product: per product the opening stock before :startdate (the opening stock
-- always), the moves into and out of the warehouses in the period and the closing stock at :enddate,
-- from the moves that pass :condition2 (alias a: the moves above, with storeid and the header's
-- columns), on the document date (:dateflag 0) or the audit date (1; the document date where none).
-- Quantities in the base unit; moves in at their amount, moves out at their cost.
UPDATE xt_reportsql SET sqltext =
  'SELECT a.goodsid, a.tablecode, a.name, a.namecode, a.goodsmodal, a.goodsflag, t.name AS by_goodstype, '
  || 'u.name AS by_unit, COALESCE(m.start_qty,0) AS by_start_qty, COALESCE(m.start_amt,0) AS by_start_amt, '
  || 'COALESCE(m.in_qty,0) AS by_curin_qty, COALESCE(m.in_amt,0) AS by_curin_amt, '
  || 'COALESCE(m.out_qty,0) AS by_curout_qty, COALESCE(m.out_amt,0) AS by_curout_amt, '
  || 'COALESCE(m.start_qty,0)+COALESCE(m.in_qty,0)-COALESCE(m.out_qty,0) AS by_end_qty, '
  || 'COALESCE(m.start_amt,0)+COALESCE(m.in_amt,0)-COALESCE(m.out_amt,0) AS by_end_amt '
  || 'FROM aa_goods a LEFT JOIN aa_goodstype t ON a.goodstypeid=t.goodstypeid '
  || 'LEFT JOIN aa_unit u ON a.z_unitid=u.unitid LEFT JOIN ('
  || 'SELECT x.goodsid, '
  || 'SUM(CASE WHEN x.opening=1 OR x.by_day<:startdate THEN (CASE x.dir WHEN 0 THEN x.qty ELSE -x.qty END) ELSE 0 END) AS start_qty, '
  || 'SUM(CASE WHEN x.opening=1 OR x.by_day<:startdate THEN (CASE x.dir WHEN 0 THEN x.amt ELSE -x.amt END) ELSE 0 END) AS start_amt, '
  || 'SUM(CASE WHEN x.opening=0 AND x.by_day>=:startdate AND x.dir=0 THEN x.qty ELSE 0 END) AS in_qty, '
  || 'SUM(CASE WHEN x.opening=0 AND x.by_day>=:startdate AND x.dir=0 THEN x.amt ELSE 0 END) AS in_amt, '
  || 'SUM(CASE WHEN x.opening=0 AND x.by_day>=:startdate AND x.dir=1 THEN x.qty ELSE 0 END) AS out_qty, '
  || 'SUM(CASE WHEN x.opening=0 AND x.by_day>=:startdate AND x.dir=1 THEN x.amt ELSE 0 END) AS out_amt '
  || 'FROM (SELECT a.goodsid, a.dir, a.qty, a.amt, a.opening, '
  || 'CASE :dateflag WHEN 1 THEN convert(nvarchar(10),ifnull(a.emp_date,a.billdate),120) ELSE a.billdate END AS by_day '
  || 'FROM v_re_stockmove a WHERE 1=1 :condition2) x '
  || 'WHERE x.opening=1 OR x.by_day<=:enddate GROUP BY x.goodsid) m ON m.goodsid=a.goodsid '
  || 'WHERE a.useflag=0 :condition1 ORDER BY a.tablecode'
 WHERE reportflag = 4;
