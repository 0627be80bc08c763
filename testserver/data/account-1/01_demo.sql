-- Demo data of account set 1 (演示账套). Passwords: see README.md.

INSERT INTO aa_department (departmentid, name, namecode, controller, billmark, remark, useflag) VALUES
  (1, '销售部', 'XSB', '', 'XS', '', 0),
  (2, '仓储部', 'CCB', '', 'CC', '', 0);

INSERT INTO aa_staff (staffid, tablecode, name, namecode, departmentid, useflag, loginflag_p, gly_flag, zg_flag, ywy_flag,
                      idlemin, printwayid, startdate, loginpwd, pwdsalt) VALUES
  (1, 'YG0001', '系统管理员', 'XTGLY', 2, 0, 1, 1, 1, 0, 0, 1, '2024-01-01',
   '846ec86143bbf7b1faaa3611b0e07d66409877a87932177b5e6deda137f92286', 'a1s1'),
  (2, 'YG0002', '张三', 'ZS', 1, 0, 1, 0, 0, 1, 10, 2, '2024-01-01',
   'c86d37796f889deacda391070e9a474f9f482efb7e3f79f0a903b11c976c2fe4', 'a1s2'),
  (3, 'YG0003', '李四', 'LS', 1, 0, 0, 0, 0, 1, 0, NULL, '2024-01-01',
   'd726aa7b409fa3c55ec36f0765cddb6117565576a9df4d23ad0050f36d587403', 'a1s3');

INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES
  (2, '0101001'), (2, '0101002'), (2, '0103302'), (2, '0103902');

INSERT INTO aa_companytype (companytypeid, parentid, name, namecode, levelcode, tablecode) VALUES
  (1, -1, '客户', 'KH', '0001', '01'),
  (2, -1, '供应商', 'GYS', '0002', '02');

INSERT INTO aa_company (companyid, tablecode, name, namecode, phone, linkman, companytypeid, adr, carea_name, disc, useflag,
                        c_flag, p_flag, startdate) VALUES
  (1, 'KH0001', '北京华联商贸', 'BJHLSM', '010-88886666', '王经理', 1, '北京市海淀区', '华北', 1, 0, 1, 0, '2024-01-01'),
  (2, 'KH0002', '上海东方电子', 'SHDFDZ', '021-66668888', '李经理', 1, '上海市浦东新区', '华东', 0.95, 0, 1, 0, '2024-01-01'),
  (3, 'GY0001', '天津原料供应', 'TJYLGY', '022-12345678', '赵经理', 2, '天津市河西区', '华北', 1, 0, 0, 1, '2024-01-01');

INSERT INTO aa_goodstype (goodstypeid, parentid, name, namecode, levelcode, tablecode) VALUES
  (1, -1, '电子产品', 'DZCP', '0001', '01'),
  (2, 1, '配件', 'PJ', '00010002', '0101');

INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodsflag, z_unitid, goodsmodal, goodstypeid, price, costprice,
                      barcode, useflag, startdate) VALUES
  (1, 'P0001', '显示器', 'XSQ', 0, 1, '24寸', 1, 899, 700, '6900000000011', 0, '2024-01-01'),
  (2, 'P0002', '键盘', 'JP', 0, 1, 'K100', 2, 99, 60, '6900000000028', 0, '2024-01-01'),
  (3, 'P0003', '鼠标', 'SB', 0, 1, 'M100', 2, 49, 30, '6900000000035', 0, '2024-01-01');

INSERT INTO aa_partstore (goodsid, storeid, stock, maxstock, minstock) VALUES
  (1, 1, 10, 100, 1), (2, 1, 50, 500, 5), (3, 1, 80, 500, 5);

INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, storeid, factamt, d_rveamt,
                     totalqty, totalamt, totalcostamt, department_name, ywy_name) VALUES
  (1, '2024-01-05', 'RK20240105-0001', '系统管理员', 0, 1, 3, 1, 7000, 7000, 10, 7000, 7000, '仓储部', '张三'),
  (2, '2024-01-08', 'CK20240108-0001', '张三', 1, 0, 1, 1, 1798, 1798, 2, 1798, 1798, '销售部', '张三');

-- Line values as the client's line computation gives them (auxiliary rates of product 1: 0.1 and 5).
INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, goodsmodal, unitid, qty, z_qty, f_qty1, f_qty2, price, disc,
                           newprice, taxrate, taxamt, amt, costprice, costamt, profit) VALUES
  (1, 1, 'P0001', '显示器', '24寸', 1, 10, 10, 1, 50, 700, 1, 700, 0, 0, 7000, 700, 7000, 0),
  (2, 1, 'P0001', '显示器', '24寸', 1, 2, 2, 0.2, 10, 899, 1, 899, 0, 0, 1798, 899, 1798, 0);
