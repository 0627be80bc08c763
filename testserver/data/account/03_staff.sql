-- Departments, staff (operators) and rights. loginpwd = hex SHA-256 of pwdsalt + password.

CREATE TABLE aa_department (
  departmentid INTEGER PRIMARY KEY,
  name TEXT,
  namecode TEXT,
  controller TEXT,
  billmark TEXT,
  remark TEXT,
  useflag BOOLEAN DEFAULT 0
);

CREATE TABLE aa_staff (
  staffid INTEGER PRIMARY KEY,
  tablecode TEXT,
  name TEXT,
  namecode TEXT,
  phone TEXT,
  birthday DATE,
  sex TEXT,
  place TEXT,
  education TEXT,
  professional TEXT,
  school TEXT,
  job TEXT,
  departmentid INTEGER,
  entrydate DATE,
  leavedate DATE,
  idcard TEXT,
  zip TEXT,
  adr TEXT,
  wxcode TEXT,
  e_mail TEXT,
  qq TEXT,
  remark TEXT,
  useflag BOOLEAN DEFAULT 0,
  loginflag_p BOOLEAN DEFAULT 1,
  loginflag_m BOOLEAN DEFAULT 0,
  gly_flag BOOLEAN DEFAULT 0,
  zg_flag BOOLEAN DEFAULT 0,
  kj_flag BOOLEAN DEFAULT 0,
  sk_flag BOOLEAN DEFAULT 0,
  fk_flag BOOLEAN DEFAULT 0,
  ywy_flag BOOLEAN DEFAULT 0,
  startdate DATE,
  updatetime DATETIME,
  updateopid INTEGER,
  idlemin INTEGER DEFAULT 0,
  printwayid INTEGER,
  loginpwd TEXT,
  pwdsalt TEXT
);

CREATE VIEW v_aa_stafflist AS
  SELECT a.staffid, a.tablecode, a.name, a.namecode, a.phone, a.birthday, a.sex, a.place, a.education, a.professional,
         a.school, a.job, a.departmentid, a.entrydate, a.leavedate, a.idcard, a.zip, a.adr, a.wxcode, a.e_mail, a.qq,
         a.remark, a.useflag, a.loginflag_p, a.loginflag_m, a.gly_flag, a.zg_flag, a.kj_flag, a.sk_flag, a.fk_flag,
         a.ywy_flag, a.startdate, a.updatetime, a.updateopid, a.idlemin, a.printwayid,
         b.name AS by_department, b.billmark AS by_departmentcode, u.name AS by_updateop
  FROM aa_staff a
  LEFT JOIN aa_department b ON a.departmentid = b.departmentid
  LEFT JOIN aa_staff u ON a.updateopid = u.staffid;

CREATE TABLE xt_authoritydetail (
  authoritydetailid INTEGER PRIMARY KEY,
  staffid INTEGER,
  tablecode TEXT
);
