#pragma once
// The SQLite files behind the test server: one system file and one file per account set, made
// from the schema and seed scripts of the data folder. Each thread gets its own connection.
// Statements are SQL Server text; rewriteSql() and the registered functions translate the forms
// the client uses.

#include "tswire.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <atomic>

struct sqlite3;

class TsDatabases {
public:
    // dir: folder of the database files; dataDir: folder of the scripts.
    TsDatabases(const QString &dir, const QString &dataDir);
    ~TsDatabases();

    // Creates the missing files from the scripts. False (and error) when a script fails.
    bool prepare(QString *error);
    QString dir() const { return m_dir; }
    QString fileOf(int accountId) const;  // 0 = the system file
    bool hasAccount(int accountId) const;

    // Connection of the calling thread to a file (0 = system); nullptr when the account set is unknown.
    sqlite3 *handle(int accountId, QString *error = nullptr);
    // Closes the calling thread's connections of this instance.
    void releaseThread();

    // Runs one statement (after rewriteSql). Selects fill table (columns also without rows).
    // binds fill the "?" placeholders in order (QString text, QByteArray blob, integers, doubles,
    // an invalid QVariant NULL).
    bool select(int accountId, const QString &sql, TsTable &table, QString *error = nullptr,
                const QVariantList &binds = {});
    bool exec(int accountId, const QString &sql, QString *error = nullptr, qint64 *lastId = nullptr,
              int *changes = nullptr, const QVariantList &binds = {});
    // Runs a script of several statements as it stands (no rewriting).
    bool execScript(int accountId, const QString &script, QString *error = nullptr);
    // First column of the first row; invalid when no row or on error.
    QVariant scalar(int accountId, const QString &sql, QString *error = nullptr, const QVariantList &binds = {});

    // The calling thread's transaction on a file. The outermost begin() opens it (write: BEGIN
    // IMMEDIATE, which waits for the other writers; else a read snapshot), an inner one is a
    // savepoint; commit() and rollback() end the innermost. commit() fails when SQLite has already
    // rolled the transaction back (an interrupted write).
    bool begin(int accountId, QString *error = nullptr, bool write = true);
    bool commit(int accountId, QString *error = nullptr);
    void rollback(int accountId);
    int transactionDepth(int accountId) const;

    // While set, every running statement of every thread stops (SQLITE_INTERRUPT) and new ones
    // fail at once: the server's stop does not wait for a query that runs for ever.
    void setInterrupted(bool on) { m_interrupted.store(on); }
    bool interrupted() const { return m_interrupted.load(); }

    // Every statement stops after this time (0 = no limit) and fails with timeLimitText().
    void setStatementLimitMs(int ms) { m_statementLimitMs.store(ms); }
    int statementLimitMs() const { return m_statementLimitMs.load(); }
    QString timeLimitText() const;
    // Every statement stops once it takes this much memory, in SQLite or in its result rows, or
    // makes one value this long (0 = no bound), and fails with memoryLimitText().
    void setStatementMemoryBytes(qint64 bytes) { m_statementMemoryBytes.store(bytes); }
    QString memoryLimitText() const;

    // The clock of getdate() and of the server's time stamps; invalid = the real clock.
    void setNow(const QDateTime &now);
    QDateTime now() const;

    static QString rewriteSql(const QString &sql);
    // "top N " at the head of a field list: strips it and gives N (else -1).
    static int takeTop(QString &fields);

private:
    QString connectionName(int accountId) const;
    QString statementError(sqlite3 *db, int rc) const;
    bool createFile(int accountId, QString *error);

    QString m_dir;
    QString m_dataDir;
    int m_serial;
    mutable QMutex m_clockMutex;
    QDateTime m_now;
    QList<int> m_accounts;
    std::atomic<bool> m_interrupted{false};
    std::atomic<int> m_statementLimitMs{10000};
    std::atomic<qint64> m_statementMemoryBytes{qint64(256) << 20};
};
