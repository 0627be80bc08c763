-- Report statement of the stock summary by product (reportflag 4): per product the opening stock before
-- :startdate, the stock-in and stock-out of the period and the closing stock at :enddate, from the audited
-- stock-in/stock-out documents that pass :condition2 (alias a: the document header), on the document date
-- (:dateflag 0) or the audit date (1). Quantities in the base unit; stock-out is valued at its cost.
INSERT INTO xt_reportsql (reportflag, sqltext) VALUES
  (4, 'SELECT a.goodsid, a.tablecode, a.name, a.namecode, a.goodsmodal, a.goodsflag, t.name AS by_goodstype, '
      || 'u.name AS by_unit, COALESCE(m.start_qty,0) AS by_start_qty, COALESCE(m.start_amt,0) AS by_start_amt, '
      || 'COALESCE(m.in_qty,0) AS by_curin_qty, COALESCE(m.in_amt,0) AS by_curin_amt, '
      || 'COALESCE(m.out_qty,0) AS by_curout_qty, COALESCE(m.out_amt,0) AS by_curout_amt, '
      || 'COALESCE(m.start_qty,0)+COALESCE(m.in_qty,0)-COALESCE(m.out_qty,0) AS by_end_qty, '
      || 'COALESCE(m.start_amt,0)+COALESCE(m.in_amt,0)-COALESCE(m.out_amt,0) AS by_end_amt '
      || 'FROM aa_goods a LEFT JOIN aa_goodstype t ON a.goodstypeid=t.goodstypeid '
      || 'LEFT JOIN aa_unit u ON a.z_unitid=u.unitid LEFT JOIN ('
      || 'SELECT d.goodsid, '
      || 'SUM(CASE WHEN x.by_day<:startdate THEN (CASE x.billtype WHEN 0 THEN d.z_qty ELSE -d.z_qty END) ELSE 0 END) AS start_qty, '
      || 'SUM(CASE WHEN x.by_day<:startdate THEN (CASE x.billtype WHEN 0 THEN d.amt ELSE -d.costamt END) ELSE 0 END) AS start_amt, '
      || 'SUM(CASE WHEN x.by_day>=:startdate AND x.billtype=0 THEN d.z_qty ELSE 0 END) AS in_qty, '
      || 'SUM(CASE WHEN x.by_day>=:startdate AND x.billtype=0 THEN d.amt ELSE 0 END) AS in_amt, '
      || 'SUM(CASE WHEN x.by_day>=:startdate AND x.billtype=1 THEN d.z_qty ELSE 0 END) AS out_qty, '
      || 'SUM(CASE WHEN x.by_day>=:startdate AND x.billtype=1 THEN d.costamt ELSE 0 END) AS out_amt '
      || 'FROM ss_saledetail d JOIN (SELECT a.saleid, a.billtype, '
      || 'CASE :dateflag WHEN 1 THEN convert(nvarchar(10),a.emp_date,120) ELSE a.billdate END AS by_day '
      || 'FROM ss_sale a WHERE 1=1 :condition2) x ON d.saleid=x.saleid '
      || 'WHERE x.by_day<=:enddate GROUP BY d.goodsid) m ON m.goodsid=a.goodsid '
      || 'WHERE a.useflag=0 :condition1 ORDER BY a.tablecode');

-- The receipt/payment detail also names the receipt or payment itself (number, date, maker).
UPDATE xt_reportsql SET sqltext =
  'SELECT a.*, b.billdate, b.billcode, b.op_name, b.zg_name, b.kj_name, b.skr_name, b.ywy_name, b.department_name, '
  || 'b.skfs_name, b.fplb_name, b.by_companyname, b.billsource, b.billstate, b.printqty FROM v_ss_chargedetail a '
  || 'JOIN v_ss_charge b ON a.chargeid=b.chargeid WHERE :condition1 :orderby'
 WHERE reportflag = 2;

-- The reports join the lines to their documents and read the documents in number order.
CREATE INDEX ix_ss_saledetail_saleid ON ss_saledetail (saleid, tablecode);
CREATE INDEX ix_ss_sale_billcode ON ss_sale (billcode);
CREATE INDEX ix_ss_chargedetail_chargeid ON ss_chargedetail (chargeid);
