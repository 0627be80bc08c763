#pragma once
// A product's file stored as the file editor stores it (the row it makes of the chosen file, one
// AA_PostFile/ add), for the tests of the windows that show product pictures. The test links
// the attachments library.

#include "attachments/picupload.h"
#include "core/sessionsettings.h"
#include "platform/httpclient.h"
#include "testserver.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>

// A PNG of one colour.
inline QByteArray PngOf(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Writes bytes to path and stores the file for product goodsid; the row as sent, upstatus the
// outcome (1 stored).
inline UploadRow UploadProductFile(const QString &path, const QByteArray &bytes, qint64 goodsid)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    f.close();
    UploadRow row = RowOfChosenFile(path, nullptr);
    QString why;
    row.upstatus = UploadOne(HttpClient(), 0, row, Session().OperatorId, QDateTime::currentDateTime(), 0, goodsid, goodsid, &why);
    return row;
}

// Account set 1's stored files as they are now, put back when it goes out of scope.
class KeepStoredFiles {
public:
    explicit KeepStoredFiles(TestServer &server) : m_server(server)
    {
        m_ok = m_server.exec(1, "CREATE TABLE picfile_kept AS SELECT * FROM aa_picfile");
    }
    ~KeepStoredFiles()
    {
        m_server.exec(1, "DELETE FROM aa_picfile");
        m_server.exec(1, "INSERT INTO aa_picfile SELECT * FROM picfile_kept");
        m_server.exec(1, "DROP TABLE picfile_kept");
    }
    bool ok() const { return m_ok; }

private:
    TestServer &m_server;
    bool m_ok = false;
};
