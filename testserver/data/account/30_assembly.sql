-- Assembly and disassembly documents: finished goods (typeflag 0) and materials (typeflag 1) in one line table.

CREATE TABLE ss_comdis (
  comdisid INTEGER PRIMARY KEY,
  billsource INTEGER DEFAULT 0, billdate DATE, billcode TEXT, op_name TEXT, billtype INTEGER DEFAULT 1,
  billstate INTEGER DEFAULT 0, printqty INTEGER DEFAULT 0, cpstoreid INTEGER, clstoreid INTEGER, crklx_name TEXT,
  zg_name TEXT, ywy_name TEXT, department_name TEXT, m_remark TEXT,
  cp_totalqty DECIMAL(18,4) DEFAULT 0, cp_totaltaxamt DECIMAL(18,4) DEFAULT 0, cp_totalamt DECIMAL(18,4) DEFAULT 0,
  cp_totalcostamt DECIMAL(18,4) DEFAULT 0, cp_totalprofit DECIMAL(18,4) DEFAULT 0,
  cl_totalqty DECIMAL(18,4) DEFAULT 0, cl_totaltaxamt DECIMAL(18,4) DEFAULT 0, cl_totalamt DECIMAL(18,4) DEFAULT 0,
  cl_totalcostamt DECIMAL(18,4) DEFAULT 0, cl_totalprofit DECIMAL(18,4) DEFAULT 0,
  diff_amt DECIMAL(18,4) DEFAULT 0, cnamt TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT,
  emp_date DATETIME, zf_date DATETIME
);

CREATE TABLE ss_comdisdetail (
  comdisdetailid INTEGER PRIMARY KEY,
  comdisid INTEGER, typeflag INTEGER DEFAULT 0, goodsid INTEGER, tablecode TEXT, name TEXT, goodsmodal TEXT, unitid INTEGER,
  qty DECIMAL(18,4) DEFAULT 0, z_qty DECIMAL(18,4) DEFAULT 0, f_qty1 DECIMAL(18,4) DEFAULT 0, f_qty2 DECIMAL(18,4) DEFAULT 0,
  price DECIMAL(18,4) DEFAULT 0, disc DECIMAL(18,4) DEFAULT 1, newprice DECIMAL(18,4) DEFAULT 0,
  taxrate DECIMAL(18,4) DEFAULT 0, taxamt DECIMAL(18,4) DEFAULT 0, amt DECIMAL(18,4) DEFAULT 0,
  costprice DECIMAL(18,4) DEFAULT 0, costamt DECIMAL(18,4) DEFAULT 0, profit DECIMAL(18,4) DEFAULT 0,
  barcode TEXT, barcodecnt INTEGER, d_remark TEXT, texture_name TEXT, parea_name TEXT, brand_name TEXT, color_name TEXT,
  packingtype_name TEXT, approvalno_name TEXT, pdays INTEGER,
  suserdef1 TEXT, suserdef2 TEXT, suserdef3 TEXT, suserdef4 TEXT, suserdef5 TEXT, suserdef6 TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT
);

CREATE VIEW v_ss_comdis AS
  SELECT a.*, s1.name AS by_cpstore, s2.name AS by_clstore
  FROM ss_comdis a
  LEFT JOIN aa_store s1 ON a.cpstoreid = s1.storeid
  LEFT JOIN aa_store s2 ON a.clstoreid = s2.storeid;

CREATE VIEW v_ss_comdisdetail AS
  SELECT a.*, u.name AS by_unit, g.z_unitid AS by_zunitid, u0.name AS by_zunit, g.f_unit1id AS by_funit1id,
         u1.name AS by_funit1, g.f_unit2id AS by_funit2id, u2.name AS by_funit2, g.f_unit1rate AS by_funit1rate,
         g.f_unit2rate AS by_funit2rate
  FROM ss_comdisdetail a
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid
  LEFT JOIN aa_unit u ON a.unitid = u.unitid
  LEFT JOIN aa_unit u0 ON g.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON g.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON g.f_unit2id = u2.unitid;
