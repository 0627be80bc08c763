-- Report statements of RE_Report/ by reportflag.

INSERT INTO xt_reportsql (reportflag, sqltext) VALUES
  (0, 'SELECT * FROM v_re_stock a WHERE :condition1 :orderby'),
  (1, 'SELECT :condition2 AS by_name, SUM(a.qty) AS by_totalqty, SUM(a.taxamt) AS by_totaltaxamt, SUM(a.amt) AS by_totalamt, '
      || 'SUM(a.costamt) AS by_totalcostamt, SUM(a.profit) AS by_totalprofit FROM v_re_stock a WHERE :condition1 '
      || 'GROUP BY :condition3 :orderby'),
  (2, 'SELECT a.*, b.zg_name, b.kj_name, b.skr_name, b.ywy_name, b.department_name, b.skfs_name, b.fplb_name, '
      || 'b.by_companyname, b.billsource, b.billstate, b.printqty FROM v_ss_chargedetail a JOIN v_ss_charge b '
      || 'ON a.chargeid=b.chargeid WHERE :condition1 :orderby'),
  (3, 'SELECT :condition2 AS by_name, SUM(a.amt) AS by_factamt FROM v_ss_chargedetail a JOIN v_ss_charge b '
      || 'ON a.chargeid=b.chargeid WHERE :condition1 GROUP BY :condition3 :orderby');
