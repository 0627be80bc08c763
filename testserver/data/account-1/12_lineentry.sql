-- Line entry demo data: the six prices of the products, auxiliary units, the company price
-- lists (customer prices of 北京华联商贸, supplier prices of 天津原料供应).

UPDATE aa_goods SET price2=880, price3=870, price4=860, price5=850, price6=840 WHERE goodsid=1;
UPDATE aa_goods SET price2=95, price3=92, price4=90, price5=88, price6=85,
                    f_unit1id=2, f_unit1rate=10, r_unitflag=1, c_unitflag=1 WHERE goodsid=2;
UPDATE aa_goods SET price2=47, price3=46, price4=45, price5=44, price6=43,
                    f_unit1id=2, f_unit1rate=20, f_unit2id=3, f_unit2rate=0.5, r_unitflag=2, c_unitflag=2 WHERE goodsid=3;

INSERT INTO aa_goodsprice (goodsid, companyid, typeflag, price, remark) VALUES
  (1, 1, 1, 860, '客户协议价'),
  (2, 1, 1, 90, '客户协议价'),
  (1, 3, 0, 690, '采购协议价');
