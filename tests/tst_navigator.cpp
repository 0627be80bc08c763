// The navigator page and the notice viewer against the protocol test server.
#include "core/request.h"
#include "core/sessionsettings.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "platform/activityindicator.h"
#include "platform/localdb.h"
#include "platform/ribbon.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/XT_Welcome.h"
#include "shell/commandtable.h"
#include "staff/Clt_CallboardQuery1.h"
#include "testserverfixture.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

// Name that ties the page to the test's own print configuration: init registers the copied
// cltprintcfg.mdb under it and puts the same name in the session.
const QString kPool = QStringLiteral("Pool_Test_Navigator");
// The server's clock for these tests. The inserted bills, the notice date ranges and many expected
// texts are tied to this day, so moving it means changing them together.
const QDateTime kToday(QDate(2024, 1, 5), QTime(10, 0));

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened gives an empty array, the same as an empty file, so a
    // comparison with the page's HTML fails if the page was not written.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies depth first and stops at the first failure, leaving what was copied so far. QFile::copy
// does not overwrite, so the target has to be a fresh directory. A source without entries returns
// true.
bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo &fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        // A directory is copied by recursion and a file by QFile::copy; a false from whichever
        // applies ends the whole copy.
        if (fi.isDir() ? !copyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

// Position of the first text fragment (else image) of the link href in the browser's document.
int anchorPosition(QTextBrowser *b, const QString &href)
{
    // Fallback position, -1 until a matching fragment turns up. Text returns at once from the
    // loop, so this is used only for links without visible text.
    int image = -1;
    for (QTextBlock block = b->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().anchorHref() != href)
                continue;
            // The middle of the text is taken so that the click lands well inside the link: a
            // fragment at 40 of length 4 gives 42.
            if (!f.charFormat().isImageFormat() && !f.text().trimmed().isEmpty())
                return f.position() + f.length() / 2;
            // Only the first such fragment is kept. Fragments of blank text come here too, not
            // just pictures.
            if (image < 0)
                image = f.position();
        }
    return image;
}

// Clicks the link as the operator would: scrolls it into view and clicks it with the mouse.
bool clickAnchor(QTextBrowser *b, const QString &href)
{
    // The position belongs to the current document, so it is looked up anew for each click; a
    // reload may have replaced the content.
    const int pos = anchorPosition(b, href);
    if (pos < 0)
        return false;
    QTextCursor c(b->document());
    c.setPosition(pos);
    // ensureCursorVisible scrolls to the widget's own cursor, so the local cursor has to be set on
    // the browser first.
    b->setTextCursor(c);
    b->ensureCursorVisible();
    // Read after the scrolling, because cursorRect answers in viewport coordinates, which
    // scrolling shifts. The click goes to the viewport for the same reason.
    const QRect r = b->cursorRect(c);
    // The caret stands before the character or picture at pos, so two pixels to its right is
    // already on the link.
    const QPoint at(r.right() + 2, r.center().y());
    QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// One figures row as XT_Warn/ gives it: ck_todayamt and ck_billcnt set, the others null.
MemTable figuresRow(double stockOutAmount, int stockOutCount)
{
    MemTable figures;
    // The field kind follows from the name: an ending of "cnt" makes an integer, anything else a
    // currency amount. rk_billcnt is thus Int32 and cs_pyeamt Currency.
    for (const char *c : {"rk_todayamt", "rk_billcnt", "fk_todayamt", "fk_billcnt", "cs_pyeamt", "ck_todayamt", "ck_billcnt",
                          "sk_todayamt", "sk_billcnt", "kh_rveamt"})
        figures.addField(QString::fromLatin1(c), QByteArray(c).endsWith("cnt") ? FieldKind::Int32 : FieldKind::Currency);
    // A table that fails to open is returned as an empty one, which amountParts notices by its row
    // count.
    if (!figures.open())
        return MemTable();
    // Fields not assigned between append and post stay null, which lets amountParts check how a
    // null figure is printed.
    figures.append();
    figures.setFieldValue(u"ck_todayamt", stockOutAmount);
    figures.setFieldValue(u"ck_billcnt", stockOutCount);
    figures.post();
    return figures;
}

}  // namespace

// Drives the navigator page through real mouse clicks and checks the built HTML, the shown text
// and the requests the server received. One server lives for the whole run, while the directory,
// the local database and the session values are renewed for each test. Commands started from links
// end up in m_commands instead of opening windows. Because the server's data is shared, a test
// that changes rows others depend on puts them back before it ends.
class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase and cleanupTestCase once, but init and cleanup around each test
    // and each row of a _data function. A slot named like a test plus _data supplies that test's
    // rows.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void pageShowsNoticesRemindersAndFigures();
    void noticeTitleWithMarkupShowsAsText();
    void noCurrentNotices();
    void functionLinks_data();
    void functionLinks();
    void linkOfWindowNotProvided();
    void pagePicturesFromTheIconTheme();
    void reloadLinksRebuildThePage();
    void noticeLinkOpensTheViewerAndCountsTheRead();
    void viewerOfAnUnknownOrMalformedId();
    void printStyleSync();
    void failures_data();
    void failures();
    void amountParts_data();
    void amountParts();
    void serverTextIsNotFilledIn_data();
    void serverTextIsNotFilledIn();
    void mainWindowOpensTheNavigatorOnce();

