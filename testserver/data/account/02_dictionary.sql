-- The system dictionary: lists of names with a default flag and a use flag.

CREATE TABLE aa_carea (careaid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_texture (textureid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_parea (pareaid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_unit (unitid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_brand (brandid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_color (colorid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_packingtype (packingtypeid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_approvalno (approvalnoid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_store (storeid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_inouttype (inouttypeid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, typeflag INTEGER DEFAULT 0, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_invoice (invoiceid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_remark (remarkid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, typeflag INTEGER DEFAULT 0, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_printway (printwayid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);
CREATE TABLE aa_chargetype (chargetypeid INTEGER PRIMARY KEY, name TEXT, namecode TEXT, defaultflag BOOLEAN DEFAULT 0, useflag BOOLEAN DEFAULT 0);

INSERT INTO aa_unit (name, namecode, defaultflag, useflag) VALUES ('个', 'G', 1, 0), ('箱', 'X', 0, 0), ('千克', 'QK', 0, 0);
INSERT INTO aa_store (name, namecode, defaultflag, useflag) VALUES ('主仓库', 'ZCK', 1, 0), ('分仓库', 'FCK', 0, 0);
INSERT INTO aa_carea (name, namecode, defaultflag, useflag) VALUES ('华北', 'HB', 1, 0), ('华东', 'HD', 0, 0);
INSERT INTO aa_inouttype (name, namecode, typeflag, defaultflag, useflag) VALUES
  ('采购入库', 'CGRK', 0, 1, 0), ('销售出库', 'XSCK', 1, 1, 0), ('组装', 'ZZ', 2, 1, 0), ('调拨', 'DB', 3, 1, 0), ('盘点', 'PD', 4, 1, 0);
INSERT INTO aa_remark (name, namecode, typeflag, defaultflag, useflag) VALUES ('加急', 'JJ', 0, 0, 0), ('易碎', 'YS', 1, 0, 0);
INSERT INTO aa_printway (name, namecode, defaultflag, useflag) VALUES ('直接打印', 'ZJDY', 1, 0), ('打印预览', 'DYYL', 0, 0);
INSERT INTO aa_chargetype (name, namecode, defaultflag, useflag) VALUES ('现金', 'XJ', 1, 0), ('银行转账', 'YHZZ', 0, 0);
