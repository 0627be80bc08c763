#pragma once
// Blocking HTTP over libcurl on the calling thread, through that thread's own easy handle, whose
// connection stays alive between requests.
// A window owns its client settings (shared pointer, so a worker can outlive the window).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class HttpClient {
public:
    struct Result {
        bool ok = false;        // a complete reply was received (whatever its HTTP status)
        int status = 0;         // HTTP status, 0 when none
        QByteArray body;
        QString error;          // why it failed (for logs), empty when ok
        bool timedOut = false;
        bool aborted = false;   // progress callback or size cap stopped it
    };
    // received/total bytes of the reply (total 0 when unknown); return false to abort.
    using Progress = std::function<bool(qint64 received, qint64 total)>;

    HttpClient();  // the protocol's defaults: time-outs, fixed headers, user agent

    static constexpr int kDefaultConnectTimeoutMs = 5000;
    static constexpr int kDefaultResponseTimeoutMs = 30000;
    static constexpr int kLongResponseTimeoutMs = 180000;  // clients that load document lines or import rows

    // A reply that trickles is cut as well: once data flows, each responseTimeoutMs must bring at
    // least kMinBytesPerSecond on average, and the whole transfer ends after
    // kTransferTimeoutFactor times responseTimeoutMs. Both count as a time-out.
    static constexpr qint64 kMinBytesPerSecond = 1024;
    static constexpr int kTransferTimeoutFactor = 10;

    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int responseTimeoutMs = kDefaultResponseTimeoutMs;  // longest wait for reply data
    qint64 maxReplyBytes = defaultMaxReplyBytes();  // a reply past it is refused (replyTooLargeText)
    QByteArray userAgent;                    // a setting; see defaultUserAgent()
    QList<QPair<QByteArray, QByteArray>> headers;  // sent as given, in order
    Progress progress;
    // Redirects followed (to http and https addresses only; 0: none, the reply is returned as
    // it stands); cookies the replies set are sent on along the redirects of the request.
    int maxRedirects = 0;
    // A thread's requests go through its one kept handle and reuse the connection its last request
    // left open to the same server; with keepAlive the connections are kept in the thread's shared
    // cache (for a run of many small reads). A request that went out on a connection the server
    // then closed is not sent again (see onPrerequest).
    bool keepAlive = false;

    Result post(const QString &url, const QByteArray &body) const;
    Result get(const QString &url) const;

    // The reply cap new clients start with: a setting of the process, 256 MB unless set.
    static constexpr qint64 kDefaultMaxReplyBytes = qint64(256) << 20;
    static qint64 defaultMaxReplyBytes();
    static void setDefaultMaxReplyBytes(qint64 bytes);  // <= 0: back to kDefaultMaxReplyBytes
    // The error of a reply refused by the cap (shown as the reason of the failed request).
    static QString replyTooLargeText(qint64 maxBytes);

    static QList<QPair<QByteArray, QByteArray>> protocolHeaders();  // the fixed headers of every command
    static QByteArray defaultUserAgent();
    static std::shared_ptr<HttpClient> makeLongRunning();  // the defaults with kLongResponseTimeoutMs
};

using HttpClientPtr = std::shared_ptr<HttpClient>;
