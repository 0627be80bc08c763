-- Demo materials and assembly/disassembly documents.
INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, goodsmodal, goodstypeid, price, costprice,
                      useflag, startdate) VALUES
  (401, 'C0001', '液晶面板', 'YJMB', 1, 1, '24寸', 1, 260, 200, 0, '2024-01-01'),
  (402, 'C0002', '螺丝包', 'LSB', 1, 1, 'M3', 2, 8, 5, 0, '2024-01-01');

INSERT INTO aa_partstore (goodsid, storeid, stock, maxstock, minstock) VALUES
  (401, 1, 20, 100, 1), (402, 1, 200, 1000, 10);

-- 1: a pending assembly of one 显示器 from one 液晶面板 and four 螺丝包 (700 - 220 = 480).
-- 2: an audited disassembly of one 键盘 into two 螺丝包 (10 - 60 = -50).
INSERT INTO ss_comdis (comdisid, billdate, billcode, op_name, billtype, billstate, cpstoreid, clstoreid, crklx_name,
                       zg_name, ywy_name, department_name, m_remark, cp_totalqty, cp_totalamt, cp_totalcostamt,
                       cl_totalqty, cl_totalamt, cl_totalcostamt, diff_amt, cnamt, f1, j1, y1, s1, b1, q1, emp_date) VALUES
  (1, '2024-01-17', 'ZZ20240117-0001', '系统管理员', 1, 0, 1, 1, '组装', '系统管理员', '张三', '仓储部', '样机',
   1, 700, 700, 5, 220, 220, 480, '肆佰捌拾元整', '0', '0', '0', '8', '4', '¥', NULL),
  (2, '2024-01-18', 'ZZ20240118-0001', '系统管理员', 0, 1, 1, 1, '组装', '系统管理员', '张三', '仓储部', '',
   1, 60, 60, 2, 10, 10, -50, '负伍拾元整', '0', '0', '0', '5', '-', '¥', '2024-01-18 09:00:00');

INSERT INTO ss_comdisdetail (comdisid, typeflag, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, f_qty1, f_qty2,
                             price, disc, newprice, taxrate, taxamt, amt, costprice, costamt, profit) VALUES
  (1, 0, 1, 'P0001', '显示器', '24寸', 1, 1, 1, 1, 1, 700, 1, 700, 0, 0, 700, 700, 700, 0),
  (1, 1, 401, 'C0001', '液晶面板', '24寸', 1, 1, 1, 1, 1, 200, 1, 200, 0, 0, 200, 200, 200, 0),
  (1, 1, 402, 'C0002', '螺丝包', 'M3', 1, 4, 4, 4, 4, 5, 1, 5, 0, 0, 20, 5, 20, 0),
  (2, 0, 2, 'P0002', '键盘', 'K100', 1, 1, 1, 1, 1, 60, 1, 60, 0, 0, 60, 60, 60, 0),
  (2, 1, 402, 'C0002', '螺丝包', 'M3', 1, 2, 2, 2, 2, 5, 1, 5, 0, 0, 10, 5, 10, 0);
