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

// The column-configuration commands (tsgridcfg.cpp), nullptr when unknown.
TsCommandFn findGridCfgCommand(const QString &command);

// The main window's tool commands (tstools.cpp), nullptr when unknown.
TsCommandFn findToolsCommand(const QString &command);
// The navigator page's figures, XT_Warn/ (tsnavigator.cpp), nullptr when unknown.
TsCommandFn findNavigatorCommand(const QString &command);
// AA_EditBill/ (tssysset.cpp: modalflag "100", the system settings), nullptr when unknown.
TsCommandFn findSysSetCommand(const QString &command);
// The system settings save of AA_EditBill/, for a handler that dispatches on modalflag.
QByteArray tsEditSystemSettings(TsContext &c);

// PR_Print/ (tsprint.cpp), nullptr when unknown.
TsCommandFn findPrintCommand(const QString &command);

// SQL text literal: quoted, every ' doubled.
QString sqlQuote(const QString &text);
