-- The stock-taking document's print style (type 10), with the client's sample template.
INSERT INTO xt_printstyle (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty, defaultstyle, remark,
                           postop, postaccountid, postdatetime, filedata) VALUES
  ('盘点单', '盘点单', '盘点单', '1_ss_pdd1.fr3', 1, 0, 10, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_PDD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB)));