private:
    std::unique_ptr<TFrm_XT_Welcome> openPage();
    // qWaitFor keeps the event loop running, which the page needs to finish its work. False means
    // it was still busy after 15 seconds.
    bool idle(TFrm_XT_Welcome *f) { return QTest::qWaitFor([f] { return !f->isBusy(); }, 15000); }
    // The text as the browser shows it, without markup. PageHtml, by contrast, is the built
    // source, so the two are checked for different things.
    QString pageText(TFrm_XT_Welcome *f) { return f->CppWebBrowser1->document()->toPlainText(); }
    // Reads the stored counter directly from the database, so checking it does not itself count as
    // a reading of the notice.
    int viewCount(int id) { return m_server->server().scalar(1, QStringLiteral("SELECT viewcnt FROM oa_callboard WHERE callboardid=%1").arg(id)).toInt(); }

    // Shared by the whole run: rows written in one test are seen by the next, and only the clock,
    // the faults and the request log are reset in init.
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the page template, the local database and whatever a test writes beside them; replaced
    // before each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Names of the commands run, in order. Comparing the whole list also catches a command that
    // runs twice.
    QStringList m_commands;
};

void TestNavigator::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_server->server().setNow(kToday);
    // An audited stock-out of today, a pending one, a receipt and a payment of today.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO ss_sale (saleid, billdate, billcode, billtype, billstate, factamt, d_rveamt) VALUES "
        "(50, '2024-01-05', 'CK-50', 1, 1, 12345.6, 12345.6), (51, '2024-01-05', 'CK-51', 1, 0, 99, 99)")));
    // Bill type 0 is counted as a receipt and 1 as a payment. Number 62 is dated the day before,
    // so today's payments must come to 1,200.50 and one bill, not 1,205.50 and two.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO ss_charge (chargeid, billdate, billcode, billtype, billstate, factamt) VALUES "
        "(60, '2024-01-05', 'SK-60', 0, 1, 300), (61, '2024-01-05', 'FK-61', 1, 1, 1200.5), (62, '2024-01-04', 'FK-62', 1, 1, 5)")));
    // The dispatcher is global and the lambda holds this, so cleanupTestCase has to remove it
    // before the test object goes away.
    SetCommandDispatcher([this](const QString &name) { m_commands << name; });
    // Without a registered viewer a click on a notice would have no dialog to open;
    // cleanupTestCase takes it out again.
    RegisterNoticeViewer();
}

