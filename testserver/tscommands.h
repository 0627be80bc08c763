#pragma once
// The command handlers of the test server.

#include "tsdatabase.h"
#include "tswire.h"

#include <QByteArray>
#include <QString>

struct TsContext {
    TsDatabases &db;
    const TsRequest &req;
    int accountId = 0;  // "accountid" of the request
    int opid = 0;       // "opid" of the request
};

using TsCommandFn = QByteArray (*)(TsContext &);

// The handler of a protocol command ("AA_GetPackData/"), nullptr when unknown.
TsCommandFn findCommand(const QString &command);

// How a command meets the database: its reads and writes in one transaction (Write: BEGIN
// IMMEDIATE on the account set and then the system file, so no other write comes between its
// checks and its changes), reads in one snapshot (Read), or neither (None: VACUUM INTO).
enum class TsTransaction { None, Read, Write };
TsTransaction tsTransactionOf(const QString &command);

// The column-configuration commands (tsgridcfg.cpp), nullptr when unknown.
TsCommandFn findGridCfgCommand(const QString &command);

// The main window's tool commands (tstools.cpp), nullptr when unknown.
TsCommandFn findToolsCommand(const QString &command);
// The navigator page's figures, XT_Warn/ (tsnavigator.cpp), nullptr when unknown.
TsCommandFn findNavigatorCommand(const QString &command);
// AA_Tree1/ (tstree.cpp), nullptr when unknown.
TsCommandFn findTreeCommand(const QString &command);
// AA_EditBill/ (tssysset.cpp: modalflag "100", the system settings), nullptr when unknown.
TsCommandFn findSysSetCommand(const QString &command);
// The system settings save of AA_EditBill/, for a handler that dispatches on modalflag.
QByteArray tsEditSystemSettings(TsContext &c);

// Adds qty (negative: takes it) to the stock of goods in store, tsallot.cpp.
bool tsAddStock(TsContext &c, qint64 goods, qint64 store, double qty, QString *err);
// Moves the stock of transfer id between its two stores (sign +1 audit, -1 back), tsallot.cpp.
bool tsApplyAllotStock(TsContext &c, qint64 id, int sign, QString *err);
// Stock moves of assembly/disassembly document id (sign +1 audit, -1 back), tsassembly.cpp.
bool tsApplyComDisStock(TsContext &c, qint64 id, int sign, QString *err);
// Stock of the lines of stock-in/out document id: sign +1 applies it, -1 reverses it.
bool tsApplySaleStock(TsContext &c, qint64 id, int sign, QString *err);
// Stock of stock-taking id in its counted warehouse: +1 sets the counted stock, -1 puts it back (tsstocktake.cpp).
bool tsApplyBalStock(TsContext &c, qint64 id, int sign, QString *err);
// Receipts and payments (tscharge.cpp): whether the lines of settlement id may be settled (false
// with refusal, or with err on a fault), and its amounts applied to the stock documents it
// settles (sign +1 audit, -1 unaudit; err holds the refusal).
bool tsCheckChargeLines(TsContext &c, qint64 id, QString &refusal, QString &err);
bool tsApplyCharge(TsContext &c, qint64 id, int sign, QString *err);
// AA_EditBill/ of the document frames (modalflag "1", tseditbill.cpp).
QByteArray tsEditBill(TsContext &c);
// AA_EditMulit/ (tseditmulit.cpp), nullptr when unknown.
TsCommandFn findEditMulitCommand(const QString &command);
// XT_RightCopy/ (tsstaff.cpp), nullptr when unknown.
TsCommandFn findStaffCommand(const QString &command);
// AA_InputData/ (tsimport.cpp), nullptr when unknown.
TsCommandFn findImportCommand(const QString &command);
// PR_Print/ (tsprint.cpp), nullptr when unknown.
TsCommandFn findPrintCommand(const QString &command);
// AA_GetFile_Thread/ and AA_PostFile/ of the attachments (tsfiles.cpp), nullptr when unknown.
TsCommandFn findFileCommand(const QString &command);
// An attachment's stored bytes by stored name, or its thumbnail for "l_" + name (tsfiles.cpp).
QByteArray tsPicFileContent(TsContext &c, const QString &uid);

// The office hooks of the dispatch (tsoffice.cpp): a refusal reply instead of running the
// command (empty: run it), and the system log rows written after it ran.
QByteArray tsOfficeRefusal(TsContext &c, const QString &command);
void tsOfficeLog(TsContext &c, const QString &command, const QByteArray &reply);

// SQL text literal: quoted, every ' doubled.
QString sqlQuote(const QString &text);

// Numbering (tsnumbering.cpp). The next free tablecode of table: prefix + a 4-digit serial.
QString tsNextCode(TsContext &c, const QString &table, const QString &prefix);
// The items of an SQL column or value list (commas inside quotes or brackets do not split).
QStringList tsSplitSqlList(const QString &text);
// "GY" for a company that is only a supplier (p_flag set, c_flag not), else "KH".
QString tsCompanyCodePrefix(const QString &fldname, const QString &fldcontent);
// The number of a new document of kind (its xt_billconfig row) not yet used in header.
QString tsNextBillCode(TsContext &c, int kind, const QString &header, QString *err = nullptr);
// A report statement's SQL Server forms (convert(nvarchar(n),x,120), datediff(day,a,b), getdate(),
// isnull) in SQLite terms.
QString TranslateReportSql(const QString &sql);
