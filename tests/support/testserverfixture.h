#pragma once
// Starts the protocol test server in-process for a test, on a free port of 127.0.0.1, with a
// fresh copy of the demo data.

#include "testserver.h"

#include "platform/httpclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <utility>

#include <memory>

class TestServerFixture {
public:
    TestServerFixture();  // starts the server; check ok()
    ~TestServerFixture();

    bool ok() const { return m_server->isRunning(); }
    QString errorString() const { return m_server->errorString(); }
    TestServer &server() { return *m_server; }
    TestServer *operator->() { return m_server.get(); }
    QString baseUrl() const { return m_server->baseUrl(); }
    QString webBase() const { return m_server->webBase(); }

private:
    std::unique_ptr<TestServer> m_server;
};

// The start-up login of staffId into accountId of the demo data, against Session().ServerBaseUrl;
// on success the session holds the login's profile, ids and names as the login dialog leaves them.
bool LoginToTestServer(int accountId, int staffId, const QString &password);

// A save's reply that never comes or cannot be read, by kind: "drop", "http500" (with body),
// "http502", "raw", "timeout" (the server answers after client has given up; it commits then).
// committed: the server keeps the change although the reply is lost. Once only.
inline TestServer::Fault UnknownOutcomeFault(const QString &kind, bool committed, HttpClient &client,
                                             const QByteArray &http500Body)
{
    TestServer::Fault f;
    if (kind == u"drop")
        f = TestServer::Fault::drop();
    else if (kind == u"http500")
        f = TestServer::Fault::httpError(500, http500Body);
    else if (kind == u"http502")
        f = TestServer::Fault::httpError(502, "<html>bad gateway</html>");
    else if (kind == u"raw")
        f = TestServer::Fault::raw("<html>saved</html>");
    if (committed && kind != u"timeout")
        f = f.committed();
    if (kind == u"timeout") {
        f = TestServer::Fault::delay(1500);
        client.responseTimeoutMs = 300;
    }
    f.times = 1;
    return f;
}

// The compact JSON body of a command sent by the demo's administrator (account set 1, operator 1)
// with the given members after the login members.
inline QByteArray AdminCommandBody(std::initializer_list<std::pair<const char *, QJsonValue>> members)
{
    QJsonObject o;
    o.insert(QLatin1String("loginflag"), QLatin1String("0"));
    o.insert(QLatin1String("accountid"), 1);
    o.insert(QLatin1String("opid"), 1);
    for (const auto &m : members)
        o.insert(QLatin1String(m.first), m.second);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
