-- Files attached to products (referbilltype 0) and staff (1). filedata holds the file, thumbdata the
-- "l_" thumbnail and smallthumbdata the "s_" one (the product lists') the server makes of a picture
-- at the first request. An owner has at most one default file.

CREATE TABLE aa_picfile (
  picfileid INTEGER PRIMARY KEY,
  opid INTEGER,
  opdate DATETIME,
  referbilltype INTEGER,
  refermasterid INTEGER,
  referdetailid INTEGER,
  defaultflag BOOLEAN DEFAULT 0,
  bm BOOLEAN DEFAULT 0,
  username TEXT,
  filename TEXT,
  remark TEXT,
  filetype TEXT,
  filesize TEXT,
  filepath TEXT,
  upstatus INTEGER DEFAULT 0,
  showflag INTEGER DEFAULT 0,
  filedata BLOB,
  thumbdata BLOB,
  smallthumbdata BLOB
);

CREATE VIEW v_aa_picfilelist AS
  SELECT a.picfileid, a.opid, a.opdate, a.referbilltype, a.refermasterid, a.referdetailid, a.defaultflag, a.bm,
         a.username, a.filename, a.remark, a.filetype, a.filesize, a.filepath, a.upstatus, a.showflag,
         CASE a.referbilltype WHEN 0 THEN g.tablecode ELSE s.tablecode END AS by_refercode,
         CASE a.referbilltype WHEN 0 THEN g.name ELSE s.name END AS by_refername
  FROM aa_picfile a
  LEFT JOIN aa_goods g ON a.referbilltype=0 AND g.goodsid=a.refermasterid
  LEFT JOIN aa_staff s ON a.referbilltype=1 AND s.staffid=a.refermasterid;
