/*
 * Runs HttpClient against a real socket server on the loopback address and checks both sides of
 * the exchange: the raw bytes the client sent and the Result it handed back. Each test builds a
 * RawServer in one mode, which binds a free port and answers from its own thread, then makes a
 * blocking get or post to url(). The server stores the request under a mutex before it replies, so
 * a test may read received() as soon as the client call has succeeded. When the server goes out of
 * scope it raises a stop flag that its loops poll, and joins the thread.
 */
#include "httpclient.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A one-connection-at-a-time HTTP responder on 127.0.0.1 that keeps the raw request bytes.
class RawServer {
public:
    // Trickle: one byte every 400 ms; Stream: 1 KB every 100 ms, both without end.
    // Redirect: "/r/N" answers 302 to "/r/N-1" with a cookie "hop=N" ("/r/ftp" to an ftp address),
    // "/r/0" the body.
    enum class Mode { Answer, Delay, Drop, Partial, Chunked, Trickle, Stream, Redirect };

    // Socket, bind and listen are done here and not on the thread, so a client may connect as soon
    // as the constructor returns; the backlog holds the connection until run() accepts it. The
    // thread starts last, in the body, because run() uses m_fd and the members declared after
    // m_thread, which are all constructed by then.
    explicit RawServer(Mode mode = Mode::Answer, QByteArray body = "{}", int status = 200)
        : m_mode(mode), m_body(std::move(body)), m_status(status)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The zeroed address leaves the port at 0, which asks the kernel for a free one, so
        // several servers or test runs don't collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 8);
        // The port chosen by the kernel is known only after bind, so it is read back here for
        // url() and port().
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    // The order matters: the flag ends the loops, the join waits for the thread, and only then is
    // the listening socket closed. Closing it earlier would leave run() polling a descriptor
    // number that may already belong to something else.
    ~RawServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString url(const char *path = "/OrvelSrv/4.1/TServerMethods1/AA_Test/") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    quint16 port() const { return m_port; }
    // Returns a copy of the latest connection's request; an earlier one is overwritten. After a
    // redirect chain this is therefore the request of the last hop.
    QByteArray received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

private:
    // True also when the peer has hung up, since poll reports that as an event too; the recv that
    // follows then returns 0 or an error and ends the reading. A time-out or a failed poll gives
    // false.
    bool waitReadable(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // Sleeps in slices of 10 ms and looks at m_stop between them, so the destructor need not wait
    // out the 10 seconds of Delay.
    void sleepMs(int ms)
    {
        for (int waited = 0; waited < ms && !m_stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // hung up into an error return; without it SIGPIPE would end the whole test process. On an
    // error the rest of the data is dropped silently, which is normal when the client aborts.
    void sendAll(int fd, const QByteArray &data)
    {
        qsizetype off = 0;
        while (off < data.size()) {
            const ssize_t n = ::send(fd, data.constData() + off, size_t(data.size() - off), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += n;
        }
    }
    // The 20 ms poll before accept keeps the thread from blocking for good when no client comes,
    // so a raised m_stop is noticed soon. Connections are served in turn, each closed before the
    // next is accepted.
    void run()
    {
        while (!m_stop) {
            if (!waitReadable(m_fd, 20))
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            serve(c);
            ::close(c);
        }
    }
    // Reads one whole request, stores it, then replies as the mode says. The caller closes the
    // socket, which is what ends a reply in Drop and Partial.
    void serve(int c)
    {
        QByteArray req;
        // Total request size in bytes, or -1 while the blank line after the headers has not
        // arrived. It becomes header length + 4 + Content-Length, so a request without that header
        // is complete at the blank line.
        qsizetype need = -1;
        char buf[65536];
        while (!m_stop && (need < 0 || req.size() < need)) {
            if (!waitReadable(c, 20))
                continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, n);
            const qsizetype end = req.indexOf("\r\n\r\n");
            if (need < 0 && end >= 0) {
                qsizetype length = 0;
                // Splitting at the line feed leaves a carriage return on each line, which
                // trimmed() removes. The 15 is the length of "content-length:", and the name is
                // matched in lower case because header names ignore case.
                for (const QByteArray &line : req.left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                need = end + 4 + length;
            }
        }
        {
            // Stored before any byte of the reply goes out, so a client that has its reply can't
            // see the request of the connection before.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received = req;
        }
        // it closes every connection after its reply, and says so
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status)
                                + " X\r\nConnection: close\r\nContent-Type: application/json\r\n";
        Mode mode = m_mode;
        if (mode == Mode::Redirect) {
            // Cuts out the text between the first space and " HTTP/": for "GET /r/3 HTTP/1.1"
            // these are at 3 and 8, which gives the 4 characters "/r/3", and mid(3) below leaves
            // "3".
            const QByteArray path = req.mid(req.indexOf(' ') + 1, req.indexOf(" HTTP/") - req.indexOf(' ') - 1);
            const QByteArray hop = path.mid(3);
            if (hop != "0") {
                // A request for "/r/3" is sent on to "/r/2" and sets the cookie hop=3. The address
                // is relative, so the client has to resolve it against the current one.
                const QByteArray next = hop == "ftp" ? QByteArray("ftp://127.0.0.1/x")
                                                     : "/r/" + QByteArray::number(hop.toInt() - 1);
                sendAll(c, "HTTP/1.1 302 Found\r\nConnection: close\r\nLocation: " + next + "\r\nSet-Cookie: hop=" + hop +
                               "; Path=/\r\nContent-Length: 0\r\n\r\n");
                // The redirect is complete and the connection gets closed, so the next hop arrives
                // as a new connection through run().
                return;
            }
            mode = Mode::Answer;
        }
        switch (mode) {
        case Mode::Answer:
            sendAll(c, head + "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
            break;
        case Mode::Delay:
            sleepMs(10000);
            break;
        // Drop sends nothing, so the client sees the connection close before any status line.
        // Redirect can't get here, having returned or become Answer above; it is listed to cover
        // the enum.
        case Mode::Drop:
        case Mode::Redirect:
            break;
        // Promises 100 bytes more than it sends, so the close comes in the middle of the body.
        case Mode::Partial:
            sendAll(c, head + "Content-Length: " + QByteArray::number(m_body.size() + 100) + "\r\n\r\n" + m_body);
            break;
        case Mode::Trickle:
        case Mode::Stream: {
            // The promised length stays below the client's default cap of 268435456 bytes, so the
            // reply is not refused for its size and the time limits get to decide.
            sendAll(c, head + "Content-Length: 100000000\r\n\r\n");
            const bool trickle = m_mode == Mode::Trickle;
            while (!m_stop) {
                sendAll(c, trickle ? QByteArray(" ") : QByteArray(1024, ' '));
                sleepMs(trickle ? 400 : 100);
            }
            break;
        }
        // Each chunk is its size in hexadecimal, a line end, the data and another line end; a full
        // chunk starts with "4000", for 16384 bytes. The chunk of size 0 ends the body and is sent
        // even when the body is empty.
        case Mode::Chunked: {
            QByteArray out = head + "Transfer-Encoding: chunked\r\n\r\n";
            for (qsizetype off = 0; off < m_body.size(); off += 16384) {
                const QByteArray part = m_body.mid(off, 16384);
                out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
            }
            sendAll(c, out + "0\r\n\r\n");
            break;
        }
        }
    }

    Mode m_mode;
    QByteArray m_body;
    int m_status;
    int m_fd = -1;
    quint16 m_port = 0;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Guards m_received, which the server thread writes and the test reads; mutable so that the
    // const received() can lock it.
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

// Takes a free port from the kernel, notes its number and gives it up again, so that connecting to
// it is refused instead of running into a time-out.
quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);  // bound, never listened: nobody accepts on it
    return ntohs(a.sin_port);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot without that ending then runs once per row, fetching the columns by name with QFETCH.
class TestHttpClient : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void requestBytes_data();
    void requestBytes();
    void getSendsNoBody();
    void eachRequestSendsItsOwnClient();
    void statusNotExamined();
    void redirects_data();
    void redirects();
    void largeReplyIntact_data();
    void largeReplyIntact();
    void failures_data();
    void failures();
    void closedPortFailsAtOnce();
    void slowServerTimesOut();
    void tricklingReplyTimesOut_data();
    void tricklingReplyTimesOut();
    void replyOverCapRefused_data();
    void replyOverCapRefused();
    void progressCanAbort();
};

void TestHttpClient::defaults()
{
    const HttpClient c;
    QCOMPARE(c.connectTimeoutMs, 5000);
    QCOMPARE(c.responseTimeoutMs, 30000);
    // 256 << 20 is 268435456 bytes. The long-running client below differs in its response
    // time-out, 180 seconds instead of 30, while its connect time-out stays the same.
    QCOMPARE(c.maxReplyBytes, qint64(256) << 20);
    QCOMPARE(c.userAgent, HttpClient::defaultUserAgent());
    QCOMPARE(c.headers, HttpClient::protocolHeaders());
    QCOMPARE(HttpClient::makeLongRunning()->responseTimeoutMs, 180000);
    QCOMPARE(HttpClient::makeLongRunning()->connectTimeoutMs, 5000);
}

void TestHttpClient::requestBytes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("small") << QByteArray("{\"loginflag\":\"0\"}");
    QTest::newRow("empty") << QByteArray();
    // 2097152 bytes, far more than one recv of the server takes. A client that announced such a
    // body with an Expect header would send an extra line and fail the byte comparison.
    QTest::newRow("2 MB (no Expect header)") << QByteArray(2 << 20, 'a');
}

void TestHttpClient::requestBytes()
{
    QFETCH(QByteArray, body);
    RawServer server;
    const HttpClient client;
    const HttpClient::Result r = client.post(server.url(), body);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.body, QByteArray("{}"));
    // The request is compared whole, so the order, spelling and spacing of the headers count, and
    // an additional header fails the test as well.
    const QByteArray expected = "POST /OrvelSrv/4.1/TServerMethods1/AA_Test/ HTTP/1.1\r\n"
                                "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n"
                                "User-Agent: " + HttpClient::defaultUserAgent() + "\r\n"
                                "Accept: application/json;\r\n"
                                "Accept-Charset: UTF-8\r\n"
                                "Accept-Encoding: UTF-8\r\n"
                                "Accept-Language: zh-CN\r\n"
                                "Content-Type: application/json;UTF-8;\r\n"
                                "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
                                "\r\n" + body;
    QCOMPARE(server.received(), expected);
}

// With the user agent and the header list emptied, just the request line and Host may remain; no
// header is filled in by default.
void TestHttpClient::getSendsNoBody()
{
    RawServer server(RawServer::Mode::Answer, "version");
    HttpClient client;
    client.userAgent.clear();
    client.headers.clear();
    const HttpClient::Result r = client.get(server.url("/download/clt.ini"));
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.body, QByteArray("version"));
    QCOMPARE(server.received(), "GET /download/clt.ini HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                                    + "\r\n\r\n");
}

// Requests one after the other on one thread, through clients of other settings: each sends
// exactly what its own client says, nothing of the one before.
void TestHttpClient::eachRequestSendsItsOwnClient()
{
    RawServer server;
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    const QByteArray protocol = "User-Agent: " + HttpClient::defaultUserAgent() + "\r\n"
                                "Accept: application/json;\r\n"
                                "Accept-Charset: UTF-8\r\n"
                                "Accept-Encoding: UTF-8\r\n"
                                "Accept-Language: zh-CN\r\n"
                                "Content-Type: application/json;UTF-8;\r\n";
    const QByteArray line = "POST /OrvelSrv/4.1/TServerMethods1/AA_Test/ HTTP/1.1\r\n";
    HttpClient bare;
    bare.userAgent.clear();
    bare.headers.clear();
    HttpClient extra;
    // Appended to the default list, so it is expected after the protocol headers and before
    // Content-Length.
    extra.headers.append(qMakePair(QByteArray("X-Step"), QByteArray("3")));
    // One request and the bytes it must produce. The client is borrowed and has to outlive the
    // table; body is not used when post is false.
    struct Step {
        const HttpClient *client;
        bool post;
        QByteArray body;
        QByteArray expected;
    };
    const HttpClient plain;
    // The order is the point of the table: a bare GET follows a POST with headers and body, and
    // the plain client returns after the one with X-Step, so anything left over from the request
    // before would show up.
    const Step steps[] = {
        {&plain, true, "{\"a\":1}", line + host + protocol + "Content-Length: 7\r\n\r\n{\"a\":1}"},
        {&bare, false, {}, "GET /OrvelSrv/4.1/TServerMethods1/AA_Test/ HTTP/1.1\r\n" + host + "\r\n"},
        {&bare, true, "{}", line + host + "Content-Length: 2\r\n\r\n{}"},
        {&extra, true, "{\"b\":2}", line + host + protocol + "X-Step: 3\r\nContent-Length: 7\r\n\r\n{\"b\":2}"},
        {&plain, true, "", line + host + protocol + "Content-Length: 0\r\n\r\n"},
        {&plain, false, {}, "GET /OrvelSrv/4.1/TServerMethods1/AA_Test/ HTTP/1.1\r\n" + host + protocol + "\r\n"},
    };
    int n = 0;
    for (const Step &step : steps) {
        const HttpClient::Result r = step.post ? step.client->post(server.url(), step.body) : step.client->get(server.url());
        QVERIFY2(r.ok, qPrintable(QString("step %1: %2").arg(n).arg(r.error)));
        QCOMPARE(server.received(), step.expected);
        ++n;
    }
}

// ok means that a complete reply arrived, not that the server was content: a 500 still gives ok
// and its body, and callers must look at status themselves.
void TestHttpClient::statusNotExamined()
{
    RawServer server(RawServer::Mode::Answer, "{\"r\":[{\"msg\":\"x\"}]}", 500);
    const HttpClient::Result r = HttpClient().post(server.url(), "{}");
    QVERIFY(r.ok);
    QCOMPARE(r.status, 500);
    QCOMPARE(r.body, QByteArray("{\"r\":[{\"msg\":\"x\"}]}"));
}

void TestHttpClient::redirects_data()
{
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("lastCookie");
    // With a limit of 0 the 302 itself is the result and counts as success, unlike running out of
    // hops further down.
    QTest::newRow("not followed by default") << 0 << "/r/1" << true << 302 << QByteArray();
    QTest::newRow("one hop") << 10 << "/r/1" << true << 200 << QByteArray("hop=1");
    // The hops set hop=3, hop=2 and hop=1 in turn. Name and path are the same, so each replaces
    // the one before and the last request carries hop=1.
    QTest::newRow("three hops, the cookie kept") << 10 << "/r/3" << true << 200 << QByteArray("hop=1");
    // Two hops lead from "/r/3" to "/r/1", which redirects once more; that third hop is over the
    // limit, so the result is an error that keeps status 302.
    QTest::newRow("too many") << 2 << "/r/3" << false << 302 << QByteArray();
    QTest::newRow("not to ftp") << 10 << "/r/ftp" << false << 302 << QByteArray();
}

void TestHttpClient::redirects()
{
    QFETCH(int, maxRedirects);
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, lastCookie);
    RawServer server(RawServer::Mode::Redirect, "ip:1.2.3.4");
    HttpClient client;
    client.maxRedirects = maxRedirects;
    const HttpClient::Result r = client.get(server.url(path.toLatin1().constData()));
    QCOMPARE(r.ok, ok);
    QCOMPARE(r.status, status);
    // Only a chain followed to its end has a body and a cookie to check; the other rows leave
    // lastCookie empty.
    if (status == 200) {
        QCOMPARE(r.body, QByteArray("ip:1.2.3.4"));
        QVERIFY(server.received().startsWith("GET /r/0 HTTP/1.1\r\n"));
        QVERIFY2(server.received().contains("\r\nCookie: " + lastCookie + "\r\n"), server.received().constData());
    }
}

