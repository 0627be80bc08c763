-- cltconcfg.mdb: the connection settings of the server connection dialog (first row only).
-- srvpwd holds the verification code protected for the current user ("v1:" + base64).
CREATE TABLE srvcfg (
  srvflag INTEGER NOT NULL DEFAULT 0,  -- 0 IP address, 1 domain name, 2 account name
  srvname TEXT,
  srvport INTEGER,
  srvpwd  TEXT
);
