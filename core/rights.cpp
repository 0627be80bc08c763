/*
 * Decides what the logged-in operator may do and turns his data limits and quick-filter labels
 * into SQL text. The right checks go through HasRight, which lets an administrator pass and
 * otherwise searches RightDetail for the code. Overloads without a settings argument read
 * Session() at each call, so a changed record counts from the next check on. The two windows are
 * opened through registered hooks; while a hook is empty, the matching call returns false.
 */
#include "rights.h"
#include "registry.h"

#include "request.h"
#include "sessionsettings.h"

#include <QStringList>

// These constants have external linkage only because rights.h, included above, declares them
// extern; a namespace-scope const is otherwise local to its source file.
const QString kRefusalProductFiles = QStringLiteral(
    "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->产品图文中添加【浏览】权限！");
const QString kRefusalStaffFiles = QStringLiteral(
    "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->员工图文中添加【浏览】权限！");
const QString kRefusalAdminOnly = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！");

namespace {

constexpr int kCodeLength = 7;

// The right list is a run of seven-digit codes, with or without separators between them:
// every run of digits is cut into codes from its start.
bool listHoldsCode(const QString &list, const QString &code)
{
    if (code.size() != kCodeLength)
        return false;
    for (QChar c : code)
        if (!c.isDigit())
            return false;
    const int n = int(list.size());
    int i = 0;
    while (i < n) {
        if (!list.at(i).isDigit()) {
            ++i;
            continue;
        }
        int end = i;
        while (end < n && list.at(end).isDigit())
            ++end;
        // Steps by whole codes, so only aligned positions count: "01010020104002" holds 0101002
        // and 0104002, but not 1010020, although those digits occur in it. A rest shorter than
        // seven digits is ignored, and the cutting starts afresh after each separator.
        for (int at = i; at + kCodeLength <= end; at += kCodeLength)
            if (QStringView(list).mid(at, kCodeLength) == code)
                return true;
        i = end;
    }
    return false;
}

// A function-local static is built on first use, so a hook can be registered during static
// initialisation of another library, whatever the order.
PictureFilesWindow &pictureFilesWindow()
{
    static PictureFilesWindow open;
    return open;
}

OperationLogWindow &operationLogWindow()
{
    static OperationLogWindow open;
    return open;
}

}  // namespace

bool IsAdministrator(const SessionSettings &s)
{
    return s.RightName.contains(u"管理员权限");
}

bool HasRight(const SessionSettings &s, const QString &code)
{
    return IsAdministrator(s) || listHoldsCode(s.RightDetail, code);
}

bool HasRight(const QString &code)
{
    return HasRight(Session(), code);
}

QString OwnStaffCondition(const SessionSettings &s)
{
    // This right narrows the view instead of widening it. HasRight is true for an administrator
    // whatever the code, so without the first test he would be limited to his own records too.
    // OperatorId 17 gives "staffid=17".
    if (IsAdministrator(s) || !HasRight(s, QStringLiteral("0104002")) || s.OperatorId == 0)
        return QString();
    return QStringLiteral("staffid=") + QString::number(s.OperatorId);
}

QString OwnStaffCondition()
{
    return OwnStaffCondition(Session());
}

QString OwnDepartmentCondition(const SessionSettings &s, const QString &prefix)
{
    // The same inverted right as in OwnStaffCondition. The prefix goes directly before the column
    // name, so "a." with department 5 gives "a.departmentid=5".
    if (IsAdministrator(s) || !HasRight(s, QStringLiteral("0103902")) || s.DepartmentId == 0)
        return QString();
    return prefix + QStringLiteral("departmentid=") + QString::number(s.DepartmentId);
}

QString OwnDepartmentCondition(const QString &prefix)
{
    return OwnDepartmentCondition(Session(), prefix);
}

QString QuickFilterCondition(const QString &label, const QString &dateField)
{
    struct DateLabel {
        const char16_t *label;
        const char *unit;
        int distance;
    };
    // datediff counts calendar boundaries crossed, not elapsed time: a record of 23:00 yesterday
    // is at distance 1 for "day" even at 01:00 today.
    static const DateLabel dates[] = {
        {u"今日", "day", 0},   {u"昨日", "day", 1},   {u"本周", "week", 0}, {u"上周", "week", 1},
        {u"本月", "month", 0}, {u"上月", "month", 1}, {u"今年", "year", 0}, {u"去年", "year", 1},
    };
    for (const DateLabel &d : dates) {
        // The label is compared with the text run through Tr, so it must arrive as the user
        // interface shows it.
        if (label == Tr(QString::fromUtf16(d.label)))
            return QStringLiteral("datediff(") + QLatin1String(d.unit) + QLatin1Char(',') + dateField
                + QStringLiteral(",getdate())=") + QString::number(d.distance);
    }
    struct StateLabel {
        const char16_t *label;
        const char *condition;
    };
    static const StateLabel states[] = {
        {u"待审核", "billstate=0"}, {u"已审核", "billstate=1"}, {u"已作废", "billstate=2"},
        {u"待发货", "sndstatus=0"}, {u"已发货", "sndstatus=1"},
    };
    for (const StateLabel &st : states) {
        if (label == Tr(QString::fromUtf16(st.label)))
            return QString::fromLatin1(st.condition);
    }
    // A condition that holds for every row, so the result can be joined with "and" without a test
    // for empty.
    return QStringLiteral("1=1");
}

bool PictureSizeOk(qint64 sizeKB)
{
    return sizeKB <= 51200;
}

bool IsPictureFile(const QString &extension)
{
    if (extension.isEmpty())
        return false;
    static const QStringList kinds = QStringLiteral(
        "*.png_old;*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff").split(QLatin1Char(';'));
    // The star completes the list's form and the whole entry must match: ".PNG" becomes "*.png"
    // and is found, while "png" without its point becomes "*png" and is not.
    return kinds.contains(QLatin1Char('*') + extension.toLower());
}

QString RefusalText(const QString &place, const QString &module, const QString &operation)
{
    // Place "员工目录", module "产品图文" and operation "浏览" give exactly the text of
    // kRefusalProductFiles.
    return QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在") + place
        + QStringLiteral("->员工资料->") + module + QStringLiteral("中添加【") + operation
        + QStringLiteral("】权限！");
}

QString PictureFilesRefusal(const SessionSettings &s, int kind)
{
    if (kind == 0)
        return HasRight(s, QStringLiteral("0101002")) ? QString() : kRefusalProductFiles;
    if (kind == 1)
        return HasRight(s, QStringLiteral("0100402")) ? QString() : kRefusalStaffFiles;
    return QString();
}

void SetPictureFilesWindow(PictureFilesWindow open)
{
    SetHook(pictureFilesWindow(), std::move(open), "SetPictureFilesWindow");
}

void SetOperationLogWindow(OperationLogWindow open)
{
    SetHook(operationLogWindow(), std::move(open), "SetOperationLogWindow");
}

bool OpenPictureFiles(int kind, int masterId, int detailId)
{
    // Must come before the right check: PictureFilesRefusal returns an empty text for an unknown
    // kind, which would read as permission below.
    if (kind != 0 && kind != 1)
        return false;
    const QString refusal = PictureFilesRefusal(Session(), kind);
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return false;
    }
    const PictureFilesWindow &open = pictureFilesWindow();
    if (!open)
        return false;  // the file manager is not part of this build
    open(kind, masterId, detailId);
    return true;
}

bool ShowOperationLog(int billId, int logFlag)
{
    const OperationLogWindow &open = operationLogWindow();
    if (!open)
        return false;  // the operation-log window is not part of this build
    open(billId, logFlag);
    return true;
}
