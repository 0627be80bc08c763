#pragma once
// The client's data folder for a test: the shipped local databases and the print catalogue.

#include <QString>

class QSqlQuery;

// Copies the three shipped local databases into dir (writable), makes dir/Print and points the
// session there: ExeDir = dir, PoolConCfg/PoolGridCfg/PoolPrintCfg = poolPrefix + "ConCfg" ... .
// The pools are registered by the data module made afterwards.
bool PrepareLocalFolder(const QString &dir, const QString &poolPrefix);

// A style of account set 1 in printcfg (through q, the data module's Query_Print), its template the
// shipped sample of the type, copied to ExeDir/Print/file.
bool AddPrintStyle(QSqlQuery &q, const QString &name, const QString &file, int flag2, int qty = 2);
