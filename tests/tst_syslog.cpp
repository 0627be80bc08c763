// 系统日志: the period tree, the keyword search, paging and deletion against the protocol test
// server, and the server's hold on the log rows.
#include "dialogdriver.h"
#include "listdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/pagedlist.h"
#include "staff/Clt_SysLog.h"
#include "staff/officerequests.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The server's clock is set to this moment, so the datediff conditions pick the same rows on any
// day the tests run. Row 4, dated 2024-03-15, is then a row of today, and row 2, dated 2024-02-20,
// one of last month.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 0, 0));

QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Goes through the rows in the order the view shows them and maps each to its table row, so a
// comparison checks the sorting as well as the selection.
QStringList shownIds(TFrm_Clt_SysLog &w)
{
    QStringList ids;
    for (int v = 0; v < w.cxGDBTV_M->rowCount(); ++v)
        ids << cellOf(w.FDM_Master1, w.cxGDBTV_M->tableRow(v), "logid");
    return ids;
}

// The three panels hold the record count, the page count and the current page, in that order.
QStringList statusTexts(TFrm_Clt_SysLog &w)
{
    return {w.List->StatusPanels[0]->text(), w.List->StatusPanels[1]->text(), w.List->StatusPanels[2]->text()};
}

}  // namespace

// One server serves every test function, so its tables carry over from one to the next. A test
// that changes the demo rows or the page size has to put them back.
class TestSysLog : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

    // The window as the main window shows it, after its first read.
    bool open(TFrm_Clt_SysLog &w)
    {
        // The spy is made before show(), so even a read that ends quickly is counted. Both
        // conditions are needed: the signal proves that a read took place, and isBusy() that the
        // window is ready for the next input.
        QSignalSpy read(&w, &TFrm_Clt_SysLog::listRead);
        w.show();
        return QTest::qWaitFor([&] { return read.count() > 0 && !w.isBusy(); }, 15000);
    }
    // Runs the action and waits for the read it starts. The spy is new on each call, so earlier
    // reads do not count. The result is false when no read ends within 15 seconds, which also
    // catches an action that sends nothing.
    bool reread(TFrm_Clt_SysLog &w, const std::function<void()> &action)
    {
        QSignalSpy read(&w, &TFrm_Clt_SysLog::listRead);
        action();
        return QTest::qWaitFor([&] { return read.count() > 0 && !w.isBusy(); }, 15000);
    }
    // Selects a period by a real mouse click and returns after the read it causes. A failed check
    // leaves only this helper; the calling test goes on but is already marked as failed.
    void clickNode(TFrm_Clt_SysLog &w, const QString &caption)
    {
        const QList<QTreeWidgetItem *> found = w.TreeView1->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY2(!found.isEmpty(), qPrintable(caption));
        // visualItemRect() gives viewport coordinates, so the click has to go to the viewport and
        // not to the tree itself.
        const QRect rect = w.TreeView1->visualItemRect(found.first());
        QVERIFY(reread(w, [&] { QTest::mouseClick(w.TreeView1->viewport(), Qt::LeftButton, {}, rect.center()); }));
    }

private slots:
    // The clock is set before the first log-in, because log-ins are written to the log with the
    // server's time.
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        m_server->setNow(kNow);
        Session().ServerBaseUrl = m_server.baseUrl();
    }
    // The log-in has to come first: it adds a log row, which the DELETE then removes. Clearing the
    // requests last leaves only the test's own in the list.
    void init()
    {
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // The demo rows only (the log-ins of the tests write rows of their own).
        QVERIFY(m_server->exec(1, "DELETE FROM xt_log WHERE logid>5"));
        m_server->clearRequests();
    }
    // A worker still running would send its request into the next test, so each test ends only
    // when all have finished.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void opensOnToday();
    void periods_data();
    void periods();
    void keyword_data();
    void keyword();
    void paging();
    void deleteTicked();
    void nonAdministratorRefused();
    void loginsAreLogged();
};

