-- Notes and system log rows. Notes 1 and 4 are private to their authors (flag 0), 2 and 3 are
-- open to every operator (flag 1). Log rows around 2024-03-15: two that day, one the day before,
-- one in February, one in 2023; row 3 carries a quote in its event.

INSERT INTO oa_note (noteid, title, content, opdate, opid, flag, updatetime, updateopid) VALUES
  (1, '管理员私有记事', '只有系统管理员能看到。', '2024-03-01 09:00:00', 1, 0, '2024-03-01 09:00:00', 1),
  (2, '管理员公开记事', '所有操作员都能看到。', '2024-03-02 09:00:00', 1, 1, '2024-03-02 09:00:00', 1),
  (3, '张三公开记事', '张三写给大家的记事。', '2024-03-03 10:00:00', 2, 1, '2024-03-03 10:00:00', 2),
  (4, '张三私有记事', '张三自己的记事。', '2024-03-04 11:00:00', 2, 0, '2024-03-04 11:00:00', 2);

INSERT INTO xt_log (logid, billid, logflag, loginflag, opid, opdate, billcode, opcontent) VALUES
  (1, 0, 0, 0, 1, '2023-12-20 08:00:00', '', '登录系统'),
  (2, 0, 0, 1, 2, '2024-02-20 08:30:00', '', '登录系统'),
  (3, 99, 2, 0, 2, '2024-03-14 16:00:00', 'RK20240314-0099', '修改备注''急件'''),
  (4, 0, 0, 0, 1, '2024-03-15 08:00:00', '', '登录系统'),
  (5, 99, 2, 0, 1, '2024-03-15 09:30:00', 'RK20240314-0099', '审核');
