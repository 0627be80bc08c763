// The protocol test server against hostile requests, spoken to over raw sockets: caps, time-outs,
// the connection cap, the requests it refuses, and a stop that does not wait for a query.
#include "testserver.h"

#include <QElapsedTimer>
#include <QtConcurrent>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Drives the HTTP test server over plain sockets, so that requests can be malformed, cut short or
// left hanging in ways an HTTP client library would not allow. Most tests go through exchange(),
// which connects, sends the bytes, ends its sending side and collects the reply until the server
// closes; the time-out and connection-cap tests use the lower helpers directly to keep connections
// open. Each test starts its own TestServer and, besides the status line, watches the server's
// request counter, which tells whether a request was let through. connectTo() returns a descriptor
// the caller must close, or -1.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the data, so the loop goes on from the offset reached. Empty data
// returns true without touching the socket, which the idle case of timeOuts() relies on.
bool sendAll(int fd, const QByteArray &data)
{
    qsizetype off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL turns writing to a connection the server has closed into an error return;
        // otherwise SIGPIPE would end the whole test program.
        const ssize_t n = ::send(fd, data.constData() + off, size_t(data.size() - off), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += n;
    }
    return true;
}

// What the server sends until it closes the connection (or timeoutMs passes: then "<open>" is appended).
QByteArray readToClose(int fd, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    char buf[65536];
    // The time limit covers the whole reply and not a single read, so poll() is handed what is
    // left of it. A poll that reports nothing just leads back to the clock.
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeoutMs - t.elapsed())) <= 0)
            continue;
        // Zero means an orderly close and a negative value an error such as a reset; both count as
        // closed, and what came before is returned. The descriptor stays open for the caller to
        // close.
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return got;
        got.append(buf, n);
    }
    // The mark is appended to whatever was received, so callers test for it with endsWith(), or
    // compare for equality when nothing at all should have come.
    return got + "<open>";
}

QByteArray exchange(quint16 port, const QByteArray &bytes, int timeoutMs = 5000)
{
    const int fd = connectTo(port);
    // This text is not a status line, so a failed connection shows up as a failed comparison in
    // the caller.
    if (fd < 0)
        return "<no connection>";
    // The result is not looked at: a server may refuse a request before taking all of it, and the
    // reply is what counts.
    sendAll(fd, bytes);
    ::shutdown(fd, SHUT_WR);  // all sent
    const QByteArray got = readToClose(fd, timeoutMs);
    ::close(fd);
    return got;
}

QByteArray statusLine(const QByteArray &reply)
{
    // Without a line break indexOf() gives -1 and left() an empty array, so a reply that is empty
    // or cut off matches none of the expected statuses.
    return reply.left(reply.indexOf("\r\n"));
}

const QByteArray kLink = "/OrvelSrv/4.1/TServerMethods1/AA_LinkSrv/";
const QByteArray kLinkBody = "{\"loginflag\":\"0\",\"cltpwd\":\"\"}";

// A request as the client sends it; %PORT% in extra headers is the server's port.
QByteArray clientRequest(quint16 port, const QByteArray &extra = {}, const QByteArray &body = kLinkBody)
{
    // The Host line must carry the server's real port, since another one is answered 403.
    // "Connection: close" makes the server end the connection after its reply, which is what
    // readToClose() waits for. Extra header lines need their own line ends, as the blank line
    // follows them directly.
    return "POST " + kLink + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
           + "\r\nContent-Type: application/json;UTF-8;\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n" + QByteArray(extra).replace("%PORT%", QByteArray::number(port)) + "\r\n" + body;
}

}  // namespace

class TestHostileServer : public QObject {
    Q_OBJECT

private slots:
    void refusedRequests_data();
    void refusedRequests();
    void timeOuts_data();
    void timeOuts();
    void connectionCap();
    void stopInterruptsQuery();
};

