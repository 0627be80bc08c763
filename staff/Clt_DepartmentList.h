#pragma once
// "部门目录": the department list (aa_department), in use and stopped alike.

#include "officelist.h"

OfficeListSpec DepartmentListSpec();

class TFrm_Clt_DepartmentList : public TOfficeList {
    Q_OBJECT
public:
    explicit TFrm_Clt_DepartmentList(QWidget *owner = nullptr);
};
