-- Stock-taking documents: the counted warehouse (pdstoreid) and per line the counted quantity (qty, z_qty in the
-- base unit), the book quantity when the line was filled (acc_qty) and the profit or loss (pl_qty).

CREATE TABLE ss_bal (
  balid INTEGER PRIMARY KEY,
  billsource INTEGER DEFAULT 0, billdate DATE, billcode TEXT, op_name TEXT, billtype INTEGER DEFAULT 0,
  billstate INTEGER DEFAULT 0, printqty INTEGER DEFAULT 0, pdstoreid INTEGER, crklx_name TEXT,
  zg_name TEXT, ywy_name TEXT, department_name TEXT, m_remark TEXT, totalqty DECIMAL(18,4) DEFAULT 0,
  totalplqty DECIMAL(18,4) DEFAULT 0, totaltaxamt DECIMAL(18,4) DEFAULT 0, totalamt DECIMAL(18,4) DEFAULT 0,
  totalcostamt DECIMAL(18,4) DEFAULT 0, totalprofit DECIMAL(18,4) DEFAULT 0, cnamt TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT,
  emp_date DATETIME, zf_date DATETIME
);

CREATE TABLE ss_baldetail (
  baldetailid INTEGER PRIMARY KEY,
  balid INTEGER, goodsid INTEGER, tablecode TEXT, name TEXT, goodsmodal TEXT, unitid INTEGER,
  qty DECIMAL(18,4) DEFAULT 0, acc_qty DECIMAL(18,4), pl_qty DECIMAL(18,4) DEFAULT 0,
  z_qty DECIMAL(18,4) DEFAULT 0, f_qty1 DECIMAL(18,4) DEFAULT 0, f_qty2 DECIMAL(18,4) DEFAULT 0,
  price DECIMAL(18,4) DEFAULT 0, disc DECIMAL(18,4) DEFAULT 1, newprice DECIMAL(18,4) DEFAULT 0,
  taxrate DECIMAL(18,4) DEFAULT 0, taxamt DECIMAL(18,4) DEFAULT 0, amt DECIMAL(18,4) DEFAULT 0,
  costprice DECIMAL(18,4) DEFAULT 0, costamt DECIMAL(18,4) DEFAULT 0, profit DECIMAL(18,4) DEFAULT 0,
  barcode TEXT, d_remark TEXT, texture_name TEXT, parea_name TEXT, brand_name TEXT, color_name TEXT,
  packingtype_name TEXT, approvalno_name TEXT,
  f1 TEXT, j1 TEXT, y1 TEXT, s1 TEXT, b1 TEXT, q1 TEXT, w1 TEXT, sw1 TEXT, bw1 TEXT, qw1 TEXT, yy1 TEXT, sy1 TEXT, by1 TEXT, qy1 TEXT
);

-- What an audit changed in the stock of each product, so that unaudit and void of an audited count put it back.
CREATE TABLE ss_balmove (
  balmoveid INTEGER PRIMARY KEY, balid INTEGER, goodsid INTEGER, storeid INTEGER, delta DECIMAL(18,4) DEFAULT 0
);

CREATE VIEW v_ss_bal AS
  SELECT a.*, s.name AS by_pdstore
  FROM ss_bal a
  LEFT JOIN aa_store s ON a.pdstoreid = s.storeid;

CREATE VIEW v_ss_baldetail AS
  SELECT a.*, u.name AS by_unit, g.z_unitid AS by_zunitid, u0.name AS by_zunit, g.f_unit1id AS by_funit1id,
         u1.name AS by_funit1, g.f_unit2id AS by_funit2id, u2.name AS by_funit2, g.f_unit1rate AS by_funit1rate,
         g.f_unit2rate AS by_funit2rate
  FROM ss_baldetail a
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid
  LEFT JOIN aa_unit u ON a.unitid = u.unitid
  LEFT JOIN aa_unit u0 ON g.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON g.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON g.f_unit2id = u2.unitid;

INSERT INTO aa_inouttype (name, namecode, typeflag, defaultflag, useflag) VALUES ('月末盘点', 'YMPD', 4, 0, 0);
