-- The demo's server print styles carry the client's sample templates, so that a synchronised PC prints.
UPDATE xt_printstyle SET filedata = COALESCE(sample_template('Sample_RKD.fr3'), filedata) WHERE PrintFile = '1_ss_rkd1.fr3';
UPDATE xt_printstyle SET filedata = COALESCE(sample_template('Sample_CKD.fr3'), filedata) WHERE PrintFile = '1_ss_ckd1.fr3';
