-- Products, companies and their categories.

CREATE TABLE aa_goodstype (goodstypeid INTEGER PRIMARY KEY, parentid INTEGER DEFAULT -1, name TEXT, namecode TEXT, levelcode TEXT, tablecode TEXT);
CREATE TABLE aa_companytype (companytypeid INTEGER PRIMARY KEY, parentid INTEGER DEFAULT -1, name TEXT, namecode TEXT, levelcode TEXT, tablecode TEXT);

CREATE TABLE aa_company (
  companyid INTEGER PRIMARY KEY,
  tablecode TEXT, name TEXT, namecode TEXT, phone TEXT, linkman TEXT, companytypeid INTEGER, wxcode TEXT, zip TEXT, adr TEXT,
  url TEXT, e_mail TEXT, qq TEXT, carea_name TEXT, disc DECIMAL(18,4) DEFAULT 1, c_useprice INTEGER DEFAULT 0,
  p_useprice INTEGER DEFAULT 0, fax TEXT, taxno TEXT, bankno TEXT, bank TEXT, remark TEXT, useflag BOOLEAN DEFAULT 0,
  c_flag BOOLEAN DEFAULT 0, p_flag BOOLEAN DEFAULT 0, startdate DATE, updatetime DATETIME, updateop TEXT
);

CREATE TABLE aa_goods (
  goodsid INTEGER PRIMARY KEY,
  tablecode TEXT, name TEXT, namecode TEXT, goodsflag INTEGER DEFAULT 0, z_unitid INTEGER, f_unit1id INTEGER,
  f_unit1rate DECIMAL(18,4), f_unit2id INTEGER, f_unit2rate DECIMAL(18,4), goodsmodal TEXT, providerno TEXT,
  goodstypeid INTEGER, texture_name TEXT, parea_name TEXT, brand_name TEXT, color_name TEXT, packingtype_name TEXT,
  approvalno_name TEXT, pdays TEXT, price DECIMAL(18,4), price2 DECIMAL(18,4), price3 DECIMAL(18,4),
  price4 DECIMAL(18,4), price5 DECIMAL(18,4), price6 DECIMAL(18,4), costprice DECIMAL(18,4), barcode TEXT,
  r_unitflag INTEGER DEFAULT 0, c_unitflag INTEGER DEFAULT 0, suserdef1 TEXT, suserdef2 TEXT, suserdef3 TEXT,
  suserdef4 TEXT, suserdef5 TEXT, suserdef6 TEXT, remark TEXT, useflag BOOLEAN DEFAULT 0, startdate DATE,
  updatetime DATETIME, updateop TEXT
);

CREATE TABLE aa_partstore (
  partstoreid INTEGER PRIMARY KEY, goodsid INTEGER, storeid INTEGER, stock DECIMAL(18,4) DEFAULT 0,
  maxstock DECIMAL(18,4) DEFAULT 0, minstock DECIMAL(18,4) DEFAULT 0
);

CREATE TABLE aa_goodsprice (
  goodspriceid INTEGER PRIMARY KEY, goodsid INTEGER, companyid INTEGER, typeflag INTEGER DEFAULT 1,
  price DECIMAL(18,4), remark TEXT
);

CREATE VIEW v_aa_companylist AS
  SELECT a.*, t.name AS by_companytype, t.levelcode,
         (SELECT ifnull(SUM(s.d_rvdamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=1 AND s.billstate=1) AS t_rvdamt,
         (SELECT ifnull(SUM(s.d_rveamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=1 AND s.billstate=1) AS t_rveamt,
         (SELECT ifnull(SUM(s.d_rvdamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=0 AND s.billstate=1) AS t_pydamt,
         (SELECT ifnull(SUM(s.d_rveamt),0) FROM ss_sale s WHERE s.companyid=a.companyid AND s.billtype=0 AND s.billstate=1) AS t_pyeamt
  FROM aa_company a LEFT JOIN aa_companytype t ON a.companytypeid = t.companytypeid;

CREATE VIEW v_aa_goodslist AS
  SELECT a.*, t.levelcode, t.name AS by_goodstype,
         (SELECT ifnull(SUM(p.stock),0) FROM aa_partstore p WHERE p.goodsid=a.goodsid) AS stock,
         NULL AS picfile,
         u0.name AS by_zunit, u1.name AS by_funit1, u2.name AS by_funit2,
         NULL AS by_filename
  FROM aa_goods a
  LEFT JOIN aa_goodstype t ON a.goodstypeid = t.goodstypeid
  LEFT JOIN aa_unit u0 ON a.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON a.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON a.f_unit2id = u2.unitid;

CREATE VIEW v_aa_goodsprice AS
  SELECT a.*, c.name AS by_companyname, c.tablecode AS by_companyno
  FROM aa_goodsprice a LEFT JOIN aa_company c ON a.companyid = c.companyid;

CREATE VIEW v_aa_partstorelist AS
  SELECT a.*, s.name AS by_store, g.tablecode AS by_tablecode, g.name AS by_name, g.namecode AS by_namecode,
         g.goodsmodal AS by_goodsmodal, g.barcode AS by_barcode, g.costprice, g.price AS by_price, t.levelcode
  FROM aa_partstore a
  LEFT JOIN aa_store s ON a.storeid = s.storeid
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid
  LEFT JOIN aa_goodstype t ON g.goodstypeid = t.goodstypeid;