void TestHttpClient::largeReplyIntact_data()
{
    QTest::addColumn<int>("mode");
    // The mode is stored as an int, which a data column takes without the enum being registered,
    // and the test casts it back.
    QTest::newRow("content-length") << int(RawServer::Mode::Answer);
    QTest::newRow("chunked") << int(RawServer::Mode::Chunked);
}

void TestHttpClient::largeReplyIntact()
{
    QFETCH(int, mode);
    // 36 characters repeated 100000 times make 3600000 bytes, which the chunked mode splits into
    // 220 chunks. The varied text would reveal lost or swapped pieces that a single repeated
    // letter would hide.
    const QByteArray big = QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").repeated(100000);
    RawServer server(RawServer::Mode(mode), big);
    qint64 lastSeen = 0;
    HttpClient client;
    // Returning true lets the transfer go on. The last call must report the full size, as checked
    // at the end, or a progress display would stop short.
    client.progress = [&](qint64 received, qint64) {
        lastSeen = received;
        return true;
    };
    const HttpClient::Result r = client.post(server.url(), "{}");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.status, 200);
    QVERIFY(r.body == big);
    QCOMPARE(lastSeen, qint64(big.size()));
}

void TestHttpClient::failures_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("dropped before the reply") << int(RawServer::Mode::Drop);
    QTest::newRow("dropped in the body") << int(RawServer::Mode::Partial);
}

