-- Line entry: the product's picture (the stored name of its default picture file, aa_picfile of
-- 30_picfiles.sql, whose "s_" thumbnail the lists fetch) and the product views with it. A secret
-- picture is never a list's thumbnail.

CREATE VIEW v_aa_goodspicture AS
  SELECT f.refermasterid AS goodsid, f.filename
  FROM aa_picfile f
  WHERE f.picfileid IN (SELECT max(picfileid) FROM aa_picfile
                        WHERE referbilltype=0 AND showflag=1 AND defaultflag<>0 AND bm=0 GROUP BY refermasterid);

DROP VIEW v_aa_goodslist;
CREATE VIEW v_aa_goodslist AS
  SELECT a.*, t.levelcode, t.name AS by_goodstype,
         (SELECT ifnull(SUM(p.stock),0) FROM aa_partstore p WHERE p.goodsid=a.goodsid) AS stock,
         NULL AS picfile,
         u0.name AS by_zunit, u1.name AS by_funit1, u2.name AS by_funit2,
         f.filename AS by_filename
  FROM aa_goods a
  LEFT JOIN aa_goodstype t ON a.goodstypeid = t.goodstypeid
  LEFT JOIN aa_unit u0 ON a.z_unitid = u0.unitid
  LEFT JOIN aa_unit u1 ON a.f_unit1id = u1.unitid
  LEFT JOIN aa_unit u2 ON a.f_unit2id = u2.unitid
  LEFT JOIN v_aa_goodspicture f ON f.goodsid = a.goodsid;

-- Stock by warehouse: a storage row of a product with the product's data and its thumbnail.
DROP VIEW v_aa_partstorelist;
CREATE VIEW v_aa_partstorelist AS
  SELECT a.*, s.name AS by_store, a.stock * ifnull(g.f_unit1rate, 0) AS by_fstock1,
         a.stock * ifnull(g.f_unit2rate, 0) AS by_fstock2, g.tablecode AS by_tablecode, g.name AS by_name,
         g.namecode AS by_namecode,
         g.goodsmodal AS by_goodsmodal, g.providerno AS by_providerno, g.texture_name AS by_texture_name,
         g.parea_name AS by_parea_name, u0.name AS by_zunit, g.brand_name AS by_brand_name,
         g.color_name AS by_color_name, g.barcode AS by_barcode, g.remark AS by_remark, g.costprice,
         g.price AS by_price, g.price2 AS by_price2, g.useflag AS by_useflag, t.levelcode, t.name AS by_goodstype,
         f.filename AS by_filename, NULL AS by_picfile
  FROM aa_partstore a
  LEFT JOIN aa_store s ON a.storeid = s.storeid
  LEFT JOIN aa_goods g ON a.goodsid = g.goodsid
  LEFT JOIN aa_unit u0 ON g.z_unitid = u0.unitid
  LEFT JOIN aa_goodstype t ON g.goodstypeid = t.goodstypeid
  LEFT JOIN v_aa_goodspicture f ON f.goodsid = a.goodsid;
