-- Demo stock-taking documents of account set 1, one in each state (0 pending, 1 audited, 2 void). The audited count
-- found the book stock, so its stock change is 0.

INSERT INTO ss_bal (balid, billdate, billcode, op_name, billtype, billstate, pdstoreid, crklx_name, zg_name, ywy_name,
                    department_name, m_remark, totalqty, totalplqty, totaltaxamt, totalamt, totalcostamt, totalprofit, cnamt,
                    emp_date, zf_date) VALUES
  (1, '2024-01-15', 'PD20240115-0001', '系统管理员', 0, 0, 1, '盘点', '系统管理员', '张三', '仓储部', '月中抽盘', 129, -1, 0, 5310,
   -90, -90, '负玖拾元整', NULL, NULL),
  (2, '2024-01-16', 'PD20240116-0001', '系统管理员', 0, 1, 1, '盘点', '系统管理员', '系统管理员', '仓储部', '', 10, 0, 0, 7000, 0, 0,
   '零元整', '2024-01-16 17:00:00', NULL),
  (3, '2024-01-17', 'PD20240117-0001', '张三', 0, 2, 2, '月末盘点', '系统管理员', '张三', '销售部', '录错仓库', 5, 5, 0, 300,
   300, 300, '叁佰元整', NULL, '2024-01-17 10:00:00');

INSERT INTO ss_baldetail (balid, goodsid, tablecode, name, goodsmodal, unitid, qty, acc_qty, pl_qty, z_qty, f_qty1, f_qty2, price,
                          disc, newprice, taxrate, taxamt, amt, costprice, costamt, profit, barcode, d_remark) VALUES
  (1, 2, 'P0002', '键盘', 'K100', 1, 48, 50, -2, 48, 2.4, 38.4, 60, 1, 60, 0, 0, 2880, 60, -120, -120, '6900000000028', ''),
  (1, 3, 'P0003', '鼠标', 'M100', 1, 81, 80, 1, 81, 0.81, 8.1, 30, 1, 30, 0, 0, 2430, 30, 30, 30, '6900000000035', ''),
  (2, 1, 'P0001', '显示器', '24寸', 1, 10, 10, 0, 10, 1, 50, 700, 1, 700, 0, 0, 7000, 700, 0, 0, '6900000000011', ''),
  (3, 2, 'P0002', '键盘', 'K100', 1, 5, 0, 5, 5, 0.25, 4, 60, 1, 60, 0, 0, 300, 60, 300, 300, '6900000000028', '');

INSERT INTO ss_balmove (balid, goodsid, storeid, delta) VALUES (2, 1, 1, 0);
