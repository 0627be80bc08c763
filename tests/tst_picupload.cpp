// The file editor's uploads against the protocol test server: the AA_PostFile/ add and modify
// requests, the status a reply gives a row and which rows a later save sends again, and the size
// limit of a chosen file.
#include "requestmembers.h"
#include "testserverfixture.h"

#include "attachments/Clt_PicFile3.h"
#include "attachments/picupload.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/payload.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Calls the upload functions directly, with no window. A test turns a file on disk into an
// UploadRow through RowOfChosenFile, passes it to UploadOne, and compares the returned status, the
// request the test server recorded and the row in aa_picfile. The caller has to write the returned
// status back into the row, because the next UploadOne decides from it whether to send. The server
// and the temporary folder are shared by the tests; init() renews only the login, the faults and
// the recorded requests, so queries on aa_picfile must allow for rows added earlier.
class TestPicUpload : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    QTemporaryDir m_dir;

    // Opening with WriteOnly truncates, so a name used again, such as p.png for the second data
    // row, replaces the earlier content. The file is closed when f goes out of scope, before the
    // caller reads the path.
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }
    // Takes the image from record 2 on the server, so the bytes are a picture the server can make
    // a thumbnail of.
    QByteArray png()
    {
        return m_server->scalar(1, "SELECT filedata FROM aa_picfile WHERE picfileid=2").toByteArray();
    }

private slots:
    // A failure here makes Qt Test skip the test functions, so a server that did not start is
    // reported once with its own error text.
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
    }
    // Runs before each test and each data row. The clearing follows the login, so that requests
    // made while logging in do not stay in the record.
    void init()
    {
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        m_server->clearFaults();
        m_server->clearRequests();
    }

    void addRequest();
    void replyDecidesStatus_data();
    void replyDecidesStatus();
    void unknownOutcomeNotSentAgain();
    void modifyRequest();
    void sizeLimit_data();
    void sizeLimit();
    void tickedCondition();
    void fileDataAsLinesText_data();
    void fileDataAsLinesText();
};

void TestPicUpload::addRequest()
{
    // The name carries two cases at once: a quote, which must be doubled inside SQL text, and an
    // upper-case extension, which is kept in username but lowered in filename and filetype.
    const QByteArray bytes = png();
    const QString path = writeFile(QStringLiteral("a'b.PNG"), bytes);
    QString refusal;
    UploadRow row = RowOfChosenFile(path, &refusal);
    QCOMPARE(refusal, QString());
    QCOMPARE(row.username, QStringLiteral("a'b.PNG"));
    QVERIFY(row.defaultflag);
    QCOMPARE(row.showflag, 1);
    const QString values = PicFileAddValues(row, 5, QDateTime(QDate(2024, 1, 5), QTime(9, 30, 0)), 0, 12, 12);
    // The values stand in the order of the fldname list checked below: opid 5, the date,
    // referbilltype 0, master and detail 12, then defaultflag, where true is written as -1, and bm
    // 0. The stored name is a GUID in braces plus the lowered extension.
    QVERIFY2(QRegularExpression(QStringLiteral("^5,'2024-01-05 09:30:00',0,12,12,-1,0,'a''b\\.PNG','\\{[0-9A-F-]{36}\\}\\.png','','\\.png','\\d+K','.*',0,1$"))
                 .match(values)
                 .hasMatch(),
             qPrintable(values));
    // The pattern accepts any path, so the real one, with its quotes doubled, is compared here
    // together with upstatus 0 and showflag 1.
    QVERIFY(values.endsWith(QStringLiteral(",'") + QString(path).replace(QStringLiteral("'"), QStringLiteral("''")) + QStringLiteral("',0,1")));

    QString why;
    QCOMPARE(UploadOne(HttpClient(), 0, row, 1, QDateTime::currentDateTime(), 0, 12, 12, &why), 1);
    const Members m = membersOf(m_server->lastRequest(QStringLiteral("AA_PostFile/")).body);
    // Members are compared by position, so a change in their order fails too. Index 5 is filedata,
    // 6 filename and 8 fldcontent, as the full list in modifyRequest shows.
    QCOMPARE(m.size(), 10);
    QCOMPARE(m[3], (Member{"editflag", 'n', "0"}));
    QCOMPARE(m[4], (Member{"fileflag", 'n', "1"}));
    QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}\\.png$")).match(std::get<2>(m[6])).hasMatch());
    QCOMPARE(m[7], (Member{"fldname", 't', "opid,opdate,referbilltype,refermasterid,referdetailid,defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,showflag"}));
    QCOMPARE(m[9], (Member{"tbid", 'n', "0"}));
    const QString data = std::get<2>(m[5]);
    const QStringList lines = data.split(QStringLiteral("\r\n"));
    QVERIFY(lines.size() > 2);
    // 57 bytes make 76 base64 characters, so each line but the last is exactly full. fromBase64
    // skips the line breaks when it decodes the text again.
    for (int i = 0; i + 1 < lines.size(); ++i)
        QCOMPARE(lines[i].size(), 76);
    QVERIFY(lines.last().size() <= 76);
    QCOMPARE(QByteArray::fromBase64(data.toLatin1()), bytes);
    // the server stored it for product 12 with the flags as 1/0 and makes its thumbnail
    QCOMPARE(m_server->scalar(1, "SELECT username || '|' || defaultflag || '|' || bm || '|' || upstatus FROM aa_picfile WHERE refermasterid=12").toString(),
             QStringLiteral("a'b.PNG|1|0|0"));
    bool ok = false;
    // Asking for the thumbnail under row.filename also shows that the server kept the name
    // generated when the file was chosen.
    QVERIFY(!GetServerFile(HttpClient(), QStringLiteral("1"), QStringLiteral("l_") + row.filename, &ok).isEmpty());
}

