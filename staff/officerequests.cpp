/*
 * Builds the SQL fragments with which the office windows insert, update and filter their records;
 * nothing here contacts the server. An update starts from keyed, compares the inputs with the
 * stored row and puts just the differing fields into fldcontent; ReloadingUpdate then turns the
 * parts into a request. The comparisons read the current row of the MemTable, or its first row
 * when none is current. Input texts pass through quoted or QuotedSQLText before they enter a
 * fragment, and new fragments must do the same.
 */
#include "officerequests.h"

#include "core/texthelpers.h"
#include "platform/memtable.h"

#include <QStringList>

namespace {

// Stored date-times are compared in the same pattern the notice boxes use; with another one an
// untouched box would count as changed.
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QuotedSQLText(text) + QLatin1Char('\'');
}

QString stored(const MemTable &t, const char *field)
{
    const int f = t.fieldIndex(QString::fromLatin1(field));
    // Without a current row this falls back to row 0; in an empty table the test 0 >= 0 below then
    // ends the read.
    const int row = t.currentRow() >= 0 ? t.currentRow() : 0;
    if (f < 0 || row >= t.rowCount())
        return QString();
    return t.text(row, f);
}

// A null, a missing field and a missing row all read as false, any non-zero number as true.
bool storedFlag(const MemTable &t, const char *field)
{
    const int f = t.fieldIndex(QString::fromLatin1(field));
    const int row = t.currentRow() >= 0 ? t.currentRow() : 0;
    if (f < 0 || row >= t.rowCount() || t.isNull(row, f))
        return false;
    return t.toInt(row, f) != 0;
}

// A stored date-time as the date boxes show it.
QString storedStamp(const MemTable &t, const char *field)
{
    const int f = t.fieldIndex(QString::fromLatin1(field));
    const int row = t.currentRow() >= 0 ? t.currentRow() : 0;
    if (f < 0 || row >= t.rowCount() || t.isNull(row, f))
        return QString();
    if (isDateTimeKind(t.field(f).kind))
        return t.toDateTime(row, f).toString(kStampFormat);
    return t.text(row, f);
}

// Ends a SET list, so it has no trailing comma; the notice and note builders put it after pieces
// that each end in one.
QString stamps(const QDateTime &now, int operatorId)
{
    return QStringLiteral("updatetime='") + now.toString(kStampFormat) + QStringLiteral("',updateopid=")
           + QString::number(operatorId);
}

// For "noteid" and 12 both checkid and condition become noteid=12; fldcontent and checkfld are
// left for the caller to fill.
RecordUpdate keyed(const QString &key, int id)
{
    RecordUpdate u;
    u.checkid = key + QLatin1Char('=') + QString::number(id);
    u.condition = u.checkid;
    return u;
}

}  // namespace

// The values carry no names, so their order must stay that of kDepartmentFields. The last one is
// useflag, where 1 means stopped.
QString DepartmentInsertValues(const DepartmentInput &in)
{
    return quoted(in.name) + QLatin1Char(',') + quoted(in.namecode) + QLatin1Char(',') + quoted(in.controller)
           + QLatin1Char(',') + quoted(in.billmark) + QLatin1Char(',') + quoted(in.remark) + QLatin1Char(',')
           + (in.stopped ? QStringLiteral("1") : QStringLiteral("0"));
}

QString DepartmentDuplicateCondition(const DepartmentInput &in)
{
    return QStringLiteral("name=") + quoted(in.name);
}

// Departments get no update stamp, so the pieces are simply joined; without a difference
// fldcontent stays empty and unchanged() is true.
RecordUpdate BuildDepartmentUpdate(const DepartmentInput &in, const MemTable &t, int departmentId)
{
    RecordUpdate u = keyed(QStringLiteral("departmentid"), departmentId);
    QStringList set;
    const bool nameChanged = in.name != stored(t, "name");
    if (nameChanged)
        set << QStringLiteral("name=") + quoted(in.name);
    if (in.namecode != stored(t, "namecode"))
        set << QStringLiteral("namecode=") + quoted(in.namecode);
    if (in.controller != stored(t, "controller"))
        set << QStringLiteral("controller=") + quoted(in.controller);
    if (in.billmark != stored(t, "billmark"))
        set << QStringLiteral("billmark=") + quoted(in.billmark);
    if (in.remark != stored(t, "remark"))
        set << QStringLiteral("remark=") + quoted(in.remark);
    if (in.stopped != storedFlag(t, "useflag"))
        set << (in.stopped ? QStringLiteral("useflag=1") : QStringLiteral("useflag=0"));
    u.fldcontent = set.join(QLatin1Char(','));
    // The row's own name would satisfy the duplicate condition, so it is used only for a changed
    // name; otherwise a condition on a negative id takes its place.
    u.checkfld = nameChanged ? DepartmentDuplicateCondition(in) : QStringLiteral("departmentid<0");
    return u;
}

QString TitleDuplicateCondition(const QString &title)
{
    return QStringLiteral("title=") + quoted(title);
}

// Follows kNoticeFields: the same time and operator fill opdate and opid as well as updatetime and
// updateopid.
QString NoticeInsertValues(const NoticeInput &in, const QDateTime &now, int operatorId)
{
    const QString when = quoted(now.toString(kStampFormat));
    const QString op = QString::number(operatorId);
    return quoted(in.title) + QLatin1Char(',') + quoted(in.content) + QLatin1Char(',') + when + QLatin1Char(',') + op
           + QLatin1Char(',') + quoted(in.start) + QLatin1Char(',') + quoted(in.end) + QLatin1Char(',') + when
           + QLatin1Char(',') + op;
}

