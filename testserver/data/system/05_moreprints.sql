-- The demo's print styles of the other types the windows print, each with the client's sample
-- template: labels and statements of stock-in and stock-out, receipts, payments, assembly and
-- transfer documents.
INSERT INTO xt_printstyle (stylename, DefaultName, MydefineName, PrintFile, curno, flag1, flag2, qty, defaultstyle, remark,
                           postop, postaccountid, postdatetime, filedata) VALUES
  ('入库标签', '入库标签', '入库标签', '1_ss_rkbq1.fr3', 1, 0, 1, 1, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_RKQB.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('入库对账单', '入库对账单', '入库对账单', '1_ss_rkdzd1.fr3', 1, 0, 2, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_RKDZD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('出库标签', '出库标签', '出库标签', '1_ss_ckbq1.fr3', 1, 0, 4, 1, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_CKBQ.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('出库对账单', '出库对账单', '出库对账单', '1_ss_ckdzd1.fr3', 1, 0, 5, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_CKDZD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('收款单', '收款单', '收款单', '1_ss_skd1.fr3', 1, 0, 6, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_SKD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('付款单', '付款单', '付款单', '1_ss_fkd1.fr3', 1, 0, 7, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_FKD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('拆装单', '拆装单', '拆装单', '1_ss_czd1.fr3', 1, 0, 8, 3, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_CZD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB))),
  ('调拨单', '调拨单', '调拨单', '1_ss_dbd1.fr3', 1, 0, 9, 2, 1, '', '系统管理员', 1, '2024-01-10 09:00:00',
   COALESCE(sample_template('Sample_DBD.fr3'), CAST('<?xml version="1.0" encoding="utf-8"?><TfrxReport/>' AS BLOB)));