// In the Partial row 5 bytes arrive of 105 promised. The Result must not hand those 5 out as a
// body, and a dropped connection must not pass for a time-out.
void TestHttpClient::failures()
{
    QFETCH(int, mode);
    RawServer server(RawServer::Mode(mode), "{\"r\":");
    const HttpClient::Result r = HttpClient().post(server.url(), "{}");
    QVERIFY(!r.ok);
    QVERIFY(!r.timedOut);
    QVERIFY(!r.error.isEmpty());
    QVERIFY(r.body.isEmpty());
}

void TestHttpClient::closedPortFailsAtOnce()
{
    QElapsedTimer t;
    t.start();
    const HttpClient::Result r =
        HttpClient().post(QStringLiteral("http://127.0.0.1:%1/OrvelSrv/").arg(closedPort()), "{}");
    QVERIFY(!r.ok);
    QVERIFY(!r.timedOut);
    QCOMPARE(r.status, 0);
    QVERIFY(!r.error.isEmpty());
    // Well below the default connect time-out of 5000 ms, which shows that the refusal was
    // reported and not waited out. Status 0 means that no reply was received.
    QVERIFY(t.elapsed() < 2000);
}

// The server would stay silent for 10 seconds. The upper limit of 5 seconds therefore proves that
// the client's own 300 ms ended the wait, not the server closing the connection.
void TestHttpClient::slowServerTimesOut()
{
    RawServer server(RawServer::Mode::Delay);
    HttpClient client;
    client.responseTimeoutMs = 300;
    QElapsedTimer t;
    t.start();
    const HttpClient::Result r = client.post(server.url(), "{}");
    QVERIFY(!r.ok);
    QVERIFY(r.timedOut);
    QVERIFY(t.elapsed() >= 300);
    QVERIFY(t.elapsed() < 5000);
}

