/*
 * Serves HTTP/1.x on the IPv4 loopback address, with one thread accepting and one thread per
 * connection. start() opens the socket and launches acceptLoop(), which gives each accepted
 * descriptor a Connection and a thread running serveConnection(). That loop reads a head, checks
 * it, reads the body, calls the handler and writes the answer, then starts again on the bytes left
 * over. m_mutex guards the connection list and its flags, while the read end of m_wakePipe is
 * polled beside each socket so that stop() can interrupt a wait. stop() must end the accept thread
 * before it joins the connection threads, or new ones could still be added.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

// The name is matched without regard to case and the first match wins. A missing header and one
// with an empty value both give an empty array, so callers cannot tell them apart.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// The handler is called on connection threads, several of which may run at once, so state it
// shares needs its own locking. threadExit, if set, runs on each connection thread once its
// serving has ended, also after an exception.
HttpServer::HttpServer(Handler handler, std::function<void()> threadExit)
    : m_handler(std::move(handler)), m_threadExit(std::move(threadExit))
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(quint16 port, QByteArray *error)
{
    if (m_running.load())
        return true;
    auto fail = [&](const char *what) {
        // errno is read before the close() calls below, which could overwrite it.
        if (error)
            *error = QByteArray(what) + ": " + std::strerror(errno);
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        for (int &p : m_wakePipe) {
            if (p >= 0)
                ::close(p);
            p = -1;
        }
        return false;
    };
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        return fail("pipe");
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail("socket");
    // Lets the port be bound again while old connections on it linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail("bind");
    if (::listen(m_listenFd, 64) != 0)
        return fail("listen");
    // With port 0 the kernel picks a free port, so the real number is read back. admissible()
    // compares the Host header with m_port, hence it is set before any thread starts.
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_accepted = 0;
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Must not be called from the handler: it joins the connection threads and would wait for its own.
// A second call finds m_running false and does nothing, which also lets the destructor follow an
// explicit stop(). A handler still at work is waited for.
void HttpServer::stop()
{
    if (!m_running.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that sleepFor() cannot miss the notification between testing the
        // flag and going to sleep.
        m_stopping = true;
        const char wake = 1;
        // One byte is enough for all threads: it is only polled for and not read, so the pipe
        // stays readable until it is closed below.
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &wake, 1);
        // The pipe does not reach a thread blocked in send(), but shutting its socket down does.
        // Entries with fd -1 have already closed theirs.
        for (auto &c : m_connections)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    m_stopCv.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<Connection> conns;
    {
        // The list is taken out under the lock but joined without it, because each thread needs
        // m_mutex to mark itself done. Swapping a std::list keeps its nodes in place, so the
        // threads' Connection pointers stay valid.
        std::lock_guard lock(m_mutex);
        conns.swap(m_connections);
    }
    for (auto &c : conns)
        if (c.thread.joinable())
            c.thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    for (int &p : m_wakePipe) {
        ::close(p);
        p = -1;
    }
    m_running = false;
}

// Waits ms milliseconds and returns true, or returns false as soon as stop() begins. A handler
// that waits this way does not hold up the shutdown.
bool HttpServer::sleepFor(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void HttpServer::reapFinished()
{
    // m_mutex held
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->done) {
            // done is set under m_mutex as the thread's last work, so this join waits at most for
            // the thread to return.
            if (it->thread.joinable())
                it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

bool HttpServer::closeOldestIdle()
{
    // m_mutex held. The connection's thread sees the end of its stream and ends; it is reaped later.
    // Only a connection with nothing of a request in it: none read, none waiting in the socket.
    Connection *oldest = nullptr;
    for (Connection &c : m_connections) {
        if (c.done || !c.idle || c.evicted || c.fd < 0 || (oldest && c.idleSince >= oldest->idleSince))
            continue;
        // Bytes the thread has not read yet mean that a request is arriving, so such a connection
        // is passed over. If the query itself fails it is passed over too.
        int pending = 0;
        if (::ioctl(c.fd, FIONREAD, &pending) != 0 || pending > 0)
            continue;
        oldest = &c;
    }
    if (!oldest)
        return false;
    // Its thread sees the end of the stream, or finds it evicted when a request came meanwhile,
    // and ends without running it.
    oldest->evicted = true;
    oldest->idle = false;
    ::shutdown(oldest->fd, SHUT_RDWR);
    return true;
}

// idleSince is set only on the change from busy to idle, so it marks when the wait began. An
// evicted connection is not made idle again and so cannot be picked twice.
void HttpServer::setIdle(Connection *conn)
{
    std::lock_guard lock(m_mutex);
    if (!conn->idle)
        conn->idleSince = std::chrono::steady_clock::now();
    conn->idle = !conn->evicted;
}

// Called when bytes of a request are at hand. Eviction and this claim take the same lock, so one
// comes first: either the connection is busy and cannot be evicted, or false is returned and the
// request is not run.
bool HttpServer::claimBusy(Connection *conn)
{
    std::lock_guard lock(m_mutex);
    conn->idle = false;
    return !conn->evicted;
}

// Ended connections are reaped first and do not count; an evicted one counts until its thread has
// finished.
int HttpServer::connectionCount()
{
    std::lock_guard lock(m_mutex);
    reapFinished();
    return int(m_connections.size());
}

namespace {

bool sendAll(int fd, const QByteArray &data);

QByteArray refusal(int status);

}  // namespace

void HttpServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        // Any poll failure other than an interruption ends the loop, as does the wake byte.
        if (m_stopping.load() || r < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // out of descriptors or memory: the backlog stays readable, so wait instead of spinning
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Only the wake pipe is watched here, so the pause lasts up to 100 ms but stop()
                // cuts it short.
                pollfd wake = {m_wakePipe[0], POLLIN, 0};
                ::poll(&wake, 1, 100);
            }
            continue;
        }
        // Sends small answers at once instead of holding them back to be merged with later data.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        // stop() may have shut down the listed connections since the poll; one added now would
        // miss that.
        if (m_stopping.load()) {
            ::close(fd);
            return;
        }
        reapFinished();
        // An evicted connection stays listed until its thread ends, so the list can pass the limit
        // for a while: with a limit of 4, evicting one and adding the new one gives 5 entries.
        if (int(m_connections.size()) >= m_limits.maxConnections && !closeOldestIdle()) {
            sendAll(fd, refusal(503));  // a fresh socket's buffer takes it at once
            ::close(fd);
            continue;
        }
        m_connections.emplace_back();
        ++m_accepted;
        // A std::list does not move its elements, so the thread can keep this pointer while others
        // are added or erased.
        Connection *conn = &m_connections.back();
        conn->fd = fd;
        try {
            // m_mutex is held while the thread starts, so it cannot mark itself done before
            // conn->thread is assigned.
            conn->thread = std::thread([this, conn, fd] {
                try {
                    serveConnection(conn, fd);
                } catch (...) {
                    // a fault in one request ends its connection, never the server
                }
                try {
                    if (m_threadExit)
                        m_threadExit();
                } catch (...) {
                }
                // Closing and clearing fd under the lock keeps stop() and closeOldestIdle() from
                // shutting down a number the system has already given to another socket.
                std::lock_guard lock(m_mutex);
                ::close(fd);
                conn->fd = -1;
                conn->done = true;
            });
        } catch (...) {
            ::close(fd);
            // No thread could be started, so nothing else refers to the entry just added.
            m_connections.pop_back();
        }
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Reads more bytes into buf until deadline; false on end of stream, error, time-out or stop.
bool readMore(int fd, int wakeFd, QByteArray &buf, Clock::time_point deadline)
{
    for (;;) {
        // The time left is worked out anew on each pass, so interruptions do not extend the
        // deadline. Less than one millisecond rounds down to 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // The cap keeps the value within poll()'s int; a longer wait just goes round again.
        int r = ::poll(fds, 2, int(std::min<qint64>(left, 1 << 30)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            return false;
        if (r == 0)
            continue;  // the deadline is checked above
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buf.append(chunk, n);
        return true;
    }
}

bool sendAll(int fd, const QByteArray &data)
{
    qsizetype off = 0;
    while (off < data.size()) {
        // send() may take only part of the data, hence the offset. MSG_NOSIGNAL turns a peer that
        // has gone into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(fd, data.constData() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += n;
    }
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The answer to a request that is not served; the connection is closed after it.
QByteArray refusal(int status)
{
    // The reason phrase doubles as the body: 503 sends "Service Unavailable" with Content-Length
    // 19.
    const QByteArray body = reasonPhrase(status);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + body + "\r\nContent-Type: text/plain\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A chunk-size line: hexadecimal digits (extensions after ';' ignored); false past limit.
bool parseChunkSize(const QByteArray &line, qint64 limit, qint64 &size, bool &tooLarge)
{
    const QByteArray digits = line.split(';').value(0).trimmed();
    if (digits.isEmpty())
        return false;
    size = 0;
    tooLarge = false;
    for (char ch : digits) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            return false;
        // With limit 100, "64" passes: 6 > (100 - 4) / 16 = 6 is false, giving 100. "65" fails,
        // since 6 > (100 - 5) / 16 = 5.
        if (size > (limit - v) / 16) {  // size * 16 + v would pass limit: checked before it is computed
            tooLarge = true;
            return false;
        }
        size = size * 16 + v;
    }
    return true;
}

// A decimal Content-Length without sign; false when it is not one or passes limit.
bool parseLength(const QByteArray &text, qint64 limit, qint64 &length, bool &tooLarge)
{
    length = 0;
    tooLarge = false;
    if (text.isEmpty())
        return false;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        // The same test in base 10: with limit 100, "100" passes because 10 > 100 / 10 is false,
        // while "101" fails because 10 > 99 / 10 = 9.
        if (length > (limit - (ch - '0')) / 10) {
            tooLarge = true;
            return false;
        }
        length = length * 10 + (ch - '0');
    }
    return true;
}

}  // namespace

// Host of our own address and port, no Origin, a body only as JSON.
bool HttpServer::admissible(const HttpRequest &req, int &status) const
{
    // status is meaningful only when false is returned: 403 unless the content type is the reason.
    status = 403;
    if (!req.header("Origin").isEmpty())
        return false;
    const QByteArray host = req.header("Host").trimmed().toLower();
    const qsizetype colon = host.lastIndexOf(':');
    const QByteArray name = colon < 0 ? host : host.left(colon);
    bool ok = colon < 0;
    // A Host without a port means 80, the HTTP default. A port that is not a number clears ok and
    // is refused.
    const uint port = colon < 0 ? 80 : host.mid(colon + 1).toUInt(&ok);
    if (!ok || port != m_port || (name != "127.0.0.1" && name != "localhost"))
        return false;
    const bool hasBody = !req.header("Content-Length").isEmpty() || !req.header("Transfer-Encoding").isEmpty();
    // GET and HEAD need the JSON type only if they announce a body; other methods need it
    // regardless, so a POST without Content-Type gets 415 even when empty.
    if (req.method != "GET" && req.method != "HEAD" ? true : hasBody) {
        const QByteArray type = req.header("Content-Type").split(';').value(0).trimmed().toLower();
        if (type != "application/json") {
            status = 415;
            return false;
        }
    }
    return true;
}

void HttpServer::serveConnection(Connection *conn, int fd)
{
    const int wakeFd = m_wakePipe[0];
    const HttpLimits limits = m_limits;
    // Lives across requests: bytes read beyond the end of one request are the start of the next.
    QByteArray buf;
    auto refuse = [fd, wakeFd](int status) {
        sendAll(fd, refusal(status));
        // Read on a little before closing, so that what the peer still sends does not reset the
        // connection before it has read the answer.
        ::shutdown(fd, SHUT_WR);
        QByteArray sink;
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1000);
        while (readMore(fd, wakeFd, sink, until))
            sink.clear();
    };
    for (;;) {
        // Head
        const Clock::time_point headDeadline = Clock::now() + std::chrono::milliseconds(limits.headTimeoutMs);
        qsizetype headEnd;
        if (buf.isEmpty())
            setIdle(conn);
        while ((headEnd = buf.indexOf("\r\n\r\n")) < 0) {
            if (buf.size() > limits.maxHeadBytes) {
                refuse(431);
                return;
            }
            if (!readMore(fd, wakeFd, buf, headDeadline) || !claimBusy(conn))
                return;
        }
        if (!claimBusy(conn))  // a request left over from the last read
            return;
        // A single read can bring up to 65536 bytes, so an oversized head may arrive complete and
        // never meet the check inside the loop.
        if (headEnd > limits.maxHeadBytes) {
            refuse(431);
            return;
        }
        HttpRequest req;
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        buf.remove(0, headEnd + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 3) {
            refuse(400);
            return;
        }
        req.method = first[0];
        req.target = first[1];
        // For "/a?b=1" the path is "/a" and the query "b=1"; neither is percent-decoded here.
        const qsizetype q = req.target.indexOf('?');
        req.path = q < 0 ? req.target : req.target.left(q);
        req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
        const bool http10 = first[2] == "HTTP/1.0";
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            req.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        int status = 0;
        if (!admissible(req, status)) {
            refuse(status);
            return;
        }
        // Body
        const Clock::time_point bodyDeadline = Clock::now() + std::chrono::milliseconds(limits.bodyTimeoutMs);
        // When chunked is named, Content-Length is not looked at and the chunks alone decide where
        // the body ends.
        const bool chunked = req.header("Transfer-Encoding").toLower().contains("chunked");
        qint64 length = 0;
        if (!chunked) {
            bool tooLarge = false;
            const QByteArray cl = req.header("Content-Length").trimmed();
            if (!cl.isEmpty() && !parseLength(cl, limits.maxBodyBytes, length, tooLarge)) {
                refuse(tooLarge ? 413 : 400);
                return;
            }
        }
        // Sent only after the head has passed its checks, so a client that waits for it does not
        // send a body that would be refused.
        if (req.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                return;
        if (chunked) {
            for (;;) {
                qsizetype lineEnd;
                while ((lineEnd = buf.indexOf("\r\n")) < 0) {
                    if (buf.size() > 1024) {
                        refuse(400);
                        return;
                    }
                    if (!readMore(fd, wakeFd, buf, bodyDeadline))
                        return;
                }
                qint64 size = 0;
                bool tooLarge = false;
                // The limit passed is what earlier chunks have left, so it applies to the body as
                // a whole and not to each chunk.
                if (!parseChunkSize(buf.left(lineEnd), limits.maxBodyBytes - req.body.size(), size, tooLarge)) {
                    refuse(tooLarge ? 413 : 400);
                    return;
                }
                buf.remove(0, lineEnd + 2);
                if (size == 0) {
                    // trailers up to the empty line
                    qsizetype end;
                    qsizetype trailers = 0;
                    for (;;) {
                        while ((end = buf.indexOf("\r\n")) < 0) {
                            if (buf.size() > limits.maxHeadBytes) {
                                refuse(400);
                                return;
                            }
                            if (!readMore(fd, wakeFd, buf, bodyDeadline))
                                return;
                        }
                        buf.remove(0, end + 2);
                        // An empty line ends the trailers. Their contents are dropped, and their
                        // summed length is held to the head limit.
                        if (end == 0)
                            break;
                        trailers += end;
                        if (trailers > limits.maxHeadBytes) {
                            refuse(400);
                            return;
                        }
                    }
                    break;
                }
                // The two extra bytes are the line end after the chunk's data; they are removed
                // with it and kept out of the body.
                while (buf.size() < size + 2)
                    if (!readMore(fd, wakeFd, buf, bodyDeadline))
                        return;
                req.body.append(buf.constData(), qsizetype(size));
                buf.remove(0, qsizetype(size) + 2);
            }
        } else {
            while (buf.size() < length)
                if (!readMore(fd, wakeFd, buf, bodyDeadline))
                    return;
            req.body = buf.left(qsizetype(length));
            buf.remove(0, qsizetype(length));
        }

        // Runs without m_mutex, so a slow handler does not block other connections. If it throws,
        // the thread's outer catch ends the connection with no answer.
        HttpResponse resp = m_handler(req);
        if (resp.drop || m_stopping.load())
            return;
        // HTTP/1.0 clients get one answer per connection; later versions keep it open unless they
        // ask for close.
        const bool close = http10 || req.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        QByteArray out;
        out.reserve(resp.body.size() + 200);
        out += "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + reasonPhrase(resp.status) + "\r\n";
        out += "Content-Type: " + resp.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(resp.body.size()) + "\r\n";
        out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        out += resp.body;
        if (!sendAll(fd, out) || close)
            return;
    }
}
