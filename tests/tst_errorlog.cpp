// The daily error log: exact bytes, one BOM per file, whole lines from several threads.
#include "core/errorlog.h"
#include "core/sessionsettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison in
// the tests.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the low byte of each UTF-16 unit first, so 长 (U+957F) becomes 7F 95. It adds no BOM;
// callers put FF FE in front once per file.
QByteArray utf16le(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

}  // namespace

// Each test logs into its own temporary folder, so a log file starts out absent and its BOM must
// come from the first write.
class TestErrorLog : public QObject {
    Q_OBJECT
private slots:
    void exactBytes()
    {
        QTemporaryDir dir;
        const QDateTime at(QDate(2026, 3, 5), QTime(8, 9, 10));
        QVERIFY(AppendErrorLog(dir.path(), at, 0, -1, -1, "W_10001", "连接超时"));
        // The second write goes to the same day's file, so it has to append after the first line
        // without a second BOM.
        QVERIFY(AppendErrorLog(dir.path(), at.addSecs(1), 0, 12, 3, "C_10000", "第2行：编号为空"));
        const QString path = dir.path() + "/ErrorLog/2026-03-05.txt";
        QCOMPARE(path, ErrorLogFilePath(dir.path(), at.date()));
        const QByteArray bytes = readAll(path);
        // The literal is split before the 2 because "\02" would be read as one octal escape. The
        // length 6 is given since the data contains zero bytes.
        QCOMPARE(bytes.left(6), QByteArray("\xFF\xFE[\0" "2\0", 6));
        QCOMPARE(bytes, QByteArray("\xFF\xFE", 2) + utf16le("[2026-03-05 08:09:10] [W_10001] [0_-1_-1] 连接超时\r\n")
                     + utf16le("[2026-03-05 08:09:11] [C_10000] [0_12_3] 第2行：编号为空\r\n"));
    }

    void newDayNewFile()
    {
        QTemporaryDir dir;
        const QDateTime late(QDate(2026, 3, 5), QTime(23, 59, 59));
        QVERIFY(AppendErrorLog(dir.path(), late, 0, -1, 0, "U_10000", "a"));
        // Two seconds after 23:59:59 is 00:00:01 on March 6, so the file is chosen by the time
        // passed in, not by the clock.
        QVERIFY(AppendErrorLog(dir.path(), late.addSecs(2), 0, -1, 0, "U_10000", "b"));
        QCOMPARE(readAll(dir.path() + "/ErrorLog/2026-03-06.txt"),
                 QByteArray("\xFF\xFE", 2) + utf16le("[2026-03-06 00:00:01] [U_10000] [0_-1_0] b\r\n"));
        // The line has 44 UTF-16 units: 21 for the time, 9 for the code, 8 for the numbers, 3
        // spaces, the letter and CR LF. With two bytes each and the 2-byte BOM that makes 90
        // bytes.
        QCOMPARE(readAll(dir.path() + "/ErrorLog/2026-03-05.txt").size(), 2 + 2 * 44);
    }

    void writeErrorLogUsesExeDir()
    {
        QTemporaryDir dir;
        const QString saved = Session().ExeDir;
        Session().ExeDir = dir.path();
        WriteErrorLog(0, 0, -1, "U_10003", "样式同步失败");
        // The session is shared by the whole process, so the folder is put back before the checks,
        // which can leave the test early.
        Session().ExeDir = saved;
        const QString path = ErrorLogFilePath(dir.path(), QDate::currentDate());
        // The BOM is cut off before decoding. The time is then matched by its form alone, because
        // WriteErrorLog takes no time argument.
        QString text = QStringDecoder(QStringConverter::Utf16LE).decode(readAll(path).mid(2));
        QVERIFY2(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[U_10003\] \[0_0_-1\] 样式同步失败\r\n$)")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    void failureIsSilent()
    {
        QTemporaryDir dir;
        QFile blocker(dir.path() + "/ErrorLog");  // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!AppendErrorLog(dir.path(), QDateTime::currentDateTime(), 0, -1, -1, "L_10000", "x"));
        // An empty base folder is refused too, instead of leading to a log somewhere else.
        QVERIFY(!AppendErrorLog(QString(), QDateTime::currentDateTime(), 0, -1, -1, "L_10000", "x"));
        const QString saved = Session().ExeDir;
        Session().ExeDir = dir.path();
        WriteErrorLog(0, -1, -1, "L_10000", "x");  // no raise
        Session().ExeDir = saved;
    }

    void threadsWriteWholeLines()
    {
        QTemporaryDir dir;
        const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5));
        const int perThread = 300;
        const QString longText = QString(400, QChar(u'长'));
        auto writer = [&](const QString &code) {
            // The code is captured by value because the parameter is gone once writer returns,
            // while the thread still needs it. The other captures live until both threads are
            // done.
            return QThread::create([&, code] {
                for (int i = 0; i < perThread; ++i)
                    AppendErrorLog(dir.path(), at, i, -1, -1, code, longText);
            });
        };
        QThread *t1 = writer("T_1");
        QThread *t2 = writer("T_2");
        t1->start();
        t2->start();
        QVERIFY(t1->wait(30000));
        QVERIFY(t2->wait(30000));
        delete t1;
        delete t2;

        const QByteArray bytes = readAll(ErrorLogFilePath(dir.path(), at.date()));
        QCOMPARE(bytes.left(2), QByteArray("\xFF\xFE", 2));
        // Log text cannot imitate the mark: ASCII units end in a zero byte and 长 is 7F 95. A hit
        // would mean that a thread wrote a second BOM.
        QVERIFY(!bytes.mid(2).contains(QByteArray("\xFF\xFE", 2)));
        const QString text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
        QStringList lines = text.split("\r\n");
        // The text ends in CR LF, so the split leaves one empty last entry. Anything else there
        // would be an unfinished line.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), 2 * perThread);
        const QRegularExpression whole(R"(^\[2026-01-02 03:04:05\] \[T_[12]\] \[\d+_-1_-1\] 长{400}$)");
        int next[3] = {0, 0, 0};
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = whole.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.left(60)));
            // Position 25 is the digit of T_1 or T_2: 21 characters of time, a space, then "[T_".
            // The running number starts at position 29, after "] [".
            const int who = line.mid(25, 1).toInt();
            QCOMPARE(line.mid(29).section('_', 0, 0).toInt(), next[who]++);  // each writer's lines in order
        }
    }
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
