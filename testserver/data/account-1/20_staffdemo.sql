-- More staff of account set 1: operators of the warehouse and a member who has left.
INSERT INTO aa_staff (staffid, tablecode, name, namecode, phone, departmentid, useflag, loginflag_p, loginflag_m, gly_flag,
                      sk_flag, fk_flag, ywy_flag, startdate, entrydate, loginpwd, pwdsalt) VALUES
  (4, 'YG0004', '王芳', 'WF', '010-66660004', 2, 0, 1, 0, 0, 1, 1, 0, '2024-01-01', '2023-03-01', '', ''),
  (5, 'YG0005', '赵强', 'ZQ', '010-66660005', 2, 0, 1, 1, 0, 1, 1, 0, '2024-01-01', '2023-06-15', '', ''),
  (6, 'YG0006', '孙丽', 'SL', '010-66660006', 1, 1, 0, 0, 0, 1, 1, 1, '2024-01-01', '2022-05-01', '', '');

INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (4, '0101502'), (5, '0101802');