RecordUpdate BuildNoticeUpdate(const NoticeInput &in, const MemTable &t, int callboardId, const QDateTime &now,
                               int operatorId)
{
    RecordUpdate u = keyed(QStringLiteral("callboardid"), callboardId);
    const bool titleChanged = in.title != stored(t, "title");
    QString set;
    if (titleChanged)
        set += QStringLiteral("title=") + quoted(in.title) + QLatin1Char(',');
    if (in.start != storedStamp(t, "startdate"))
        set += QStringLiteral("startdate=") + quoted(in.start) + QLatin1Char(',');
    if (in.end != storedStamp(t, "enddate"))
        set += QStringLiteral("enddate=") + quoted(in.end) + QLatin1Char(',');
    if (in.content != stored(t, "content"))
        set += QStringLiteral("content=") + quoted(in.content) + QLatin1Char(',');
    // Tested before the stamps are added, since they would make every save look like a change.
    // checkid and condition are already filled here, so only unchanged() tells that there is
    // nothing to send.
    if (set.isEmpty())
        return u;
    // A new title T saved by operator 5 gives title='T',updatetime='...',updateopid=5.
    u.fldcontent = set + stamps(now, operatorId);
    u.checkfld = titleChanged ? TitleDuplicateCondition(in.title) : QStringLiteral("callboardid<0");
    return u;
}

int NoteFlag(bool isPrivate)
{
    return isPrivate ? 0 : 1;
}

// A null flag or an empty table counts as private, because storedFlag returns false for both.
bool NoteIsPrivate(const MemTable &t)
{
    return !storedFlag(t, "flag");
}

// For operator 7 this selects the notes of 7 whatever their flag, and those of others only with
// flag 1.
QString NoteListCondition(int operatorId)
{
    const QString op = QString::number(operatorId);
    return QStringLiteral("(opid=") + op + QStringLiteral(") or (opid<>") + op + QStringLiteral(" and flag=1)");
}

QString NoteInsertValues(const NoteInput &in, const QDateTime &now, int operatorId)
{
    const QString when = quoted(now.toString(kStampFormat));
    const QString op = QString::number(operatorId);
    return quoted(in.title) + QLatin1Char(',') + quoted(in.content) + QLatin1Char(',') + when + QLatin1Char(',') + op
           + QLatin1Char(',') + QString::number(NoteFlag(in.isPrivate)) + QLatin1Char(',') + when + QLatin1Char(',') + op;
}

RecordUpdate BuildNoteUpdate(const NoteInput &in, const MemTable &t, int noteId, const QDateTime &now, int operatorId)
{
    RecordUpdate u = keyed(QStringLiteral("noteid"), noteId);
    const bool titleChanged = in.title != stored(t, "title");
    QString set;
    if (titleChanged)
        set += QStringLiteral("title=") + quoted(in.title) + QLatin1Char(',');
    if (in.content != stored(t, "content"))
        set += QStringLiteral("content=") + quoted(in.content) + QLatin1Char(',');
    if (in.isPrivate != NoteIsPrivate(t))
        set += QStringLiteral("flag=") + QString::number(NoteFlag(in.isPrivate)) + QLatin1Char(',');
    if (set.isEmpty())
        return u;
    u.fldcontent = set + stamps(now, operatorId);
    u.checkfld = titleChanged ? TitleDuplicateCondition(in.title) : QStringLiteral("noteid<0");
    return u;
}

// datediff counts calendar boundaries crossed, not time elapsed: an entry of 23:59 looked at two
// minutes later, at 00:01, has a day difference of 1 and belongs to 昨日.
QString SysLogPeriodCondition(const QString &caption)
{
    static const struct {
        const char16_t *caption;
        const char *condition;
    } periods[] = {
        {u"今日", "datediff(day,opdate,getdate())=0"},   {u"昨日", "datediff(day,opdate,getdate())=1"},
        {u"本周", "datediff(week,opdate,getdate())=0"},  {u"上周", "datediff(week,opdate,getdate())=1"},
        {u"本月", "datediff(month,opdate,getdate())=0"}, {u"上月", "datediff(month,opdate,getdate())=1"},
        {u"今年", "datediff(year,opdate,getdate())=0"},  {u"去年", "datediff(year,opdate,getdate())=1"},
    };
    for (const auto &p : periods)
        if (caption == QString::fromUtf16(p.caption))
            return QString::fromLatin1(p.condition);
    return QStringLiteral("1=1");
}

// For abc the first part is billcode like '%abc%'. The outer brackets keep the or terms together
// when the result is joined to another condition with and.
QString SysLogKeywordCondition(const QString &keyword)
{
    const QString k = QuotedSQLText(keyword);
    if (k.isEmpty())
        return QStringLiteral("1=1");
    QStringList parts;
    for (const char *field : {"billcode", "opdate", "opcontent", "by_op", "by_opcode"})
        parts << QLatin1String(field) + QStringLiteral(" like '%") + k + QStringLiteral("%'");
    return QLatin1Char('(') + parts.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

// Copies the parts as they are, without testing for an empty fldcontent; that check belongs before
// the call.
UpdateRequest ReloadingUpdate(const RecordUpdate &u, const QString &table, const QString &view, const QString &key)
{
    UpdateRequest r;
    r.reload = 1;
    r.tbname = table;
    r.fldcontent = u.fldcontent;
    r.checkid = u.checkid;
    r.checkfld = u.checkfld;
    r.condition = u.condition;
    r.view = view;
    r.keyField = key;
    return r;
}
