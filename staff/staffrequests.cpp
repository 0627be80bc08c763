/*
 * Turns a staff member's typed values into SQL text fragments, packs them into JSON requests,
 * posts these and reads records back. A save runs in order: CheckStaff decides whether it may
 * start, BuildStaffSaveRequest takes the master part from the insert or the update builder and
 * adds the rights changes, and SaveStaff posts the result and reloads the record. Save mode 2
 * means an existing record and any other mode a new one. The two posting functions swallow
 * exceptions and return a failure text instead, while the loading functions let them through to
 * their caller.
 */
#include "staffrequests.h"

#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/texthelpers.h"
#include "platform/memtable.h"

#include <limits>

namespace {

const QString kView = QStringLiteral("v_aa_stafflist");

// Wraps the text in single quotes after QuotedSQLText has processed it; the builders here send
// their text and date values through this.
QString quoted(const QString &text)
{
    return QStringLiteral("'") + QuotedSQLText(text) + QStringLiteral("'");
}

// An invalid date becomes 0000-00-00, which lets the update compare an empty date box with a
// stored zero date as plain text.
QString dateText(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("0000-00-00");
}

// Drops the caption's closing colon so that it can open a message: 员工姓名： gives 员工姓名. An empty
// caption stays empty.
QString withoutLast(const QString &caption)
{
    return caption.isEmpty() ? caption : caption.chopped(1);
}

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

QStringList StaffSexItems()
{
    return {QStringLiteral("男"), QStringLiteral("女"), QStringLiteral("未知")};
}

QStringList StaffEducationItems()
{
    return {QStringLiteral("小学"), QStringLiteral("中学"), QStringLiteral("高中"), QStringLiteral("技校"),
            QStringLiteral("中专"), QStringLiteral("大专"), QStringLiteral("本科"), QStringLiteral("硕士"),
            QStringLiteral("博士"), QStringLiteral("其它")};
}

// Reports the first failed check only, the name before the code, along with the box that should
// get the focus.
StaffCheck CheckStaff(const StaffInput &in, int saveMode, const QString &nameCaption, const QString &codeCaption)
{
    // Trimming is for the test alone: a name of spaces is refused, but the builders later write
    // the name exactly as typed.
    if (in.name.trimmed().isEmpty())
        return {withoutLast(nameCaption) + QStringLiteral("不能为空，请重新输入！"), StaffCheck::Name};
    // A new record may leave the code empty, which BuildStaffInsert handles by itself; an existing
    // record must keep one.
    if (saveMode == 2 && in.tablecode.trimmed().isEmpty())
        return {withoutLast(codeCaption) + QStringLiteral("不能为空，请重新输入！"), StaffCheck::Code};
    return {};
}

// Collects field names and values in two parallel comma lists, so each add must extend both. Empty
// texts, invalid dates and department 0 are left out altogether rather than written as empty
// values.
StaffMaster BuildStaffInsert(const StaffInput &in, const QDateTime &now, int operatorId)
{
    QString names;
    QString values;
    auto add = [&](const char *field, const QString &value) {
        names += QLatin1String(field) + QLatin1Char(',');
        values += value + QLatin1Char(',');
    };
    auto text = [&](const char *field, const QString &t) {
        if (!t.isEmpty())
            add(field, quoted(t));
    };
    auto date = [&](const char *field, const QDate &d) {
        if (d.isValid())
            add(field, quoted(dateText(d)));
    };
    text("name", in.name);
    text("namecode", in.namecode);
    text("phone", in.phone);
    date("birthday", in.birthday);
    text("sex", in.sex);
    text("place", in.place);
    text("education", in.education);
    text("professional", in.professional);
    text("school", in.school);
    text("job", in.job);
    if (in.departmentid != 0)
        add("departmentid", QString::number(in.departmentid));
    date("entrydate", in.entrydate);
    date("leavedate", in.leavedate);
    text("idcard", in.idcard);
    text("zip", in.zip);
    text("adr", in.adr);
    text("wxcode", in.wxcode);
    text("e_mail", in.e_mail);
    text("qq", in.qq);
    text("remark", in.remark);
    // The flags are written even when off, so neither list can be empty when its last comma is cut
    // below.
    add("useflag", flagText(in.useflag));
    add("loginflag_p", flagText(in.loginflag_p));
    add("loginflag_m", flagText(in.loginflag_m));
    add("gly_flag", flagText(in.gly_flag));
    add("zg_flag", flagText(in.zg_flag));
    add("kj_flag", flagText(in.kj_flag));
    add("sk_flag", flagText(in.sk_flag));
    add("fk_flag", flagText(in.fk_flag));
    add("ywy_flag", flagText(in.ywy_flag));
    // All the stamps come from the one time passed in, so startdate and updatetime cannot fall on
    // different days around midnight.
    add("startdate", quoted(now.date().toString(QStringLiteral("yyyy-MM-dd"))));
    add("updatetime", quoted(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    add("updateopid", QString::number(operatorId));
    // Without a typed code, tablecode is named last and gets no value, so the name list is one
    // entry longer than the value list; billflag 1 below goes with exactly this case. Keep this
    // step after all other fields, because anything added later would pair its value with the
    // wrong name.
    if (in.tablecode.isEmpty())
        names += QStringLiteral("tablecode,");
    else
        add("tablecode", quoted(in.tablecode));
    // Both lists end in a comma from the last field; only that one character goes.
    names.chop(1);
    values.chop(1);

    StaffMaster m;
    m.fldname = names;
    m.fldcontent = values;
    // With a typed code such as A01 this reads tablecode='A01' and billflag is 0.
    m.condition = QStringLiteral("tablecode=") + quoted(in.tablecode);
    m.billflag = in.tablecode.isEmpty() ? 1 : 0;
    return m;
}

// Writes only what differs from the loaded row, so an untouched box does not appear in the
// assignment list. The comparison is with the row as it was loaded, not with what the database
// holds at the time of saving.
StaffMaster BuildStaffUpdate(const StaffInput &in, const MemTable &loaded, int staffId, const QDateTime &now,
                             int operatorId)
{
    const RowCells cells = RowCells::Current(loaded);
    auto stored = [&](const char *name) { return cells.text(name); };

    QString set;
    auto text = [&](const char *name, const QString &typed) {
        if (typed != stored(name))
            set += QLatin1String(name) + QLatin1Char('=') + quoted(typed) + QLatin1Char(',');
    };
    auto date = [&](const char *name, const QDate &typed) {
        const QString box = dateText(typed);
        // Only the first ten characters count, so a stored date followed by a time still equals
        // the box's yyyy-MM-dd. An empty box matches a stored 0000-00-00 and is skipped; against
        // any other stored text it writes null.
        if (box == stored(name).left(10))
            return;
        set += QLatin1String(name) + (typed.isValid() ? QStringLiteral("=") + quoted(box) : QStringLiteral("=null"))
               + QLatin1Char(',');
    };
    auto flag = [&](const char *name, bool typed) {
        if (typed != cells.toBool(name))
            set += QLatin1String(name) + QLatin1Char('=') + flagText(typed) + QLatin1Char(',');
    };
    text("name", in.name);
    text("namecode", in.namecode);
    text("tablecode", in.tablecode);
    text("phone", in.phone);
    date("birthday", in.birthday);
    text("sex", in.sex);
    text("place", in.place);
    text("education", in.education);
    text("professional", in.professional);
    text("school", in.school);
    text("job", in.job);
    // Department 0 stands for none and is stored as NULL, never as the number 0. Changing from 5
    // to 0 gives departmentid=NULL, and from 0 to 5 gives departmentid=5.
    if (cells.toInt("departmentid") != in.departmentid)
        set += in.departmentid == 0 ? QStringLiteral("departmentid=NULL,")
                                    : QStringLiteral("departmentid=") + QString::number(in.departmentid) + QLatin1Char(',');
    date("entrydate", in.entrydate);
    date("leavedate", in.leavedate);
    text("idcard", in.idcard);
    text("zip", in.zip);
    text("adr", in.adr);
    text("wxcode", in.wxcode);
    text("e_mail", in.e_mail);
    text("qq", in.qq);
    text("remark", in.remark);
    flag("useflag", in.useflag);
    flag("loginflag_p", in.loginflag_p);
    flag("loginflag_m", in.loginflag_m);
    flag("gly_flag", in.gly_flag);
    flag("zg_flag", in.zg_flag);
    flag("kj_flag", in.kj_flag);
    flag("sk_flag", in.sk_flag);
    flag("fk_flag", in.fk_flag);
    flag("ywy_flag", in.ywy_flag);
    // The stamps are written even if no box changed, so the list is never empty. Since updateopid
    // closes it without a comma, nothing has to be cut off, unlike in the insert.
    set += QStringLiteral("updatetime=") + quoted(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) + QLatin1Char(',');
    set += QStringLiteral("updateopid=") + QString::number(operatorId);

    StaffMaster m;
    m.fldcontent = set;
    m.condition = QStringLiteral("staffid=") + QString::number(staffId);
    // A changed code is passed on as the condition to check. An unchanged one would match the
    // record itself, so a condition that no positive id meets takes its place.
    m.checkfld = in.tablecode != stored("tablecode") ? QStringLiteral("tablecode=") + quoted(in.tablecode)
                                                      : QStringLiteral("staffid<0");
    return m;
}

// The master head has to exist first, because the encoder adds the rights changes to the same JSON
// object.
JsonObject BuildStaffSaveRequest(const StaffInput &in, int saveMode, const MemTable &loaded, int staffId,
                                 const MemTable *rights, DetailChangeEncoder &encoder, const QDateTime &now,
                                 int operatorId)
{
    const bool isNew = saveMode != 2;
    const StaffMaster m = isNew ? BuildStaffInsert(in, now, operatorId)
                                : BuildStaffUpdate(in, loaded, staffId, now, operatorId);
    JsonObject out = MultiTableSaveHead({u"aa_staff", u"staffid", u"员工编号", u"3", 1}, m, isNew, staffId);
    // An empty table stands in for missing or closed rights, so the encoder is called the same way
    // in every case. Being const like the rights, it lets the choice below bind a reference
    // without copying a table.
    static const MemTable none;
    encoder.AddDetailChangesToJson(rights && rights->isOpen() ? *rights : none, out, 0,
                                   QStringLiteral("xt_authoritydetail"), QStringLiteral("authoritydetailid"));
    return out;
}

// The result starts out as a failure and is overwritten once a reply has been read, so an
// exception during the post still returns a usable message.
StaffSaveResult SaveStaff(const HttpClient &client, const JsonObject &request, bool isNew, int staffId,
                          MemTable &reloaded)
{
    StaffSaveResult r;
    r.write.text = QString::fromUtf16(kSaveFailedText);
    // A new record has no id until the reply supplies one, so 0 also tells the caller that the key
    // is unknown.
    r.staffId = isNew ? 0 : staffId;
    try {
        CommandReply reply = PostCommand(client, QStringLiteral("AA_EditMulit/"), request);
        // The new key is requested from the reply under tbid only for an insert; an update keeps
        // the id passed in.
        r.write = WriteResultOf(ReadSaveReply(reply, isNew ? "tbid" : ""), isNew);
        if (isNew && r.write.newId > 0)
            r.staffId = int(r.write.newId);
        reply.wipe();
        // An unknown outcome is not followed by a reload, even when the id is known. If the reload
        // itself throws, the catch below leaves the write result already stored in r, so a
        // completed save is not reported as failed.
        if (r.staffId > 0 && r.write.outcome != SaveOutcome::Unknown)
            LoadStaffRecord(reloaded, client, r.staffId);
    } catch (...) {
    }
    return r;
}

void LoadStaffRecord(MemTable &table, const HttpClient &client, int staffId)
{
    LoadPage(table, client, 0, kView + QStringLiteral(" a"), QStringLiteral("*"), QStringLiteral("staffid asc"), 1,
             QStringLiteral("staffid=") + QString::number(staffId));
}

void LoadStaffRightRows(MemTable &table, const HttpClient &client, int staffId)
{
    LoadPage(table, client, 0, QStringLiteral("xt_authoritydetail"), QStringLiteral("*"),
             QStringLiteral("tablecode asc"), 1, QStringLiteral("staffid=") + QString::number(staffId));
}

// The fields are defined between close and open, and clearing them first makes the call repeatable
// on a table that was used before. The key field has the name that BuildStaffSaveRequest gives the
// encoder.
void MakeEmptyRightRows(MemTable &table)
{
    table.close();
    table.clearFields();
    table.addField(QStringLiteral("authoritydetailid"), FieldKind::Int32);
    table.addField(QStringLiteral("staffid"), FieldKind::Int32);
    table.addField(QStringLiteral("tablecode"), FieldKind::WideText, 20);
    table.open();
}

QList<PagedListSearchItem> StaffSearchItems()
{
    return {
        {QStringLiteral("模糊查询"),
         [](const QString &k) {
             // The outer parentheses hold the whole chain of or terms together, so a condition
             // appended with and applies to every alternative and not just to the last.
             return QStringLiteral("((a.name like '%") + k + QStringLiteral("%' or a.namecode like '%") + k
                    + QStringLiteral("%') or a.tablecode like '%") + k + QStringLiteral("%' or a.phone like '%") + k
                    + QStringLiteral("%' or a.adr like '%") + k + QStringLiteral("%' or a.remark like '%") + k
                    + QStringLiteral("%')");
         }},
        {QStringLiteral("按员工编号查询"),
         [](const QString &k) { return QStringLiteral("a.tablecode like '%") + k + QStringLiteral("%'"); }},
        {QStringLiteral("按员工姓名查询"),
         [](const QString &k) {
             return QStringLiteral("(a.name like '%") + k + QStringLiteral("%' or a.namecode like '%") + k
                    + QStringLiteral("%')");
         }},
        {QStringLiteral("按联系电话查询"),
         [](const QString &k) { return QStringLiteral("(a.phone like '%") + k + QStringLiteral("%')"); }},
        {QStringLiteral("按地址查询"),
         [](const QString &k) { return QStringLiteral("(a.adr like '%") + k + QStringLiteral("%')"); }},
        {QStringLiteral("按备注查询"),
         [](const QString &k) { return QStringLiteral("a.remark like '%") + k + QStringLiteral("%'"); }},
    };
}

// The list's state and the stored flag are one apart: state 1 selects useflag 0 and state 2
// selects useflag 1. Any other state adds no restriction. The leading and means the text can only
// follow an existing condition.
QString StaffStateCondition(int state)
{
    if (state == 1)
        return QStringLiteral(" and a.useflag=0");
    if (state == 2)
        return QStringLiteral(" and a.useflag=1");
    return QString();
}

QString StaffDepartmentCondition(int departmentId)
{
    return departmentId > 0 ? QStringLiteral(" and a.departmentid=") + QString::number(departmentId) : QString();
}

// Targets 7 and 9 give rowcnt 2, insertdata0 holding "7" and insertdata1 holding "9". The
// numbering starts at 0 and has no gaps, so it agrees with rowcnt; an empty list sends rowcnt 0
// and no rows.
JsonObject BuildRightCopyRequest(int sourceId, const QList<int> &targets)
{
    JsonObject out = RequestHead();
    out.addNumber(u"souid", sourceId);
    out.addNumber(u"rowcnt", targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i)
        out.addTextArray(QStringLiteral("insertdata") + QString::number(i), {QString::number(targets[i])});
    return out;
}

// The reply's own message is returned whenever it can be read, so the caller gets a text but no
// separate success flag.
QString CopyStaffRights(const HttpClient &client, const JsonObject &request)
{
    try {
        CommandReply reply = PostCommand(client, QStringLiteral("XT_RightCopy/"), request);
        QString msg;
        if (reply.ok() && reply.readText("msg", msg))
            return Tr(msg);
    } catch (...) {
    }
    return Tr(QStringLiteral("复制失败！"));
}