// Checks the state after opening, without any input: the request, the selected node, the rows, the
// status texts, the columns and the grid menu.
void TestSysLog::opensOnToday()
{
    TFrm_Clt_SysLog w;
    QVERIFY(open(w));
    QAbstractItemModelTester tester(w.cxGDBTV_M->tableView()->model());
    QCOMPARE(w.windowTitle(), QStringLiteral("系统日志"));
    // The body is compared byte for byte, so the order of the members and their types count too:
    // loginflag is the text "0", accountid the number 1. The body names a page but no page size.
    QCOMPARE(m_server->lastRequest(QStringLiteral("AA_GetPackData/")).body,
             QByteArray(R"j({"loginflag":"0","accountid":1,"opid":1,"flag":1,"tablename":"v_xt_log a","fldname":"*",)j"
                        R"j("sort":"logid desc","curpage":1,"condition":"datediff(day,opdate,getdate())=0"})j"));
    QCOMPARE(w.TreeView1->currentItem()->text(0), QStringLiteral("今日"));
    QCOMPARE(shownIds(w), (QStringList{"5", "4"}));
    QCOMPARE(statusTexts(w), (QStringList{"总记录：2", "总页数：1", "当前页：1"}));
    QCOMPARE(w.List->SearchEdit->placeholderText(), QStringLiteral("操作员/单据编号/事件等"));
    QStringList headers;
    for (const GridColumn &c : w.cxGDBTV_M->columns())
        headers << c.caption;
    QCOMPARE(headers, (QStringList{"类型", "操作员", "操作时间", "单据编号", "事件"}));
    const int row = w.cxGDBTV_M->tableRow(0);
    QCOMPARE(cellOf(w.FDM_Master1, row, "by_op"), QStringLiteral("系统管理员"));
    QCOMPARE(cellOf(w.FDM_Master1, row, "opcontent"), QStringLiteral("审核"));
    QCOMPARE(menuItemTexts(openGridMenu(w.cxGDBTV_M)), (QStringList{"刷新", "-", "导出数据"}));
}

// datediff counts the calendar borders crossed, not full periods. From 2024-02-20 to 2024-03-15 is
// only 24 days but crosses one month border, so row 2 belongs to 上月 and not to 本月. 上周 has no rows
// and covers the empty result.
void TestSysLog::periods_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("全部") << "全部" << "1=1" << QStringList{"5", "4", "3", "2", "1"};
    QTest::newRow("昨日") << "昨日" << "datediff(day,opdate,getdate())=1" << QStringList{"3"};
    QTest::newRow("本周") << "本周" << "datediff(week,opdate,getdate())=0" << QStringList{"5", "4", "3"};
    QTest::newRow("上周") << "上周" << "datediff(week,opdate,getdate())=1" << QStringList{};
    QTest::newRow("本月") << "本月" << "datediff(month,opdate,getdate())=0" << QStringList{"5", "4", "3"};
    QTest::newRow("上月") << "上月" << "datediff(month,opdate,getdate())=1" << QStringList{"2"};
    QTest::newRow("今年") << "今年" << "datediff(year,opdate,getdate())=0" << QStringList{"5", "4", "3", "2"};
    QTest::newRow("去年") << "去年" << "datediff(year,opdate,getdate())=1" << QStringList{"1"};
}

void TestSysLog::periods()
{
    QFETCH(QString, node);
    QFETCH(QString, condition);
    QFETCH(QStringList, ids);
    // The condition function is checked by itself first, so a wrong text shows up here before the
    // window is involved.
    QCOMPARE(SysLogPeriodCondition(node), condition);
    TFrm_Clt_SysLog w;
    QVERIFY(open(w));
    clickNode(w, node);
    // Opening the window has already sent one read for today; the last request is the one from the
    // click.
    const QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_GetPackData/")));
    QCOMPARE(b.value("condition").toString(), condition);
    QCOMPARE(b.value("curpage").toInt(), 1);
    QCOMPARE(b.value("flag").toInt(), 1);
    QCOMPARE(shownIds(w), ids);
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：") + QString::number(ids.size()));
}

// The typed text goes into five like comparisons with each quote doubled. A single quote becomes
// '%''%', which SQL reads as the pattern %'% and which finds row 3. YG0002 finds the rows of an
// operator by code, and an empty text falls back to 1=1.
void TestSysLog::keyword_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("quote") << "'"
                           << "(billcode like '%''%' or opdate like '%''%' or opcontent like '%''%' or by_op like '%''%' or "
                              "by_opcode like '%''%')"
                           << QStringList{"3"};
    QTest::newRow("operator code") << "YG0002"
                                   << "(billcode like '%YG0002%' or opdate like '%YG0002%' or opcontent like '%YG0002%' or "
                                      "by_op like '%YG0002%' or by_opcode like '%YG0002%')"
                                   << QStringList{"3", "2"};
    QTest::newRow("empty") << "" << "1=1" << QStringList{"5", "4", "3", "2", "1"};
}

