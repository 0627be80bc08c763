-- cltgridcfg.mdb: default grid column layouts, one row per column of a grid name.
-- The columns are those of the server table aa_stafflvcfg; yes/no columns hold 1 or 0.
CREATE TABLE s_gridcfg (
  recid                 INTEGER PRIMARY KEY AUTOINCREMENT,
  stafflvcfgid          INTEGER,
  staffid               INTEGER,
  gridname              TEXT,
  s_truecolname         TEXT,
  s_bycolname           TEXT,
  d_colcaption          TEXT,
  m_colcaption          TEXT,
  m_colwidth            INTEGER,
  m_colno               INTEGER,
  m_showflag            INTEGER NOT NULL DEFAULT 1,
  m_colfixleft          BOOLEAN NOT NULL DEFAULT 0,
  m_colfixright         BOOLEAN NOT NULL DEFAULT 0,
  d_readonly            BOOLEAN NOT NULL DEFAULT 0,
  d_colproperties       INTEGER NOT NULL DEFAULT 0,
  d_decimalplaces       INTEGER NOT NULL DEFAULT 0,
  d_coldisplayformat    TEXT,
  d_footer              BOOLEAN NOT NULL DEFAULT 0,
  d_totalfooterkind     INTEGER NOT NULL DEFAULT 0,
  d_totalfooterposition INTEGER NOT NULL DEFAULT 0,
  d_groupfooter         BOOLEAN NOT NULL DEFAULT 0,
  d_groupfooterkind     INTEGER NOT NULL DEFAULT 0,
  d_groupfooterposition INTEGER NOT NULL DEFAULT 0,
  d_groupfooterformat   TEXT,
  d_popupcontrolflag    INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX s_gridcfg_gridname ON s_gridcfg (gridname, m_colno);
