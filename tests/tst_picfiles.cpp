// The attachments' requests against the protocol test server: the list read and its secret-file
// condition, the thumbnail reads, the deletes (each result kept), the segmented download and its
// cancel, and the choices made about a record (type pictures, save names, speed).
#include "requestmembers.h"
#include "testserverfixture.h"

#include "attachments/Clt_PicFile1.h"
#include "attachments/picfiles.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/payload.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <algorithm>
#include <thread>

namespace {

// These prefixes are used both to arm a fault and to pick requests out of the server's log. The
// size request and the slices of a segmented download share kThread and differ in getflag, "0" for
// the size and "1" for a slice.
const QString kThread = QStringLiteral("AA_GetFile_Thread/");
const QString kPost = QStringLiteral("AA_PostFile/");

// Leaves the fields it does not name at the defaults of StoredFileRecord, so a case that depends
// on another field sets it itself, as thumbnailReads does with showflag.
StoredFileRecord recordOf(qint64 id, const QString &filename, const QString &username)
{
    StoredFileRecord r;
    r.picfileid = id;
    r.filename = filename;
    r.username = username;
    return r;
}

}  // namespace

// The cases share one server and one database. What a case changes there is undone by init, which
// Qt Test runs before each test function and again before each of its data rows, so the cases do
// not depend on their order.
class TestPicFiles : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

    // Reads the bytes straight from the database and not through the client code, so a download
    // can be compared with an independent source.
    QByteArray storedBytes(qint64 id)
    {
        return m_server->scalar(1, QStringLiteral("SELECT filedata FROM aa_picfile WHERE picfileid=%1").arg(id)).toByteArray();
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so a server that did
        // not start is reported once with its own error text.
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        Session().ServerBaseUrl = m_server.baseUrl();
        // The copy has to be taken before a case touches aa_picfile. init refills the table from
        // it with SELECT *, which matches columns by position, so both tables must keep the same
        // column order.
        QVERIFY(m_server->exec(1, "CREATE TABLE picfile_demo AS SELECT * FROM aa_picfile"));
    }
    void init()
    {
        // every case starts from the demo files
        QVERIFY(m_server->exec(1, "DELETE FROM aa_picfile"));
        QVERIFY(m_server->exec(1, "INSERT INTO aa_picfile SELECT * FROM picfile_demo"));
        // listRead signs in as staff 2, so the administrator is signed in again here. The log is
        // cleared after the login, which keeps whatever the login sends out of the requests a case
        // counts.
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // A fault without a times value stays armed after its case, such as the canned reply of
        // unusableSize, and would otherwise answer the requests of the next one.
        m_server->clearFaults();
        m_server->clearRequests();
    }

    void listRead_data();
    void listRead();
    void thumbnailReads();
    void typePictures_data();
    void typePictures();
    void saveNames_data();
    void saveNames();
    void deleteKeepsEachResult_data();
    void deleteKeepsEachResult();
    void deleteWithoutReply();
    void segmentRanges_data();
    void segmentRanges();
    void segmentRequests();
    void segmentsJoinInsideGroups();
    void unusableSize_data();
    void unusableSize();
    void cancelStopsDownload();
    void inFlightLimit_data();
    void inFlightLimit();
    void speed_data();
    void speed();
    void thumbnailModel();
};

// Staff 2 lacks right 0103602, so the condition ends in "and bm=0" and the fifth file of product 1
// drops out. Staff 1 holds it and gets no bm clause. The product number stands in both
// refermasterid and referdetailid.
void TestPicFiles::listRead_data()
{
    QTest::addColumn<int>("staff");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("non-holder, product 12") << 2 << "456" << 12
                                            << "referbilltype=0 and refermasterid=12 and referdetailid=12 and bm=0" << QStringList{};
    QTest::newRow("non-holder, product 1") << 2 << "456" << 1 << "referbilltype=0 and refermasterid=1 and referdetailid=1 and bm=0"
                                           << QStringList{"产品正面.jpg", "侧面.png", "说明书.pdf", "价格表.xlsx"};
    QTest::newRow("administrator, product 1")
        << 1 << "123" << 1 << "referbilltype=0 and refermasterid=1 and referdetailid=1"
        << QStringList{"产品正面.jpg", "侧面.png", "说明书.pdf", "价格表.xlsx", "保密图.png"};
}

