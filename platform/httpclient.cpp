#include "httpclient.h"

#include <atomic>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

void ensureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The connections a thread keeps for the keep-alive clients; used by that thread only.
struct ThreadConnections {
    CURLSH *share = nullptr;
    ThreadConnections()
    {
        share = curl_share_init();
        if (share)
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~ThreadConnections()
    {
        if (share)
            curl_share_cleanup(share);
    }
};

CURLSH *threadConnections()
{
    thread_local ThreadConnections connections;
    return connections.share;
}

// Spare room after a reply, so a JSON parser that reads past the end needs no copy.
constexpr qsizetype kSpareBytes = 64;

// The options of a request that come from its client; a handle set up for them serves the next
// request of the same settings as it stands.
struct HandleSettings {
    int connectTimeoutMs = 0;
    qint64 maxReplyBytes = 0;
    QByteArray userAgent;
    QList<QPair<QByteArray, QByteArray>> headers;
    int maxRedirects = 0;
    bool keepAlive = false;
    bool post = false;

    bool operator==(const HandleSettings &) const = default;
};

// One easy handle per thread, kept between requests: its connection cache keeps the connections
// to the server alive (a dead one is noticed by curl and replaced before use).
struct ThreadHandle {
    CURL *curl = nullptr;
    curl_slist *headerList = nullptr;  // set on curl while it is set up for settings
    bool setUp = false;
    HandleSettings settings;
    ~ThreadHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);
        curl_slist_free_all(headerList);
    }
};
thread_local ThreadHandle t_handle;

// Connections idle longer than this are not used again: a server that closes idle connections
// sooner than that may close one just as a request goes out, which then fails.
constexpr long kMaxIdleSeconds = 4;

struct Transfer {
    const HttpClient *client = nullptr;
    CURL *curl = nullptr;
    QByteArray body;
    bool answered = false;  // a reply byte (header or body) came in
    bool resendRefused = false;
    bool reserved = false;
    bool overCap = false;
    bool stalled = false;
    bool tooSlow = false;
    bool tooLong = false;
    bool cancelled = false;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastActivity;
    // the low-speed window: opened by the first reply byte
    bool windowOpen = false;
    std::chrono::steady_clock::time_point windowStart;
    curl_off_t windowBytes = 0;
};

qint64 msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    if (qint64(t->body.size()) + qint64(n) > t->client->maxReplyBytes) {
        t->overCap = true;
        return 0;  // makes curl stop with a write error
    }
    if (!t->reserved) {
        t->reserved = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0
            && length <= t->client->maxReplyBytes)
            t->body.reserve(qsizetype(length) + kSpareBytes);
    }
    t->body.append(data, qsizetype(n));
    t->answered = true;
    t->lastActivity = std::chrono::steady_clock::now();
    return n;
}

// curl sends a request again on a fresh connection when a kept-alive one dies before any reply
// byte, which a server may have carried out already: a request that went out is not sent twice,
// it fails as on a connection of its own. A redirect's follow-up (a reply came) may send it again.
int onPrerequest(void *user, char *, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    long sent = 0;  // request bytes sent so far by this transfer, over every connection
    if (!t->answered && curl_easy_getinfo(t->curl, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0) {
        t->resendRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

size_t onHeader(char *, size_t size, size_t count, void *user)
{
    static_cast<Transfer *>(user)->answered = true;
    return size * count;
}

int onProgress(void *user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t /*ulTotal*/, curl_off_t ulNow)
{
    auto *t = static_cast<Transfer *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (dlNow != t->lastDown || ulNow != t->lastUp) {
        t->lastDown = dlNow;
        t->lastUp = ulNow;
        t->lastActivity = now;
    }
    // The response time-out is the longest wait for the server; a reply that keeps coming but
    // trickles is cut by the low-speed window and the transfer deadline.
    const qint64 timeoutMs = t->client->responseTimeoutMs;
    if (timeoutMs > 0) {
        if (msBetween(t->lastActivity, now) >= timeoutMs) {
            t->stalled = true;
            return 1;
        }
        if (msBetween(t->started, now) >= timeoutMs * HttpClient::kTransferTimeoutFactor) {
            t->tooLong = true;
            return 1;
        }
        if (!t->windowOpen && dlNow > 0) {
            t->windowOpen = true;
            t->windowStart = now;
            t->windowBytes = dlNow;
        } else if (t->windowOpen && msBetween(t->windowStart, now) >= timeoutMs) {
            const qint64 elapsed = msBetween(t->windowStart, now);
            if (qint64(dlNow - t->windowBytes) * 1000 < HttpClient::kMinBytesPerSecond * elapsed) {
                t->tooSlow = true;
                return 1;
            }
            t->windowStart = now;
            t->windowBytes = dlNow;
        }
    }
    if (t->client->progress && !t->client->progress(qint64(dlNow), qint64(dlTotal))) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

// Sets the handle up for settings: every option but those of a single request.
void setUpHandle(ThreadHandle &h, const HandleSettings &settings)
{
    CURL *curl = h.curl;
    curl_easy_reset(curl);  // the options of the last request go; its connections stay
    curl_slist_free_all(h.headerList);
    h.headerList = nullptr;
    h.setUp = false;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    if (settings.keepAlive)
        if (CURLSH *share = threadConnections())
            curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onPrerequest);
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
    if (settings.maxReplyBytes >= 0)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.maxReplyBytes));
    if (!settings.userAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.constData());
    if (settings.maxRedirects > 0) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(settings.maxRedirects));
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies in memory, for one request at a time
    }

    curl_slist *headerList = nullptr;
    for (const auto &hd : settings.headers) {
        const QByteArray line = hd.first + ": " + hd.second;
        headerList = curl_slist_append(headerList, line.constData());
    }
    // curl's own additions that the protocol does not send.
    headerList = curl_slist_append(headerList, "Expect:");
    bool hasAccept = false, hasContentType = false;
    for (const auto &hd : settings.headers) {
        hasAccept |= hd.first.compare("Accept", Qt::CaseInsensitive) == 0;
        hasContentType |= hd.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasAccept)
        headerList = curl_slist_append(headerList, "Accept:");
    if (settings.post && !hasContentType)
        headerList = curl_slist_append(headerList, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
    h.headerList = headerList;
    if (!settings.post)
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    h.settings = settings;
    h.setUp = true;
}

