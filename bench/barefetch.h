#pragma once
// The floor of a server road in the benchmarks: a bare libcurl fetch of the same request on a
// kept-alive connection, the bytes into a buffer reserved from Content-Length; several at once
// through libcurl's multi interface.

#include "platform/httpclient.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <algorithm>
#include <vector>

namespace bench {

// One easy handle kept for every fetch, so its connection stays open between them.
class BareFetch {
public:
    BareFetch()
    {
        m_curl = curl_easy_init();
        for (const auto &h : HttpClient::protocolHeaders())
            m_headers = curl_slist_append(m_headers, (h.first + ": " + h.second).constData());
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &BareFetch::onWrite);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);
    }
    ~BareFetch()
    {
        curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
    }
    BareFetch(const BareFetch &) = delete;
    BareFetch &operator=(const BareFetch &) = delete;

    // The reply's body; empty when the transfer failed.
    const QByteArray &post(const QString &url, const QByteArray &body)
    {
        prepare(url, body);
        finish(curl_easy_perform(m_curl));
        return m_out;
    }

    // The same as post(), for a multi handle: prepare, let the multi perform, then finish with
    // the transfer's result; reply() is the body.
    CURL *prepare(const QString &url, const QByteArray &body)
    {
        m_out.clear();
        m_reserved = false;
        m_url = url.toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        return m_curl;
    }
    void finish(CURLcode code)
    {
        if (code != CURLE_OK)
            m_out.clear();
        long connects = 0;
        if (curl_easy_getinfo(m_curl, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
            m_connects += connects;
    }
    const QByteArray &reply() const { return m_out; }

    CURL *handle() const { return m_curl; }

    // New connections opened so far beyond the first (0 when every fetch reused it).
    long reconnects() const { return m_connects > 0 ? m_connects - 1 : 0; }

private:
    static size_t onWrite(char *data, size_t size, size_t count, void *user)
    {
        auto *self = static_cast<BareFetch *>(user);
        if (!self->m_reserved) {
            self->m_reserved = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(self->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
                self->m_out.reserve(qsizetype(length));
        }
        self->m_out.append(data, qsizetype(size * count));
        return size * count;
    }

    CURL *m_curl = nullptr;
    curl_slist *m_headers = nullptr;
    QByteArray m_url;
    QByteArray m_out;
    bool m_reserved = false;
    long m_connects = 0;
};

// The fetcher every floor of a program shares (its connection stays warm across cases).
inline BareFetch &bareFetcher()
{
    static BareFetch f;
    return f;
}

// Bare fetches of several bodies at once, one kept-alive connection each, driven by one libcurl
// multi handle on the calling thread (its connections stay open between calls).
class BareParallelFetch {
public:
    explicit BareParallelFetch(int lanes) : m_fetches(size_t(lanes)) { m_multi = curl_multi_init(); }
    ~BareParallelFetch() { curl_multi_cleanup(m_multi); }
    BareParallelFetch(const BareParallelFetch &) = delete;
    BareParallelFetch &operator=(const BareParallelFetch &) = delete;

    // Posts bodies[i] on lane i (at most lanes of them), all at once; the bytes of every reply,
    // or -1 when one failed.
    qint64 postAll(const QString &url, const QList<QByteArray> &bodies)
    {
        const size_t n = std::min(m_fetches.size(), size_t(bodies.size()));
        for (size_t i = 0; i < n; ++i)
            curl_multi_add_handle(m_multi, m_fetches[i].prepare(url, bodies[qsizetype(i)]));
        int running = int(n);
        while (running > 0) {
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                break;
            if (running > 0)
                curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        bool ok = running == 0;
        int left = 0;
        while (CURLMsg *m = curl_multi_info_read(m_multi, &left))
            if (m->msg == CURLMSG_DONE)
                for (BareFetch &f : m_fetches)
                    if (f.handle() == m->easy_handle)
                        f.finish(m->data.result);
        qint64 bytes = 0;
        for (size_t i = 0; i < n; ++i) {
            curl_multi_remove_handle(m_multi, m_fetches[i].handle());
            ok = ok && !m_fetches[i].reply().isEmpty();
            bytes += m_fetches[i].reply().size();
        }
        return ok ? bytes : -1;
    }

private:
    CURLM *m_multi = nullptr;
    std::vector<BareFetch> m_fetches;
};

}  // namespace bench
