-- Stored column layouts of the demo operators (account set 1).
-- 张三 (2): the staff list with its own captions, widths and order, two columns hidden.
INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, s_bycolname, d_colcaption, m_colcaption, m_colwidth,
                           m_colno, m_showflag, d_readonly, d_colproperties, d_decimalplaces, d_coldisplayformat,
                           d_footer, d_totalfooterkind, d_totalfooterposition) VALUES
  (2, '员工目录主项', 'name', '', '姓名', '员工姓名', 140, 1, 1, 1, 0, 0, '', 0, 0, 0),
  (2, '员工目录主项', 'tablecode', '', '工号', '编号', 70, 2, 1, 1, 0, 0, '', 0, 0, 0),
  (2, '员工目录主项', 'by_department', 'departmentid', '部门', '所属部门', 120, 3, 1, 0, 8, 0, '', 0, 0, 0),
  (2, '员工目录主项', 'idlemin', '', '锁屏分钟', '锁屏分钟', 80, 4, 1, 0, 4, 2, '', 1, 5, 0),
  (2, '员工目录主项', 'loginflag_p', '', '电脑端登录', '电脑登录', 60, 5, 1, 1, 2, 0, '', 0, 0, 0),
  (2, '员工目录主项', 'phone', '', '电话', '电话', 110, 6, 0, 1, 0, 0, '', 0, 0, 0),
  (2, '员工目录主项', 'namecode', '', '助记码', '助记码', 80, 7, 0, 1, 0, 0, '', 0, 0, 0),
  (2, '员工目录主项', 'job;drop', '', '职务', '职务', 90, 8, 1, 1, 0, 0, '', 0, 0, 0);
-- 张三 (2): the company list, two columns.
INSERT INTO aa_stafflvcfg (staffid, gridname, s_truecolname, s_bycolname, d_colcaption, m_colcaption, m_colwidth,
                           m_colno, m_showflag, d_readonly, d_colproperties) VALUES
  (2, '客户目录主项', 'tablecode', '', '客户编号', '客户编号', 90, 1, 1, 1, 0),
  (2, '客户目录主项', 'name', '', '客户名称', '客户全称', 200, 2, 1, 1, 0);
