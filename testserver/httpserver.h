#pragma once
// A small HTTP/1.1 server on 127.0.0.1 over POSIX sockets: one accept thread and one thread per
// connection (keep-alive), independent of any Qt event loop.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <atomic>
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

    // Sleeps ms milliseconds or until stop(); false when stopped meanwhile. For handlers.
    bool sleepFor(int ms);

private:
    void acceptLoop();
    void serveConnection(int fd);

    struct Connection {
        int fd = -1;
        std::thread thread;
        bool done = false;
    };
    void reapFinished();

    Handler m_handler;
    std::function<void()> m_threadExit;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_stopCv;
    std::list<Connection> m_connections;
};
