// Secrets stored for the current user: "v1:" + base64, clear legacy values, undecryptable = empty.
#include "platform/secrets.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Exercises the secret functions against real key files in a temporary folder, checking both the
// returned text and the state left on disk. Qt Test calls init() before each test function, and
// before each data row where there is a _data() partner, so every run begins with a key path of
// its own. The tests then protect a value, alter the key, its folder, the path or the stored text,
// and read the value back. The key path is global state set through SetSecretKeyFilePath(), so a
// test that switches it midway changes what later calls in that test use.
class TestSecrets : public QObject {
    Q_OBJECT
private:
    // Removed with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // Counts up and is never reset, so key folders are not reused: init() makes key-1, key-2 and
    // so on, and keyFolderIsPrivate() takes a further number for its home folder.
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
        // The strict option makes a stray character fail the decoding; by default Qt skips such
        // characters and the check would prove nothing.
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

    // Under umask 000 too the folder is made 0700 and the file 0600; so is every folder above it
    // that had to be made (the user's config folder of a fresh account).
    void keyFolderIsPrivate()
    {
        SetSecretKeyFilePath(m_dir.filePath(QString("home-%1/.config/orvel-client/secret.key").arg(++m_n)));
        // The umask belongs to the whole process, so it is put back right after the one call under
        // test. With 0 nothing is masked off, and the modes checked below must come from the code
        // that creates the folders and the file.
        const mode_t old = ::umask(0);
        ProtectSecret("x");
        ::umask(old);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(SecretKeyFilePath()).absolutePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        const QString config = QFileInfo(QFileInfo(SecretKeyFilePath()).absolutePath()).absolutePath();
        QVERIFY(config.endsWith("/.config"));
        // The two folders above the key's own: .config and home-N. Their parent, m_dir, existed
        // before.
        for (const QString &made : {config, QFileInfo(config).absolutePath()}) {
            QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0700);
        }
        QCOMPARE(::stat(QFile::encodeName(SecretKeyFilePath()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    // A key file or folder that others may read or change, or that is not the user's own, is not
    // used: nothing decrypts, nothing is protected, and the file is left as it is.
    void exposedKeyRefused_data()
    {
        QTest::addColumn<int>("fileMode");    // -1 = unchanged
        QTest::addColumn<int>("folderMode");  // -1 = unchanged
        QTest::addColumn<int>("owner");       // -1 = unchanged; else a uid (needs root)
        QTest::addColumn<bool>("symlink");    // the key path is a link to the key
        QTest::newRow("file readable by all") << 0644 << -1 << -1 << false;
        QTest::newRow("file readable by the group") << 0640 << -1 << -1 << false;
        QTest::newRow("file writable by others") << 0602 << -1 << -1 << false;
        QTest::newRow("folder writable by all") << -1 << 0777 << -1 << false;
        QTest::newRow("folder writable by the group") << -1 << 0770 << -1 << false;
        QTest::newRow("file of another user") << -1 << -1 << 65534 << false;
        QTest::newRow("link to the key") << -1 << -1 << -1 << true;
    }

    void exposedKeyRefused()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(int, owner);
        QFETCH(bool, symlink);
        // Skips this row alone, before anything has been changed.
        if (owner >= 0 && ::geteuid() != 0)
            QSKIP("changing a file's owner needs root");
        const QString stored = ProtectSecret("secret");
        QString path = SecretKeyFilePath();
        // Shows that the key works before it is exposed, so the empty result further down comes
        // from the change made in between.
        QCOMPARE(UnprotectSecret(stored), QString("secret"));
        const QByteArray native = QFile::encodeName(path);
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        if (fileMode >= 0)
            QCOMPARE(::chmod(native.constData(), mode_t(fileMode)), 0);
        if (folderMode >= 0)
            QCOMPARE(::chmod(folder.constData(), mode_t(folderMode)), 0);
        // A group of -1 tells chown to leave the group as it is.
        if (owner >= 0)
            QCOMPARE(::chown(native.constData(), uid_t(owner), gid_t(-1)), 0);
        if (symlink) {
            // The link lies beside the key in the same folder, so the link itself is the only
            // difference in this row.
            path = QFileInfo(path).absolutePath() + "/link.key";
            QVERIFY(QFile::link(SecretKeyFilePath(), path));
        }
        QFile f(SecretKeyFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        SetSecretKeyFilePath(path);  // also forgets the key read before
        QCOMPARE(UnprotectSecret(stored), QString());
        // Starts as true so that the call has to write false to pass.
        bool ok = true;
        QCOMPARE(ProtectSecret("new", &ok), QString());
        QVERIFY(!ok);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        if (folderMode >= 0)
            ::chmod(folder.constData(), 0700);
    }

    void emptyStaysEmpty()
    {
        // Starts as false: an empty result with ok set to true tells empty input apart from a
        // refusal, which returns an empty string too.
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
            // Creates a key at the new path; without it the row would only repeat the case of a
            // missing key file.
            ProtectSecret("make that user's key");
            break;
        case 1: {
            QByteArray box = QByteArray::fromBase64(stored.mid(3).toLatin1());
            // Flips the lowest bit of the last byte, leaving prefix, length and base64 valid, so
            // the damage shows only when decrypting.
            box[box.size() - 1] = char(box.at(box.size() - 1) ^ 1);
            stored = "v1:" + QString::fromLatin1(box.toBase64());
            break;
        }
        case 2:
            stored = "v1:%%%not base64%%%";
            break;
        case 3:
            // Valid base64, but it decodes to just three bytes.
            stored = "v1:AAAA";
            break;
        }
        QCOMPARE(UnprotectSecret(stored), QString());
    }

    void noKeyFileReadsEmptyAndMakesNone()
    {
        const QString stored = ProtectSecret("secret");
        // The value was protected under the key from init(); this path has no file, and reading
        // must not create one.
        SetSecretKeyFilePath(m_dir.filePath("nobody/secret.key"));
        QCOMPARE(UnprotectSecret(stored), QString());
        QVERIFY(!QFileInfo::exists(SecretKeyFilePath()));
    }
};

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