// A reply that keeps coming too slowly, or without end, is cut as a time-out.
void TestHttpClient::tricklingReplyTimesOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    // One byte every 400 ms is 2.5 bytes a second, far under the 1024 named in the error, so the
    // speed limit cuts it although data keeps coming.
    QTest::newRow("one byte every 400 ms") << int(RawServer::Mode::Trickle) << 1500 << "reply slower than 1024 bytes a second"
                                           << 1500 << 30000;
    // About 10 KB a second passes the speed limit, so the limit on the whole reply must act: 3000
    // ms here, ten times the response time-out of 300.
    QTest::newRow("endless 10 KB/s") << int(RawServer::Mode::Stream) << 300 << "reply not complete within 3000 ms" << 3000
                                     << 30000;
}

void TestHttpClient::tricklingReplyTimesOut()
{
    QFETCH(int, mode);
    QFETCH(int, timeoutMs);
    QFETCH(QString, error);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    RawServer server{RawServer::Mode(mode)};
    HttpClient client;
    client.responseTimeoutMs = timeoutMs;
    QElapsedTimer t;
    t.start();
    const HttpClient::Result r = client.post(server.url(), "{}");
    QVERIFY(!r.ok);
    QVERIFY(r.timedOut);
    // The text tells which of the two limits cut the reply, as timedOut is set for both.
    QCOMPARE(r.error, error);
    QVERIFY(r.body.isEmpty());
    QVERIFY2(t.elapsed() >= atLeastMs && t.elapsed() < atMostMs, qPrintable(QString::number(t.elapsed())));
}