void TestPicUpload::replyDecidesStatus_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    // Counts the requests the second save adds: a refused row goes out again, a stored one does
    // not.
    QTest::addColumn<int>("sentBySecondSave");
    QTest::newRow("refused") << QByteArray(R"({"result":[{"msg":"x","tbid":0}]})") << 2 << 1;
    QTest::newRow("stored") << QByteArray(R"({"result":[{"msg":"","tbid":7}]})") << 1 << 0;
}

void TestPicUpload::replyDecidesStatus()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(int, sentBySecondSave);
    UploadRow row = RowOfChosenFile(writeFile(QStringLiteral("p.png"), png()), nullptr);
    // The prepared reply serves one request only. In the refused case the second save therefore
    // reaches the server's normal handling and ends with status 1.
    TestServer::Fault once = TestServer::Fault::raw(reply);
    once.times = 1;
    m_server->setFault(QStringLiteral("AA_PostFile/"), once);
    QString why;
    row.upstatus = UploadOne(HttpClient(), 0, row, 1, QDateTime::currentDateTime(), 0, 12, 12, &why);
    QCOMPARE(row.upstatus, status);
    QCOMPARE(why, status == 2 ? QStringLiteral("x") : QString());
    // the next save
    row.upstatus = UploadOne(HttpClient(), 0, row, 1, QDateTime::currentDateTime(), 0, 12, 12, &why);
    QCOMPARE(m_server->requests(QStringLiteral("AA_PostFile/")).size(), 1 + sentBySecondSave);
    QCOMPARE(row.upstatus, 1);
}

