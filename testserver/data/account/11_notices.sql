-- Internal notices. On 2024-01-05 notices 1, 2 and 3 are current, 4 has ended; 3 is current on that day only
-- and its title carries markup that a page must show as text.

INSERT INTO oa_callboard (callboardid, title, content, opdate, opid, startdate, enddate, viewcnt, updatetime, updateopid) VALUES
  (1, '系统升级通知', '本周六晚上系统升级，请提前保存数据。', '2024-01-02 08:30:00', 1, '2024-01-01', '2024-01-31', 3,
   '2024-01-02 08:30:00', 1),
  (2, '月末盘点安排', '各仓库请于月末完成盘点。', '2024-01-04 14:05:00', 2, '2024-01-04', '2024-01-10', 0,
   '2024-01-04 14:05:00', 2),
  (3, '<b>x</b>&amp;', '<i>不是格式</i>', '2024-01-05 07:00:09', 1, '2024-01-05', '2024-01-05', 0, '2024-01-05 07:00:09', 1),
  (4, '春节放假通知', '春节放假七天。', '2023-01-10 09:00:00', 1, '2023-01-15', '2023-12-31', 12, '2023-01-10 09:00:00', 1);
