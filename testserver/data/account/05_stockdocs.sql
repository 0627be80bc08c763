-- Stock-in / stock-out documents, receipts and payments.

CREATE TABLE ss_sale (
  saleid INTEGER PRIMARY KEY,
  billsource INTEGER DEFAULT 0, billdate DATE, billcode TEXT, op_name TEXT, billtype INTEGER DEFAULT 0,
  billstate INTEGER DEFAULT 0, printqty INTEGER DEFAULT 0, companyid INTEGER, kh_name TEXT, linkman TEXT, phone TEXT,
  adr TEXT, pactno TEXT, m_orderno TEXT, storeid INTEGER, crklx_name TEXT, zg_name TEXT, ywy_name TEXT,
  department_name TEXT, m_remark TEXT, discamt DECIMAL(18,4) DEFAULT 0, factamt DECIMAL(18,4) DEFAULT 0,
  d_rveamt DECIMAL(18,4) DEFAULT 0, d_rvdamt DECIMAL(18,4) DEFAULT 0, totalqty DECIMAL(18,4) DEFAULT 0,
  totaltaxamt DECIMAL(18,4) DEFAULT 0, totalamt DECIMAL(18,4) DEFAULT 0, totalcostamt DECIMAL(18,4) DEFAULT 0,
  totalprofit DECIMAL(18,4) DEFAULT 0, cnamt TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT,
  emp_date DATETIME, zf_date DATETIME
);

CREATE TABLE ss_saledetail (
  saledetailid INTEGER PRIMARY KEY,
  saleid INTEGER, goodsid INTEGER, tablecode TEXT, name TEXT, goodsmodal TEXT, unitid INTEGER,
  qty DECIMAL(18,4) DEFAULT 0, z_qty DECIMAL(18,4) DEFAULT 0, f_qty1 DECIMAL(18,4) DEFAULT 0, f_qty2 DECIMAL(18,4) DEFAULT 0,
  price DECIMAL(18,4) DEFAULT 0, disc DECIMAL(18,4) DEFAULT 1, newprice DECIMAL(18,4) DEFAULT 0,
  taxrate DECIMAL(18,4) DEFAULT 0, taxamt DECIMAL(18,4) DEFAULT 0, amt DECIMAL(18,4) DEFAULT 0,
  costprice DECIMAL(18,4) DEFAULT 0, costamt DECIMAL(18,4) DEFAULT 0, profit DECIMAL(18,4) DEFAULT 0,
  barcode TEXT, barcodecnt INTEGER, d_remark TEXT, texture_name TEXT, parea_name TEXT, brand_name TEXT, color_name TEXT,
  packingtype_name TEXT, approvalno_name TEXT, pdays INTEGER,
  suserdef1 TEXT, suserdef2 TEXT, suserdef3 TEXT, suserdef4 TEXT, suserdef5 TEXT, suserdef6 TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT,
  d_orderno TEXT, batchno TEXT, producdate DATE, enddate DATE
);

CREATE VIEW v_ss_sale AS
  SELECT a.*, c.name AS by_companyname, s.name AS by_store, '' AS skfs_name, c.disc AS by_disc,
         c.c_useprice AS by_c_useprice, c.p_useprice AS by_p_useprice
  FROM ss_sale a
  LEFT JOIN aa_company c ON a.companyid = c.companyid
  LEFT JOIN aa_store s ON a.storeid = s.storeid;

CREATE VIEW v_ss_saledetail AS
  SELECT a.*, u.name AS by_unit, g.z_unitid AS by_zunitid, u0.name AS by_zunit, g.f_unit1id AS by_funit1id,
         u1.name AS by_funit1, g.f_unit2id AS by_funit2id, u2.name AS by_funit2, g.f_unit1rate AS by_funit1rate,
         g.f_unit2rate AS by_funit2rate
  FROM ss_saledetail a
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid
  LEFT JOIN aa_unit u ON a.unitid = u.unitid
  LEFT JOIN aa_unit u0 ON g.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON g.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON g.f_unit2id = u2.unitid;

CREATE TABLE ss_charge (
  chargeid INTEGER PRIMARY KEY,
  billsource INTEGER DEFAULT 0, billdate DATE, billcode TEXT, op_name TEXT, billtype INTEGER DEFAULT 0,
  billstate INTEGER DEFAULT 0, printqty INTEGER DEFAULT 0, companyid INTEGER, kh_name TEXT, linkman TEXT, phone TEXT,
  adr TEXT, zg_name TEXT, kj_name TEXT, skr_name TEXT, ywy_name TEXT, department_name TEXT, skfs_name TEXT,
  fplb_name TEXT, invoiceno TEXT, invoiceamt DECIMAL(18,4) DEFAULT 0, m_remark TEXT, totalamt DECIMAL(18,4) DEFAULT 0,
  discamt DECIMAL(18,4) DEFAULT 0, factamt DECIMAL(18,4) DEFAULT 0, cnamt TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT,
  emp_date DATETIME
);

CREATE TABLE ss_chargedetail (
  chargedetailid INTEGER PRIMARY KEY,
  chargeid INTEGER, referbilltype INTEGER, referbillid INTEGER, amt DECIMAL(18,4) DEFAULT 0, d_remark TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT
);

CREATE VIEW v_ss_charge AS
  SELECT a.*, c.name AS by_companyname
  FROM ss_charge a LEFT JOIN aa_company c ON a.companyid = c.companyid;

CREATE VIEW v_ss_chargedetail AS
  SELECT a.*, s.billdate AS by_billdate, s.billcode AS by_billcode, s.op_name AS by_op_name, s.ywy_name AS by_ywy_name,
         s.department_name AS by_department_name, s.factamt AS by_factamt, s.d_rveamt AS by_d_rveamt
  FROM ss_chargedetail a LEFT JOIN ss_sale s ON a.referbillid = s.saleid;

-- Stock movement lines for the reports.
CREATE VIEW v_re_stock AS
  SELECT b.billdate, b.emp_date, b.zf_date, b.billcode, b.op_name, c.name AS by_companyname, b.billstate,
         CASE b.billtype WHEN 0 THEN '正常入库' ELSE '正常出库' END AS by_billtype,
         b.linkman, b.phone, b.adr, b.storeid, s.name AS by_store, b.crklx_name, b.ywy_name, b.department_name, b.m_remark,
         a.tablecode, a.name, a.goodsmodal, b.billtype, b.companyid, b.saleid, a.qty, a.z_qty, g.f_unit1rate AS by_funit1rate,
         a.f_qty1, g.f_unit2rate AS by_funit2rate, a.f_qty2, a.price, a.disc, a.newprice, a.taxrate, a.taxamt, a.amt,
         a.costprice, a.costamt, a.profit, a.barcode, b.billsource, b.printqty
  FROM ss_saledetail a
  JOIN ss_sale b ON a.saleid = b.saleid
  LEFT JOIN aa_company c ON b.companyid = c.companyid
  LEFT JOIN aa_store s ON b.storeid = s.storeid
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid;
