#pragma once
// The local configuration databases (SQLite files under their old names: cltconcfg.mdb, ...).
//
// A pool is a named definition: the file and the database password. Every use opens a connection
// of its own, on its own thread (LocalConnection), named after the pool, the thread and the use,
// and removes it when it goes. Opening never creates a file: a missing database is an error.
//
// The password is kept with the definition because the configuration carries one; SQLite has no
// password of its own and does not use it.

#include <QSqlDatabase>
#include <QString>

// The password of the local databases: a setting of the client (start-up sets it from its
// configuration), the same for the three files; never shown or logged. Empty by default.
void SetLocalDatabasePassword(const QString &password);
QString LocalDatabasePassword();

void RegisterLocalPool(const QString &poolName, const QString &filePath, const QString &password = {});
void ClearLocalPools();
bool HasLocalPool(const QString &poolName);
QString LocalPoolFile(const QString &poolName);  // "" when the pool is not defined

class LocalConnection {
public:
    explicit LocalConnection(const QString &poolName);
    ~LocalConnection();  // closes and removes the connection; queries on it must be gone by then
    LocalConnection(const LocalConnection &) = delete;
    LocalConnection &operator=(const LocalConnection &) = delete;

    // False (with a reason) when the pool is not defined, the file is missing or is no database.
    bool open(QString *error = nullptr);
    bool isOpen() const;
    void close();
    QSqlDatabase database() const { return m_db; }
    QString connectionName() const { return m_name; }

private:
    QString m_pool;
    QString m_name;
    QSqlDatabase m_db;
    bool m_added = false;
};