// Checks the condition twice: as text, and by its effect, since the server runs it and the names
// that come back must match.
void TestPicFiles::listRead()
{
    QFETCH(int, staff);
    QFETCH(QString, password);
    QFETCH(int, product);
    QFETCH(QString, condition);
    QFETCH(QStringList, names);
    QVERIFY(LoginToTestServer(1, staff, password));
    m_server->clearRequests();
    // HasRight answers for whoever is signed in, so the login above has to come before the
    // condition is built.
    const QString built = PicFileLoadCondition(0, product, product, HasRight(QStringLiteral("0103602")));
    QCOMPARE(built, condition);
    QString error;
    const QVector<StoredFileRecord> rows = LoadStoredFiles(HttpClient(), built, &error);
    QCOMPARE(error, QString());
    const Members m = membersOf(m_server->lastRequest(QStringLiteral("AA_GetPackData/")).body);
    QVERIFY(m.contains(Member{"tablename", 't', "v_aa_picfilelist a"}));
    QVERIFY(m.contains(Member{"fldname", 't', "*"}));
    // The default file comes first and the others follow by id. The check of rows[0].defaultflag
    // below rests on this order.
    QVERIFY(m.contains(Member{"sort", 't', "defaultflag desc,picfileid asc"}));
    QVERIFY(m.contains(Member{"condition", 't', condition}));
    QStringList got;
    for (const StoredFileRecord &r : rows)
        got << r.username;
    QCOMPARE(got, names);
    // Product 12 has no rows to index. The other data rows expect at least four names, and the
    // comparison above has already ended the case if they did not come, so index 2 exists here.
    if (!rows.isEmpty()) {
        QVERIFY(rows[0].defaultflag);
        QCOMPARE(rows[0].byRefercode, QStringLiteral("P0001"));
        QCOMPARE(rows[2].filetype, QStringLiteral(".pdf"));
        QCOMPARE(rows[2].showflag, 0);
    }
}

void TestPicFiles::thumbnailReads()
{
    QString error;
    // Passing true for the right leaves out the bm clause, so the secret picture is among the five
    // rows.
    const QVector<StoredFileRecord> rows = LoadStoredFiles(HttpClient(), PicFileLoadCondition(0, 1, 1, true), &error);
    QCOMPARE(rows.size(), 5);
    m_server->clearRequests();
    QVector<QSize> sizes;
    for (const StoredFileRecord &r : rows) {
        // Reset for each row, so that a true left by the row before cannot pass for an answer to
        // this one.
        bool replied = false;
        const QImage image = ThumbnailImage(HttpClient(), r, QStringLiteral("/nonexistent"), &replied);
        QVERIFY(replied);
        sizes << image.size();
    }
    // the pictures come as the server's thumbnails, the documents as their shipped type pictures;
    // the thumbnail is asked for every row, in list order
    QCOMPARE(sizes, (QVector<QSize>{{256, 192}, {256, 170}, {128, 128}, {128, 128}, {120, 90}}));
    QList<Members> reads;
    for (const TestServer::Request &r : m_server->requests(QStringLiteral("AA_GetFile/")))
        reads << membersOf(r.body);
    // Each member is a name, a kind and a value, with 't' for a quoted JSON value and 'n' for a
    // bare number. The comparison is of whole lists, so the order of the members counts too.
    auto read = [](const char *uid) {
        return Members{{"loginflag", 't', "0"}, {"accountid", 'n', "1"}, {"opid", 'n', "1"}, {"fileflag", 't', "1"},
                       {"fileuid", 't', QString::fromUtf8(uid)}};
    };
    QCOMPARE(reads, (QList<Members>{read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3301}.jpg"),
                                    read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"),
                                    read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3303}.pdf"),
                                    read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3304}.xlsx"),
                                    read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3305}.png")}));

    // a picture the server has no thumbnail of gets no picture
    bool replied = false;
    // No file of this name is stored. The reply flag must still be true: the server answered but
    // had nothing to show, which differs from the dropped connection tested next.
    StoredFileRecord missing = recordOf(9, QStringLiteral("missing.png"), QStringLiteral("x"));
    missing.showflag = 1;
    QVERIFY(ThumbnailImage(HttpClient(), missing, QString(), &replied).isNull());
    QVERIFY(replied);
    // No times value is set, so the fault also drops the read of the document further down.
    m_server->setFault(QStringLiteral("AA_GetFile/"), TestServer::Fault::drop());
    QVERIFY(ThumbnailImage(HttpClient(), rows[0], QString(), &replied).isNull());
    QVERIFY(!replied);
    // a document whose read failed still shows its type picture
    QCOMPARE(ThumbnailImage(HttpClient(), rows[2], QString(), &replied), FileTypePicture(QString(), QStringLiteral(".pdf")));
    QVERIFY(!replied);
}

