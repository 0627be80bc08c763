/*
 * Keeps a process-wide table of pool names with their files and passwords, and opens SQLite
 * connections from it. One mutex guards both the table and the separate password slot. A pool must
 * be registered before open() is called; open() copies the entry out under the lock, so the slower
 * file work runs without it and a later change to the table leaves that connection alone.
 */
#include "localdb.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

namespace {

struct Pool {
    QString file;
    QString password;
};

QMutex &poolMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, Pool> &pools()
{
    static QHash<QString, Pool> p;
    return p;
}

QAtomicInteger<quint64> g_useCounter;

QString &passwordSlot()
{
    static QString p;
    return p;
}

}  // namespace

void SetLocalDatabasePassword(const QString &password)
{
    QMutexLocker lock(&poolMutex());
    passwordSlot() = password;
}

QString LocalDatabasePassword()
{
    QMutexLocker lock(&poolMutex());
    return passwordSlot();
}

void RegisterLocalPool(const QString &poolName, const QString &filePath, const QString &password)
{
    QMutexLocker lock(&poolMutex());
    pools().insert(poolName, Pool{filePath, password});
}

void ClearLocalPools()
{
    QMutexLocker lock(&poolMutex());
    pools().clear();
}

bool HasLocalPool(const QString &poolName)
{
    QMutexLocker lock(&poolMutex());
    return pools().contains(poolName);
}

QString LocalPoolFile(const QString &poolName)
{
    QMutexLocker lock(&poolMutex());
    return pools().value(poolName).file;
}

LocalConnection::LocalConnection(const QString &poolName) : m_pool(poolName)
{
    // Qt finds connections by name across the whole process, so the counter keeps two uses on one
    // thread apart: the same pool and thread give names ending in _u1 and _u2.
    m_name = poolName + QStringLiteral("_t") + QString::number(quintptr(QThread::currentThreadId()), 16)
        + QStringLiteral("_u") + QString::number(++g_useCounter);
}

LocalConnection::~LocalConnection()
{
    close();
}

bool LocalConnection::open(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (isOpen())
        return true;
    Pool pool;
    {
        QMutexLocker lock(&poolMutex());
        auto it = pools().constFind(m_pool);
        if (it == pools().constEnd())
            return fail(QStringLiteral("local database %1 is not defined").arg(m_pool));
        pool = *it;
    }
    if (!QFileInfo(pool.file).isFile())
        return fail(QStringLiteral("local database %1 not found").arg(QFileInfo(pool.file).fileName()));

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // Set before the opening is tried, so that close() also removes the connection after a
    // failure.
    m_added = true;
    // mode=rw: open an existing file only, never create one
    m_db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(pool.file).absoluteFilePath()).toString(QUrl::FullyEncoded)
                         + QStringLiteral("?mode=rw"));
    // The URI option lets SQLite read the name as a URI, which the mode above depends on. A locked
    // database is retried for up to 5000 ms.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        // Taken before close(), which resets m_db and its error with it.
        const QString why = m_db.lastError().text();
        close();
        return fail(why);
    }
    {
        // SQLite reads the file lazily: make it show now whether the file is a database
        QSqlQuery probe(m_db);
        if (!probe.exec(QStringLiteral("PRAGMA schema_version"))) {
            const QString why = probe.lastError().text();
            // Lets go of the connection, which must have no query left when close() removes it.
            probe = QSqlQuery();
            close();
            return fail(why);
        }
    }
    return true;
}

bool LocalConnection::isOpen() const
{
    return m_added && m_db.isValid() && m_db.isOpen();
}

void LocalConnection::close()
{
    if (!m_added)
        return;
    if (m_db.isValid())
        m_db.close();
    // removeDatabase() expects no copy of the connection to remain, so the member drops its own
    // first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
    m_added = false;
}
