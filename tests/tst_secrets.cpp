// Secrets stored for the current user: "v1:" + base64, clear legacy values, undecryptable = empty.
#include "platform/secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestSecrets : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_n = 0;

private slots:
    void init() { SetSecretKeyFilePath(m_dir.filePath(QString("key-%1/secret.key").arg(++m_n))); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("clear");
        QTest::newRow("ascii") << "abc123";
        QTest::newRow("chinese") << "验证码密码";
        QTest::newRow("symbols") << "p@ss:w0rd=\"';";
    }

    void roundTrip()
    {
        QFETCH(QString, clear);
        bool ok = false;
        const QString stored = ProtectSecret(clear, &ok);
        QVERIFY(ok);
        QVERIFY(stored.startsWith("v1:"));
        QVERIFY(!stored.contains(clear));
        QVERIFY(IsProtectedSecret(stored));
        QCOMPARE(UnprotectSecret(stored), clear);
        QVERIFY(ProtectSecret(clear) != stored);  // a fresh nonce each time
        const QByteArray b64 = stored.mid(3).toLatin1();
        QVERIFY(QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors));
    }

    void keyFileIsPrivate()
    {
        ProtectSecret("x");
        const QString path = SecretKeyFilePath();
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 32);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void emptyStaysEmpty()
    {
        bool ok = false;
        QCOMPARE(ProtectSecret(QString(), &ok), QString());
        QVERIFY(ok);
        QCOMPARE(UnprotectSecret(QString()), QString());
    }

    void legacyClearValueReadUnchanged()
    {
        QCOMPARE(UnprotectSecret("oldclearcode"), QString("oldclearcode"));
        QVERIFY(!IsProtectedSecret("oldclearcode"));
    }

    void undecryptableReadsEmpty_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("other user's key") << 0;
        QTest::newRow("flipped byte") << 1;
        QTest::newRow("not base64") << 2;
        QTest::newRow("too short") << 3;
    }

    void undecryptableReadsEmpty()
    {
        QFETCH(int, damage);
        QString stored = ProtectSecret("secret");
        switch (damage) {
        case 0:
            SetSecretKeyFilePath(m_dir.filePath("another-user/secret.key"));
            ProtectSecret("make that user's key");
            break;
        case 1: {
            QByteArray box = QByteArray::fromBase64(stored.mid(3).toLatin1());
            box[box.size() - 1] = char(box.at(box.size() - 1) ^ 1);
            stored = "v1:" + QString::fromLatin1(box.toBase64());
            break;
        }
        case 2:
            stored = "v1:%%%not base64%%%";
            break;
        case 3:
            stored = "v1:AAAA";
            break;
        }
        QCOMPARE(UnprotectSecret(stored), QString());
    }

    void noKeyFileReadsEmptyAndMakesNone()
    {
        const QString stored = ProtectSecret("secret");
        SetSecretKeyFilePath(m_dir.filePath("nobody/secret.key"));
        QCOMPARE(UnprotectSecret(stored), QString());
        QVERIFY(!QFileInfo::exists(SecretKeyFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
