-- The system file: account sets, server settings, sessions, print styles, stored files.

CREATE TABLE xt_sysinfo (
  sysinfoid INTEGER PRIMARY KEY,
  accountname TEXT,
  useflag BOOLEAN DEFAULT 0,
  remark TEXT
);

CREATE TABLE xt_srvcfg (
  cfgkey TEXT PRIMARY KEY,
  cfgvalues TEXT
);

CREATE TABLE xt_session (
  sessionid INTEGER PRIMARY KEY,
  loginguid TEXT,
  accountid INTEGER,
  opid INTEGER,
  loginstatus TEXT,
  loginclt TEXT,
  loginmachine TEXT,
  logintime DATETIME,
  logouttime DATETIME,
  activeflag BOOLEAN DEFAULT 0
);

CREATE TABLE xt_printstyle (
  printstyleid INTEGER PRIMARY KEY,
  stylename TEXT,
  DefaultName TEXT,
  MydefineName TEXT,
  PrintFile TEXT,
  curno INTEGER,
  flag1 INTEGER,
  flag2 INTEGER,
  qty INTEGER,
  defaultstyle BOOLEAN DEFAULT 0,
  remark TEXT,
  postop TEXT,
  postaccountid INTEGER,
  postdatetime DATETIME,
  filedata BLOB
);

CREATE TABLE xt_storedfile (
  filename TEXT PRIMARY KEY,
  content BLOB
);

INSERT INTO xt_sysinfo (sysinfoid, accountname, useflag, remark) VALUES
  (1, '演示账套', 0, ''),
  (2, '测试账套', 0, '');

INSERT INTO xt_srvcfg (cfgkey, cfgvalues) VALUES
  ('cltpwd', ''),
  ('linkstatus', 'ok'),
  ('srv_status', '1'),
  ('srv_version', '2024011701'),
  ('srv_sys_dbver', '5'),
  ('srv_act_dbver', '12'),
  ('wanip', '127.0.0.1'),
  ('demoip', '127.0.0.1'),
  ('clt.ini', '{"version":"30","title":"2024011701","content":""}'),
  ('reg_name', '演示贸易有限公司'),
  ('reg_linkman', '张经理'),
  ('reg_tel', '010-12345678'),
  ('reg_fax', '010-12345679'),
  ('reg_adr', '北京市朝阳区演示路1号'),
  ('reg_zip', '100000');

INSERT INTO xt_printstyle (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty, defaultstyle, remark,
                           postop, postaccountid, postdatetime, filedata) VALUES
  ('入库单', '入库单', '入库单', '1_ss_rkd1.fr3', 1, 0, 0, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB)),
  ('出库单', '出库单', '出库单', '1_ss_ckd1.fr3', 1, 0, 3, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB));
