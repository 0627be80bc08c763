#pragma once
// Rights of the logged-in operator, the data scope of operators limited to their own records or
// department, quick-filter conditions of the document queries and the picture-file checks.

#include <QString>

#include <functional>

struct SessionSettings;

// True for an administrator (role text containing "管理员权限") or when code is one of the
// seven-digit codes of the right list, matched as a whole code.
bool HasRight(const QString &code);
bool HasRight(const SessionSettings &s, const QString &code);

// True when the role text names the administrator.
bool IsAdministrator(const SessionSettings &s);

// The data scope of the stock documents under alias a: " and (a.department_name='<DepartmentName>'
// or a.department_name='' or a.department_name is null)" with "0103902", then the same on
// a.ywy_name with OperatorName and "0104002"; "" for an administrator. Names are quoted.
QString StockDataScopeCondition(const SessionSettings &s);

// "staffid=<OperatorId>" for an operator limited to his own records (right "0104002", not an
// administrator, OperatorId not 0), else "".
QString OwnStaffCondition();
QString OwnStaffCondition(const SessionSettings &s);

// prefix + "departmentid=<DepartmentId>" for an operator limited to his own department (right
// "0103902", not an administrator, DepartmentId not 0), else "".
QString OwnDepartmentCondition(const QString &prefix);
QString OwnDepartmentCondition(const SessionSettings &s, const QString &prefix);

// SQL condition of a quick-filter label ("今日", "本月", "待审核", ...) on dateField, "1=1" for
// any other label. dateField is a column name chosen by the caller, never operator input.
// The date conditions are evaluated on the server's clock.
QString QuickFilterCondition(const QString &label, const QString &dateField);

// Files up to 51200 KB may be stored.
bool PictureSizeOk(qint64 sizeKB);

// True when the extension (with its point, any case) is one of the picture kinds.
bool IsPictureFile(const QString &extension);

// Refusal texts.
extern const QString kRefusalProductFiles;  // missing "0101002"
extern const QString kRefusalStaffFiles;    // missing "0100402"
extern const QString kRefusalAdminOnly;     // commands open to administrators only

// "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在" + place + "->员工资料->" + module
// + "中添加【" + operation + "】权限！"
QString RefusalText(const QString &place, const QString &module, const QString &operation);

// The refusal text of the file manager of kind (0 products, 1 staff) for the operator in s, or ""
// when he holds the browse right.
QString PictureFilesRefusal(const SessionSettings &s, int kind);

// The file manager and the operation-log window live in other libraries; they register here.
using PictureFilesWindow = std::function<void(int kind, int masterId, int detailId)>;
using OperationLogWindow = std::function<void(int billId, int logFlag)>;
void SetPictureFilesWindow(PictureFilesWindow open);
void SetOperationLogWindow(OperationLogWindow open);

// Checks the browse right of kind; refuses with ShowInfo, else shows the file manager of the
// record modally. Returns true when the file manager was opened. Main thread only.
bool OpenPictureFiles(int kind, int masterId, int detailId);

// Shows the operation log of a document modally (logFlag: 2 stock-in/out, 3 receipt/payment,
// 4 assembly, 5 transfer, 9 stock-taking). Returns true when the window was opened.
bool ShowOperationLog(int billId, int logFlag);