void TestPicUpload::unknownOutcomeNotSentAgain()
{
    UploadRow row = RowOfChosenFile(writeFile(QStringLiteral("q.png"), png()), nullptr);
    // The server stores the record but the connection drops before a reply, so the client cannot
    // tell success from failure and reports status 3.
    m_server->setFault(QStringLiteral("AA_PostFile/"), TestServer::Fault::drop().committed());
    QString why;
    row.upstatus = UploadOne(HttpClient(), 0, row, 1, QDateTime::currentDateTime(), 0, 12, 12, &why);
    QCOMPARE(row.upstatus, 3);
    QCOMPARE(why, QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！"));
    // Without the fault a second request would succeed, so status 3 and a single recorded request
    // prove that nothing was sent.
    m_server->clearFaults();
    QCOMPARE(UploadOne(HttpClient(), 0, row, 1, QDateTime::currentDateTime(), 0, 12, 12, &why), 3);
    QCOMPARE(m_server->requests(QStringLiteral("AA_PostFile/")).size(), 1);
    QCOMPARE(m_server->scalar(1, "SELECT count(*) FROM aa_picfile WHERE refermasterid=12 AND username='q.png'").toInt(), 1);
}

void TestPicUpload::modifyRequest()
{
    UploadRow row;
    row.picfileid = 2;
    row.filename = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png");
    row.username = QStringLiteral("a'b.PNG");
    row.defaultflag = true;
    row.showflag = 1;
    // A modification sends assignments for four columns instead of a value list; the file's own
    // columns, such as filename and filesize, are left out.
    QCOMPARE(PicFileModifyValues(row), QStringLiteral("defaultflag=-1,bm=0,username='a''b.PNG',remark=''"));
    QString why;
    QCOMPARE(UploadOne(HttpClient(), 1, row, 1, QDateTime::currentDateTime(), 0, 1, 1, &why), 1);
    const Members m = membersOf(m_server->lastRequest(QStringLiteral("AA_PostFile/")).body);
    // filedata is empty because the content does not change, and tbid carries picfileid, which
    // tells the server the record to update.
    QCOMPARE(m, (Members{{"loginflag", 't', "0"},
                         {"accountid", 'n', "1"},
                         {"opid", 'n', "1"},
                         {"editflag", 'n', "1"},
                         {"fileflag", 'n', "1"},
                         {"filedata", 't', ""},
                         {"filename", 't', "{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"},
                         {"fldname", 't', "opid,opdate,referbilltype,refermasterid,referdetailid,defaultflag,bm,username,filename,remark,filetype,filesize,filepath,upstatus,showflag"},
                         {"fldcontent", 't', "defaultflag=-1,bm=0,username='a''b.PNG',remark=''"},
                         {"tbid", 'n', "2"}}));
    QCOMPARE(m_server->scalar(1, "SELECT username || '|' || defaultflag FROM aa_picfile WHERE picfileid=2").toString(), QStringLiteral("a'b.PNG|1"));
}

void TestPicUpload::sizeLimit_data()
{
    QTest::addColumn<qint64>("kilobytes");
    QTest::addColumn<QString>("refusal");
    // The limit is inclusive: 51200K, or 52428800 bytes, passes and one kilobyte more is refused.
    QTest::newRow("at the limit") << qint64(51200) << "";
    QTest::newRow("above") << qint64(51201) << "文件过大（超过51200K），未添加：big.bin（51201K）";
}

void TestPicUpload::sizeLimit()
{
    QFETCH(qint64, kilobytes);
    QFETCH(QString, refusal);
    const QString path = m_dir.filePath(QStringLiteral("big.bin"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(kilobytes * 1024));  // sparse: nothing is written
    f.close();
    QString got;
    const UploadRow row = RowOfChosenFile(path, &got);
    QCOMPARE(got, refusal);
    // The size is filled in for a refused file too, so a caller must look at the refusal text and
    // not at the row to know whether to add it.
    QCOMPARE(row.filesize, QString::number(kilobytes) + QStringLiteral("K"));
    QCOMPARE(row.showflag, 0);
}

void TestPicUpload::tickedCondition()
{
    QCOMPARE(TickedFilesCondition({7, 9, 12}), QStringLiteral(" picfileid=7 or picfileid=9 or picfileid=12"));
    QCOMPARE(TickedFilesCondition({7}), QStringLiteral(" picfileid=7"));
}

void TestPicUpload::fileDataAsLinesText_data()
{
    QTest::addColumn<int>("bytes");
    // 1 to 3 cover the base64 padding, 56 to 58 and 114 to 115 the ends of the first and second
    // 57-byte line, and 4000 a text of many lines.
    for (int n : {1, 2, 3, 56, 57, 58, 114, 115, 4000})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

// The request carries the file as the text of its base64 lines would be written.
void TestPicUpload::fileDataAsLinesText()
{
    QFETCH(int, bytes);
    QByteArray data(bytes, Qt::Uninitialized);
    // The step 7 has no common factor with 256, so the longest case runs through all byte values.
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i * 7 + 3);
    JsonObject asText;
    asText.addText(u"filedata", QString::fromLatin1(encodeBase64Lines(data, 76)));
    JsonObject asRaw;
    // addRaw takes a finished JSON value, so FileDataJson must supply the quotes and the escaped
    // line breaks that addText produces itself.
    asRaw.addRaw(u"filedata", FileDataJson(data));
    QCOMPARE(asRaw.toJson(), asText.toJson());
}

QTEST_MAIN(TestPicUpload)
#include "tst_picupload.moc"
