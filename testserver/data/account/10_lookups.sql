-- Entries of the lists the lookups and the dictionary window show besides the ones above: a
-- disabled entry, which the lookups leave out.

INSERT INTO aa_brand (name, namecode, defaultflag, useflag) VALUES ('华为', 'HW', 0, 0), ('小米', 'XM', 1, 0), ('停产牌', 'TCP', 0, 1);
INSERT INTO aa_color (name, namecode, defaultflag, useflag) VALUES ('红色', 'HS', 0, 0), ('蓝色', 'LS', 0, 0);
