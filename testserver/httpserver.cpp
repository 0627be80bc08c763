#include "httpserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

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
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpServer::stop()
{
    if (!m_running.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        const char wake = 1;
        [[maybe_unused]] auto n = ::write(m_wakePipe[1], &wake, 1);
        for (auto &c : m_connections)
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    m_stopCv.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<Connection> conns;
    {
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
            if (it->thread.joinable())
                it->thread.join();
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void HttpServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (m_stopping.load() || r < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(m_mutex);
        if (m_stopping.load()) {
            ::close(fd);
            return;
        }
        reapFinished();
        m_connections.emplace_back();
        Connection *conn = &m_connections.back();
        conn->fd = fd;
        conn->thread = std::thread([this, conn, fd] {
            serveConnection(fd);
            if (m_threadExit)
                m_threadExit();
            std::lock_guard lock(m_mutex);
            ::close(fd);
            conn->fd = -1;
            conn->done = true;
        });
    }
}

namespace {

// Reads more bytes into buf; false on end of stream, error or stop.
bool readMore(int fd, int wakeFd, QByteArray &buf)
{
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            return false;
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
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

void HttpServer::serveConnection(int fd)
{
    const int wakeFd = m_wakePipe[0];
    QByteArray buf;
    for (;;) {
        // Head
        qsizetype headEnd;
        while ((headEnd = buf.indexOf("\r\n\r\n")) < 0) {
            if (buf.size() > 1 << 20 || !readMore(fd, wakeFd, buf))
                return;
        }
        HttpRequest req;
        const QList<QByteArray> lines = buf.left(headEnd).split('\n');
        buf.remove(0, headEnd + 4);
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 3)
            return;
        req.method = first[0];
        req.target = first[1];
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
        if (req.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
            if (!sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                return;
        // Body
        if (req.header("Transfer-Encoding").toLower().contains("chunked")) {
            for (;;) {
                qsizetype lineEnd;
                while ((lineEnd = buf.indexOf("\r\n")) < 0)
                    if (!readMore(fd, wakeFd, buf))
                        return;
                bool ok = false;
                const qsizetype size = buf.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0)
                    return;
                buf.remove(0, lineEnd + 2);
                if (size == 0) {
                    // trailers up to the empty line
                    qsizetype end;
                    while ((end = buf.indexOf("\r\n")) < 0)
                        if (!readMore(fd, wakeFd, buf))
                            return;
                    while (end > 0) {
                        buf.remove(0, end + 2);
                        while ((end = buf.indexOf("\r\n")) < 0)
                            if (!readMore(fd, wakeFd, buf))
                                return;
                    }
                    buf.remove(0, 2);
                    break;
                }
                while (buf.size() < size + 2)
                    if (!readMore(fd, wakeFd, buf))
                        return;
                req.body.append(buf.constData(), size);
                buf.remove(0, size + 2);
            }
        } else {
            bool ok = true;
            const QByteArray cl = req.header("Content-Length");
            const qsizetype length = cl.isEmpty() ? 0 : cl.toLongLong(&ok);
            if (!ok || length < 0)
                return;
            while (buf.size() < length)
                if (!readMore(fd, wakeFd, buf))
                    return;
            req.body = buf.left(length);
            buf.remove(0, length);
        }

        HttpResponse resp = m_handler(req);
        if (resp.drop || m_stopping.load())
            return;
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
