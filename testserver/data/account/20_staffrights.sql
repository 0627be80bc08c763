-- A deleted staff member's rights go with him.

CREATE TRIGGER aa_staff_rights_gone AFTER DELETE ON aa_staff
BEGIN
  DELETE FROM xt_authoritydetail WHERE staffid = OLD.staffid;
END;