void TestNavigator::init()
{
    // A new directory for each run keeps page files and synchronised print styles of one test from
    // reaching the next.
    m_dir = std::make_unique<QTemporaryDir>();
    // WH_SOURCE_DIR is a string literal from the build, joined with the path by the compiler. The
    // shipped files are copied because the page writes into its own directory.
    QVERIFY(copyTree(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Navigator"), m_dir->path() + QStringLiteral("/Navigator")));
    QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltprintcfg.mdb"), m_dir->path() + QStringLiteral("/cltprintcfg.mdb")));
    // QFile::copy carries the source's permissions over, so a read-only source tree would give a
    // database that cannot be written.
    QFile::setPermissions(m_dir->path() + QStringLiteral("/cltprintcfg.mdb"), QFile::ReadOwner | QFile::WriteOwner);
    RegisterLocalPool(kPool, m_dir->path() + QStringLiteral("/cltprintcfg.mdb"));

    // The session is global, so the values the page depends on are set again for each test.
    // AccountId and OperatorId come back as accountid and opid in the expected request bodies.
    SessionSettings &s = Session();
    s.ServerBaseUrl = m_server->baseUrl();
    s.ExeDir = m_dir->path();
    s.PoolPrintCfg = kPool;
    s.AccountId = 1;
    s.OperatorId = 1;
    s.OperatorName = QStringLiteral("系统管理员");
    s.RightName = QStringLiteral("管理员权限");
    // Two decimals and thousands separators: 12345.6 is expected as 12,345.60 on the page.
    s.PointAmt = 2;
    s.CommaAmt = 1;
    s.MainClientWidth = 1000;
    s.MainClientHeight = 700;
    // noCurrentNotices moves the clock and failures leaves a fault set, so both are put right
    // before each test, together with the request log.
    m_server->server().setNow(kToday);
    m_server->server().clearFaults();
    m_server->server().clearRequests();
    m_commands.clear();
}

void TestNavigator::cleanup()
{
    // The order matters: workers may still use the database or the directory, so they finish
    // first, then the pools are closed, and only then is the directory deleted.
    waitForWorkers(10000);
    ClearLocalPools();
    m_dir.reset();
}

void TestNavigator::cleanupTestCase()
{
    // The global hooks are emptied before the server goes, and the remaining workers are awaited
    // while it can still answer them.
    SetCommandDispatcher({});
    SetNoticeViewer({});
    waitForWorkers(10000);
    m_server.reset();
}

// Opens the page and returns it when its loading has finished, or null after the timeout; callers
// check the pointer before they use it.
std::unique_ptr<TFrm_XT_Welcome> TestNavigator::openPage()
{
    auto f = std::make_unique<TFrm_XT_Welcome>();
    f->show();
    if (!idle(f.get()))
        return nullptr;
    // The notice box takes its place once the page is laid out.
    QTest::qWait(1);
    // The notice box would otherwise go on moving, and a link could shift between the calculation
    // of its position and the click.
    f->CppWebBrowser1->NoticeTimer->stop();
    return f;
}

// Compares a complete page with the rows set up in initTestCase: the pending bill of 99 must be
// missing from today's stock-out, which stays at 12,345.60 and one bill.
void TestNavigator::pageShowsNoticesRemindersAndFigures()
{
    auto f = openPage();
    QVERIFY(f);
    QCOMPARE(f->windowTitle(), QStringLiteral("导航窗口"));
    QVERIFY(!f->AID_Tree->isVisible());

    // The notices of today, highest id first, in the moving box.
    const QString notices = f->CppWebBrowser1->NoticeBox->toPlainText();
    const int n1 = notices.indexOf(QStringLiteral("1、<b>x</b>&amp;(系统管理员 发布于 2024-01-05 07:00)"));
    const int n2 = notices.indexOf(QStringLiteral("2、月末盘点安排(张三 发布于 2024-01-04 14:05)"));
    const int n3 = notices.indexOf(QStringLiteral("3、系统升级通知(系统管理员 发布于 2024-01-02 08:30)"));
    // The chain also proves that the second and third texts exist: a missing one gives -1, which
    // cannot be greater than the position before it.
    QVERIFY2(n1 >= 0 && n1 < n2 && n2 < n3, qPrintable(notices));
    QVERIFY(!notices.contains(QStringLiteral("春节放假通知")));
    QVERIFY(f->CppWebBrowser1->NoticeBox->isVisible());
    // The link carries the notice's id, the text its place in the list. They agree for this
    // notice, but id 3 stands first and is numbered 1.
    QVERIFY(f->PageHtml.contains(QStringLiteral(
        "<li><a href=\"ShowForm_NBGG2\" title=\"点击查看详细内容\">2、月末盘点安排(张三 发布于 2024-01-04 14:05)</a></li>")));

    // Reminders: the eleven server styles are missing locally; today's audited documents only.
    for (const char *span : {"<span class=\"Warn_Blue_U\"> 11 </span>",
                             "<span class=\"Warn_Deeppink\"> 7,000</span><span class=\"Warn_Deeppink_S\">.00 </span>",
                             "今日入库单数<span class=\"Warn_Deeppink\"> 1 </span>",
                             "今日付款金额<span class=\"Warn_Deeppink\"> 1,200</span><span class=\"Warn_Deeppink_S\">.50 </span>",
                             "今日付款单数<span class=\"Warn_Deeppink\"> 1 </span>",
                             "厂商待付合计<span class=\"Warn_Orange\"> 7,030</span>",
                             "今日出库金额<span class=\"Warn_Red\"> 12,345</span><span class=\"Warn_Red_S\">.60 </span>",
                             "今日出库单数<span class=\"Warn_Red\"> 1 </span>",
                             "今日收款金额<span class=\"Warn_Red\"> 300</span><span class=\"Warn_Red_S\">.00 </span>",
                             "今日收款单数<span class=\"Warn_Red\"> 1 </span>",
                             "客户待收合计<span class=\"Warn_Green\"> 12,365</span><span class=\"Warn_Green_S\">.60 </span>"})
        QVERIFY2(f->PageHtml.contains(QString::fromUtf8(span)), span);
    // Placeholders are written between dollar signs and no notice in this test contains one, so a
    // remaining dollar would mean a placeholder that was not filled.
    QVERIFY(!f->PageHtml.contains(QLatin1Char('$')));
    QCOMPARE(f->StylesToUpdate, 11);

    // The page file is what the browser shows; its script is not shown as text.
    QCOMPARE(readFile(f->pagePath()), f->PageHtml.toUtf8());
    QCOMPARE(f->CppWebBrowser1->source(), QUrl::fromLocalFile(f->pagePath()));
    const QString text = pageText(f.get());
    // In plain text the neighbouring spans run together: " 12,345" and ".60 " read as one amount
    // after the caption.
    for (const char *caption : {"客户目录", "出库明细统计(对账)", "打印配置", "内部公告", "系统提醒", "需更新打印样式 11 ", "今日出库金额 12,345.60 "})
        QVERIFY2(text.contains(QString::fromUtf8(caption)), caption);
    // The name comes from the page's script, which must not turn up as readable text.
    QVERIFY(!text.contains(QStringLiteral("setFullHeight")));
    QVERIFY(!text.contains(QStringLiteral("月末盘点安排")));  // only in the moving box

    // The three requests, the head alone for the two commands.
    const auto pack = m_server->server().lastRequest(QStringLiteral("AA_GetPackData/"));
    // The body is compared byte for byte, including field order and the comma that ends fldname.
    // The raw string needs its j delimiter because the condition contains a bracket followed by a
    // quote, which would end a plain one.
    QCOMPARE(pack.body, QByteArray(
        R"j({"loginflag":"0","accountid":1,"opid":1,"flag":0,"tablename":"v_oa_callboard","fldname":"title,by_op,opdate,callboardid",)j"
        R"j("sort":"callboardid desc","curpage":1,"condition":"convert(nvarchar(20),startdate,23)<=convert(nvarchar(20),getdate(),23) and )j"
        R"j(convert(nvarchar(20),enddate,23)>=convert(nvarchar(20),getdate(),23)"})j"));
    QCOMPARE(m_server->server().lastRequest(QStringLiteral("PR_Warn/")).body, QByteArray(R"j({"loginflag":"0","accountid":1,"opid":1})j"));
    QCOMPARE(m_server->server().lastRequest(QStringLiteral("XT_Warn/")).body, QByteArray(R"j({"loginflag":"0","accountid":1,"opid":1})j"));
}

void TestNavigator::noticeTitleWithMarkupShowsAsText()
{
    auto f = openPage();
    QVERIFY(f);
    // The title is stored as <b>x</b>&amp; and is escaped once more for the page, so its ampersand
    // becomes &amp;amp; and the reader sees the title exactly as stored.
    QVERIFY(f->PageHtml.contains(QStringLiteral("1、&lt;b&gt;x&lt;/b&gt;&amp;amp;(")));
    QTextDocument *doc = f->CppWebBrowser1->NoticeBox->document();
    // Had the title's b tag been taken as markup, its fragment would be heavier than normal.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            QVERIFY2(it.fragment().charFormat().fontWeight() <= QFont::Normal, qPrintable(it.fragment().text()));
}

void TestNavigator::noCurrentNotices()
{
    // By this date the notices' periods are over. Only the server's clock is moved; init sets it
    // back for the next test.
    m_server->server().setNow(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    auto f = openPage();
    QVERIFY(f);
    QCOMPARE(f->CppWebBrowser1->NoticeBox->toPlainText().trimmed(), QStringLiteral("暂无内部公告！"));
    // The id 0 marks the line that stands in for an empty list. It is still a link, so the rest of
    // the test checks that clicking it has no effect.
    QVERIFY(f->PageHtml.contains(
        QStringLiteral("<li><a href=\"ShowForm_NBGG0\" title=\"暂无内部公告\">暂无内部公告！</a></li>")));
    // Cleared after loading, so that the count of 0 below concerns the click alone.
    m_server->server().clearRequests();
    bool opened = false;
    onNextModal<TFrm_Clt_CallboardQuery1>([&](TFrm_Clt_CallboardQuery1 *d) { d->reject(); }, &opened, 500);
    QVERIFY(clickAnchor(f->CppWebBrowser1->NoticeBox, QStringLiteral("ShowForm_NBGG0")));
    // Longer than the 500 given to onNextModal, so a dialog that opens late would still be noticed
    // before the flag is checked.
    QTest::qWait(600);
    QVERIFY(!opened);
    QCOMPARE(m_server->server().requestCount(), 0);
}

void TestNavigator::functionLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("command");
    QTest::newRow("客户目录") << "ShowForm_KHML" << "B_B_CustomerList";
    QTest::newRow("产品目录") << "ShowForm_CPML" << "B_B_GoodsList";
    QTest::newRow("入库开单") << "ShowForm_RKKD" << "B_S_RKKD";
    QTest::newRow("收款查询") << "ShowForm_SKCX" << "B_Z_SKCX";
    QTest::newRow("待收款出库单") << "ShowForm_DSKCKD" << "B_Z_DSKCKD";
    QTest::newRow("入库查询") << "ShowForm_RKCX" << "B_S_RKCX";
    QTest::newRow("出库明细统计") << "ShowForm_CKMXTJ" << "B_R_CKMXTJ";
    QTest::newRow("出库查询") << "ShowForm_CKCX" << "B_S_CKCX";
    QTest::newRow("待付款入库单") << "ShowForm_DFKRKD" << "B_Z_DFKRKD";
    QTest::newRow("付款查询") << "ShowForm_FKCX" << "B_Z_FKCX";
    QTest::newRow("出库开单") << "ShowForm_CKKD" << "B_S_CKKD";
    QTest::newRow("系统设置") << "ShowForm_XTSZ" << "B_S_SysSet";
    QTest::newRow("我的设置") << "ShowForm_WDSZ" << "B_T_Wdsz";
    QTest::newRow("打印配置") << "ShowForm_DYPZ" << "B_O_Dypz";
    // The ten figures are links too, but have no command: the empty second column tells
    // functionLinks to expect that nothing runs.
    for (const char *figure : {"ShowForm_JRRKJE", "ShowForm_JRRKDS", "ShowForm_JRFKJE", "ShowForm_JRFKDS", "ShowForm_CSDFHJ",
                               "ShowForm_JRCKJE", "ShowForm_JRCKDS", "ShowForm_JRSKJE", "ShowForm_JRSKDS", "ShowForm_KHDSHJ"})
        QTest::newRow(figure) << figure << "";
}

// Clicks one link per row on a freshly opened page and expects exactly its command in m_commands,
// or an empty list for the figures.
void TestNavigator::functionLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, command);
    auto f = openPage();
    QVERIFY(f);
    // Every command exists in the command table.
    if (!command.isEmpty())
        QVERIFY(FindCommand(command));
    // Drops the requests made while the page loaded, so that the later count covers only the
    // click.
    m_server->server().clearRequests();
    // The link runs the command as the ribbon does, once its window is there.
    const bool provided = command.isEmpty() || CommandProvided(command);
    // A command without a window or action would answer with a message instead of reaching the
    // dispatcher. An action that does nothing makes it count as provided.
    if (!provided)
        SetCommandAction(command, [](QWidget *, const CommandDef &) {});
    QVERIFY(clickAnchor(f->CppWebBrowser1, link));
    // An empty action undoes the temporary one; the command table is global and outlives this row.
    if (!provided)
        SetCommandAction(command, {});
    QCOMPARE(m_commands, command.isEmpty() ? QStringList() : QStringList{command});
    QVERIFY(!f->isBusy());
    QCOMPARE(m_server->server().requestCount(), 0);

    // The empty anchor beside 入库开单 does nothing either.
    m_commands.clear();
    // This anchor has no content to click on, so the navigation handler is called directly with
    // the address such a link would give.
    f->CppWebBrowser1BeforeNavigate2(QUrl::fromLocalFile(m_dir->path() + QStringLiteral("/Navigator/ShowForm_PLDRKSHD")));
    QVERIFY(m_commands.isEmpty());
}

