#pragma once
// The floor of a server road in the benchmarks: a bare libcurl fetch of the same request.

#include "platform/httpclient.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

inline size_t benchOnWrite(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// A bare fetch: one easy handle, the same URL, headers and body, the bytes into a buffer.
inline QByteArray bareFetch(const QString &url, const QByteArray &body)
{
    QByteArray out;
    CURL *curl = curl_easy_init();
    const QByteArray u = url.toUtf8();
    curl_slist *headers = nullptr;
    for (const auto &h : HttpClient::protocolHeaders())
        headers = curl_slist_append(headers, (h.first + ": " + h.second).constData());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, benchOnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return out;
}
