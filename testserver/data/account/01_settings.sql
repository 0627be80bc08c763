-- Settings, grid configuration and numbering of an account set.

CREATE TABLE xt_accountset (
  accountsetid INTEGER PRIMARY KEY,
  cfgkey TEXT,
  cfgvalues TEXT,
  name TEXT,
  remark TEXT,
  typeflag INTEGER DEFAULT 0
);

INSERT INTO xt_accountset (cfgkey, cfgvalues, name, remark, typeflag) VALUES
  ('softname', '仓库出入库管理系统', '软件名称', '', 0),
  ('amtunit', '￥', '金额单位', '', 0),
  ('printpreview', '1', '打印预览', '1---是   0---否', 0),
  ('useaccountname', '0', '使用账套名称', '1---是   0---否', 0),
  ('amtminus', '0', '允许负库存', '1---是   0---否', 0),
  ('printfixed', '0', '固定打印', '1---是   0---否', 0),
  ('lower2upper', '1', '小写转大写', '1---是   0---否', 0),
  ('editbillcode', '1', '允许修改单号', '1---是   0---否', 0),
  ('editbilldate', '1', '允许修改日期', '1---是   0---否', 0),
  ('defaultprint', '0', '默认打印', '1---是   0---否', 0),
  ('repeatprint', '1', '允许重复打印', '1---是   0---否', 0),
  ('printpicflag', '0', '打印图片', '1---是   0---否', 0),
  ('taxrate', '0.13', '税率', '', 0),
  ('point_qty', '2', '数量小数位', '', 0),
  ('point_price', '2', '单价小数位', '', 0),
  ('point_amt', '2', '金额小数位', '', 0),
  ('point_ratio', '2', '比率小数位', '', 0),
  ('comma_qty', '0', '数量千分位', '1---是   0---否', 0),
  ('comma_price', '0', '单价千分位', '1---是   0---否', 0),
  ('comma_amt', '1', '金额千分位', '1---是   0---否', 0),
  ('pagesize_p', '20', '每页记录数', '', 0);

CREATE TABLE xt_billconfig (
  billconfigid INTEGER PRIMARY KEY,
  billtype TEXT,
  billmark TEXT,
  codetype TEXT,
  separator TEXT,
  startno TEXT,
  dateseparator BOOLEAN DEFAULT 0,
  notype BOOLEAN DEFAULT 0,
  departmentlimit BOOLEAN DEFAULT 0,
  example TEXT
);

INSERT INTO xt_billconfig (billtype, billmark, codetype, separator, startno, dateseparator, notype, departmentlimit, example) VALUES
  ('0', 'RK', '年月日', '-', '0001', 0, 1, 0, 'RK20240101-0001'),
  ('1', 'CK', '年月日', '-', '0001', 0, 1, 0, 'CK20240101-0001'),
  ('2', 'SK', '年月日', '-', '0001', 0, 1, 0, 'SK20240101-0001'),
  ('3', 'FK', '年月日', '-', '0001', 0, 1, 0, 'FK20240101-0001'),
  ('4', 'ZZ', '年月日', '-', '0001', 0, 1, 0, 'ZZ20240101-0001'),
  ('5', 'DB', '年月日', '-', '0001', 0, 1, 0, 'DB20240101-0001'),
  ('6', 'PD', '年月日', '-', '0001', 0, 1, 0, 'PD20240101-0001');

CREATE TABLE aa_stafflvcfg (
  stafflvcfgid INTEGER PRIMARY KEY,
  staffid INTEGER,
  gridname TEXT,
  s_truecolname TEXT,
  s_bycolname TEXT,
  d_colcaption TEXT,
  m_colcaption TEXT,
  m_colwidth INTEGER,
  m_colno INTEGER,
  m_showflag BOOLEAN DEFAULT 1,
  m_colfixleft BOOLEAN DEFAULT 0,
  m_colfixright BOOLEAN DEFAULT 0,
  d_readonly BOOLEAN DEFAULT 0,
  d_colproperties INTEGER DEFAULT 0,
  d_decimalplaces INTEGER,
  d_coldisplayformat TEXT,
  d_footer BOOLEAN DEFAULT 0,
  d_totalfooterkind INTEGER,
  d_totalfooterposition INTEGER,
  d_groupfooter BOOLEAN DEFAULT 0,
  d_groupfooterkind INTEGER,
  d_groupfooterposition INTEGER,
  d_groupfooterformat TEXT,
  d_popupcontrolflag INTEGER
);

-- Configured report statements: :condition1..3, :startdate, :enddate, :dateflag, :orderby.
CREATE TABLE xt_reportsql (
  reportflag INTEGER PRIMARY KEY,
  sqltext TEXT
);
