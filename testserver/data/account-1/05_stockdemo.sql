-- Demo stock documents of account set 1 (the audited stock-out is fully received): products with two auxiliary units, stock-in and
-- stock-out documents in each state (0 pending, 1 audited, 2 void).

-- Units: 1 个, 2 箱, 3 千克. The auxiliary rates are auxiliary units per one base unit. The lines below hold the
-- auxiliary quantities by the rates the demo data ends with (12_lineentry.sql sets the first rates of products 2 and 3).
UPDATE aa_goods SET f_unit1id = 2, f_unit1rate = 0.1, f_unit2id = 3, f_unit2rate = 5, c_unitflag = 0, r_unitflag = 1
 WHERE goodsid = 1;
UPDATE aa_goods SET f_unit1id = 2, f_unit1rate = 0.05, f_unit2id = 3, f_unit2rate = 0.8, price2 = 95, price3 = 90
 WHERE goodsid = 2;
UPDATE aa_goods SET f_unit1id = 2, f_unit1rate = 0.01, f_unit2id = 3, f_unit2rate = 0.1 WHERE goodsid = 3;


INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, kh_name, linkman, phone, adr,
                     pactno, m_orderno, storeid, crklx_name, zg_name, ywy_name, department_name, m_remark, discamt,
                     factamt, d_rveamt, totalqty, totaltaxamt, totalamt, totalcostamt, totalprofit, emp_date, zf_date) VALUES
  (3, '2024-01-10', 'CK20240110-0001', '张三', 1, 1, 1, '北京华联商贸', '王经理', '010-88886666', '北京市海淀区',
   'HT-001', 'DD-001', 1, '销售出库', '系统管理员', '张三', '销售部', '已发货', 10, 455.15, 0, 5.1, 0, 465.15, 465.15, 0,
   '2024-01-10 10:00:00', NULL),
  (4, '2024-01-11', 'CK20240111-0001', '张三', 1, 2, 1, '北京华联商贸', '王经理', '010-88886666', '北京市海淀区',
   '', '', 1, '销售出库', '系统管理员', '张三', '销售部', '', 0, 99, 0, 1, 0, 99, 99, 0, NULL, '2024-01-11 09:00:00'),
  (5, '2024-01-12', 'RK20240112-0001', '系统管理员', 0, 0, 3, '天津原料供应', '赵经理', '022-12345678', '天津市河西区',
   '', 'GD-009', 2, '采购入库', '系统管理员', '系统管理员', '仓储部', '待验收', 0, 1200, 1200, 40, 0, 1200, 1200, 0, NULL, NULL),
  (6, '2024-01-13', 'RK20240113-0001', '系统管理员', 0, 2, 3, '天津原料供应', '赵经理', '022-12345678', '天津市河西区',
   '', '', 1, '采购入库', '系统管理员', '系统管理员', '仓储部', '', 0, 300, 0, 10, 0, 300, 300, 0, NULL, '2024-01-13 09:00:00');

INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, f_qty1, f_qty2, price, disc,
                           newprice, taxrate, taxamt, amt, costprice, costamt, profit, barcode, d_remark) VALUES
  (3, 2, 'P0002', '键盘', 'K100', 1, 3, 3, 30, 2.4, 99, 0.95, 94.05, 0, 0, 282.15, 94.05, 282.15, 0, '6900000000028', ''),
  (3, 3, 'P0003', '鼠标', 'M100', 1, 2, 2, 40, 1, 49, 0.95, 46.55, 0, 0, 93.1, 46.55, 93.1, 0, '6900000000035', ''),
  (3, 1, 'P0001', '显示器', '24寸', 2, 0.1, 1, 0.1, 5, 899, 1, 899, 0, 0, 89.9, 89.9, 89.9, 0, '6900000000011', '样品'),
  (4, 2, 'P0002', '键盘', 'K100', 1, 1, 1, 10, 0.8, 99, 1, 99, 0, 0, 99, 99, 99, 0, '6900000000028', ''),
  (5, 2, 'P0002', '键盘', 'K100', 1, 20, 20, 200, 16, 30, 1, 30, 0, 0, 600, 30, 600, 0, '6900000000028', ''),
  (5, 3, 'P0003', '鼠标', 'M100', 1, 20, 20, 400, 10, 30, 1, 30, 0, 0, 600, 30, 600, 0, '6900000000035', ''),
  (6, 3, 'P0003', '鼠标', 'M100', 1, 10, 10, 200, 5, 30, 1, 30, 0, 0, 300, 30, 300, 0, '6900000000035', '');

-- Demo transfers: main store to branch store, one pending and one audited (its stock already moved).
INSERT INTO ss_allot (allotid, billdate, billcode, op_name, billstate, dcstoreid, drstoreid, crklx_name, zg_name,
                      ywy_name, department_name, m_remark, totalqty, totalamt, totalcostamt, emp_date) VALUES
  (1, '2024-01-15', 'DB20240115-0001', '系统管理员', 0, 1, 2, '调拨', '系统管理员', '系统管理员', '仓储部', '补货', 5, 150, 150, NULL),
  (2, '2024-01-16', 'DB20240116-0001', '系统管理员', 1, 1, 2, '调拨', '系统管理员', '系统管理员', '仓储部', '', 2, 1400, 1400,
   '2024-01-16 10:00:00');
INSERT INTO ss_allotdetail (allotid, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, f_qty1, f_qty2, price, disc,
                            newprice, amt, costprice, costamt) VALUES
  (1, 3, 'P0003', '鼠标', 'M100', 1, 5, 5, 100, 2.5, 30, 1, 30, 150, 30, 150),
  (2, 1, 'P0001', '显示器', '24寸', 1, 2, 2, 0.2, 10, 700, 1, 700, 1400, 700, 1400);

UPDATE ss_sale SET d_rvdamt = 455.15 WHERE saleid = 3;
