#pragma once
// Starts the protocol test server in-process for a test, on a free port of 127.0.0.1, with a
// fresh copy of the demo data.

#include "testserver.h"

#include <QString>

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
