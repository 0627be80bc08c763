-- Default column layouts shipped in cltgridcfg.mdb (after cltgridcfg.sql):
--   sqlite3 shipped/cltgridcfg.mdb < schema/cltgridcfg.sql; sqlite3 shipped/cltgridcfg.mdb < schema/cltgridcfg_rows.sql
INSERT INTO s_gridcfg (gridname, s_truecolname, s_bycolname, d_colcaption, m_colcaption, m_colwidth, m_colno, m_showflag,
                       d_readonly, d_colproperties, d_decimalplaces, d_coldisplayformat, d_footer, d_totalfooterkind,
                       d_totalfooterposition) VALUES
  ('员工目录主项', 'tablecode', '', '工号', '工号', 90, 1, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'name', '', '姓名', '姓名', 100, 2, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'namecode', '', '助记码', '助记码', 80, 3, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'by_department', 'departmentid', '部门', '部门', 100, 4, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'sex', '', '性别', '性别', 60, 5, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'phone', '', '电话', '电话', 110, 6, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'job', '', '职务', '职务', 90, 7, 1, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'entrydate', '', '入职日期', '入职日期', 100, 8, 1, 1, 6, 0, '', 0, 0, 0),
  ('员工目录主项', 'loginflag_p', '', '电脑端登录', '电脑端登录', 80, 9, 1, 1, 2, 0, '', 0, 0, 0),
  ('员工目录主项', 'loginflag_m', '', '手机端登录', '手机端登录', 80, 10, 1, 1, 2, 0, '', 0, 0, 0),
  ('员工目录主项', 'useflag', '', '离职标志', '离职标志', 70, 11, 1, 1, 2, 0, '', 0, 0, 0),
  ('员工目录主项', 'idcard', '', '身份证号', '身份证号', 150, 12, 0, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'adr', '', '地址', '地址', 180, 13, 0, 1, 0, 0, '', 0, 0, 0),
  ('员工目录主项', 'remark', '', '备注', '备注', 150, 14, 1, 1, 0, 0, '', 0, 0, 0);
