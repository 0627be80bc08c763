#pragma once
// The staff record's checks, its AA_EditMulit/ save with the rights as detail table 0, the staff
// list's conditions and the rights copy, built from plain values (no window needed).

#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/json.h"
#include "shell/pagedlist.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

class DetailChangeEncoder;
class MemTable;

// What the boxes hold (texts as typed; a null date for an empty date box).
struct StaffInput {
    QString name, namecode, tablecode, phone;
    QDate birthday;
    QString sex, place, education, professional, school, job;
    int departmentid = 0;  // 0: none
    QDate entrydate, leavedate;
    QString idcard, zip, adr, wxcode, e_mail, qq, remark;
    bool useflag = false;
    bool loginflag_p = false;
    bool loginflag_m = false;
    bool gly_flag = false;
    bool zg_flag = false;
    bool kj_flag = false;
    bool sk_flag = true;
    bool fk_flag = true;
    bool ywy_flag = false;
};

// The offers of the boxes 性别 and 学历.
QStringList StaffSexItems();
QStringList StaffEducationItems();

// The checks of the save buttons; captions are the labels' texts ("员工姓名："). Empty message:
// the save may start.
struct StaffCheck {
    enum Focus { None, Name, Code };
    QString message;
    Focus focus = None;
};
StaffCheck CheckStaff(const StaffInput &in, int saveMode, const QString &nameCaption, const QString &codeCaption);

// The master part of the save.
using StaffMaster = MultiTableMaster;
StaffMaster BuildStaffInsert(const StaffInput &in, const QDateTime &now, int operatorId);
// The boxes that differ from loaded (its current row, else row 0), then the two stamps.
StaffMaster BuildStaffUpdate(const StaffInput &in, const MemTable &loaded, int staffId, const QDateTime &now,
                             int operatorId);

// The whole AA_EditMulit/ body; rights (null or closed: no changes) is detail table 0.
JsonObject BuildStaffSaveRequest(const StaffInput &in, int saveMode, const MemTable &loaded, int staffId,
                                 const MemTable *rights, DetailChangeEncoder &encoder, const QDateTime &now,
                                 int operatorId);

// Posts the save (worker thread): message "" saved or the reason, "保存失败！" without a usable
// reply; staffId the new key of a new record. The record is read back into reloaded when the id
// is known.
struct StaffSaveResult {
    WriteResult write;
    int staffId = 0;
};
StaffSaveResult SaveStaff(const HttpClient &client, const JsonObject &request, bool isNew, int staffId,
                          MemTable &reloaded);

// The record (all fields of v_aa_stafflist) and the rights rows of a staff member.
void LoadStaffRecord(MemTable &table, const HttpClient &client, int staffId);
void LoadStaffRightRows(MemTable &table, const HttpClient &client, int staffId);
// An empty rights table (authoritydetailid, staffid, tablecode), for a new staff member whose
// read gave no table.
void MakeEmptyRightRows(MemTable &table);

// The staff list: search items (without 显示全部), the status part (0 全部, 1 在职, 2 离职) and
// the department part (0: none).
QList<PagedListSearchItem> StaffSearchItems();
QString StaffStateCondition(int state);
QString StaffDepartmentCondition(int departmentId);

// XT_RightCopy/: the rights of sourceId to every target.
JsonObject BuildRightCopyRequest(int sourceId, const QList<int> &targets);
// Worker thread: Tr(msg), or Tr("复制失败！") without a usable reply.
QString CopyStaffRights(const HttpClient &client, const JsonObject &request);