void TestSysLog::keyword()
{
    QFETCH(QString, typed);
    QFETCH(QString, condition);
    QFETCH(QStringList, ids);
    TFrm_Clt_SysLog w;
    QVERIFY(open(w));
    // After a period the keyword searches every row; the tree keeps its node.
    clickNode(w, QStringLiteral("上月"));
    typeText(w.List->SearchEdit, typed);
    // The read starts with Return, not while typing; reread() waits for the one that follows the
    // key.
    QVERIFY(reread(w, [&] { QTest::keyClick(w.List->SearchEdit, Qt::Key_Return); }));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_GetPackData/"))).value("condition").toString(), condition);
    QCOMPARE(shownIds(w), ids);
    QCOMPARE(w.TreeView1->currentItem()->text(0), QStringLiteral("上月"));
    // 查询 sends the same.
    QVERIFY(reread(w, [&] { QTest::mouseClick(w.SpBtSearch, Qt::LeftButton); }));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_GetPackData/"))).value("condition").toString(), condition);
}

void TestSysLog::paging()
{
    // The request carries no page size, so it is changed in the server's settings table. Two rows
    // a page split the five demo rows into 2, 2 and 1, hence three pages.
    QVERIFY(m_server->exec(1, "UPDATE xt_accountset SET cfgvalues='2' WHERE cfgkey='pagesize_p'"));
    TFrm_Clt_SysLog w;
    QVERIFY(open(w));
    clickNode(w, QStringLiteral("全部"));
    QCOMPARE(shownIds(w), (QStringList{"5", "4"}));
    QCOMPARE(statusTexts(w), (QStringList{"总记录：5", "总页数：3", "当前页：1"}));
    // On page 1 there is nothing before it, so the first-page button is off while the next-page
    // button is on. On the last page, further down, the next-page button is off.
    QVERIFY(!w.List->SpBtFirst->isEnabled());
    QVERIFY(w.List->SpBtNext->isEnabled());
    QVERIFY(reread(w, [&] { QTest::mouseClick(w.List->SpBtNext, Qt::LeftButton); }));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_GetPackData/"))).value("curpage").toInt(), 2);
    QCOMPARE(shownIds(w), (QStringList{"3", "2"}));
    QCOMPARE(w.List->StatusPanels[2]->text(), QStringLiteral("当前页：2"));
    QVERIFY(w.List->SpBtPrior->isEnabled());
    QVERIFY(reread(w, [&] { QTest::mouseClick(w.List->SpBtLast, Qt::LeftButton); }));
    QCOMPARE(shownIds(w), (QStringList{"1"}));
    QVERIFY(!w.List->SpBtNext->isEnabled());
    // Showing all rows sends flag 0 instead of 1, and the reply has all five rows in spite of the
    // page size of 2.
    QVERIFY(reread(w, [&] { QTest::mouseClick(w.List->SpBtAll, Qt::LeftButton); }));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_GetPackData/"))).value("flag").toInt(), 0);
    QCOMPARE(shownIds(w), (QStringList{"5", "4", "3", "2", "1"}));
    // The server is shared, and with two rows a page the later tests would not find all five rows
    // under 全部.
    QVERIFY(m_server->exec(1, "UPDATE xt_accountset SET cfgvalues='20' WHERE cfgkey='pagesize_p'"));
}