void TestHostileServer::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("request");  // %PORT% = the server's port
    QTest::addColumn<QByteArray>("status");
    const QByteArray json = "Content-Type: application/json;UTF-8;\r\n";
    const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
    const QByteArray post = "POST " + kLink + " HTTP/1.1\r\n";
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n\r\n";
    // The rows that expect 200 ask for the close; the refused ones do not, yet refusedRequests()
    // demands that the connection is closed there too.
    const QByteArray close = "Connection: close\r\n";
    // An empty request stands for clientRequest(), which can only be built once the port is known.
    QTest::newRow("as the client sends it") << QByteArray() << QByteArray("HTTP/1.1 200 OK");
    // Host names compare without regard to case and the port by its value: with port 40000 the
    // header reads LocalHost:040000 and still matches.
    QTest::newRow("localhost and a zero-padded port") << post + "Host: LocalHost:0%PORT%\r\n" + json + close + "Content-Length: 2\r\n\r\n{}"
                                                      << QByteArray("HTTP/1.1 200 OK");
    // This is the largest signed 64-bit number, so adding anything to it would overflow. The size
    // line alone has to bring the refusal, without waiting for the data.
    QTest::newRow("chunk size 7FFFFFFFFFFFFFFF") << post + host + json + chunked + "7FFFFFFFFFFFFFFF\r\nabc"
                                                 << QByteArray("HTTP/1.1 413 Content Too Large");
    // Twenty digits are more than the sixteen that fill 64 bits, but with the leading zeros the
    // value is just 1. The value decides, not the number of digits.
    QTest::newRow("chunk size of 20 digits") << post + host + json + close + chunked + "00000000000000000001\r\nx\r\n0\r\n\r\n"
                                             << QByteArray("HTTP/1.1 200 OK");
    // Hexadecimal 4000001 is 67108865, one byte more than 64 MiB.
    QTest::newRow("chunks past the body cap") << post + host + json + chunked + "4000001\r\n" << QByteArray("HTTP/1.1 413 Content Too Large");
    QTest::newRow("chunk size not hexadecimal") << post + host + json + chunked + "-5\r\n" << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("1.5 GB body") << post + host + json + "Content-Length: 1610612736\r\n\r\n{}"
                                 << QByteArray("HTTP/1.1 413 Content Too Large");
    // A length too big for 64 bits is still a number, so it counts as too large (413), while the
    // negative one below is malformed (400).
    QTest::newRow("Content-Length past 64 bits") << post + host + json + "Content-Length: 99999999999999999999999\r\n\r\n"
                                                 << QByteArray("HTTP/1.1 413 Content Too Large");
    QTest::newRow("negative Content-Length") << post + host + json + "Content-Length: -1\r\n\r\n" << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("foreign Host") << post + "Host: evil.example:%PORT%\r\n" + json + "Content-Length: 2\r\n\r\n{}"
                                  << QByteArray("HTTP/1.1 403 Forbidden");
    // The address is right and only the port differs, so the name alone is not enough to pass.
    QTest::newRow("another port") << post + "Host: 127.0.0.1:1\r\n" + json + "Content-Length: 2\r\n\r\n{}"
                                  << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("no Host") << post + json + "Content-Length: 2\r\n\r\n{}" << QByteArray("HTTP/1.1 403 Forbidden");
    // Host and content type are in order here; the Origin header alone makes the difference
    // between 200 and 403.
    QTest::newRow("with an Origin") << post + host + json + "Origin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}"
                                    << QByteArray("HTTP/1.1 403 Forbidden");
    QTest::newRow("plain text") << post + host + "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}"
                                << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    QTest::newRow("form post") << post + host + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 2\r\n\r\n{}"
                               << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    QTest::newRow("no content type") << post + host + "Content-Length: 2\r\n\r\n{}"
                                     << QByteArray("HTTP/1.1 415 Unsupported Media Type");
    // 70000 bytes exceed the 65536 of the head. The request has no content type either, so 431
    // instead of 415 shows that the size of the head is judged first.
    QTest::newRow("head past 64 KB") << post + host + "X-Fill: " + QByteArray(70000, 'a') + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 431 Request Header Fields Too Large");
    QTest::newRow("no request line") << QByteArray("\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request");
}

