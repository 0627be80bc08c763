-- Receipts and payments: what a settlement line may take is the outstanding amount of its stock
-- document plus what this same settlement has already settled on it (only an audited one has).
DROP VIEW IF EXISTS v_ss_chargedetail;
CREATE VIEW v_ss_chargedetail AS
  SELECT a.*, s.billdate AS by_billdate, s.billcode AS by_billcode, s.op_name AS by_op_name, s.ywy_name AS by_ywy_name,
         s.department_name AS by_department_name, s.factamt AS by_factamt,
         ifnull(s.d_rveamt, 0) + CASE WHEN h.billstate = 1 THEN ifnull(a.amt, 0) ELSE 0 END AS by_d_rveamt
  FROM ss_chargedetail a
  LEFT JOIN ss_sale s ON a.referbillid = s.saleid
  LEFT JOIN ss_charge h ON a.chargeid = h.chargeid;
