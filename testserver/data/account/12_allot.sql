-- Transfers between warehouses.

CREATE TABLE ss_allot (
  allotid INTEGER PRIMARY KEY,
  billsource INTEGER DEFAULT 0, billdate DATE, billcode TEXT, op_name TEXT, billtype INTEGER DEFAULT 0,
  billstate INTEGER DEFAULT 0, printqty INTEGER DEFAULT 0, dcstoreid INTEGER, drstoreid INTEGER, crklx_name TEXT,
  zg_name TEXT, ywy_name TEXT, department_name TEXT, m_remark TEXT, totalqty DECIMAL(18,4) DEFAULT 0,
  totaltaxamt DECIMAL(18,4) DEFAULT 0, totalamt DECIMAL(18,4) DEFAULT 0, totalcostamt DECIMAL(18,4) DEFAULT 0,
  totalprofit DECIMAL(18,4) DEFAULT 0, cnamt TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT,
  emp_date DATETIME, zf_date DATETIME
);

CREATE TABLE ss_allotdetail (
  allotdetailid INTEGER PRIMARY KEY,
  allotid INTEGER, goodsid INTEGER, tablecode TEXT, name TEXT, goodsmodal TEXT, unitid INTEGER,
  qty DECIMAL(18,4) DEFAULT 0, z_qty DECIMAL(18,4) DEFAULT 0, f_qty1 DECIMAL(18,4) DEFAULT 0, f_qty2 DECIMAL(18,4) DEFAULT 0,
  price DECIMAL(18,4) DEFAULT 0, disc DECIMAL(18,4) DEFAULT 1, newprice DECIMAL(18,4) DEFAULT 0,
  taxrate DECIMAL(18,4) DEFAULT 0, taxamt DECIMAL(18,4) DEFAULT 0, amt DECIMAL(18,4) DEFAULT 0,
  costprice DECIMAL(18,4) DEFAULT 0, costamt DECIMAL(18,4) DEFAULT 0, profit DECIMAL(18,4) DEFAULT 0,
  barcode TEXT, d_remark TEXT, texture_name TEXT, parea_name TEXT, brand_name TEXT, color_name TEXT,
  packingtype_name TEXT, approvalno_name TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT
);

CREATE VIEW v_ss_allot AS
  SELECT a.*, s1.name AS by_dcstore, s2.name AS by_drstore
  FROM ss_allot a
  LEFT JOIN aa_store s1 ON a.dcstoreid = s1.storeid
  LEFT JOIN aa_store s2 ON a.drstoreid = s2.storeid;

CREATE VIEW v_ss_allotdetail AS
  SELECT a.*, u.name AS by_unit, g.z_unitid AS by_zunitid, u0.name AS by_zunit, g.f_unit1id AS by_funit1id,
         u1.name AS by_funit1, g.f_unit2id AS by_funit2id, u2.name AS by_funit2, g.f_unit1rate AS by_funit1rate,
         g.f_unit2rate AS by_funit2rate
  FROM ss_allotdetail a
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid
  LEFT JOIN aa_unit u ON a.unitid = u.unitid
  LEFT JOIN aa_unit u0 ON g.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON g.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON g.f_unit2id = u2.unitid;