void TestNavigator::linkOfWindowNotProvided()
{
    // A command whose window is not built yet says so, as its ribbon button does, and runs nothing.
    const QString command = QStringLiteral("B_R_CKMXTJ");
    // The command may already have a window or an action from registration. Both are saved, since
    // both have to be empty for the command to count as not provided.
    const CommandWindowFactory window = CommandWindow(command);
    const CommandAction action = CommandActionOf(command);
    SetCommandWindow(command, {});
    SetCommandAction(command, {});
    auto f = openPage();
    QVERIFY(f);
    // Set up before the click, so that it is ready when the message box appears.
    MsgBoxCatcher boxes;
    QVERIFY(clickAnchor(f->CppWebBrowser1, QStringLiteral("ShowForm_CKMXTJ")));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("尚未提供"));
    QVERIFY(m_commands.isEmpty());
    // Puts the saved entries back, because the command table is shared by the tests that follow.
    SetCommandWindow(command, window);
    SetCommandAction(command, action);
}

void TestNavigator::pagePicturesFromTheIconTheme()
{
    // Has to come before the pictures are asked for, as the expected images are taken from the
    // theme.
    UseClientIcons();
    QDir images(m_dir->path() + QStringLiteral("/Navigator/images"));
    const QStringList files = images.entryList({QStringLiteral("*.png")});
    QCOMPARE(files.size(), 32);  // 14 links, their hover forms and 4 arrows
    for (const QString &file : files) {
        const QImage themed = NavigatorThemeImage(file);
        QVERIFY2(!themed.isNull(), qPrintable(file));
        // A lower limit only: larger pictures are accepted.
        QVERIFY2(themed.width() >= 32, qPrintable(file));
    }
    // The hover form differs from the plain one; an image of no link has no themed picture.
    QVERIFY(NavigatorThemeImage(QStringLiteral("rkkd.png")) != NavigatorThemeImage(QStringLiteral("rkkd_on.png")));
    QVERIFY(NavigatorThemeImage(QStringLiteral("banner.png")).isNull());
    // The page shows them.
    auto f = openPage();
    QVERIFY(f);
    // Asks for the picture the way the document does when it is drawn, by the local file's URL,
    // and expects the themed image for that name.
    const QVariant shown = f->CppWebBrowser1->loadResource(
        QTextDocument::ImageResource, QUrl::fromLocalFile(images.filePath(QStringLiteral("khml.png"))));
    QCOMPARE(shown.value<QImage>(), NavigatorThemeImage(QStringLiteral("khml.png")));
}

