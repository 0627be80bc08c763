/*
 * Extends the titled text editor by two time boxes and overrides its steps for showing, checking
 * and saving; OpenCallboardEditor runs it modally and returns when it is closed.
 */
#pragma once
// "公告资料": the editor of one internal notice (oa_callboard).

#include "officeeditor.h"
#include "officerequests.h"

class DateTimeBox;

class TFrm_Clt_CallboardEdit1 : public TTitledTextEditor {
    Q_OBJECT
public:
    explicit TFrm_Clt_CallboardEdit1(QWidget *owner = nullptr);

    DateTimeBox *DTP_Start = nullptr;  // 起始时间
    DateTimeBox *DTP_End = nullptr;    // 截止时间

    NoticeInput typedNotice() const;

protected:
    void showRecord(bool existing) override;
    bool validateRecord() override;
    SaveWork prepareSave() override;
};

void OpenCallboardEditor(QWidget *owner, GridView *listView, int editMode);
