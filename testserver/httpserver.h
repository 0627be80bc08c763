#pragma once
// A small HTTP/1.1 server on 127.0.0.1 over POSIX sockets: one accept thread and one thread per
// connection (keep-alive), independent of any Qt event loop.
//
// It serves only what the client sends: a Host of its own address and port, no Origin (a web
// page's request), and a body only as JSON. Heads and bodies have size caps and time-outs, the
// connections a cap; a request past them is refused with 4xx/503 and its connection closed.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // path with query, as sent
    QByteArray path;    // without the query
    QByteArray query;   // after "?", undecoded
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order received
    QByteArray body;    // raw bytes
    QByteArray header(const QByteArray &name) const;  // case-insensitive, first match
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json;charset=UTF-8";
    QByteArray body;
    bool drop = false;  // close the connection without answering
};

struct HttpLimits {
    int maxConnections = 128;             // at the cap the oldest idle one is closed; with none idle, 503
    qsizetype maxHeadBytes = 64 * 1024;   // request line and headers
    qint64 maxBodyBytes = qint64(64) << 20;
    int headTimeoutMs = 15000;            // the whole head, from the connection's start or the last answer
    int bodyTimeoutMs = 60000;            // the whole body, from the end of the head
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // threadExit runs on each connection thread just before it ends (per-thread clean-up).
    explicit HttpServer(Handler handler, std::function<void()> threadExit = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds 127.0.0.1:port (0 = any free port) and starts serving. False (and error) when it cannot.
    bool start(quint16 port, QByteArray *error = nullptr);
    // Closes the port and every open connection; waits for the threads. Safe to call twice.
    void stop();
    bool isRunning() const { return m_running.load(); }
    quint16 port() const { return m_port; }
    void setLimits(const HttpLimits &limits) { m_limits = limits; }  // before start()
    const HttpLimits &limits() const { return m_limits; }
    int connectionCount();
    int acceptedCount() const { return m_accepted.load(); }  // connections taken since start()

    // Sleeps ms milliseconds or until stop(); false when stopped meanwhile. For handlers.
    bool sleepFor(int ms);

private:
    void acceptLoop();
    struct Connection;
    void serveConnection(Connection *conn, int fd);
    void setIdle(Connection *conn);
    // The connection has bytes of a request: false when the cap closed it meanwhile (the request
    // is then never run).
    bool claimBusy(Connection *conn);
    bool closeOldestIdle();  // m_mutex held
    bool admissible(const HttpRequest &req, int &status) const;

    struct Connection {
        int fd = -1;
        std::thread thread;
        bool done = false;
        bool idle = true;  // waiting for the next request with nothing read of it
        bool evicted = false;  // closed by the connection cap
        std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
    };
    void reapFinished();

    Handler m_handler;
    std::function<void()> m_threadExit;
    HttpLimits m_limits;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::list<Connection> m_connections;
};