// A refused request reaches no command, and the server serves the next one.
void TestHostileServer::refusedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    TestServer ts;
    // The port is known only from here on, which is why the test data carries %PORT% and is filled
    // in below on a copy.
    QVERIFY2(ts.start(), qPrintable(ts.errorString()));
    const QByteArray port = QByteArray::number(ts.port());
    const QByteArray bytes = request.isEmpty() ? clientRequest(ts.port()) : QByteArray(request).replace("%PORT%", port);
    const QByteArray reply = exchange(ts.port(), bytes);
    QCOMPARE(statusLine(reply), status);
    QVERIFY2(!reply.endsWith("<open>"), reply.left(200).constData());  // answered and closed
    // Only an accepted request is counted, so a refusal must leave the counter at 0. It is cleared
    // afterwards so that the follow-up request has to bring it to exactly 1.
    QCOMPARE(ts.requestCount(), status.endsWith("200 OK") ? 1 : 0);
    ts.clearRequests();
    QCOMPARE(statusLine(exchange(ts.port(), clientRequest(ts.port()))), QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(ts.requestCount(), 1);
}

void TestHostileServer::timeOuts_data()
{
    QTest::addColumn<QByteArray>("partial");
    QTest::newRow("idle connection") << QByteArray();
    QTest::newRow("head in part") << QByteArray("POST " + kLink + " HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\n");
    // Announces 100 bytes and sends 5 of them, so the server is left waiting for the body.
    QTest::newRow("body in part") << QByteArray("POST " + kLink
                                                + " HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\nContent-Type: application/json\r\n"
                                                  "Content-Length: 100\r\n\r\n{\"a\":");
    // The chunk size is hexadecimal: 10 announces 16 bytes, of which 3 are sent.
    QTest::newRow("chunks in part") << QByteArray("POST " + kLink
                                                  + " HTTP/1.1\r\nHost: 127.0.0.1:%PORT%\r\nContent-Type: application/json\r\n"
                                                    "Transfer-Encoding: chunked\r\n\r\n10\r\nabc");
}

// A request that stops half-way is dropped after the time-out; the server goes on serving.
void TestHostileServer::timeOuts()
{
    QFETCH(QByteArray, partial);
    TestServer ts;
    HttpLimits limits;
    limits.headTimeoutMs = 300;
    limits.bodyTimeoutMs = 300;
    // The limits are set before start(). At 300 ms each time-out lies far below the 3 seconds
    // allowed further down.
    ts.setLimits(limits);
    QVERIFY(ts.start());
    const int fd = connectTo(ts.port());
    QVERIFY(fd >= 0);
    // exchange() would not do here: it shuts down the sending side, and the server would see the
    // end of the input instead of a client that has gone silent.
    QVERIFY(sendAll(fd, QByteArray(partial).replace("%PORT%", QByteArray::number(ts.port()))));
    QElapsedTimer t;
    t.start();
    const QByteArray got = readToClose(fd, 5000);
    ::close(fd);
    QCOMPARE(got, QByteArray());  // closed without an answer
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    // A request that never became complete is not counted.
    QCOMPARE(ts.requestCount(), 0);
    QCOMPARE(statusLine(exchange(ts.port(), clientRequest(ts.port()))), QByteArray("HTTP/1.1 200 OK"));
}

