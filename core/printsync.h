#pragma once
// Keeping the local print-style catalogue (table printcfg of cltprintcfg.mdb, the templates in
// ExeDir/Print) in line with the server and with the logged-in account set.
// Everything here runs on the caller's (worker) thread, opens local connections of its own on the
// pool PoolPrintCfg and shows nothing.

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// True for a bare file name: not empty, no drive, no folder separator, not "." or "..", no "..".
bool IsPlainFileName(const QString &fileName);

// AA_GetFile/ with fileflag "2": writes the template to ExeDir/Print/fileName (replacing a file of
// that name) when the server gave a non-empty content. False on any failure, also for a file name
// that is not plain; nothing is written then. Never raises.
bool DownloadPrintFile(const HttpClient &http, const QString &fileName);

// Brings printcfg and the Print folder in line with the server's style list (rows of PR_Warn/):
// a style missing locally is downloaded and added; a local one with an empty or older postdatetime
// is downloaded again and takes the server's name, title, default flag, remark, time and operator.
// A failed download leaves that style as it was. Returns "" when the run ended normally, else
// "同步失败！详细信息：" + the error.
QString SyncPrintConfig(const MemTable &serverStyles, const HttpClient &http);

// At the start-up login: the styles of no account set (postaccountid 0) become accountId's; when
// there are none and accountId has no style, the styles of the lowest other account set are
// copied for it with their templates (file name accountId + "_" + the old name). An error is
// written to the error log ("U_10003", 0_0_-1) and goes no further.
void SyncPrintConfigForAccount(int accountId);

// PR_Warn/: the server's print styles of the logged-in account set into styles; false (styles
// closed) when the reply cannot be read.
bool LoadServerPrintStyles(MemTable &styles, const HttpClient &http);

// At the start-up login, after SyncPrintConfigForAccount: an account set that still has no local
// style takes the server's (SyncPrintConfig over LoadServerPrintStyles), so that a new PC prints
// at once. A failure is written to the error log ("U_10003", 0_0_-1); nothing is shown.
void SyncPrintConfigWhenNone(int accountId, const HttpClient &http);

// The time stamp of a printcfg or style-list value (a date-time, or its text); invalid when empty.
QDateTime PrintStampOf(const QVariant &value);
