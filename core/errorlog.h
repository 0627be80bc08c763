#pragma once
// The daily error log: ExeDir/ErrorLog/yyyy-MM-dd.txt, UTF-16LE with a byte-order mark at the
// start of each file, one line per call:
//   "[yyyy-MM-dd HH:mm:ss] [code] [a_b_c] text\r\n"
// Callers log failure messages only: never a request body, a reply or a password.

#include <QDateTime>
#include <QString>

// From any thread; lines of simultaneous calls never mix. Never raises; failures are ignored.
void WriteErrorLog(int a, int b, int c, const QString &code, const QString &text);

// The same into exeDir at the given time (what WriteErrorLog does with ExeDir and now).
// False when the line could not be written.
bool AppendErrorLog(const QString &exeDir, const QDateTime &now, int a, int b, int c, const QString &code,
                    const QString &text);

QString ErrorLogLine(const QDateTime &now, int a, int b, int c, const QString &code, const QString &text);
QString ErrorLogFilePath(const QString &exeDir, const QDate &day);
