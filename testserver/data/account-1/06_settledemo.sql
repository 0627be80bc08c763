-- Demo material and documents left to settle: the material 电源模块 (goodsflag 1, for the assembly's
-- material lines), bought from 天津原料供应 (audited, 20 of 50 paid) and partly sold to 北京华联商贸
-- (audited, nothing received yet). Its stock is what the two documents leave.

INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, goodsmodal, goodstypeid, price, costprice,
                      barcode, useflag, startdate) VALUES
  (4, 'C9001', '电源模块', 'DYMK', 1, 1, 'DY-12V', 2, 1, 0.5, '6900000000042', 0, '2024-01-01');

INSERT INTO aa_partstore (goodsid, storeid, stock, maxstock, minstock) VALUES (4, 1, 80, 500, 10);

INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, kh_name, linkman, phone, adr,
                     pactno, m_orderno, storeid, crklx_name, zg_name, ywy_name, department_name, m_remark, discamt,
                     factamt, d_rveamt, d_rvdamt, totalqty, totaltaxamt, totalamt, totalcostamt, totalprofit, emp_date, zf_date) VALUES
  (8, '2024-01-19', 'RK20240119-0001', '系统管理员', 0, 1, 3, '天津原料供应', '赵经理', '022-12345678', '天津市河西区',
   '', '', 1, '采购入库', '系统管理员', '系统管理员', '仓储部', '材料', 0, 50, 30, 20, 100, 0, 50, 50, 0,
   '2024-01-19 10:00:00', NULL),
  (9, '2024-01-20', 'CK20240120-0001', '张三', 1, 1, 1, '北京华联商贸', '王经理', '010-88886666', '北京市海淀区',
   '', '', 1, '销售出库', '系统管理员', '张三', '销售部', '', 0, 20, 20, 0, 20, 0, 20, 20, 0,
   '2024-01-20 10:00:00', NULL);

INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, f_qty1, f_qty2, price, disc,
                           newprice, taxrate, taxamt, amt, costprice, costamt, profit, barcode, d_remark) VALUES
  (8, 4, 'C9001', '电源模块', 'DY-12V', 1, 100, 100, 100, 100, 0.5, 1, 0.5, 0, 0, 50, 0.5, 50, 0, '6900000000042', ''),
  (9, 4, 'C9001', '电源模块', 'DY-12V', 1, 20, 20, 20, 20, 1, 1, 1, 0, 0, 20, 1, 20, 0, '6900000000042', '');
