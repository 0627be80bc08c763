#pragma once
// The requests of the office windows: departments, internal notices, the notepad and the system
// log. Plain functions: the windows take the boxes' texts and send what these build.

#include "core/request.h"

#include <QDateTime>
#include <QString>

class MemTable;

// The parts of one AA_Update1/ of a record; an empty fldcontent means nothing changed.
struct RecordUpdate {
    QString fldcontent;
    QString checkid;
    QString checkfld;
    QString condition;
    bool unchanged() const { return fldcontent.isEmpty(); }
};
// The AA_Update1/ of u on table, the row read again from view by key.
UpdateRequest ReloadingUpdate(const RecordUpdate &u, const QString &table, const QString &view, const QString &key);

// ---- departments (aa_department) ----

struct DepartmentInput {
    QString name, namecode, controller, billmark, remark;
    bool stopped = false;  // 停用标志
};

inline constexpr char kDepartmentFields[] = "name,namecode,controller,billmark,remark,useflag";

// "'N','C','P','M','R',0" with every quote doubled.
QString DepartmentInsertValues(const DepartmentInput &in);
// "name='N'"
QString DepartmentDuplicateCondition(const DepartmentInput &in);
// The changed fields against the stored row of stored (its current row).
RecordUpdate BuildDepartmentUpdate(const DepartmentInput &in, const MemTable &stored, int departmentId);

// ---- internal notices (oa_callboard) ----

struct NoticeInput {
    QString title, start, end, content;  // start and end as shown, "yyyy-MM-dd HH:mm:ss"
};

inline constexpr char kNoticeFields[] = "title,content,opdate,opid,startdate,enddate,updatetime,updateopid";

QString NoticeInsertValues(const NoticeInput &in, const QDateTime &now, int operatorId);
QString TitleDuplicateCondition(const QString &title);  // "title='T'"
RecordUpdate BuildNoticeUpdate(const NoticeInput &in, const MemTable &stored, int callboardId, const QDateTime &now,
                               int operatorId);

// ---- the notepad (oa_note) ----

struct NoteInput {
    QString title, content;
    bool isPrivate = true;  // the box "私有"
};

inline constexpr char kNoteFields[] = "title,content,opdate,opid,flag,updatetime,updateopid";

// The stored flag of a note: 1 opens it to every operator, 0 keeps it to its author.
int NoteFlag(bool isPrivate);
bool NoteIsPrivate(const MemTable &stored);  // the box state of the stored row's flag
// "(opid=N) or (opid<>N and flag=1)"
QString NoteListCondition(int operatorId);
QString NoteInsertValues(const NoteInput &in, const QDateTime &now, int operatorId);
RecordUpdate BuildNoteUpdate(const NoteInput &in, const MemTable &stored, int noteId, const QDateTime &now,
                             int operatorId);

// ---- the system log (v_xt_log) ----

// The condition of a node of the period tree ("全部", "今日" ... "去年"); "1=1" for any other.
QString SysLogPeriodCondition(const QString &caption);
// The keyword condition over billcode, opdate, opcontent, by_op and by_opcode; "1=1" for none.
QString SysLogKeywordCondition(const QString &keyword);
