-- Demo picture files of the products (their thumbnails are stored files of the server).

INSERT INTO aa_goodsfile (goodsid, filename) VALUES (1, 'P0001.png'), (2, 'P0002.png'), (3, 'P0003.png');
