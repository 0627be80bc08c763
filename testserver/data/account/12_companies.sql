-- The company list carries the id of its region (the company stores the region's name only).

DROP VIEW v_aa_companylist;
CREATE VIEW v_aa_companylist AS
  SELECT a.*, t.name AS by_companytype, t.levelcode,
         (SELECT r.careaid FROM aa_carea r WHERE r.name = a.carea_name ORDER BY r.careaid LIMIT 1) AS careaid,
         (SELECT ifnull(SUM(s.d_rvdamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=1 AND s.billstate=1) AS t_rvdamt,
         (SELECT ifnull(SUM(s.d_rveamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=1 AND s.billstate=1) AS t_rveamt,
         (SELECT ifnull(SUM(s.d_rvdamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=0 AND s.billstate=1) AS t_pydamt,
         (SELECT ifnull(SUM(s.d_rveamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=0 AND s.billstate=1) AS t_pyeamt
  FROM aa_company a LEFT JOIN aa_companytype t ON a.companytypeid = t.companytypeid;