// The type becomes part of a file name, so just a dot followed by a short run of letters or digits
// is used, in lower case with ".png" added. Text without the leading dot, with a slash or a blank,
// or with eleven letters gives the generic ".new.png".
void TestPicFiles::typePictures_data()
{
    QTest::addColumn<QString>("filetype");
    QTest::addColumn<QString>("picture");
    QTest::newRow("pdf") << ".pdf" << ".pdf.png";
    QTest::newRow("upper case") << ".XLSX" << ".xlsx.png";
    // Text files and ini files share one picture, and the upper-case spelling shows that the
    // mapping ignores case.
    QTest::newRow("ini shows as text") << ".INI" << ".txt.png";
    QTest::newRow("digits") << ".7z" << ".7z.png";
    QTest::newRow("no type") << "" << ".new.png";
    QTest::newRow("no dot") << "pdf" << ".new.png";
    QTest::newRow("a path") << "/../../etc/passwd" << ".new.png";
    QTest::newRow("a folder step") << "./../x" << ".new.png";
    QTest::newRow("a blank") << ".a b" << ".new.png";
    QTest::newRow("too long") << ".abcdefghijk" << ".new.png";
}

void TestPicFiles::typePictures()
{
    QFETCH(QString, filetype);
    QFETCH(QString, picture);
    // The name is compared on its own because a wrong name could still lead to the generic picture
    // and pass the check below.
    QCOMPARE(FileTypePictureName(filetype), picture);
    // every name resolves to a shipped picture (an unknown type to the generic one)
    QVERIFY(!FileTypePicture(QStringLiteral("/nonexistent"), filetype).isNull());
}

// The expected names follow from a fixed order: drop control and direction characters, keep what
// follows the last separator, strip leading dots, cut to length, and fall back to "download" when
// nothing is left.
void TestPicFiles::saveNames_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("plain") << "价格表.xlsx" << "价格表.xlsx";
    // The last part is ".bashrc", and stripping its leading dot leaves "bashrc".
    QTest::newRow("folders") << "../../.bashrc" << "bashrc";
    // The backslash counts as a separator on every platform, since the name may have been stored
    // by a Windows client.
    QTest::newRow("windows path") << "C:\\docs\\a.doc" << "a.doc";
    QTest::newRow("absolute") << "/etc/passwd" << "passwd";
    QTest::newRow("leading dots") << "...hidden.txt" << "hidden.txt";
    QTest::newRow("only dots") << ".." << "download";
    QTest::newRow("empty") << "" << "download";
    QTest::newRow("folder at the end") << "a/" << "download";
    // Controls, line breaks and bidirectional characters go: "发票\u202Egpj.exe" shows as "发票exe.jpg".
    QTest::newRow("right-to-left override") << QStringLiteral("发票\u202Egpj.exe") << "发票gpj.exe";
    QTest::newRow("line breaks") << QStringLiteral("价格\r\n表\u2028一\u2029.xlsx") << "价格表一.xlsx";
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and "c" is one. The escape character goes, but "[31m" is ordinary text and stays.
    QTest::newRow("tab, escape and delete") << QStringLiteral("a\tb\x1b[31m\x7f" "c.txt") << "ab[31mc.txt";
    QTest::newRow("marks and isolates") << QStringLiteral("\u2066a\u2069\u200Fb\u200E\u061C\u202Bc\u202C.pdf") << "abc.pdf";
    // The direction character has to go before leading dots are stripped; otherwise it would
    // shield the dot and the result would be ".bashrc".
    QTest::newRow("override hiding a dot") << QStringLiteral("\u202E.bashrc") << "bashrc";
    QTest::newRow("only controls") << QStringLiteral("\r\n\u202E") << "download";
    // Cut to 255 bytes of UTF-8 with the extension kept, never inside a character.
    QTest::newRow("304 characters") << QString(300, u'x') + ".pdf" << QString(251, u'x') + ".pdf";
    // Each of these characters takes 3 bytes. The extension leaves 251 bytes, which hold 83 whole
    // characters (249 bytes), so the name ends at 253 bytes instead of splitting the 84th.
    QTest::newRow("Chinese") << QString(100, u'图') + ".jpg" << QString(83, u'图') + ".jpg";
    // At 4 bytes each, 62 characters fill 248 of the 251 bytes left. Each is also a surrogate pair
    // in a QString, so a cut by single QChar could leave half of one.
    QTest::newRow("four-byte characters") << QStringLiteral("😀").repeated(70) + ".png" << QStringLiteral("😀").repeated(62) + ".png";
    // An extension longer than the limit cannot be kept whole, so the name is cut at its end: 2
    // bytes for "a." and 253 for the rest.
    QTest::newRow("long extension") << "a." + QString(300, u'y') << "a." + QString(253, u'y');
    // 251 and 4 make exactly 255 bytes, the largest size that passes uncut.
    QTest::newRow("255 bytes kept") << QString(251, u'x') + ".pdf" << QString(251, u'x') + ".pdf";
}

