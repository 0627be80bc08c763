-- Line entry: the picture file of a product (its thumbnail name for the product selection) and
-- the product view with it.

CREATE TABLE aa_goodsfile (goodsfileid INTEGER PRIMARY KEY, goodsid INTEGER UNIQUE, filename TEXT, picfile BLOB);

DROP VIEW v_aa_goodslist;
CREATE VIEW v_aa_goodslist AS
  SELECT a.*, t.levelcode, t.name AS by_goodstype,
         (SELECT ifnull(SUM(p.stock),0) FROM aa_partstore p WHERE p.goodsid=a.goodsid) AS stock,
         f.picfile,
         u0.name AS by_zunit, u1.name AS by_funit1, u2.name AS by_funit2,
         f.filename AS by_filename
  FROM aa_goods a
  LEFT JOIN aa_goodstype t ON a.goodstypeid = t.goodstypeid
  LEFT JOIN aa_unit u0 ON a.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON a.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON a.f_unit2id = u2.unitid
  LEFT JOIN aa_goodsfile f ON f.goodsid = a.goodsid;
