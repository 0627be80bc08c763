/*
 * Encrypts short texts for storage with libsodium's secretbox, under a random key kept in a file
 * of the user's own. ProtectSecret() makes the key file on first need; UnprotectSecret() only
 * reads it, since a new key could not open old values. Both get the key through loadKey(), which
 * caches it after the first successful read. The cache and the path setting are shared state
 * guarded by one mutex, so touch them only with keyMutex() held.
 */
#include "secrets.h"

#include "appdirs.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("v1:");

QMutex &keyMutex()
{
    static QMutex m;
    return m;
}

QString &keyPathSlot()
{
    static QString path;
    return path;
}

QByteArray &cachedKey()
{
    static QByteArray key;
    return key;
}

QString defaultKeyPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orvel-client/secret.key");
}

// The key's folder is the user's own and nobody else may change what it holds.
bool privateFolder(const QString &dir)
{
    // lstat() does not follow a link, so a link in place of the folder fails the directory test.
    // Reading by others is allowed here, writing is not: 0755 passes, 0775 fails.
    struct stat st {};
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes the key's folder 0700 (missing parents too) unless it exists.
bool makePrivateFolder(const QString &dir)
{
    const QFileInfo info(dir);
    if (!info.exists()) {
        if (!MakePrivatePath(info.absolutePath()))
            return false;
        // EEXIST is accepted because another process may make the folder between the two calls;
        // the check below decides whether it will do.
        if (::mkdir(QFile::encodeName(dir).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    return privateFolder(dir);
}

// A key file that is not a plain file of the user's own, or that others may read or write, is
// refused (and left as it is).
bool readKey(const QString &path, QByteArray &key)
{
    if (!privateFolder(QFileInfo(path).absolutePath()))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // One byte more than a key, so that a file that is too long shows: with 32-byte keys it reads
    // 33 bytes and is refused, as is a shorter one.
    QByteArray data(crypto_secretbox_KEYBYTES + 1, '\0');
    ssize_t n = -1;
    // The checks use the open descriptor, so they hold for the very file that is read, even if the
    // name is pointed elsewhere meanwhile. Mode 0600 passes, 0640 fails.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        n = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    const bool good = n == ssize_t(crypto_secretbox_KEYBYTES);
    if (good)
        key = data.left(crypto_secretbox_KEYBYTES);
    sodium_memzero(data.data(), size_t(data.size()));
    return good;
}

// Creates the key file (0600) unless it exists; the key it holds afterwards is read back.
bool loadKey(bool create, QByteArray &key)
{
    QMutexLocker lock(&keyMutex());
    // Once cached, the file is not looked at again until SetSecretKeyFilePath() clears the cache.
    if (!cachedKey().isEmpty()) {
        key = cachedKey();
        return true;
    }
    const QString path = keyPathSlot().isEmpty() ? defaultKeyPath() : keyPathSlot();
    if (!readKey(path, key)) {
        if (!create || QFileInfo::exists(path))
            return false;  // a damaged key file is left alone: values made with it stay recoverable
        if (!makePrivateFolder(QFileInfo(path).absolutePath()))
            return false;
        QByteArray fresh(crypto_secretbox_KEYBYTES, '\0');
        randombytes_buf(fresh.data(), fresh.size());
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL never overwrites a key. If another process was first, the open fails and the code
        // goes on to read that key.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            const ssize_t n = ::write(fd, fresh.constData(), size_t(fresh.size()));
            const bool good = n == fresh.size() && ::fsync(fd) == 0;
            ::close(fd);
            // A partly written file must not stay: later calls would refuse it as damaged and,
            // because it exists, never replace it.
            if (!good) {
                ::unlink(native.constData());
                return false;
            }
        }
        sodium_memzero(fresh.data(), size_t(fresh.size()));
        if (!readKey(path, key))  // also when another process made it first
            return false;
    }
    cachedKey() = key;
    return true;
}

// sodium_init() runs once and gives a negative value on failure, which then stands for the life of
// the process. Callers test this before loadKey(), which draws random bytes.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

QString SecretKeyFilePath()
{
    QMutexLocker lock(&keyMutex());
    return keyPathSlot().isEmpty() ? defaultKeyPath() : keyPathSlot();
}

// An empty path means the default again. Values protected under the former key cannot be opened
// while another key is in use.
void SetSecretKeyFilePath(const QString &path)
{
    QMutexLocker lock(&keyMutex());
    keyPathSlot() = path;
    sodium_memzero(cachedKey().data(), size_t(cachedKey().size()));
    cachedKey().clear();
}

bool IsProtectedSecret(const QString &stored)
{
    return stored.startsWith(kPrefix);
}

// Empty text stays empty with *ok true, so *ok tells it from a failure, which also returns an
// empty string. An already protected value would be wrapped a second time; IsProtectedSecret()
// tells.
QString ProtectSecret(const QString &clear, bool *ok)
{
    if (ok)
        *ok = true;
    if (clear.isEmpty())
        return {};
    QByteArray key;
    if (!sodiumReady() || !loadKey(true, key)) {
        if (ok)
            *ok = false;
        return {};
    }
    QByteArray plain = clear.toUtf8();
    // Layout: nonce, then MAC and cipher text. For "abc" that is 24 + 16 + 3 = 43 bytes, or 60
    // Base64 characters after the prefix.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A nonce must not repeat under one key, so each call draws a new one. The same text therefore
    // gives a different result each time, and stored values cannot be compared for equality.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(plain.data(), size_t(plain.size()));
    sodium_memzero(key.data(), size_t(key.size()));
    return kPrefix + QString::fromLatin1(out.toBase64());
}

// Text without the prefix comes back unchanged; a value that cannot be opened gives an empty
// string.
QString UnprotectSecret(const QString &stored)
{
    if (!IsProtectedSecret(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    const QByteArray &box = *decoded;
    // Ensures that the plain text size computed below cannot be negative: 43 bytes leave a
    // cipherLen of 19 and 3 bytes of text.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return {};
    QByteArray key;
    if (!sodiumReady() || !loadKey(false, key))
        return {};
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherLen = box.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray plain(cipherLen - qsizetype(crypto_secretbox_MACBYTES), '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                              nonce + crypto_secretbox_NONCEBYTES, quint64(cipherLen), nonce,
                                              reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    // The MAC did not match: another key was used or the value was altered.
    if (rc != 0)
        return {};
    QString text = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return text;
}
