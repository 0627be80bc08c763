/*
 * Sets up a signed demo upgrade for the test server: it loads or creates an Ed25519 key pair in
 * the database folder, signs a shell script that installs nothing, and stores the script, its
 * signature, a version record and a demo address through the server object. The secret key stays
 * in its file between runs, so the public key stays the same too. The installer also writes the
 * public key as hex text, and the lookup function only reads that text back, so it gives an empty
 * string until an installation has written it.
 */
#include "tsdemo.h"

#include "testserver.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

bool InstallDemoWeb(TestServer &server, QString *error)
{
    if (sodium_init() < 0) {
        *error = QStringLiteral("libsodium does not start");
        return false;
    }
    const QDir dir(server.dbDir());
    QFile secretFile(dir.filePath(QStringLiteral("demo-upgrade.key")));
    QByteArray secret, pub(crypto_sign_PUBLICKEYBYTES, '\0');
    if (secretFile.open(QIODevice::ReadOnly)) {
        secret = secretFile.readAll();
        secretFile.close();
    }
    // A missing file leaves secret empty, so a first run and a file of the wrong length take the
    // same path: a new pair is made and written.
    if (secret.size() != int(crypto_sign_SECRETKEYBYTES)) {
        secret = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(pub.data()), reinterpret_cast<unsigned char *>(secret.data()));
        // Access is narrowed to the owner before the secret bytes go into the file, not after.
        if (!secretFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !secretFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || secretFile.write(secret) != secret.size()) {
            *error = QStringLiteral("cannot write %1").arg(secretFile.fileName());
            return false;
        }
        secretFile.close();
    }
    // A key read from disk comes without its public half, so pub is derived from the secret here;
    // for a new pair this gives the same value again.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(pub.data()),
                                 reinterpret_cast<const unsigned char *>(secret.constData()));
    QFile pubFile(dir.filePath(QStringLiteral("demo-upgrade.pub")));
    if (!pubFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || pubFile.write(pub.toHex() + "\n") < 0) {
        *error = QStringLiteral("cannot write %1").arg(pubFile.fileName());
        return false;
    }
    pubFile.close();

    const QByteArray package = "#!/bin/sh\n"
                               "# Demo upgrader of the protocol test server: it installs nothing.\n"
                               "echo 'Orvel demo upgrader: nothing to install.' >&2\n"
                               "exit 0\n";
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(package.constData()), quint64(package.size()),
                         reinterpret_cast<const unsigned char *>(secret.constData()));
    // Nothing below needs the secret once the signature exists, so it is wiped from memory.
    sodium_memzero(secret.data(), size_t(secret.size()));
    const bool ok = server.putFile(QStringLiteral("cltupdate.exe"), package)
                    && server.putFile(QStringLiteral("cltupdate.exe.sig"), signature)
                    && server.setSetting(QStringLiteral("clt.ini"),
                                         QStringLiteral("{\"version\":\"31\",\"title\":\"2024011801\",\"content\":"
                                                        "\"演示升级：升级程序由测试服务器签名，不安装任何内容。\"}"))
                    && server.setSetting(QStringLiteral("wanip:demo"), QStringLiteral("127.0.0.1"));
    if (!ok)
        *error = QStringLiteral("cannot store the demo files");
    return ok;
}


QString DemoUpgradePublicKeyHex(const QString &dbDir)
{
    QFile f(QDir(dbDir).filePath(QStringLiteral("demo-upgrade.pub")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}
