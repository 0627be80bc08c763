#pragma once
// The floor of a server road in the benchmarks: a bare libcurl fetch of the same request on a
// kept-alive connection, the bytes into a buffer reserved from Content-Length.

#include "platform/httpclient.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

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
        m_out.clear();
        m_reserved = false;
        const QByteArray u = url.toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_URL, u.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        if (curl_easy_perform(m_curl) != CURLE_OK)
            m_out.clear();
        long connects = 0;
        if (curl_easy_getinfo(m_curl, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
            m_connects += connects;
        return m_out;
    }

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

}  // namespace bench
