-- Operation log, notices and notes.

CREATE TABLE xt_log (
  logid INTEGER PRIMARY KEY, billid INTEGER, logflag INTEGER, loginflag INTEGER DEFAULT 0, opid INTEGER,
  opdate DATETIME, billcode TEXT, opcontent TEXT
);

CREATE VIEW v_xt_log AS
  SELECT a.*, s.name AS by_op, s.tablecode AS by_opcode FROM xt_log a LEFT JOIN aa_staff s ON a.opid = s.staffid;

CREATE TABLE oa_callboard (
  callboardid INTEGER PRIMARY KEY, title TEXT, content TEXT, opdate DATETIME, opid INTEGER, startdate DATETIME, enddate DATETIME,
  viewcnt INTEGER DEFAULT 0, updatetime DATETIME, updateopid INTEGER
);

CREATE VIEW v_oa_callboard AS
  SELECT a.*, s.name AS by_op, u.name AS by_updateop
  FROM oa_callboard a LEFT JOIN aa_staff s ON a.opid = s.staffid LEFT JOIN aa_staff u ON a.updateopid = u.staffid;

CREATE TABLE oa_note (
  noteid INTEGER PRIMARY KEY, title TEXT, content TEXT, opdate DATETIME, opid INTEGER, flag INTEGER DEFAULT 0,
  updatetime DATETIME, updateopid INTEGER
);

CREATE VIEW v_oa_note AS
  SELECT a.*, s.name AS by_op, u.name AS by_updateop
  FROM oa_note a LEFT JOIN aa_staff s ON a.opid = s.staffid LEFT JOIN aa_staff u ON a.updateopid = u.staffid;
