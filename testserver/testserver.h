#pragma once
// The protocol test server: answers the client's commands from SQLite files, on 127.0.0.1, in
// threads of its own (a test's event loop may block meanwhile). Records every request and can
// be told to misbehave per command.

#include "httpserver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

class TsDatabases;
struct TsTable;

class TestServer {
public:
    static constexpr const char *kCommandPrefix = "/OrvelSrv/4.1/TServerMethods1/";

    struct Request {
        QByteArray method;
        QByteArray path;     // as sent, without the query
        QByteArray query;
        QString command;     // "AA_GetPackData/" for protocol paths, else the path without its leading "/"
        QList<QPair<QByteArray, QByteArray>> headers;  // in the order received
        QByteArray body;     // raw bytes
        QByteArray header(const QByteArray &name) const;
    };

    // What a command does instead of (or before) its normal answer.
    struct Fault {
        enum class Action { Answer, Drop, RawBody, HttpStatus };
        Action action = Action::Answer;
        int delayMs = 0;      // waits first (ended early by stop())
        int status = 200;     // HttpStatus
        QByteArray body;      // RawBody, HttpStatus
        int times = -1;       // how many requests it applies to; -1 = every one
        bool hold = false;    // waits until releaseHeld() or stop(), then acts
        bool afterCommand = false;  // the command runs (and commits) first; its reply is then
                                    // dropped, replaced (RawBody) or sent with status (HttpStatus)
        QByteArray bodyHas;  // when set, only requests whose body holds these bytes meet the fault

        static Fault delay(int ms);
        static Fault held();
        static Fault drop();
        static Fault raw(const QByteArray &body);
        static Fault httpError(int status, const QByteArray &body);
        // The same fault after the command has run: the server commits, the client never learns.
        Fault committed() const;
        // The same fault for the requests whose body holds part (UTF-8) alone.
        Fault whenBodyHas(const QByteArray &part) const;
    };

    TestServer();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // The caps and time-outs of the HTTP side; before start().
    void setLimits(const HttpLimits &limits);
    int connectionCount() const;  // open connections
    int acceptedCount() const;    // connections taken since start()
    // Every SQL statement stops after ms (10 s by default; 0 = no limit) and its request gets an error msg.
    void setStatementLimit(int ms);
    // Every SQL statement stops once it takes this much memory (256 MB by default; 0 = no bound).
    void setStatementMemoryLimit(qint64 bytes);

    // Serves on 127.0.0.1:port (0 = a free port). dbDir holds the database files, made from the
    // seed scripts when missing; empty = a fresh temporary folder removed with the server.
    bool start(quint16 port = 0, const QString &dbDir = {});
    // Closes the port and every connection (clients then get connection errors). start() again
    // reopens it with the same databases (port 0 = the same port as before).
    void stop();
    bool isRunning() const;
    quint16 port() const;
    QString errorString() const;
    QString dbDir() const;
    QString baseUrl() const;  // "http://127.0.0.1:P/OrvelSrv/4.1/TServerMethods1/"
    QString webBase() const;  // "http://127.0.0.1:P": base of the address and download services

    // Recording (thread-safe)
    QList<Request> requests() const;
    QList<Request> requests(const QString &command) const;
    int requestCount() const;
    Request lastRequest(const QString &command = {}) const;
    void clearRequests();
    // Waits (without an event loop) until count requests were recorded; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // Appends every request from now on to path as one JSON line (time, method, path, query,
    // headers, body as received); an empty path stops it. False when the file cannot be opened.
    bool setRecordFile(const QString &path);

    // Faults by command ("AA_GetPackData/", or a web path such as "api/getmywanip.php").
    void setFault(const QString &command, const Fault &fault);
    void clearFault(const QString &command);
    void clearFaults();
    // Requests waiting under a held fault; releaseHeld() lets every waiting one go on.
    int heldCount() const;
    bool waitForHeld(int count, int timeoutMs = 5000) const;
    void releaseHeld();

    // Server settings (system file): "cltpwd", "srv_status", "srv_version", "srv_sys_dbver",
    // "srv_act_dbver", "wanip", "demoip", "wanip:<account name>", "clt.ini" ...
    bool setSetting(const QString &key, const QString &value);
    QString setting(const QString &key) const;

    // Direct data access for tests (0 = the system file, else an account set's file).
    bool exec(int accountId, const QString &sql, QString *error = nullptr);
    QVariant scalar(int accountId, const QString &sql, QString *error = nullptr) const;
    bool select(int accountId, const QString &sql, TsTable &table, QString *error = nullptr) const;
    // Stored files (system file): "1" stored files and thumbnails by name.
    bool putFile(const QString &name, const QByteArray &content);

    // Clock of getdate() and the server's time stamps; an invalid value = the real clock.
    void setNow(const QDateTime &now);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
