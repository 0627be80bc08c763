#pragma once
// Prepared replies for the benchmarks that read from the test server: a small server on loopback
// stands before it, hands each request on once and keeps its reply; once told to replay, it
// answers a request it has seen (method, path and body) with the kept bytes, so the server's SQL
// is in neither the floor nor the subject. A request it has not seen is handed on and counted.

#include "core/sessionsettings.h"
#include "httpserver.h"
#include "platform/httpclient.h"
#include "testserver.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace bench {

class PreparedReplies {
public:
    explicit PreparedReplies(const TestServer &upstream)
        : m_upstream(upstream.webBase()), m_server([this](const HttpRequest &r) { return answer(r); })
    {
        QByteArray error;
        if (!m_server.start(0, &error)) {
            std::fprintf(stderr, "prepared replies: %s\n", error.constData());
            std::exit(1);
        }
    }
    PreparedReplies(const PreparedReplies &) = delete;
    PreparedReplies &operator=(const PreparedReplies &) = delete;

    // The commands' base address, as TestServer::baseUrl().
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()) + QLatin1String(TestServer::kCommandPrefix);
    }
    // false: every request is handed on and its reply kept; true: kept replies answer.
    void setReplaying(bool on) { m_replaying = on; }
    // Requests handed on while replaying.
    int misses() const { return m_misses.load(); }
    // The body of the last request of a command ("AA_GetPackData/"), answered or handed on.
    QByteArray lastBody(const QString &command) const
    {
        std::lock_guard lock(m_mutex);
        return m_last.value(QLatin1String(TestServer::kCommandPrefix) + command);
    }

private:
    HttpResponse answer(const HttpRequest &r)
    {
        const QByteArray key = r.method + ' ' + r.target + '\n' + r.body;
        {
            std::lock_guard lock(m_mutex);
            m_last.insert(QString::fromUtf8(r.path), r.body);
            if (m_replaying) {
                const auto it = m_kept.constFind(key);
                if (it != m_kept.constEnd())
                    return *it;
            }
        }
        if (m_replaying)
            ++m_misses;
        thread_local HttpClient client = [] {
            HttpClient c;
            c.responseTimeoutMs = HttpClient::kLongResponseTimeoutMs;
            c.maxReplyBytes = qint64(1) << 30;
            return c;
        }();
        const QString url = m_upstream + QString::fromUtf8(r.target);
        const HttpClient::Result got = r.method == "GET" ? client.get(url) : client.post(url, r.body);
        HttpResponse out;
        if (!got.ok) {
            out.drop = true;
            return out;
        }
        out.status = got.status;
        out.body = got.body;
        std::lock_guard lock(m_mutex);
        m_kept.insert(key, out);
        return out;
    }

    const QString m_upstream;
    mutable std::mutex m_mutex;
    QHash<QByteArray, HttpResponse> m_kept;
    QHash<QString, QByteArray> m_last;
    std::atomic<bool> m_replaying{false};
    std::atomic<int> m_misses{0};
    HttpServer m_server;  // last: its threads stop before the members they use go
};

// The server a case reads from: the test server itself, or (prepared) its kept replies. While it
// lives the session's server address is the one chosen; replay() starts answering kept replies
// once the case's warm-up has been through every request.
class ServerRoad {
public:
    ServerRoad(TestServer &server, bool prepared) : m_server(server), m_before(Session().ServerBaseUrl)
    {
        if (prepared) {
            static std::unique_ptr<PreparedReplies> replies;
            if (!replies)
                replies = std::make_unique<PreparedReplies>(server);
            m_replies = replies.get();
            m_replies->setReplaying(false);
        }
        Session().ServerBaseUrl = baseUrl();
    }
    ~ServerRoad()
    {
        if (m_replies)
            m_replies->setReplaying(false);
        Session().ServerBaseUrl = m_before;
    }
    ServerRoad(const ServerRoad &) = delete;
    ServerRoad &operator=(const ServerRoad &) = delete;

    QString baseUrl() const { return m_replies ? m_replies->baseUrl() : m_server.baseUrl(); }
    void replay()
    {
        if (m_replies) {
            m_replies->setReplaying(true);
            m_misses = m_replies->misses();
        }
    }
    // Requests of the case that were not prepared (handed on to the server since replay()).
    int misses() const { return m_replies ? m_replies->misses() - m_misses : 0; }
    QByteArray lastBody(const QString &command) const
    {
        return m_replies ? m_replies->lastBody(command) : m_server.lastRequest(command).body;
    }
    bool prepared() const { return m_replies != nullptr; }

private:
    TestServer &m_server;
    const QString m_before;
    PreparedReplies *m_replies = nullptr;
    int m_misses = 0;
};

}  // namespace bench