void TestHttpClient::replyOverCapRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("content-length") << int(RawServer::Mode::Answer);
    QTest::newRow("chunked") << int(RawServer::Mode::Chunked);
}

// One byte over the cap is refused whether the size is announced by Content-Length or, with
// chunks, not announced at all, and nothing of the body is handed out.
void TestHttpClient::replyOverCapRefused()
{
    QFETCH(int, mode);
    RawServer server(RawServer::Mode(mode), QByteArray(5000, 'x'));
    HttpClient client;
    client.maxReplyBytes = 4999;
    HttpClient::Result r = client.post(server.url(), "{}");
    QVERIFY(!r.ok);
    QVERIFY(r.aborted);
    QVERIFY(r.body.isEmpty());
    QCOMPARE(r.error, QStringLiteral("服务器返回的数据超过上限 4999 字节，已停止接收。"));

    // the cap new clients start with is a setting of the process
    HttpClient::setDefaultMaxReplyBytes(qint64(3) << 10);
    // Takes the process-wide default when constructed and keeps it, so the reset to 0 on the next
    // line leaves its 3072 alone. That reset brings back the built-in 256 MB and comes before the
    // checks, because a failing QCOMPARE returns at once and would leave the small cap to later
    // tests.
    HttpClient capped;
    HttpClient::setDefaultMaxReplyBytes(0);
    QCOMPARE(capped.maxReplyBytes, qint64(3072));
    QCOMPARE(HttpClient().maxReplyBytes, qint64(256) << 20);
    r = capped.post(server.url(), "{}");
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("服务器返回的数据超过上限 3072 字节，已停止接收。"));
    QCOMPARE(HttpClient::replyTooLargeText(qint64(256) << 20), QStringLiteral("服务器返回的数据超过上限 256 MB，已停止接收。"));

    client.maxReplyBytes = 5000;  // exactly the cap is accepted
    r = client.post(server.url(), "{}");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.body.size(), 5000);
}

void TestHttpClient::progressCanAbort()
{
    RawServer server(RawServer::Mode::Chunked, QByteArray(4 << 20, 'x'));
    HttpClient client;
    // Goes on while nothing of the body has arrived and returns false at the first bytes, which
    // must end the request as aborted and not as timed out.
    client.progress = [](qint64 received, qint64) { return received == 0; };
    const HttpClient::Result r = client.post(server.url(), "{}");
    QVERIFY(!r.ok);
    QVERIFY(r.aborted);
    QVERIFY(!r.timedOut);
}

// Makes a main() with an application object that needs no display. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
