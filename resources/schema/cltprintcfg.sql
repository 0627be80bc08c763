-- cltprintcfg.mdb: the print-style catalogue, one row per style.
-- defaultstyle holds -1 for yes and 0 for no (as the older files did), so that
-- "order by defaultstyle" lists the default styles first.
CREATE TABLE printcfg (
  RecID         INTEGER PRIMARY KEY AUTOINCREMENT,
  stylename     TEXT,
  DefaultName   TEXT,
  MydefineName  TEXT,
  remark        TEXT,
  PrintFile     TEXT,
  curno         INTEGER NOT NULL DEFAULT 0,
  flag1         INTEGER NOT NULL DEFAULT 0,
  flag2         INTEGER NOT NULL DEFAULT 0,
  qty           INTEGER NOT NULL DEFAULT 0,
  defaultstyle  BOOLEAN NOT NULL DEFAULT 0,
  postaccountid INTEGER NOT NULL DEFAULT 0,
  postop        TEXT,
  postdatetime  DATETIME
);