void TestNavigator::reloadLinksRebuildThePage()
{
    auto f = openPage();
    QVERIFY(f);
    // Id 9 is higher than the other ids, so the new notice has to appear as number 1 after a
    // reload.
    QVERIFY(m_server->server().exec(1, QStringLiteral(
        "INSERT INTO oa_callboard (callboardid, title, content, opdate, opid, startdate, enddate) VALUES "
        "(9, '新公告', '内容', '2024-01-05 09:15:00', 2, '2024-01-05', '2024-01-06')")));
    // Both headings lead to the same full rebuild, so the second pass also shows that one reload
    // does not disturb the next.
    for (const QString &link : {QStringLiteral("ShowForm_GGTX"), QStringLiteral("ShowForm_XTTX")}) {
        m_server->server().clearRequests();
        QVERIFY(clickAnchor(f->CppWebBrowser1, link));
        // The click only starts the reload; the page must already be busy when it returns, or the
        // second call below would not overlap with it.
        QVERIFY(f->isBusy());
        // A second reload while the first runs is skipped.
        f->LoadNavigatorPage();
        QVERIFY(idle(f.get()));
        // One request after two calls proves that the second call was dropped, not queued for
        // later.
        QCOMPARE(m_server->server().requests(QStringLiteral("XT_Warn/")).size(), 1);
        const QString notices = f->CppWebBrowser1->NoticeBox->toPlainText();
        QVERIFY2(notices.contains(QStringLiteral("1、新公告(张三 发布于 2024-01-05 09:15)")), qPrintable(notices));
        // Each build starts from the template.
        QCOMPARE(f->PageHtml.count(QStringLiteral("新公告")), 1);
    }
    // Taken out again, as other tests expect an exact numbering of the notices.
    QVERIFY(m_server->server().exec(1, QStringLiteral("DELETE FROM oa_callboard WHERE callboardid=9")));
}