void TestPicFiles::saveNames()
{
    QFETCH(QString, username);
    QFETCH(QString, proposed);
    QCOMPARE(SafeSaveName(username), proposed);
    // Looks at the expected text, which the line above has shown to equal the result. It keeps new
    // data rows within the limit.
    QVERIFY(proposed.toUtf8().size() <= 255);
}

void TestPicFiles::deleteKeepsEachResult_data()
{
    QTest::addColumn<bool>("refusedFirst");
    QTest::newRow("second refused") << false;
    QTest::newRow("first refused") << true;
}

void TestPicFiles::deleteKeepsEachResult()
{
    QFETCH(bool, refusedFirst);
    const StoredFileRecord good = recordOf(2, QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"), QStringLiteral("侧面.png"));
    // the server no longer holds a file of this name under id 4: it refuses
    const StoredFileRecord bad = recordOf(4, QStringLiteral("{00000000-0000-0000-0000-000000000000}.xlsx"), QStringLiteral("价格表.xlsx"));
    // Both orders are tried because a loop that stopped at the first refusal would pass with the
    // refused file last, but leave the good one undeleted with it first.
    const QVector<StoredFileRecord> files = refusedFirst ? QVector<StoredFileRecord>{bad, good} : QVector<StoredFileRecord>{good, bad};
    const QVector<FileDeleteResult> results = DeleteStoredFiles(HttpClient(), files);
    QCOMPARE(results.size(), 2);
    // Results and requests stand in the order of the files passed in, so g and b index both lists.
    const int g = refusedFirst ? 1 : 0;
    const int b = 1 - g;
    QVERIFY(results[g].deleted);
    QVERIFY(!results[b].deleted);
    QCOMPARE(results[b].message, QStringLiteral("图文不存在！"));
    // Id 2 is gone and id 4 remains, which leaves one of the two.
    QCOMPARE(m_server->scalar(1, "SELECT count(*) FROM aa_picfile WHERE picfileid IN (2,4)").toInt(), 1);

    const QList<TestServer::Request> posts = m_server->requests(kPost);
    QCOMPARE(posts.size(), 2);
    QCOMPARE(membersOf(posts[g].body), (Members{{"loginflag", 't', "0"},
                                                {"accountid", 'n', "1"},
                                                {"opid", 'n', "1"},
                                                {"editflag", 'n', "2"},
                                                {"fileflag", 'n', "2"},
                                                {"filedata", 't', ""},
                                                {"filename", 't', "{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"},
                                                {"fldname", 't', ""},
                                                {"fldcontent", 't', ""},
                                                {"tbid", 'n', "2"}}));
    // The numbers 3 and 4 belong to the files by position. The refused file takes 3 when it is
    // first and 4 when it is second, and the deleted one adds no line.
    QCOMPARE(DeleteFailureText(files, results, {3, 4}),
             refusedFirst ? QStringLiteral("序号3：价格表.xlsx：图文不存在！\r\n") : QStringLiteral("序号4：价格表.xlsx：图文不存在！\r\n"));
}

void TestPicFiles::deleteWithoutReply()
{
    // The server carries out the delete and then drops the connection. So deleted means confirmed
    // by a reply, and false does not prove that the file is still there.
    m_server->setFault(kPost, TestServer::Fault::drop().committed());
    const QVector<FileDeleteResult> results =
        DeleteStoredFiles(HttpClient(), {recordOf(2, QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"), QStringLiteral("侧面.png"))});
    QCOMPARE(results.size(), 1);
    QVERIFY(!results[0].deleted);  // the server did delete it, but the client cannot know
    QCOMPARE(results[0].message, QStringLiteral("删除失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！"));
}

// The bounds list start and end of the four slices in turn, each end being the next start. For
// size 10 the quarter is 10 / 4 = 2, so three slices take 2 and the last takes the remaining 4.
// For size 3 the quarter is 0 and the last slice takes everything.
void TestPicFiles::segmentRanges_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("bounds");
    QTest::newRow("10") << qint64(10) << QList<qint64>{0, 2, 2, 4, 4, 6, 6, 10};
    QTest::newRow("8") << qint64(8) << QList<qint64>{0, 2, 2, 4, 4, 6, 6, 8};
    QTest::newRow("3") << qint64(3) << QList<qint64>{0, 0, 0, 0, 0, 0, 0, 3};
    QTest::newRow("0") << qint64(0) << QList<qint64>{0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("above 32 bits") << qint64(10000000001) << QList<qint64>{0, 2500000000, 2500000000, 5000000000,
                                                                           5000000000, 7500000000, 7500000000, 10000000001};
}

void TestPicFiles::segmentRanges()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, bounds);
    QList<qint64> got;
    for (const Segment &s : SegmentRanges(size))
        got << s.start << s.end;
    QCOMPARE(got, bounds);
}

void TestPicFiles::segmentRequests()
{
    // the size request answered with 10; the slices come from the stored text
    TestServer::Fault size = TestServer::Fault::raw(R"({"result":[{"filesize":"10"}]})");
    // Only the first request gets the canned size. The slices use the same path and must reach the
    // stored text.
    size.times = 1;
    m_server->setFault(kThread, size);
    std::atomic_bool cancel{false};
    const QString uid = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png");
    const SegmentedDownload d = DownloadSegmented(HttpClient(), uid, {}, cancel);
    QCOMPARE(d.textSize, 10);
    QCOMPARE(d.error, QString());
    // Ten base64 characters are enough for the four bytes checked, as the first eight already
    // decode to six.
    QVERIFY(d.bytes.startsWith("\x89PNG"));
    const QList<TestServer::Request> reqs = m_server->requests(kThread);
    QCOMPARE(reqs.size(), 5);
    // The size request sends its two positions as text, while the slices below send them as
    // numbers.
    QCOMPARE(membersOf(reqs[0].body), (Members{{"loginflag", 't', "0"},
                                               {"accountid", 'n', "1"},
                                               {"opid", 'n', "1"},
                                               {"fileflag", 't', "1"},
                                               {"fileuid", 't', uid},
                                               {"getflag", 't', "0"},
                                               {"startpos", 't', "0"},
                                               {"endpos", 't', "0"}}));
    QList<Members> slices;
    for (int i = 1; i < reqs.size(); ++i)
        slices << membersOf(reqs[i].body);
    // The slices are fetched on several threads and may reach the server in any order, so they are
    // sorted by startpos, the member at index 6, before they are compared.
    std::sort(slices.begin(), slices.end(), [](const Members &a, const Members &b) { return std::get<2>(a[6]).toInt() < std::get<2>(b[6]).toInt(); });
    const QList<QPair<QString, QString>> bounds = {{"0", "2"}, {"2", "4"}, {"4", "6"}, {"6", "10"}};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(slices[i], (Members{{"loginflag", 't', "0"},
                                     {"accountid", 'n', "1"},
                                     {"opid", 'n', "1"},
                                     {"fileflag", 't', "1"},
                                     {"fileuid", 't', uid},
                                     {"getflag", 't', "1"},
                                     {"startpos", 'n', bounds[i].first},
                                     {"endpos", 'n', bounds[i].second}}));
}

void TestPicFiles::segmentsJoinInsideGroups()
{
    // The stored text of the PNG is cut into four slices whose ends fall inside base64 groups and
    // line breaks; the joined text decodes to the stored bytes and shows the picture.
    const QByteArray stored = storedBytes(2);
    // Sizes and positions count characters of the base64 text, line breaks included, and not bytes
    // of the file.
    const qint64 textSize = encodeBase64Lines(stored, 76).size();
    // Guards the premise of the case: if another demo picture made the quarter a multiple of four,
    // this fails instead of letting the case pass without testing a cut group.
    QVERIFY(textSize / 4 % 4 != 0);
    std::atomic_bool cancel{false};
    // Called on the download threads: only recorded here, checked after the join.
    QList<qint64> seen;
    QList<qint64> totals;
    const SegmentedDownload d = DownloadSegmented(
        HttpClient(), QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"),
        [&](qint64 received, qint64 total) {
            totals << total;
            seen << received;
        },
        cancel);
    QCOMPARE(d.error, QString());
    QCOMPARE(d.textSize, textSize);
    QCOMPARE(d.bytes, stored);
    QImage image;
    QVERIFY(image.loadFromData(d.bytes));
    QCOMPARE(image.size(), QSize(300, 200));
    QVERIFY(!seen.isEmpty());
    // Each progress call must name the same total, the length of the whole text, and not that of
    // the slice being fetched.
    QCOMPARE(totals, QList<qint64>(seen.size(), textSize));
}

void TestPicFiles::unusableSize_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("not a number") << QByteArray(R"({"result":[{"filesize":"abc"}]})");
    // A valid number, but above 2147483647. The download refuses it, although SegmentRanges itself
    // can split larger sizes.
    QTest::newRow("above 32 bits") << QByteArray(R"({"result":[{"filesize":3000000000}]})");
    QTest::newRow("negative") << QByteArray(R"({"result":[{"filesize":-4}]})");
    QTest::newRow("missing") << QByteArray(R"({"result":[{"msg":""}]})");
    QTest::newRow("not json") << QByteArray("<html>");
}

void TestPicFiles::unusableSize()
{
    QFETCH(QByteArray, reply);
    m_server->setFault(kThread, TestServer::Fault::raw(reply));
    std::atomic_bool cancel{false};
    const SegmentedDownload d = DownloadSegmented(HttpClient(), QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"), {}, cancel);
    QVERIFY(!d.error.isEmpty());
    QVERIFY(d.bytes.isEmpty());
    // The canned reply would answer slice requests as well, so the count proves that the download
    // ended at the size request.
    QCOMPARE(m_server->requests(kThread).size(), 1);  // no slice is asked for
}

void TestPicFiles::cancelStopsDownload()
{
    TestServer::Fault held = TestServer::Fault::held();
    m_server->setFault(kThread, held);
    std::atomic_bool cancel{false};
    SegmentedDownload d;
    std::atomic_bool finished{false};
    // The call blocks until the download ends, so it runs on its own thread. The result d is read
    // after join, and finished tells the waiting loop that join will not block.
    std::thread t([&] {
        d = DownloadSegmented(HttpClient(), QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"), {}, cancel);
        finished = true;
    });
    // Waits until the size request has arrived, so that the cancel falls in the middle of a
    // request and not before it.
    QVERIFY(m_server->waitForHeld(1));
    QElapsedTimer clock;
    clock.start();
    cancel = true;
    QVERIFY(QTest::qWaitFor([&] { return finished.load(); }, 5000));
    t.join();
    QVERIFY(clock.elapsed() < 3000);
    // Released only after the time check, so the download must have ended through the flag and not
    // through a late reply.
    m_server->releaseHeld();
    QVERIFY(d.cancelled);
    QVERIFY(d.bytes.isEmpty());
    QCOMPARE(m_server->requests(kThread).size(), 1);
}

void TestPicFiles::inFlightLimit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("inFlight");
    QTest::newRow("100 by 4") << 100 << 4;
    QTest::newRow("3 by 4") << 3 << 4;
    QTest::newRow("one at a time") << 20 << 1;
    // With a count of 0 no job may run and the call must still return.
    QTest::newRow("none") << 0 << 4;
}

void TestPicFiles::inFlightLimit()
{
    QFETCH(int, count);
    QFETCH(int, inFlight);
    std::atomic_int running{0};
    std::atomic_int most{0};
    QVector<int> ran(count, 0);
    RunInFlight(count, inFlight, [&](int i) {
        const int now = ++running;
        int seen = most.load();
        // Raises the recorded maximum without a lock. A failed exchange loads the current value
        // into seen, so the loop ends once this thread's number is stored or another has stored
        // one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Keeps jobs overlapping for a moment, so that too many at once would show in the maximum.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++ran[i];
        --running;
    });
    QVERIFY(most.load() <= inFlight);
    // One counter for each index: all ones means that no job was skipped or run twice.
    QCOMPARE(ran, QVector<int>(count, 1));
    // a stop skips what has not begun
    std::atomic_bool stop{false};
    std::atomic_int done{0};
    // With one job at a time the outcome is fixed: the second job sets the stop and the third does
    // not begin, so two have run, or none when count is 0.
    RunInFlight(count, 1, [&](int) {
        if (++done == 2)
            stop = true;
    }, &stop);
    QCOMPARE(done.load(), std::min(count, 2));
}

void TestPicFiles::speed_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 MB in 2 s") << qint64(1048576) << qint64(2000) << "512K/s";
    // No time has passed, so there is no rate to give and the text stays empty instead of dividing
    // by zero.
    QTest::newRow("same tick") << qint64(4096) << qint64(0) << "";
    // Bytes are cut to whole K before the time is applied: 1000 / 1024 is 0, so the rate is 0.
    // Dividing last would have given 97K/s.
    QTest::newRow("below 1 K") << qint64(1000) << qint64(10) << "0K/s";
    QTest::newRow("20 MB in 1 ms") << qint64(20971520) << qint64(1) << "20480000K/s";
}

void TestPicFiles::speed()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, elapsed);
    QFETCH(QString, text);
    QCOMPARE(SpeedText(bytes, elapsed), text);
}