HttpClient::Result perform(const HttpClient &client, const QString &url, const QByteArray *postBody)
{
    HttpClient::Result result;
    ensureCurlGlobal();
    if (!t_handle.curl)
        t_handle.curl = curl_easy_init();
    CURL *curl = t_handle.curl;
    if (!curl) {
        result.error = QStringLiteral("curl_easy_init failed");
        return result;
    }
    HandleSettings settings;
    settings.connectTimeoutMs = client.connectTimeoutMs > 0 ? client.connectTimeoutMs : 0;
    settings.maxReplyBytes = client.maxReplyBytes;
    settings.userAgent = client.userAgent;
    settings.headers = client.headers;
    settings.maxRedirects = client.maxRedirects;
    settings.keepAlive = client.keepAlive;
    settings.post = postBody != nullptr;
    if (!t_handle.setUp || !(t_handle.settings == settings))
        setUpHandle(t_handle, settings);

    Transfer t;
    t.client = &client;
    t.curl = curl;
    t.started = t.lastActivity = std::chrono::steady_clock::now();

    // the options of this request alone
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &t);
    if (postBody) {
        // the body as it stands (no copy): a small one goes out with the head in one send
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);

    if (code == CURLE_OK) {
        result.ok = true;
        result.body = std::move(t.body);
    } else {
        if (t.overCap || code == CURLE_FILESIZE_EXCEEDED) {
            result.aborted = true;
            result.error = HttpClient::replyTooLargeText(client.maxReplyBytes);
        } else if (t.stalled) {
            result.timedOut = true;
            result.error = QStringLiteral("no reply within %1 ms").arg(client.responseTimeoutMs);
        } else if (t.tooSlow) {
            result.timedOut = true;
            result.error = QStringLiteral("reply slower than %1 bytes a second").arg(HttpClient::kMinBytesPerSecond);
        } else if (t.tooLong) {
            result.timedOut = true;
            result.error = QStringLiteral("reply not complete within %1 ms")
                               .arg(qint64(client.responseTimeoutMs) * HttpClient::kTransferTimeoutFactor);
        } else if (t.cancelled) {
            result.aborted = true;
            result.error = QStringLiteral("cancelled");
        } else if (t.resendRefused) {
            result.error = QStringLiteral("Empty reply from server");  // as on a connection of its own
        } else {
            result.timedOut = code == CURLE_OPERATION_TIMEDOUT;
            result.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        }
        if (result.error.isEmpty())
            result.error = QString::fromUtf8(curl_easy_strerror(code));
    }

    if (client.maxRedirects > 0)
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");  // the cookies were for this request only
    // No pointer to this call's buffers stays behind.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, nullptr);
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    }
    return result;
}

}  // namespace

namespace {
std::atomic<qint64> g_defaultMaxReplyBytes{HttpClient::kDefaultMaxReplyBytes};
}

qint64 HttpClient::defaultMaxReplyBytes()
{
    return g_defaultMaxReplyBytes.load();
}

void HttpClient::setDefaultMaxReplyBytes(qint64 bytes)
{
    g_defaultMaxReplyBytes.store(bytes > 0 ? bytes : kDefaultMaxReplyBytes);
}

QString HttpClient::replyTooLargeText(qint64 maxBytes)
{
    const QString size = maxBytes >= (qint64(1) << 20) && maxBytes % (qint64(1) << 20) == 0
                             ? QStringLiteral("%1 MB").arg(maxBytes >> 20)
                             : QStringLiteral("%1 字节").arg(maxBytes);
    return QStringLiteral("服务器返回的数据超过上限 %1，已停止接收。").arg(size);
}

HttpClient::HttpClient() : userAgent(defaultUserAgent()), headers(protocolHeaders()) {}

HttpClient::Result HttpClient::post(const QString &url, const QByteArray &body) const
{
    return perform(*this, url, &body);
}

HttpClient::Result HttpClient::get(const QString &url) const
{
    return perform(*this, url, nullptr);
}

QList<QPair<QByteArray, QByteArray>> HttpClient::protocolHeaders()
{
    return {
        {"Accept", "application/json;"},
        {"Accept-Charset", "UTF-8"},
        {"Accept-Encoding", "UTF-8"},
        {"Accept-Language", "zh-CN"},
        {"Content-Type", "application/json;UTF-8;"},
    };
}

QByteArray HttpClient::defaultUserAgent()
{
    return QByteArrayLiteral("WarehouseClient/4.1");
}

HttpClientPtr HttpClient::makeLongRunning()
{
    auto client = std::make_shared<HttpClient>();
    client->responseTimeoutMs = kLongResponseTimeoutMs;
    return client;
}