void TestNavigator::noticeLinkOpensTheViewerAndCountsTheRead()
{
    auto f = openPage();
    QVERIFY(f);
    // The counter grows with each reading and is not reset between tests, so the checks are
    // relative to its value at the start.
    const int before = viewCount(2);
    // The second round shows that reopening the same notice counts again.
    for (int round = 1; round <= 2; ++round) {
        QString title, line, content;
        bool done = false;
        // Installed before the click, because the dialog is modal: clickAnchor returns only after
        // this handler has closed it, which is why done can be checked straight away.
        onNextModal<TFrm_Clt_CallboardQuery1>(
            [&](TFrm_Clt_CallboardQuery1 *d) {
                // The dialog fills itself after opening, so its labels are read only when loading
                // has ended.
                QVERIFY(QTest::qWaitFor([d] { return !d->IsLoading(); }, 15000));
                title = d->LB_Title->text();
                line = d->LB_Viewcnt->text();
                content = d->cxRichEdit1->toPlainText();
                QCOMPARE(d->windowTitle(), QStringLiteral("公告信息"));
                QCOMPARE(d->NoticeIdText, QStringLiteral("2"));
                QTest::keyClick(d, Qt::Key_Escape);
            },
            &done);
        QVERIFY(clickAnchor(f->CppWebBrowser1->NoticeBox, QStringLiteral("ShowForm_NBGG2")));
        QVERIFY(done);
        QCOMPARE(title, QStringLiteral("月末盘点安排"));
        QCOMPARE(content, QStringLiteral("各仓库请于月末完成盘点。"));
        // The count shown may or may not include this reading.
        const QRegularExpression re(QStringLiteral("^发布人：张三      发布时间：2024-01-04 14:05      阅读：(\\d+)      字符数：12$"));
        // The pattern fixes author, time, spacing and the length of 12, which is the content's
        // character count including the full stop; only the reading count is left open.
        const auto m = re.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int shown = m.captured(1).toInt();
        // With 5 readings before, the first round may show 5 or 6 and the second 6 or 7.
        QVERIFY(shown == before + round - 1 || shown == before + round);
        // The stored value, unlike the shown one, has to be exact: one more per round.
        QCOMPARE(viewCount(2), before + round);
    }
    const auto req = m_server->server().lastRequest(QStringLiteral("AA_Update1/"));
    // The increase is an expression worked out in the database, not a number sent by the client,
    // so two readers at the same moment are both counted.
    QCOMPARE(req.body, QByteArray(
        R"j({"loginflag":"0","accountid":1,"opid":1,"tbname":"oa_callboard","fldcontent":"viewcnt=viewcnt+1",)j"
        R"j("checkid":"callboardid=2","checkfld":"callboardid=0","condition":"callboardid=2"})j"));

    // Markup in a notice shows as text in the viewer too.
    QString title, content;
    // No flag is needed here: if the dialog did not open, title and content would stay empty and
    // the comparisons would fail.
    onNextModal<TFrm_Clt_CallboardQuery1>([&](TFrm_Clt_CallboardQuery1 *d) {
        QVERIFY(QTest::qWaitFor([d] { return !d->IsLoading(); }, 15000));
        title = d->LB_Title->text();
        content = d->cxRichEdit1->toPlainText();
        d->accept();
    });
    QVERIFY(clickAnchor(f->CppWebBrowser1->NoticeBox, QStringLiteral("ShowForm_NBGG3")));
    QCOMPARE(title, QStringLiteral("<b>x</b>&amp;"));
    QCOMPARE(content, QStringLiteral("<i>不是格式</i>"));
}

void TestNavigator::viewerOfAnUnknownOrMalformedId()
{
    // The first id is a valid number without a notice, the second is not a number at all. Both
    // must leave the viewer blank, but they differ in what is sent.
    for (const QString &id : {QStringLiteral("999"), QStringLiteral("1 or 1=1")}) {
        m_server->server().clearRequests();
        TFrm_Clt_CallboardQuery1 d;
        d.NoticeIdText = id;
        d.show();
        QVERIFY(QTest::qWaitFor([&d] { return !d.IsLoading(); }, 15000));
        QVERIFY(d.LB_Title->text().isEmpty());
        QVERIFY(d.LB_Viewcnt->text().isEmpty());
        QVERIFY(d.cxRichEdit1->toPlainText().isEmpty());
        // The unknown number is looked up and leads to two requests. The malformed text leads to
        // none, so it does not become part of a condition on the server.
        QCOMPARE(m_server->server().requestCount(), id == QStringLiteral("999") ? 2 : 0);
        // The dialog lives on the stack and ends with this pass, so its workers must be finished
        // first.
        waitForWorkers(&d, 10000);
    }
}

void TestNavigator::printStyleSync()
{
    auto f = openPage();
    QVERIFY(f);
    QCOMPARE(f->StylesToUpdate, 11);
    MsgBoxCatcher boxes;
    // The answer is queued before the click that raises the question. Refusing must not fetch a
    // single file, as the request count below shows.
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(clickAnchor(f->CppWebBrowser1, QStringLiteral("ShowForm_DYYS")));
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.titles.last(), QStringLiteral("询问"));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定同步打印样式？"));
    QCOMPARE(m_server->server().requests(QStringLiteral("AA_GetFile/")).size(), 0);

    // Created before the click so that the signal cannot be missed.
    QSignalSpy synced(f.get(), &TFrm_XT_Welcome::syncFinished);
    boxes.queueAnswer(QMessageBox::Yes);
    QVERIFY(clickAnchor(f->CppWebBrowser1, QStringLiteral("ShowForm_DYYS")));
    QVERIFY(synced.wait(15000));
    // The catcher still holds the refused question from the first part; mid(1) skips it.
    QCOMPARE(boxes.texts.mid(1), (QStringList{QStringLiteral("是否确定同步打印样式？"), QStringLiteral("同步成功！")}));
    QCOMPARE(boxes.titles.last(), QStringLiteral("提示"));
    // The page is read only after it has come to rest again, when it shows the new count of 0 in
    // place of 11.
    QVERIFY(idle(f.get()));
    QCOMPARE(f->StylesToUpdate, 0);
    QVERIFY(f->PageHtml.contains(QStringLiteral("<span class=\"Warn_Blue_U\"> 0 </span>")));
    QVERIFY(QFile::exists(m_dir->path() + QStringLiteral("/Print/1_ss_rkd1.fr3")));

    // Nothing to update: the link asks nothing.
    boxes.clear();
    QVERIFY(clickAnchor(f->CppWebBrowser1, QStringLiteral("ShowForm_DYYS")));
    // Gives an unexpected message box time to appear; without the wait the count of 0 would prove
    // little.
    QTest::qWait(100);
    QCOMPARE(boxes.count(), 0);

    // A newer server version counts again.
    QVERIFY(m_server->server().exec(0, QStringLiteral("UPDATE xt_printstyle SET postdatetime='2024-02-01 08:00:00' WHERE PrintFile='1_ss_ckd1.fr3'")));
    // One style now has a later date on the server than the synchronised copy, so the reload must
    // count 1, not 11.
    QVERIFY(clickAnchor(f->CppWebBrowser1, QStringLiteral("ShowForm_XTTX")));
    QVERIFY(idle(f.get()));
    QCOMPARE(f->StylesToUpdate, 1);
    // Sets the date back to 10 January, since the server's table is shared with the other tests.
    QVERIFY(m_server->server().exec(0, QStringLiteral("UPDATE xt_printstyle SET postdatetime='2024-01-10 09:00:00' WHERE PrintFile='1_ss_ckd1.fr3'")));
}