// At the cap the oldest idle connection is closed to make room, so idle connections never lock
// the server out; when every connection is busy with a request, a new one gets 503 at once.
void TestHostileServer::connectionCap()
{
    TestServer ts;
    HttpLimits limits;
    limits.maxConnections = 16;
    ts.setLimits(limits);
    QVERIFY(ts.start());
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(connectTo(ts.port()));
        QVERIFY(idle.back() >= 0);
        // Waiting until the server has registered each connection before opening the next fixes
        // their order of age, on which the check of idle[0] depends.
        QVERIFY(QTest::qWaitFor([&] { return ts.connectionCount() == i + 1; }, 5000));
        QTest::qWait(5);  // the first one is the oldest
    }
    QElapsedTimer t;
    t.start();
    // The seventeenth connection: all sixteen places are taken by idle ones, so it can only be
    // served after one of them is closed.
    QCOMPARE(statusLine(exchange(ts.port(), clientRequest(ts.port()))), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(readToClose(idle[0], 3000), QByteArray());  // closed without an answer
    // The second oldest and the newest are still open, so just the oldest had to go and not the
    // whole idle set.
    QCOMPARE(readToClose(idle[1], 200), QByteArray("<open>"));
    QCOMPARE(readToClose(idle[15], 200), QByteArray("<open>"));
    for (int fd : idle)
        ::close(fd);
    // The second half needs all sixteen places free again; a leftover connection would blur the
    // count.
    QVERIFY(QTest::qWaitFor([&] { return ts.connectionCount() == 0; }, 10000));

    // every connection inside a request: more are answered 503 at once, none served
    const int served = ts.requestCount();
    // Requests for this path are now held back unanswered, which keeps their connections busy for
    // as long as the test needs.
    ts.setFault(QStringLiteral("AA_LinkSrv/"), TestServer::Fault::held());
    std::vector<int> busy;
    for (int i = 0; i < 16; ++i) {
        busy.push_back(connectTo(ts.port()));
        QVERIFY(busy.back() >= 0);
        QVERIFY(sendAll(busy.back(), clientRequest(ts.port())));
    }
    // Needed before the next connections: one whose request had not arrived yet could still pass
    // for idle and be closed to make room, instead of a 503 being sent.
    QVERIFY(ts.waitForHeld(16));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(statusLine(exchange(ts.port(), clientRequest(ts.port()), 2000)), QByteArray("HTTP/1.1 503 Service Unavailable"));
    // The held requests count as soon as they are accepted; the five answered with 503 do not.
    QCOMPARE(ts.requestCount(), served + 16);
    ts.releaseHeld();
    for (int fd : busy) {
        QCOMPARE(statusLine(readToClose(fd, 5000)), QByteArray("HTTP/1.1 200 OK"));
        ::close(fd);
    }
}

// A query that runs for ever (a recursive one in the table name) does not hold up stop().
void TestHostileServer::stopInterruptsQuery()
{
    TestServer ts;
    QVERIFY(ts.start());
    // The inner query counts up without end and the outer condition x < 0 never holds, so no row
    // comes out and the query does not finish by itself.
    const QByteArray body = "{\"loginflag\":\"0\",\"accountid\":1,\"opid\":1,\"flag\":0,\"tablename\":\"(WITH RECURSIVE c(x) AS "
                            "(SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x FROM c WHERE x < 0) t\",\"fldname\":\"*\","
                            "\"sort\":\"\",\"curpage\":1,\"condition\":\"1=1\"}";
    const QByteArray request = "POST /OrvelSrv/4.1/TServerMethods1/AA_GetPackData/ HTTP/1.1\r\nHost: 127.0.0.1:"
                               + QByteArray::number(ts.port()) + "\r\nContent-Type: application/json;UTF-8;\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const quint16 port = ts.port();
    // exchange() blocks until the reply is complete, so it runs on another thread while this one
    // calls stop(). Port and request are captured by value and do not depend on this function's
    // variables.
    QFuture<QByteArray> pending = QtConcurrent::run([port, request] { return exchange(port, request, 20000); });
    // First the request must have reached the server, then the pause gives the query time to be
    // under way; otherwise stop() might come before there is anything to interrupt.
    QVERIFY(ts.waitForRequests(1));
    QTest::qWait(300);
    QVERIFY(!pending.isFinished());  // still running
    QElapsedTimer t;
    t.start();
    ts.stop();
    QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
    // result() waits for the worker. The 20 seconds it may read are well above the 5 allowed for
    // stop(), so a missing "<open>" means that the server closed the connection.
    QVERIFY(!pending.result().endsWith("<open>"));
    // the databases answer again after a restart
    QVERIFY(ts.start());
    // The port is asked for again rather than taken from the variable above, since the server was
    // started anew.
    QCOMPARE(statusLine(exchange(ts.port(), clientRequest(ts.port()))), QByteArray("HTTP/1.1 200 OK"));
}

// Only a core application is created, with no GUI; sockets and timers need no display.
QTEST_GUILESS_MAIN(TestHostileServer)
#include "tst_hostileserver.moc"
