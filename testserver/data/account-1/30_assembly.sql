-- Demo assembly/disassembly documents (the demo has no materials of its own: its lines use the demo products).
-- 1: a pending assembly of one 显示器 from one 键盘 and two 鼠标 (700 - 120 = 580).
-- 2: an audited disassembly of one 键盘 into one 鼠标 (30 - 60 = -30).
INSERT INTO ss_comdis (comdisid, billdate, billcode, op_name, billtype, billstate, cpstoreid, clstoreid, crklx_name,
                       zg_name, ywy_name, department_name, m_remark, cp_totalqty, cp_totalamt, cp_totalcostamt,
                       cl_totalqty, cl_totalamt, cl_totalcostamt, diff_amt, cnamt, f1, j1, y1, s1, b1, q1, emp_date) VALUES
  (1, '2024-01-17', 'ZZ20240117-0001', '系统管理员', 1, 0, 1, 1, '组装', '系统管理员', '张三', '仓储部', '样机',
   1, 700, 700, 3, 120, 120, 580, '伍佰捌拾元整', '0', '0', '0', '8', '5', '¥', NULL),
  (2, '2024-01-18', 'ZZ20240118-0001', '系统管理员', 0, 1, 1, 1, '组装', '系统管理员', '张三', '仓储部', '',
   1, 60, 60, 1, 30, 30, -30, '负叁拾元整', '0', '0', '0', '3', '-', '¥', '2024-01-18 09:00:00');

INSERT INTO ss_comdisdetail (comdisid, typeflag, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, f_qty1, f_qty2,
                             price, disc, newprice, taxrate, taxamt, amt, costprice, costamt, profit) VALUES
  (1, 0, 1, 'P0001', '显示器', '24寸', 1, 1, 1, 1, 1, 700, 1, 700, 0, 0, 700, 700, 700, 0),
  (1, 1, 2, 'P0002', '键盘', 'K100', 1, 1, 1, 1, 1, 60, 1, 60, 0, 0, 60, 60, 60, 0),
  (1, 1, 3, 'P0003', '鼠标', 'M100', 1, 2, 2, 2, 2, 30, 1, 30, 0, 0, 60, 30, 60, 0),
  (2, 0, 2, 'P0002', '键盘', 'K100', 1, 1, 1, 1, 1, 60, 1, 60, 0, 0, 60, 60, 60, 0),
  (2, 1, 3, 'P0003', '鼠标', 'M100', 1, 1, 1, 1, 1, 30, 1, 30, 0, 0, 30, 30, 30, 0);
