-- Staff deletion: a staff member still named by documents, the log or notices is refused with
-- "在用"; a deleted staff member's rights go with him.

CREATE TRIGGER aa_staff_in_use BEFORE DELETE ON aa_staff
WHEN EXISTS (SELECT 1 FROM ss_sale WHERE op_name = OLD.name OR ywy_name = OLD.name OR zg_name = OLD.name)
  OR EXISTS (SELECT 1 FROM xt_log WHERE opid = OLD.staffid)
  OR EXISTS (SELECT 1 FROM oa_callboard WHERE opid = OLD.staffid)
BEGIN
  SELECT RAISE(ABORT, '在用');
END;

CREATE TRIGGER aa_staff_rights_gone AFTER DELETE ON aa_staff
BEGIN
  DELETE FROM xt_authoritydetail WHERE staffid = OLD.staffid;
END;