void TestPicFiles::thumbnailModel()
{
    PicFileModel model;
    // Follows the model's signals from here on, so the later changes are also checked for
    // consistent row counts and indexes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    StoredFileRecord a = recordOf(7, QStringLiteral("a.png"), QString());
    a.defaultflag = true;
    StoredFileRecord b = recordOf(9, QStringLiteral("b.png"), QStringLiteral("b.png"));
    b.remark = QStringLiteral("备注");
    StoredFileRecord c = recordOf(12, QStringLiteral("c.pdf"), QStringLiteral("c.pdf"));
    model.setItems({{a, QImage(4, 4, QImage::Format_RGB32), false}, {b, QImage(), false}, {c, QImage(), false}});
    // The default file carries the mark before its name, and an empty name shows as one blank. An
    // empty remark does the same.
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("【√】 "));
    QCOMPARE(model.index(0).data(PicFileModel::RemarkRole).toString(), QStringLiteral(" "));
    QCOMPARE(model.index(1).data().toString(), QStringLiteral("b.png"));
    QCOMPARE(model.index(1).data(PicFileModel::RemarkRole).toString(), QStringLiteral("备注"));
    // Row 2 is ticked before row 0, yet checkedRows lists them in row order.
    QVERIFY(model.setData(model.index(2), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.checkedRows(), (QVector<int>{0, 2}));
    // Takes record ids and not row numbers: id 12 is the record in row 2, and its tick goes with
    // it.
    model.removeRecords({12});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.checkedRows(), (QVector<int>{0}));
    QCOMPARE(model.index(1).data(PicFileModel::RecordRole).value<StoredFileRecord>().picfileid, 9);
    model.setAllChecked(true);
    QCOMPARE(model.checkedRows(), (QVector<int>{0, 1}));
    model.setAllChecked(false);
    QCOMPARE(model.checkedRows(), QVector<int>{});
}

QTEST_MAIN(TestPicFiles)
#include "tst_picfiles.moc"