void TestNavigator::failures_data()
{
    QTest::addColumn<QString>("command");
    // The rows are the three requests a page load makes; each is broken in turn while the other
    // two succeed.
    QTest::newRow("notices") << "AA_GetPackData/";
    QTest::newRow("print styles") << "PR_Warn/";
    QTest::newRow("figures") << "XT_Warn/";
}

void TestNavigator::failures()
{
    QFETCH(QString, command);
    // Set before the page opens, so that already the first load meets a reply that cannot be
    // parsed.
    m_server->server().setFault(command, TestServer::Fault::raw("not json"));
    MsgBoxCatcher boxes;
    auto f = openPage();
    QVERIFY(f);
    // A failed request while loading is not reported with a message box, whichever of the three it
    // was.
    QCOMPARE(boxes.count(), 0);
    // Only the figures are essential. Without notices or print styles the page is still built,
    // with the empty list or a count of 0 in their place.
    if (command == QStringLiteral("XT_Warn/")) {
        // The build stops: no page file, nothing shown.
        QVERIFY(!QFile::exists(f->pagePath()));
        QVERIFY(pageText(f.get()).trimmed().isEmpty());
        QVERIFY(!f->FDM_Warn.isOpen());
        // A reload that works shows the page; a later failure keeps it.
        m_server->server().clearFaults();
        QVERIFY(f->CppWebBrowser1->document()->isEmpty());
        f->LoadNavigatorPage();
        QVERIFY(idle(f.get()));
        QVERIFY(pageText(f.get()).contains(QStringLiteral("今日出库金额")));
        // Kept for a byte comparison after the next failure, which must leave the written file as
        // it was.
        const QByteArray written = readFile(f->pagePath());
        // A different kind of failure: the reply is valid JSON, but its content is empty. It has
        // to be handled like an unreadable one.
        m_server->server().setFault(command, TestServer::Fault::raw(R"j({"result":[{"datacontent":""}]})j"));
        f->LoadNavigatorPage();
        QVERIFY(idle(f.get()));
        QCOMPARE(readFile(f->pagePath()), written);
        QVERIFY(pageText(f.get()).contains(QStringLiteral("今日出库金额")));
    } else if (command == QStringLiteral("PR_Warn/")) {
        QCOMPARE(f->StylesToUpdate, 0);
        QVERIFY(f->PageHtml.contains(QStringLiteral("<span class=\"Warn_Blue_U\"> 0 </span>")));
        // With a count of 0 the link asks nothing, so a failed check does not offer a
        // synchronisation.
        QVERIFY(clickAnchor(f->CppWebBrowser1, QStringLiteral("ShowForm_DYYS")));
        QTest::qWait(100);
        QCOMPARE(boxes.count(), 0);
    } else {
        // A failed request looks the same to the reader as an empty list, and the figures are
        // still shown.
        QCOMPARE(f->CppWebBrowser1->NoticeBox->toPlainText().trimmed(), QStringLiteral("暂无内部公告！"));
        QVERIFY(pageText(f.get()).contains(QStringLiteral("今日出库金额")));
    }
}

void TestNavigator::amountParts_data()
{
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("comma");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("fraction");
    QTest::newRow("two decimals, separators") << 2 << 1 << " 12,345" << ".60 ";
    // Without decimals 12345.6 is rounded up to 12,346, and the fraction part is reduced to its
    // closing space.
    QTest::newRow("no decimals") << 0 << 1 << " 12,346" << " ";
    QTest::newRow("no separators") << 2 << 0 << " 12345" << ".60 ";
}

// Calls the page filling directly, without window or server, to check how an amount is split into
// a large whole part and a small fraction.
void TestNavigator::amountParts()
{
    QFETCH(int, decimals);
    QFETCH(int, comma);
    QFETCH(QString, whole);
    QFETCH(QString, fraction);
    const MemTable figures = figuresRow(12345.6, 3);
    // Catches a table that could not be opened, which would otherwise look like a failure of the
    // page filling.
    QCOMPARE(figures.rowCount(), 1);
    NumberSettings numbers;
    numbers.pointAmt = decimals;
    numbers.commaAmt = comma;
    // The brackets and bars make the spaces around each value part of the comparison.
    QString html = QStringLiteral("[$xt_warn7$|$xt_warn7_01$|$xt_warn8$|$xt_warn1$|$xt_warn10$|$nbgg$]");
    QVERIFY(FillNavigatorPage(html, MemTable(), 0, figures, numbers));
    // For the first row this starts with "[ 12,345|.60 | 3 | 0 | 0 |". The first 0 is the style
    // count passed in, the second a null figure printed as zero; the table without notices gives
    // the substitute line.
    QCOMPARE(html, QStringLiteral("[") + whole + QStringLiteral("|") + fraction + QStringLiteral("| 3 | 0 | 0 |")
                       + QStringLiteral("<li><a href=\"ShowForm_NBGG0\" title=\"暂无内部公告\">暂无内部公告！</a></li>]"));
    // Without a figures row the build stops.
    QString again = QStringLiteral("$xt_warn2$");
    // An empty figures table returns false, the same stop that the failures test sees as a missing
    // page file.
    QVERIFY(!FillNavigatorPage(again, MemTable(), 0, MemTable(), numbers));
}

