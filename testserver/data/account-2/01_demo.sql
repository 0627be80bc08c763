-- Demo data of account set 2 (测试账套). Passwords: see README.md.

INSERT INTO aa_department (departmentid, name, namecode, controller, billmark, remark, useflag) VALUES
  (1, '综合部', 'ZHB', '', 'ZH', '', 0);

INSERT INTO aa_staff (staffid, tablecode, name, namecode, departmentid, useflag, loginflag_p, gly_flag, idlemin, printwayid,
                      startdate, loginpwd, pwdsalt) VALUES
  (1, 'YG0001', '系统管理员', 'XTGLY', 1, 0, 1, 1, 0, 1, '2024-01-01',
   '809c89c6c10c22c021a875bc699c690a22d43ecb7c1a41de1288d01d2e64041d', 'a2s1'),
  (2, 'YG0002', '王五', 'WW', 1, 0, 1, 0, 5, NULL, '2024-01-01',
   '2b134a51472842d9eeebdc23f5acf4d057f35624261e314c938b398622bc50f7', 'a2s2');

INSERT INTO xt_authoritydetail (staffid, tablecode) VALUES (2, '0101001');

UPDATE xt_accountset SET cfgvalues = '测试仓库管理' WHERE cfgkey = 'softname';