void TestSysLog::deleteTicked()
{
    TFrm_Clt_SysLog w;
    QVERIFY(open(w));
    clickNode(w, QStringLiteral("全部"));
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "logid", {"4", "2"}), 2);
    // The catcher has to exist before the click, because the question is a message box that waits
    // for an answer.
    MsgBoxCatcher boxes;
    QSignalSpy finished(&w, &TFrm_Clt_SysLog::deleteFinished);
    // Drops the reads of opening and selecting, so the counts below cover the deletion alone.
    m_server->clearRequests();
    QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return finished.count() > 0; }, 15000));
    QCOMPARE(boxes.titles, QStringList{QStringLiteral("询问")});
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否确定删除？")});
    // Each ticked row is deleted by a request of its own, with its logid as the condition.
    const QList<TestServer::Request> deletes = m_server->requests(QStringLiteral("AA_Delete1/"));
    QCOMPARE(deletes.size(), 2);
    QCOMPARE(body(deletes[0]).value("tbname").toString(), QStringLiteral("xt_log"));
    QCOMPARE(body(deletes[0]).value("condition").toString(), QStringLiteral("logid=2"));  // last ticked first
    QCOMPARE(body(deletes[1]).value("condition").toString(), QStringLiteral("logid=4"));
    // The window takes the deleted rows out of its own table; the check for zero AA_GetPackData/
    // requests below shows that it does not read the list again.
    QCOMPARE(shownIds(w), (QStringList{"5", "3", "1"}));
    QCOMPARE(m_server->scalar(1, "SELECT group_concat(logid) FROM (SELECT logid FROM xt_log ORDER BY logid)").toString(),
             QStringLiteral("1,3,5"));
    // The status texts stay until the next read.
    QCOMPARE(w.List->StatusPanels[0]->text(), QStringLiteral("总记录：5"));
    QCOMPARE(m_server->requests(QStringLiteral("AA_GetPackData/")).size(), 0);
    // Puts rows 2 and 4 back under their old ids, because the tests that follow count on five demo
    // rows.
    QVERIFY(m_server->exec(1, "INSERT INTO xt_log (logid, billid, logflag, loginflag, opid, opdate, billcode, opcontent) VALUES "
                              "(2, 0, 0, 1, 2, '2024-02-20 08:30:00', '', '登录系统'), "
                              "(4, 0, 0, 0, 1, '2024-03-15 08:00:00', '', '登录系统')"));
}

void TestSysLog::nonAdministratorRefused()
{
    // A window reached by an operator refuses 删除 itself, and the server refuses the request.
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    // The log-in of operator 2 has added a row after the clean-up in init(), so it is removed here
    // once more.
    QVERIFY(m_server->exec(1, "DELETE FROM xt_log WHERE logid>5"));
    m_server->clearRequests();
    TFrm_Clt_SysLog w;
    QVERIFY(open(w));
    clickNode(w, QStringLiteral("全部"));
    QCOMPARE(tickRows(w.cxGDBTV_M, w.FDM_Master1, "logid", {"1"}), 1);
    MsgBoxCatcher boxes;
    // Cleared after the list is read and the row ticked, so a request count of 0 proves that the
    // window refused without asking the server.
    m_server->clearRequests();
    QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！"));
    QCOMPARE(m_server->requestCount(), 0);

    // Goes around the window and sends the deletion directly, still logged in as operator 2, to
    // reach the server's own check.
    HttpClient client;
    QCOMPARE(DeleteRecords(client, QStringLiteral("xt_log"), QStringLiteral("logid=1")),
             QStringLiteral("只有管理员才能删除系统日志！"));
    // Blanks and capitals in the table name do not get past the check. The condition 1=1 would
    // match every row, so the count of 5 below shows that nothing was deleted.
    QCOMPARE(DeleteRecords(client, QStringLiteral(" XT_LOG "), QStringLiteral("1=1")),
             QStringLiteral("只有管理员才能删除系统日志！"));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM xt_log").toInt(), 5);
}

void TestSysLog::loginsAreLogged()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    // The highest logid is the row of the log-in just made. Its time is kNow to the second, so it
    // comes from the server's clock and not from the computer's.
    QCOMPARE(m_server->scalar(1, "SELECT by_op || '/' || opcontent || '/' || loginflag || '/' || opdate FROM v_xt_log "
                                 "ORDER BY logid DESC LIMIT 1").toString(),
             QStringLiteral("张三/登录系统/0/2024-03-15 10:00:00"));
    // A refused log-in writes nothing.
    const int before = m_server->scalar(1, "SELECT COUNT(*) FROM xt_log").toInt();
    QVERIFY(!LoginToTestServer(1, 2, QStringLiteral("wrong")));
    QCOMPARE(m_server->scalar(1, "SELECT COUNT(*) FROM xt_log").toInt(), before);
}

QTEST_MAIN(TestSysLog)
#include "tst_syslog.moc"