void TestNavigator::serverTextIsNotFilledIn_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    // If placeholders were filled after the notices had been inserted, this title would read "价格 4
    // 调整" with the count used below.
    QTest::newRow("count placeholder") << "价格$xt_warn1$调整" << "张三";
    QTest::newRow("amount parts") << "$xt_warn7$$xt_warn7_01$" << "李四";
    // A title holding the notice placeholder itself would pull the list into its own entry if
    // inserted text were searched again.
    QTest::newRow("notice placeholder") << "<b>$nbgg$</b>" << "$xt_warn8$";
    // Single dollar signs that form no placeholder must survive, and the ampersand checks the
    // escaping along with them.
    QTest::newRow("plain dollars") << "US$ 5 & 6" << "$";
}

// Notice texts that look like placeholders are shown as typed, not filled in by the build.
void TestNavigator::serverTextIsNotFilledIn()
{
    QFETCH(QString, title);
    QFETCH(QString, author);
    MemTable notices;
    // The same four fields that the page requests for its notices, so the table can take the place
    // of a server reply.
    notices.addField(QStringLiteral("title"), FieldKind::WideText, 50);
    notices.addField(QStringLiteral("by_op"), FieldKind::WideText, 20);
    notices.addField(QStringLiteral("opdate"), FieldKind::DateTime);
    notices.addField(QStringLiteral("callboardid"), FieldKind::Int32);
    QVERIFY(notices.open());
    notices.append();
    notices.setFieldValue(u"title", title);
    notices.setFieldValue(u"by_op", author);
    notices.setFieldValue(u"opdate", QDateTime(QDate(2024, 1, 5), QTime(8, 30)));
    notices.setFieldValue(u"callboardid", 7);
    QVERIFY(notices.post());
    NumberSettings numbers;
    numbers.pointAmt = 2;
    numbers.commaAmt = 1;
    // The page's own placeholders come after the list, so they must still be filled although the
    // notice before them contains similar text.
    QString html = QStringLiteral("<ul>$nbgg$</ul><p>[$xt_warn1$|$xt_warn7$$xt_warn7_01$|$xt_warn8$]</p>");
    QVERIFY(FillNavigatorPage(html, notices, 4, figuresRow(12345.6, 3), numbers));
    // Rendering the HTML undoes the escaping, so title and author can be compared exactly as they
    // were typed.
    QTextDocument page;
    page.setHtml(html);
    const QString text = page.toPlainText();
    QVERIFY2(text.contains(QStringLiteral("1、") + title + QStringLiteral("(") + author + QStringLiteral(" 发布于 2024-01-05 08:30)")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("[ 4 | 12,345.60 | 3 ]")), qPrintable(text));
}

// The main window opens the page maximised at the first start, and a later reload does not open
// a second one.
void TestNavigator::mainWindowOpensTheNavigatorOnce()
{
    RegisterShellCommands();
    auto m = std::make_unique<TFrm_Main>();
    // Connected before the window is shown, since showing it starts the first load.
    QSignalSpy reloaded(m.get(), &TFrm_Main::reloadFinished);
    m->show();
    QVERIFY(reloaded.wait(15000));
    QCOMPARE(m->ChildWindows().size(), 1);
    auto *nav = qobject_cast<TFrm_XT_Welcome *>(m->ChildWindows().first());
    QVERIFY(nav);
    QCOMPARE(nav->windowTitle(), QStringLiteral("导航窗口"));
    QVERIFY(idle(nav));
    // The MDI area wraps the page in a subwindow, which is its parent; the cast gives null if the
    // page was opened in another way.
    auto *sw = qobject_cast<QMdiSubWindow *>(nav->parentWidget());
    QVERIFY(sw);
    QVERIFY(sw->isMaximized());
    QVERIFY(nav->CppWebBrowser1->document()->toPlainText().contains(QStringLiteral("今日出库金额")));
    // The main window opens maximised.
    QVERIFY(m->windowState() & Qt::WindowMaximized);

    // Neither the frame's close (close box, Ctrl+F4) nor the tab's close button ends the navigator.
    QVERIFY(!(sw->windowFlags() & Qt::WindowCloseButtonHint));
    // close returns false when the window refuses, so this checks the refusal itself and the later
    // lines its result.
    QVERIFY(!sw->close());
    QTest::keyClick(sw, Qt::Key_F4, Qt::ControlModifier);
    // The navigator is made the active window first, so the tab's close request is aimed at it.
    m->MdiArea->setActiveSubWindow(sw);
    emit m->cxPageControl1->tabCloseRequested(0);
    // Lets pending events run, so that a window closed or deleted with a delay would be gone
    // before the count.
    QCoreApplication::processEvents();
    QCOMPARE(m->ChildWindows().size(), 1);
    QCOMPARE(m->ChildWindows().first(), nav);
    QVERIFY(sw->isVisible());
    QCOMPARE(m->cxPageControl1->count(), 1);

    reloaded.clear();
    // Runs the reload again on a window that already has its navigator; afterwards there must be
    // one child, and the same object as before.
    m->ReloadFlag = 1;
    m->StartReloadSettings();
    QVERIFY(reloaded.wait(15000));
    QCOMPARE(m->ChildWindows().size(), 1);
    QCOMPARE(m->ChildWindows().first(), nav);

    // Timers go off first so that they start no new work, then running workers finish, and only
    // then is the window destroyed.
    m->SetTimersOn(false);
    waitForWorkers(10000);
    m.reset();
    // Installs the recording dispatcher again, so that commands are collected in m_commands
    // whatever the main window had set.
    SetCommandDispatcher([this](const QString &name) { m_commands << name; });
}

// Supplies main with an application object for the widgets. The moc file is included below because
// the test class is declared in this source file, not in a header.
QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
