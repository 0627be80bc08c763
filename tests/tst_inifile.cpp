// config.ini: keys read and written in place, foreign lines kept, Windows encodings read.
#include "platform/inifile.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives an empty array when the file cannot be opened, and raw bytes otherwise, so line ends and
// encoding can be compared exactly.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes without text mode, so "\r\n" in a test reaches the disk unchanged. The file is closed on
// return, before an IniFile reads it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// The tests write exact bytes to a temporary config.ini, change it through IniFile and compare the
// saved bytes or read them back with a second IniFile. The bytes matter because the file may be
// edited by hand: what was not set has to survive a save. Every test or data row has its own
// directory, so none depends on another.
class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    void keepsForeignLinesAndOrder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        writeAll(path,
                 "; written by hand\r\n"
                 "[Main]\r\n"
                 "Colour = blue\r\n"
                 "\r\n"
                 "[Other]\r\n"
                 "ZariVodo=1\r\n"
                 "dbid=3\r\n"
                 "junk line without equals\r\n"
                 "[Tail]\r\n"
                 "x=y\r\n");
        IniFile ini(path);
        QCOMPARE(ini.intValue("Other", "ZariVodo"), 1);
        QCOMPARE(ini.value("main", "colour"), QString("blue"));  // case-insensitive, trimmed
        ini.setInt("Other", "ZariVodo", 0);
        // A new key goes after the last key=value line of its section: behind dbid=3 and before
        // the line without an equals sign.
        ini.setValue("Other", "myname", "张三");
        // A new section goes to the end, set off by a blank line, and takes over the CR LF of the
        // file.
        ini.setValue("New", "k", "v");
        QVERIFY(ini.save());
        QCOMPARE(QString::fromUtf8(readAll(path)),
                 QString("; written by hand\r\n"
                         "[Main]\r\n"
                         "Colour = blue\r\n"
                         "\r\n"
                         "[Other]\r\n"
                         "ZariVodo=0\r\n"
                         "dbid=3\r\n"
                         "myname=张三\r\n"
                         "junk line without equals\r\n"
                         "[Tail]\r\n"
                         "x=y\r\n"
                         "\r\n"
                         "[New]\r\n"
                         "k=v\r\n"));
    }

    void missingFileAndDefaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        IniFile ini(path);
        // A missing file reads as empty: no error, just the default, which is 0 unless the caller
        // names another.
        QCOMPARE(ini.intValue("Other", "ZariVodo"), 0);
        QCOMPARE(ini.intValue("Other", "ZariVodo", 7), 7);
        QVERIFY(!ini.contains("Other", "dbid"));
        ini.setValue("Other", "dbid", "12");
        QVERIFY(ini.save());
        // A new file gets plain LF line ends and no blank line before its first section.
        QCOMPARE(readAll(path), QByteArray("[Other]\ndbid=12\n"));
        QCOMPARE(IniFile(path).intValue("Other", "dbid"), 12);
    }

    void notANumberGivesFallback()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        writeAll(path, "[Other]\nZariVodo=abc\n");
        QCOMPARE(IniFile(path).intValue("Other", "ZariVodo", 0), 0);
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString name = QStringLiteral("仓库管理员");
        // Produces the bytes of a non-Unicode Chinese file, which are not valid UTF-8 and have to
        // be recognised on reading.
        QStringEncoder gb("GB18030");
        QTest::newRow("utf-8") << QByteArray("[Other]\nmyname=") + name.toUtf8() + "\n";
        QTest::newRow("utf-8 with BOM") << QByteArray("\xEF\xBB\xBF[Other]\nmyname=") + name.toUtf8() + "\n";
        QTest::newRow("gb18030 from Windows") << QByteArray("[Other]\r\nmyname=") + QByteArray(gb.encode(name)) + "\r\n";
    }

    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        writeAll(path, bytes);
        IniFile ini(path);
        QCOMPARE(ini.value("Other", "myname"), QString("仓库管理员"));
        // Changes another key, so myname is carried over by the save and not set anew.
        ini.setValue("Other", "dbid", "1");
        QVERIFY(ini.save());
        const QByteArray written = readAll(path);
        // The byte order mark of the second data row is dropped on saving.
        QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
        QVERIFY(written.contains(QString("myname=仓库管理员").toUtf8()));  // rewritten as UTF-8
    }

    // A value or name that would break its line is refused and the file stays as it was.
    void refusesLineBreaks_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Written as it is, this value would open a section [Upgrade] with a PublicKey of its own;
        // the test looks for exactly that key afterwards.
        QTest::newRow("LF in value") << "Other" << "dbname" << QString("a\n[Upgrade]\nPublicKey=00");
        QTest::newRow("CR in value") << "Other" << "dbname" << QString("a\r[Tools]");
        QTest::newRow("CRLF in value") << "Other" << "myname" << QString("a\r\nZariVodo=1");
        QTest::newRow("NUL in value") << "Other" << "myname" << QString("a") + QChar(0) + "b";
        QTest::newRow("LF in key") << "Other" << "k\nZariVodo" << QString("1");
        // The line would read "ZariVodo=1;k=1" and be taken as key ZariVodo, because the first
        // equals sign ends the key.
        QTest::newRow("= in key") << "Other" << "ZariVodo=1;k" << QString("1");
        QTest::newRow("empty key") << "Other" << "" << QString("1");
        QTest::newRow("LF in section") << "Other]\n[Tools" << "k" << QString("1");
        QTest::newRow("] in section") << "Other][Tools" << "k" << QString("1");
        QTest::newRow("empty section") << "" << "k" << QString("1");
        // Key and value together give "[Tools=]", which begins and ends like a section heading.
        QTest::newRow("key opening a section") << "Other" << "[Tools" << QString("]");
        QTest::newRow("key of a comment") << "Other" << ";k" << QString("1");
        // Names are trimmed on reading, so " dbname" could not be told from dbname.
        QTest::newRow("blank around the key") << "Other" << " dbname" << QString("1");
        QTest::newRow("blank around the section") << "Other " << "dbname" << QString("1");
    }

    void refusesLineBreaks()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        const QByteArray before = "[Other]\r\ndbname=old\r\nmyname=old\r\n";
        writeAll(path, before);
        IniFile ini(path);
        // A refusal shows in the return value alone; the save after it still succeeds and has to
        // leave the bytes as they were.
        QVERIFY(!ini.setValue(section, key, value));
        QVERIFY(ini.save());
        QCOMPARE(readAll(path), before);
        QVERIFY(!IniFile(path).contains("Upgrade", "PublicKey"));
        QVERIFY(!IniFile(path).contains("Other", "ZariVodo"));
        // the same name with a clean value is taken
        QVERIFY(ini.setValue("Other", "dbname", "新账套 [1] = x"));
        QVERIFY(ini.save());
        QCOMPARE(IniFile(path).value("Other", "dbname"), QString("新账套 [1] = x"));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
