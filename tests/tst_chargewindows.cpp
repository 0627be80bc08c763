// 待收款出库单 / 待付款入库单 and the receipt/payment editor against the protocol test server:
// the company tree and the list conditions, the ticks, a receipt settled, saved and audited and
// the outstanding amounts read again, an existing receipt, a payment, and the server's own rules.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/numberedit.h"
#include "platform/worker.h"
#include "settlement/SS_ChargeEdit1.h"
#include "settlement/SS_ChargeQuery1.h"
#include "settlement/SS_ChargeQuery2.h"
#include "shell/pagedlist.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Returns false when workers are still running after 10 seconds, so callers must check it before
// they look at a grid or a request log that a late reply could still change.
bool idle()
{
    return QTest::qWaitFor([] { return runningWorkers() == 0; }, 10000);
}

// A body that is not a JSON object gives an empty object, so a lookup in it yields an empty string
// or 0 and the comparison fails instead of crashing.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

QStringList treeTexts(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

void clickItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // Scrolling comes first because visualItemRect is in viewport coordinates: an item scrolled
    // out of view would put the click outside the visible area. The click goes to the viewport,
    // the widget that receives an item view's mouse events.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// "saleid:d_rvdamt:d_rveamt" of the listed rows in grid order.
QStringList listedRows(const TFrm_SS_ChargeQuery1 *w)
{
    const MemTable &t = w->FDM_Master1;
    QStringList out;
    for (int v = 0; v < w->cxGDBTV_M->rowCount(); ++v) {
        // Grid rows and table rows are numbered separately, so each view row is mapped before
        // FDM_Master1 is read. Using v directly would list the table's order and not the one on
        // screen.
        const int r = w->cxGDBTV_M->tableRow(v);
        out << t.text(r, t.fieldIndex(u"saleid")) + QLatin1Char(':') + t.text(r, t.fieldIndex(u"d_rvdamt")) + QLatin1Char(':')
                   + t.text(r, t.fieldIndex(u"d_rveamt"));
    }
    return out;
}

// "referbillid:amt:by_d_rveamt" of the editor's lines.
QStringList lineRows(const TFrm_SS_ChargeEdit1 *e)
{
    const MemTable &t = e->FDM_Detail1;
    QStringList out;
    // A table that is not open gives an empty list instead of field lookups on missing columns.
    // The settleReads cases without lines compare against just such an empty list.
    for (int r = 0; t.isOpen() && r < t.rowCount(); ++r)
        out << t.text(r, t.fieldIndex(u"referbillid")) + QLatin1Char(':') + t.text(r, t.fieldIndex(u"amt")) + QLatin1Char(':')
                   + t.text(r, t.fieldIndex(u"by_d_rveamt"));
    return out;
}

void click(QAbstractButton *b)
{
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace

// The test functions share one server, one login and one Session(). init() puts the documents and
// the session values back before each of them, so a test may alter both freely but must not rely
// on what an earlier one left.
class TestChargeWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_dir;

    // mode is the billtype of the stock documents listed: 1 for stock-out documents to be
    // received, 0 for stock-in documents to be paid. The first reads have ended when it returns. A
    // null result means the window was not exposed or the workers did not finish, so callers check
    // the pointer first.
    std::unique_ptr<TFrm_SS_ChargeQuery1> open(int mode)
    {
        auto w = std::make_unique<TFrm_SS_ChargeQuery1>(mode);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()) || !idle())
            return nullptr;
        return w;
    }

    // Conditions of the AA_GetPackData/ requests since the last clearRequests(), in the order of
    // the log. The table name must match exactly: "v_ss_sale" picks out the grouped read behind
    // the company tree, while "v_ss_sale a" picks out reads of the documents themselves.
    QStringList conditions(const QString &table) const
    {
        QStringList out;
        for (const TestServer::Request &r : (*m_server)->requests(QStringLiteral("AA_GetPackData/"))) {
            const QJsonObject b = body(r);
            if (b.value("tablename").toString() == table)
                out << b.value("condition").toString();
        }
        return out;
    }

    // Reads one value straight from the server's database, bypassing the windows under test.
    // Queries join several columns with ':' so that one string comparison covers them all.
    QString sql(const char *text) const
    {
        return (*m_server)->scalar(1, QString::fromUtf8(text)).toString();
    }

    // Opens 待收款出库单, clicks 甲公司 and ticks the documents of ids.
    std::unique_ptr<TFrm_SS_ChargeQuery1> openCompany(int mode, const QString &company)
    {
        auto w = open(mode);
        if (!w)
            return nullptr;
        // A company has a node only while it has audited documents outstanding in this mode. A
        // name without one gives null here, just as a window that failed to open does.
        const QList<QTreeWidgetItem *> found = w->TreeView1->findItems(company, Qt::MatchExactly);
        if (found.isEmpty())
            return nullptr;
        clickItem(w->TreeView1, found.first());
        if (!idle())
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        // The server has to be up before anything else, since its base URL goes into the session
        // further down and the login relies on it.
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        // The grid configuration is copied into the temporary directory and the pool is registered
        // on that copy, so anything written through the pool leaves the shipped file as it was.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_ChargeGridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        // Set ahead of the login, which is given no address of its own.
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterStockDocCommands();  // the edit host of 查看出库单
    }
    void init()
    {
        // Set anew before each test because some tests change these values: settleNeedsTicks and
        // paymentQuery replace both RightName and RightDetail, and without this the following
        // tests would run with their narrowed rights.
        SessionSettings &s = Session();
        s.RightName = QStringLiteral("管理员权限");
        s.RightDetail.clear();
        s.MainClientWidth = 1200;
        s.MainClientHeight = 800;
        s.AmtMinus = false;
        s.DefaultPrint = false;
        // The two default names differ so that a test can tell which one the editor took: a
        // receipt shows this one in Box_SKR, a payment shows DefaultPayerName.
        s.DefaultCashierName = QStringLiteral("王会计");
        s.DefaultPayerName = QStringLiteral("赵出纳");
        // Customers 甲公司 (two audited stock-out documents outstanding, one pending) and 丙公司,
        // 乙公司 with a fully settled stock-out document and an audited stock-in document.
        for (const char *q : {
                 "DELETE FROM ss_chargedetail", "DELETE FROM ss_charge", "DELETE FROM ss_sale WHERE saleid >= 7",
                 "DELETE FROM aa_company WHERE companyid >= 50",
                 "INSERT INTO aa_company (companyid, tablecode, name, namecode, linkman, phone, adr, companytypeid, useflag, "
                 "c_flag, p_flag) VALUES (50,'KH0050','甲公司','JGS','李经理','13800000000','上海市',1,0,1,0),"
                 "(51,'KH0051','乙公司','YGS','','','',1,0,1,1),(52,'KH0052','丙公司','BGS','','','',1,0,1,0)",
                 "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, linkman, phone, adr, "
                 "factamt, d_rveamt, d_rvdamt, totalamt) VALUES "
                 "(7,'2026-12-01','CK20261201-0001','张三',1,1,50,'李经理','13800000000','上海市',100,100,0,100),"
                 "(31,'2026-12-03','CK20261203-0001','张三',1,1,50,'陈经理','021-555','上海市浦东',250,250,0,250),"
                 "(32,'2026-12-04','CK20261204-0001','张三',1,0,50,'','','',80,80,0,80),"
                 "(33,'2026-12-05','CK20261205-0001','张三',1,1,51,'','','',60,0,60,60),"
                 "(34,'2026-12-06','RK20261206-0001','张三',0,1,51,'','','',500,500,0,500),"
                 "(35,'2026-12-07','CK20261207-0001','张三',1,1,52,'','','',40,40,0,40)"})
            QVERIFY2((*m_server)->exec(1, QString::fromUtf8(q)), q);
        (*m_server)->clearRequests();
    }
    // Requests still running are waited for here, because the next init() rewrites the tables and
    // clears the request log, and a straggler would show up in the wrong test.
    void cleanup()
    {
        QVERIFY(waitForWorkers(10000));
    }

    void treeAndListConditions();
    void settleNeedsTicks();
    void receiptSavedAndAudited();
    void existingReceipt();
    void paymentWindow();
    void serverLimits();
    void paymentQuery();
    void refusedAndUnknownSaves();
    void settleReads_data();
    void settleReads();
};

void TestChargeWindows::treeAndListConditions()
{
    auto w = open(1);
    QVERIFY(w);
    // Stays attached for the whole test, so every later load of the grid, including the ones that
    // empty it, is checked for consistent model signals. It is declared after w and therefore
    // destroyed before the window and its model.
    QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(w->windowTitle(), QStringLiteral("待收款出库单"));
    QCOMPARE(w->PageControl1->tabText(0), QStringLiteral("待收款客户"));
    QCOMPARE(w->SpBtCharge->text(), QStringLiteral("收款开单"));
    // one node per company with audited documents outstanding, by name
    QCOMPARE(treeTexts(w->TreeView1), QStringList({"丙公司", "甲公司"}));
    QCOMPARE(conditions(QStringLiteral("v_ss_sale")),
             QStringList({"billtype=1 and d_rveamt<>0 and billstate=1 group by companyid,by_companyname"}));
    // before a company is clicked: the configured columns, no rows
    QCOMPARE(conditions(QStringLiteral("v_ss_sale a")),
             QStringList({"saleid=0 and d_rveamt<>0 and billstate=1 and billtype=1"}));
    // The saleid=0 read matches no document but still brings the columns, which is how the grid
    // can show its headings before a company is chosen.
    QVERIFY(w->cxGDBTV_M->columnCount() > 0);
    QCOMPARE(w->FDM_Master1.rowCount(), 0);
    QCOMPARE(w->List->StatusPanels[0]->text(), QStringLiteral("总记录：0"));

    // Node 1 is 甲公司 in the order compared above, companyid 50 in the condition that follows.
    clickItem(w->TreeView1, w->TreeView1->topLevelItem(1));
    QVERIFY(idle());
    QCOMPARE(conditions(QStringLiteral("v_ss_sale a")).last(),
             QStringLiteral("1=1 and a.companyid=50 and d_rveamt<>0 and billstate=1 and billtype=1"));
    // Of the three documents of company 50, number 32 is absent because its billstate is 0. The
    // other two have nothing received yet, so their whole amounts of 250 and 100 are outstanding.
    QCOMPARE(listedRows(w.get()), QStringList({"31:0:250", "7:0:100"}));
    // the first row is ticked
    QCOMPARE(w->cxGDBTV_M->selectedRows(), QList<int>({0}));
    QCOMPARE(w->List->StatusPanels[0]->text(), QStringLiteral("总记录：2"));

    // 刷新 of the tree: the empty list again
    w->TreeRefreshClick();
    QVERIFY(idle());
    QCOMPARE(conditions(QStringLiteral("v_ss_sale a")).last(),
             QStringLiteral("saleid=0 and d_rveamt<>0 and billstate=1 and billtype=1"));
    QCOMPARE(w->FDM_Master1.rowCount(), 0);
    QCOMPARE(treeTexts(w->TreeView1), QStringList({"丙公司", "甲公司"}));

    // 查看出库单 shows the current document read-only in the edit host
    clickItem(w->TreeView1, w->TreeView1->topLevelItem(1));
    QVERIFY(idle());
    QString caption;
    int shownId = 0;
    // The handler has to be registered before the menu entry is triggered: the modal window runs
    // its own event loop inside trigger(), which returns once the handler has closed the host.
    onNextModal<TFrm_AA_ModalEdit1>([&](TFrm_AA_ModalEdit1 *host) {
        caption = host->windowTitle();
        shownId = host->BillID;
        host->close();
    });
    // Grid row 1 holds document 7. The tick that the list load set is on row 0, document 31, so
    // the id 7 expected below shows that the command follows the current row.
    w->cxGDBTV_M->setCurrentCell(1);
    w->N_View->trigger();
    QCOMPARE(caption, QStringLiteral("单据明细"));
    QCOMPARE(shownId, 7);
}

void TestChargeWindows::settleNeedsTicks()
{
    auto w = openCompany(1, QStringLiteral("甲公司"));
    QVERIFY(w);
    MsgBoxCatcher boxes;
    // The list load has ticked the first row, so the ticks must be removed to reach the message
    // about missing ones.
    w->cxGDBTV_M->clearRowSelection();
    click(w->SpBtCharge);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("请先勾选单据！"));
    // without the right of 新增
    Session().RightName.clear();
    // With RightName empty the list of codes decides, and this one does not include 新增 for this
    // window. A row is ticked again first, otherwise the earlier message about ticks would come
    // instead.
    Session().RightDetail = QStringLiteral("0102102");
    w->cxGDBTV_M->setRowSelected(0, true);
    click(w->SpBtCharge);
    // The catcher counts boxes from its creation, so the second message is awaited as number 2.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->"
                                          "待收款出库单中添加【新增】权限！"));
    // Neither attempt may have got as far as a save request.
    QVERIFY((*m_server)->requests(QStringLiteral("AA_EditBill/")).isEmpty());
}

void TestChargeWindows::receiptSavedAndAudited()
{
    auto w = openCompany(1, QStringLiteral("甲公司"));
    QVERIFY(w);
    // Both rows are ticked explicitly: 0 is document 31 and 1 is document 7.
    w->cxGDBTV_M->setRowSelected(0, true);
    w->cxGDBTV_M->setRowSelected(1, true);
    MsgBoxCatcher boxes;
    // Queued before the editor opens, because the question appears while the click on BitBtn1 is
    // still being handled. Yes here is what later gives passflag 1 and billstate 1.
    boxes.queueAnswer(QMessageBox::Yes);  // 是否审核该单？
    QString settle, company, contact, title, dueLabel, payer;
    QStringList linesBefore, linesAll;
    QString due, real, clipboardHead;
    bool ran = false;
    onNextModal<TFrm_SS_ChargeEdit1>(
        [&](TFrm_SS_ChargeEdit1 *e) {
            // A failing QVERIFY inside the lambda returns from the lambda alone and leaves the
            // editor open. Lines and company arrive from background reads, so nothing may be read
            // or clicked before both conditions hold.
            QVERIFY(QTest::qWaitFor([e] { return !e->isLoading() && e->isEnabled(); }, 10000));
            settle = e->SettleCondition;
            title = e->windowTitle();
            dueLabel = e->LB_Due->text();
            payer = e->Box_SKR->text();
            // Taken before BitBtn4 is clicked, when each amount to settle is still 0. linesAll,
            // taken after it, shows each amount raised to what is outstanding.
            linesBefore = lineRows(e);
            company = e->Box_Company->text();
            contact = e->Edit5->text();
            click(e->BitBtn4);  // 全收(&A)
            linesAll = lineRows(e);
            due = e->Edit12->text();
            // Focus and selection let the typed 50 replace the old content instead of being added
            // to it. The keystrokes go through the same handling as a user's, which recalculates
            // Edit11 before it is read.
            e->Edit7->setFocus();
            e->Edit7->selectAll();
            typeText(e->Edit7, QStringLiteral("50"));
            real = e->Edit11->text();
            click(e->BitBtn1);
        },
        &ran);
    click(w->SpBtCharge);
    QVERIFY(ran);
    QVERIFY(idle());
    // The condition names document 7 before 31, the reverse of the grid's order, and the leading
    // space belongs to the exact text compared.
    QCOMPARE(settle, QStringLiteral(" saleid=7 or saleid=31"));
    // the editor read the two ticked documents by that condition
    QVERIFY(conditions(QStringLiteral("v_ss_sale a")).contains(QStringLiteral(" saleid=7 or saleid=31")));
    QCOMPARE(title, QStringLiteral("收款单"));
    QCOMPARE(dueLabel, QStringLiteral("本次应收："));
    QCOMPARE(payer, QStringLiteral("王会计"));
    QCOMPARE(linesBefore, QStringList({"7:0:100", "31:0:250"}));
    // the company and its contact from the document with the highest id
    QCOMPARE(company, QStringLiteral("甲公司"));
    // 陈经理 is stored on document 31 alone. Document 7 and the company record both say 李经理, so this
    // value can have come from no other place.
    QCOMPARE(contact, QStringLiteral("陈经理"));
    QCOMPARE(linesAll, QStringList({"7:100:100", "31:250:250"}));
    QCOMPARE(due, QStringLiteral("350"));
    // The due amount is 100 + 250 = 350, and the discount of 50 leaves 300 to be received.
    QCOMPARE(real, QStringLiteral("300"));
    // The whole list is compared, so an error box during the save would fail here too.
    QCOMPARE(boxes.texts, QStringList({"是否审核该单？"}));

    const QList<TestServer::Request> saves = (*m_server)->requests(QStringLiteral("AA_EditBill/"));
    QCOMPARE(saves.size(), 1);
    const Members sent = membersOf(saves[0].body);
    // Looks up a sent member by name and returns its type character and value joined by ':', so
    // the checks below cover both. A name that was not sent gives "<missing>", which matches none
    // of the expected texts.
    auto value = [&](const char *key) {
        for (const Member &m : sent)
            if (std::get<0>(m) == QLatin1String(key))
                return QString(QChar::fromLatin1(std::get<1>(m))) + QLatin1Char(':') + std::get<2>(m);
        return QStringLiteral("<missing>");
    };
    // Receipts go to the server with billflag 2. Payments use 3, as paymentQuery checks.
    QCOMPARE(value("billflag"), QStringLiteral("n:2"));
    QCOMPARE(value("masterpk"), QStringLiteral("t:chargeid"));
    QCOMPARE(value("passflag"), QStringLiteral("n:1"));
    QCOMPARE(value("insertcnt0"), QStringLiteral("n:2"));
    // The discount 50, the real amount 300 and the due amount 350 stand side by side, followed by
    // the real amount written out in Chinese numerals, so the text has to be built from the sum
    // after the discount.
    QVERIFY(value("masterfldcontent").contains(QStringLiteral(",0,50,300,350,'叁佰元整',")));

    // stored and audited; the outstanding amounts fell
    QCOMPARE(sql("SELECT billstate || ':' || factamt || ':' || totalamt || ':' || billtype FROM ss_charge"),
             QStringLiteral("1:300:350:0"));
    // The detail lines carry the full 100 and 250. The discount is kept on the master record and
    // is not spread over the lines.
    QCOMPARE(sql("SELECT group_concat(referbillid || '=' || amt, ',') FROM ss_chargedetail"), QStringLiteral("7=100,31=250"));
    // the ticked rows read again, fully settled rows stay until the next list load
    QVERIFY(QTest::qWaitFor([&] { return !w->isReloading(); }, 10000));
    // Outstanding falls by the line amounts, 350 in all, although just 300 was received: the
    // discount counts as settled and leaves nothing open on either document.
    QCOMPARE(listedRows(w.get()), QStringList({"31:250:0", "7:100:0"}));
    // The last two reads fetch one document each by its id. Repeating the list condition here
    // would drop both rows, since it asks for d_rveamt<>0.
    QCOMPARE(conditions(QStringLiteral("v_ss_sale a")).mid(conditions(QStringLiteral("v_ss_sale a")).size() - 2),
             QStringList({"saleid=7", "saleid=31"}));
    // A normal list load applies that condition again, and with nothing outstanding both rows
    // disappear.
    w->List->Refresh();
    QVERIFY(idle());
    QCOMPARE(w->FDM_Master1.rowCount(), 0);
}

void TestChargeWindows::existingReceipt()
{
    // a pending receipt of 60 on document 31 (nothing has moved yet)
    QVERIFY((*m_server)->exec(1, "INSERT INTO ss_charge (chargeid, billdate, billcode, op_name, billtype, billstate, companyid, "
                                 "kh_name, totalamt, discamt, factamt) VALUES "
                                 "(12,'2026-12-16','SK20261216-0001','系统管理员',0,0,50,'甲公司',60,0,60)"));
    // Written straight to the tables, so the 60 is not taken off document 31, which still has 250
    // outstanding.
    QVERIFY((*m_server)->exec(1, "INSERT INTO ss_chargedetail (chargedetailid, chargeid, referbilltype, referbillid, amt) VALUES "
                                 "(41,12,0,31,60)"));
    // Runs the editor modally on receipt 12 and hands it to step once it has loaded. step must end
    // by closing the window, because exec() blocks until then; a load that times out is rejected
    // for the same reason. The result is the editor's Saved value, or -1 if the handler did not
    // run.
    auto open = [&](std::function<void(TFrm_SS_ChargeEdit1 *)> step) {
        auto e = std::make_unique<TFrm_SS_ChargeEdit1>();
        e->BillID = 12;
        e->EditMode = 1;
        e->BillType = 0;
        bool ran = false;
        onNextModal<TFrm_SS_ChargeEdit1>(
            [&](TFrm_SS_ChargeEdit1 *d) {
                if (QTest::qWaitFor([d] { return !d->isLoading() && d->isEnabled(); }, 10000))
                    step(d);
                else
                    d->reject();
            },
            &ran);
        e->exec();
        return ran ? e->Saved : -1;
    };
    // opened and saved unchanged, not audited: no request, closed as saved
    MsgBoxCatcher boxes;
    // No leaves the receipt pending. With nothing changed either, there is nothing to send, and
    // the editor still reports Saved as 1.
    boxes.queueAnswer(QMessageBox::No);
    QStringList lines;
    bool printShown = true;
    QCOMPARE(open([&](TFrm_SS_ChargeEdit1 *e) {
                 lines = lineRows(e);
                 printShown = e->CheckBox1->isVisible() || e->BoxPrintStyle->isVisible();
                 click(e->BitBtn1);
             }),
             1);
    // The line asks for 60 out of the 250 its document can take.
    QCOMPARE(lines, QStringList({"31:60:250"}));
    QVERIFY(!printShown);
    QVERIFY((*m_server)->requests(QStringLiteral("AA_EditBill/")).isEmpty());

    QCOMPARE(boxes.texts, QStringList({"是否审核该单？"}));
    // the line raised beyond what its document may take is cut to it; saved and audited
    boxes.queueAnswer(QMessageBox::Yes);
    QCOMPARE(open([&](TFrm_SS_ChargeEdit1 *e) {
                 MemTable &t = e->FDM_Detail1;
                 // The change of the table value is enough to apply the limit: the lines read
                 // directly afterwards, before any save, already show 250 instead of 900.
                 t.setValue(0, t.fieldIndex(u"amt"), 900.0);  // as the grid's editor writes it
                 lines = lineRows(e);
                 click(e->BitBtn1);
             }),
             1);
    QCOMPARE(lines, QStringList({"31:250:250"}));
    // The totals follow the limited line and not the typed value. With no discount the due and the
    // real amount are both 250.
    QCOMPARE(sql("SELECT billstate || ':' || totalamt || ':' || factamt FROM ss_charge WHERE chargeid=12"),
             QStringLiteral("1:250:250"));
    QCOMPARE(sql("SELECT d_rveamt || ':' || d_rvdamt FROM ss_sale WHERE saleid=31"), QStringLiteral("0:250"));

    // audited now: locked, and what the line may take still counts its own amount
    bool saveEnabled = true, allVisible = true;
    // Closed with BitBtn3 and not saved, so Saved stays 0.
    QCOMPARE(open([&](TFrm_SS_ChargeEdit1 *e) {
                 lines = lineRows(e);
                 saveEnabled = e->BitBtn1->isEnabled();
                 allVisible = e->BitBtn4->isVisible();
                 click(e->BitBtn3);
             }),
             0);
    // The audit has brought the outstanding amount of document 31 down to 0. The editor adds the
    // line's own 250 back, 0 + 250 = 250; without that, an audited receipt would appear to exceed
    // its limit.
    QCOMPARE(lines, QStringList({"31:250:250"}));
    QVERIFY(!saveEnabled);
    QVERIFY(!allVisible);
}

void TestChargeWindows::paymentWindow()
{
    auto w = open(0);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("待付款入库单"));
    QCOMPARE(w->PageControl1->tabText(0), QStringLiteral("待付款厂商"));
    QCOMPARE(w->SpBtCharge->text(), QStringLiteral("付款开单"));
    QCOMPARE(w->N_View->text(), QStringLiteral("查看入库单"));
    // 乙公司 appears because of stock-in document 34. 天津原料供应 is not inserted by init(), so it comes
    // from the data the server starts with and init() leaves in place.
    QCOMPARE(treeTexts(w->TreeView1), QStringList({"乙公司", "天津原料供应"}));
    clickItem(w->TreeView1, w->TreeView1->topLevelItem(0));
    QVERIFY(idle());
    QCOMPARE(conditions(QStringLiteral("v_ss_sale a")).last(),
             QStringLiteral("1=1 and a.companyid=51 and d_rveamt<>0 and billstate=1 and billtype=0"));
    // Document 33 of the same company is absent: it is a stock-out document and has nothing
    // outstanding.
    QCOMPARE(listedRows(w.get()), QStringList({"34:0:500"}));
    QStringList labels;
    int billType = -1;
    onNextModal<TFrm_SS_ChargeEdit1>([&](TFrm_SS_ChargeEdit1 *e) {
        QVERIFY(QTest::qWaitFor([e] { return !e->isLoading() && e->isEnabled(); }, 10000));
        billType = e->BillType;
        labels = QStringList({e->windowTitle(), e->LB_BillTitle->text(), e->LB_Date->text(), e->LB_Company->text(),
                              e->LB_Payer->text(), e->LB_Due->text(), e->LB_Real->text(), e->LB_Method->text(),
                              e->Box_SKR->text()});
        click(e->BitBtn3);
    });
    click(w->SpBtCharge);
    QVERIFY(idle());
    // The two numberings run opposite ways: this window's mode 0 lists stock-in documents, while
    // the editor and ss_charge use billtype 1 for a payment and 0 for a receipt.
    QCOMPARE(billType, 1);
    QCOMPARE(labels, QStringList({"付款单", "付款单", "付款日期：", "厂商名称：", "付款人：", "本次应付：", "本次实付：", "付款方式：",
                                  "赵出纳"}));
    // cancelled: nothing saved, nothing read again
    QVERIFY((*m_server)->requests(QStringLiteral("AA_EditBill/")).isEmpty());
    // A cancelled editor leaves the row as it was loaded, with the full 500 outstanding.
    QCOMPARE(listedRows(w.get()), QStringList({"34:0:500"}));
}

void TestChargeWindows::serverLimits()
{
    // Two pending receipts of the same 100: the second audit is refused; unaudit gives it back.
    const char *inserts[] = {
        "INSERT INTO ss_charge (chargeid, billdate, billcode, billtype, billstate, companyid) VALUES "
        "(20,'2026-12-16','SK-A',0,0,50),(21,'2026-12-16','SK-B',0,0,50),(22,'2026-12-16','FK-A',1,0,50)",
        "INSERT INTO ss_chargedetail (chargeid, referbilltype, referbillid, amt) VALUES (20,0,7,80),(21,0,7,30),(22,1,7,10)",
    };
    // All three records start pending, so their lines of 80, 30 and 10 on document 7 have not
    // reduced its 100 yet. The limit is applied at each audit below.
    for (const char *q : inserts)
        QVERIFY((*m_server)->exec(1, QString::fromUtf8(q)));
    HttpClient client;
    // An empty result means success, otherwise the server's message comes back. The third argument
    // is the action, 0 to audit, 1 to unaudit and 4 to delete; the fourth is the kind of document,
    // 2 a receipt, 3 a payment and 1 a stock document; the last is its id.
    QCOMPARE(ChangeBillState(client, 1, 0, 2, 20), QString());
    QCOMPARE(sql("SELECT d_rveamt || ':' || d_rvdamt FROM ss_sale WHERE saleid=7"), QStringLiteral("20:80"));
    // The audit of the first receipt left 100 - 80 = 20 outstanding, and this one asks for 30.
    QCOMPARE(ChangeBillState(client, 1, 0, 2, 21),
             QStringLiteral("单据【CK20261201-0001】的结算金额超过未结金额，不能结算！"));
    // a payment cannot settle a stock-out document
    QCOMPARE(ChangeBillState(client, 1, 0, 3, 22), QStringLiteral("单据【CK20261201-0001】不能在此结算！"));
    // Unauditing gives the 80 back, which is why the audit of receipt 21, refused a moment ago,
    // goes through next and leaves 100 - 30 = 70.
    QCOMPARE(ChangeBillState(client, 1, 1, 2, 20), QString());
    QCOMPARE(sql("SELECT d_rveamt || ':' || d_rvdamt FROM ss_sale WHERE saleid=7"), QStringLiteral("100:0"));
    QCOMPARE(ChangeBillState(client, 1, 0, 2, 21), QString());
    QCOMPARE(sql("SELECT d_rveamt || ':' || d_rvdamt FROM ss_sale WHERE saleid=7"), QStringLiteral("70:30"));
    // a settled stock document cannot be unaudited; deleting a pending receipt moves nothing
    QVERIFY(!ChangeBillState(client, 1, 1, 1, 7).isEmpty());
    QCOMPARE(ChangeBillState(client, 1, 4, 2, 20), QString());
    // Receipt 20 was pending again when it was deleted, so its 80 had already been given back and
    // must not be added a second time.
    QCOMPARE(sql("SELECT d_rveamt || ':' || d_rvdamt FROM ss_sale WHERE saleid=7"), QStringLiteral("70:30"));
}

void TestChargeWindows::paymentQuery()
{
    // Payments of this month settling stock-in 34, a receipt, and an operator with data-scope rights.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Dated with the current day so that the 本月 node finds them whenever the test is run. Payment
    // 61 has a real amount of 0 at first, which the edit further down changes.
    QVERIFY((*m_server)->exec(1, QStringLiteral("INSERT INTO ss_charge (chargeid, billdate, billcode, op_name, billtype, billstate, "
                                                "companyid, kh_name, department_name, ywy_name, totalamt, factamt) VALUES "
                                                "(60,'%1','FK-1','系统管理员',1,0,51,'乙公司','仓储部','李四',100,100),"
                                                "(61,'%1','FK-2','系统管理员',1,0,51,'乙公司','仓储部','李四',50,0),"
                                                "(62,'%1','SK-9','系统管理员',0,0,50,'甲公司','','',10,10)")
                                     .arg(today)));
    QVERIFY((*m_server)->exec(1, "INSERT INTO ss_chargedetail (chargeid, referbilltype, referbillid, amt) VALUES "
                                 "(60,1,34,100),(61,1,34,50),(62,0,7,10)"));
    SessionSettings &s = Session();
    // The administrator right is replaced by single codes, so the menu and the audit button are
    // tested with just what this list allows.
    s.RightName.clear();
    s.RightDetail = QStringLiteral("0102002,0102006,0103902,0104002");
    // Here 1 stands for payments, as in ss_charge.billtype. It is not the mode of
    // TFrm_SS_ChargeQuery1, where payments are 0.
    auto w = std::make_unique<TFrm_SS_ChargeQuery2>(1);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(idle());
    QCOMPARE(w->windowTitle(), QStringLiteral("付款查询"));
    QCOMPARE(w->PageControl2->tabText(0), QStringLiteral("付款明细"));
    QTreeWidgetItem *root = w->TreeView1->topLevelItem(0);
    QStringList nodes;
    for (int i = 0; i < root->childCount(); ++i)
        nodes << root->child(i)->text(0);
    QCOMPARE(nodes, QStringList({"今日", "昨日", "本周", "上周", "本月", "上月", "今年", "去年", "待审核", "已审核"}));
    // Hidden entries are skipped and separators noted as "-", so the comparison covers the menu as
    // this operator sees it, including that no stray separators are left.
    QStringList menu;
    for (QAction *a : w->AutoResfreshPop1->actions())
        if (a->isVisible())
            menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu, QStringList({"刷新", "-", "反审核", "-", "修改单据", "操作日志", "-", "表格列配置"}));
    QCOMPARE(w->ComboBox1->count(), 16);

    clickItem(w->TreeView1, root->child(4));  // 本月
    QVERIFY(idle());
    QCOMPARE(conditions(QStringLiteral("v_ss_charge a")).last(),
             QStringLiteral("1=1 and datediff(month,billdate,getdate())=0 and billtype=1"));
    // Receipt 62 falls in the same month but is excluded by billtype=1. The higher id comes first,
    // so payment 61 is row 0 and payment 60 is row 1.
    QCOMPARE(w->FDM_Master1.rowCount(), 2);
    QCOMPARE(w->FDM_Master1.text(0, w->FDM_Master1.fieldIndex(u"chargeid")), QStringLiteral("61"));

    // audit of the ticked payment 60: billflag 3, and stock-in 34 falls to 400 outstanding
    MsgBoxCatcher boxes;
    // The ticks decide what is audited, so those set by the list load are removed before row 1 is
    // ticked.
    w->cxGDBTV_M->clearRowSelection();
    w->cxGDBTV_M->setRowSelected(1, true);
    QTest::mouseClick(w->SpBtPass, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList({"是否确定审核单据？"}));
    // The request is awaited before idle(), because right after the box is answered the worker may
    // not have started and idle() would return at once.
    QVERIFY(QTest::qWaitFor([&] { return !(*m_server)->requests(QStringLiteral("AA_YesNoDelBill/")).isEmpty(); }, 10000));
    QVERIFY(idle());
    const QJsonObject state = body((*m_server)->requests(QStringLiteral("AA_YesNoDelBill/")).first());
    QCOMPARE(state.value("billflag").toInt(), 3);
    QCOMPARE(state.value("tbid").toInt(), 60);
    // Payment 60 takes 100 of the 500. Payment 61 is still pending and takes nothing.
    QCOMPARE(sql("SELECT d_rveamt || ':' || d_rvdamt FROM ss_sale WHERE saleid=34"), QStringLiteral("400:100"));

    // 按业务单号查询 finds the payments by the code of the stock document they settle
    w->ComboBox1->setCurrentIndex(w->ComboBox1->findText(QStringLiteral("按业务单号查询")));
    w->Edit1->setText(QStringLiteral("RK20261206"));
    QTest::mouseClick(w->SpeedButton3, Qt::LeftButton);
    QVERIFY(idle());
    // The code is looked up in the detail lines through a subquery, since a payment's own billcode
    // is a different number. The month of the chosen node stays in force together with it.
    QCOMPARE(conditions(QStringLiteral("v_ss_charge a")).last(),
             QStringLiteral(" exists (select 1 from v_ss_chargedetail x where a.chargeid=x.chargeid and x.by_billcode like "
                            "'%RK20261206%') and datediff(month,billdate,getdate())=0 and billtype=1"));
    QCOMPARE(w->FDM_Master1.rowCount(), 2);

    // the settled stock-in document, read-only
    QVERIFY(w->FDM_Detail1.rowCount() > 0);
    QString caption;
    int shown = 0, kind = -1;
    onNextModal<TFrm_AA_ModalEdit1>([&](TFrm_AA_ModalEdit1 *host) {
        caption = host->windowTitle();
        shown = host->BillID;
        kind = host->BillKind;
        host->close();
    });
    w->N_ViewSettled->trigger();
    QCOMPARE(caption, QStringLiteral("单据明细"));
    // Both payments found settle document 34, so the id is the same whichever of them is current.
    QCOMPARE(shown, 34);
    QCOMPARE(kind, 0);

    // 修改单据 of the pending payment 61: a discount of 10, saved; only its row is read again
    // the editor's own right of 修改; without the audit right no question is asked
    boxes.clear();
    // s refers to Session() itself, so the editor opened next already has this right.
    s.RightDetail += QStringLiteral(",0101904");
    QString title, due;
    onNextModal<TFrm_SS_ChargeEdit1>([&](TFrm_SS_ChargeEdit1 *e) {
        QVERIFY(QTest::qWaitFor([e] { return !e->isLoading() && e->isEnabled(); }, 10000));
        title = e->windowTitle();
        due = e->Edit12->text();
        e->Edit7->setFocus();
        e->Edit7->selectAll();
        typeText(e->Edit7, QStringLiteral("10"));
        click(e->BitBtn1);
    });
    (*m_server)->clearRequests();
    // Row 0 is the pending payment 61; payment 60 has been audited by now.
    w->cxGDBTV_M->setCurrentCell(0);
    w->N_Edit->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !(*m_server)->requests(QStringLiteral("AA_EditBill/")).isEmpty(); }, 10000));
    QVERIFY(idle());
    QCOMPARE(title, QStringLiteral("付款单"));
    QCOMPARE(due, QStringLiteral("50"));
    // 50 due less the discount of 10 gives 40, and the amount in words is stored to match.
    QCOMPARE(sql("SELECT discamt || ':' || factamt || ':' || cnamt FROM ss_charge WHERE chargeid=61"),
             QStringLiteral("10:40:肆拾元整"));
    const MemTable &m = w->FDM_Master1;
    // The row keeps its place and shows the new amount, as its values were replaced without
    // loading the list again.
    QCOMPARE(m.text(0, m.fieldIndex(u"chargeid")) + QLatin1Char(':') + m.text(0, m.fieldIndex(u"factamt")),
             QStringLiteral("61:40"));
    QStringList reads;
    for (const TestServer::Request &r : (*m_server)->requests(QStringLiteral("AA_GetPackData/")))
        if (body(r).value("tablename").toString() == QStringLiteral("v_ss_charge a"))
            reads << body(r).value("condition").toString();
    QCOMPARE(reads.last(), QStringLiteral("chargeid=61"));
    // The catcher was emptied before the edit, so a question about auditing would be counted here.
    QCOMPARE(boxes.count(), 0);
}

void TestChargeWindows::refusedAndUnknownSaves()
{
    auto w = openCompany(1, QStringLiteral("甲公司"));
    QVERIFY(w);
    // Opens the editor for document 31 from the list and runs step on it once loaded. The click
    // returns when the editor has closed, so step has to close it on every path. The result tells
    // whether the handler ran.
    auto settleFirst = [&](std::function<void(TFrm_SS_ChargeEdit1 *)> step) {
        bool ran = false;
        onNextModal<TFrm_SS_ChargeEdit1>(
            [&](TFrm_SS_ChargeEdit1 *e) {
                if (QTest::qWaitFor([e] { return !e->isLoading() && e->isEnabled(); }, 10000))
                    step(e);
                else
                    e->reject();
            },
            &ran);
        click(w->SpBtCharge);  // the first row is ticked: document 31
        return ran;
    };
    MsgBoxCatcher boxes;
    // Someone settles 31 meanwhile: the server refuses, the window stays with the amount typed.
    boxes.queueAnswer(QMessageBox::No);
    QStringList kept;
    bool stayed = false;
    QVERIFY(settleFirst([&](TFrm_SS_ChargeEdit1 *e) {
        click(e->BitBtn4);
        // Changed after the editor has loaded, so the window still believes 250 can be settled
        // while the server now allows 30. The limit in the window cannot catch this; the server
        // has to.
        QVERIFY((*m_server)->exec(1, "UPDATE ss_sale SET d_rveamt=30, d_rvdamt=220 WHERE saleid=31"));
        click(e->BitBtn1);
        // Two boxes are due, the audit question and the refusal. The answer was No, so the server
        // checks the amount when saving as well as when auditing.
        QVERIFY(boxes.waitFor(2));
        QVERIFY(QTest::qWaitFor([e] { return !e->isSaving(); }, 10000));
        kept = lineRows(e);
        stayed = e->isVisible() && e->BitBtn1->isEnabled();
        click(e->BitBtn3);
    }));
    QCOMPARE(boxes.texts, QStringList({"是否审核该单？", "单据【CK20261203-0001】的结算金额超过未结金额，不能结算！"}));
    QCOMPARE(kept, QStringList({"31:250:250"}));
    QVERIFY(stayed);
    // The refusal must leave no master record behind without its lines.
    QCOMPARE(sql("SELECT count(*) FROM ss_charge"), QStringLiteral("0"));

    // The reply is lost after the server saved: said so; the next 保存 finds the receipt on the
    // server and closes the window as saved without sending it again.
    QVERIFY((*m_server)->exec(1, "UPDATE ss_sale SET d_rveamt=250, d_rvdamt=0 WHERE saleid=31"));
    (*m_server)->setFault(QStringLiteral("AA_EditBill/"), TestServer::Fault::drop().committed());
    boxes.clear();
    boxes.queueAnswer(QMessageBox::No);
    bool saveEnabled = false;
    int saved = -1;
    bool closed = false;
    QVERIFY(settleFirst([&](TFrm_SS_ChargeEdit1 *e) {
        click(e->BitBtn4);
        click(e->BitBtn1);
        // This wait is longer than the others because the client has to notice the missing reply
        // before it can report it.
        QVERIFY(boxes.waitFor(2, 40000));
        QVERIFY(QTest::qWaitFor([e] { return !e->isSaving(); }, 10000));
        (*m_server)->clearFaults();
        saveEnabled = e->BitBtn1->isEnabled();
        // The fault is lifted by now, so this attempt reaches the server normally. It looks for
        // the earlier receipt first, and the audit question does not come up again.
        click(e->BitBtn1);
        closed = QTest::qWaitFor([e] { return !e->isVisible(); }, 15000);
        saved = e->Saved;
        // Without this a window that stayed open would block the click in settleFirst for good,
        // and the failed check below would not be reached.
        if (!closed)
            click(e->BitBtn3);
    }));
    const QString code = sql("SELECT billcode FROM ss_charge");
    QCOMPARE(boxes.texts, QStringList({"是否审核该单？", "保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！",
                                       "上次保存的结果未知，已在服务器上找到该单据（单号：" + code + "）：单据已经保存，没有再次保存！"}));
    QVERIFY(saveEnabled);
    QVERIFY(closed);
    QCOMPARE(saved, 1);
    // One request is the refused save and the other the save whose reply was lost, as the log has
    // not been cleared since init(). A third would mean the receipt had been sent twice.
    QCOMPARE((*m_server)->requests(QStringLiteral("AA_EditBill/")).size(), 2);
    QCOMPARE(sql("SELECT count(*) FROM ss_charge"), QStringLiteral("1"));
}

void TestChargeWindows::settleReads_data()
{
    QTest::addColumn<QString>("settle");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("contact");
    // The condition names 31 first but the lines are expected with 7 first, so their order does
    // not come from the condition. The contact is again the one stored on document 31.
    QTest::newRow("two documents") << " saleid=31 or saleid=7" << QStringList({"7:0:100", "31:0:250"}) << "甲公司"
                                   << "陈经理";
    // The unknown column makes the read fail on the server although document 7 exists, so no line
    // and no company may appear.
    QTest::newRow("a settle read the server fails") << " saleid=7 or nosuchfield=1" << QStringList() << "" << "";
    QTest::newRow("no settle condition") << "" << QStringList() << "" << "";
}

// A new receipt opened straight on a settle condition: the lines and the company once both reads
// are in, and the window usable after a failed one as after any.
void TestChargeWindows::settleReads()
{
    QFETCH(QString, settle);
    QFETCH(QStringList, lines);
    QFETCH(QString, company);
    QFETCH(QString, contact);
    auto e = std::make_unique<TFrm_SS_ChargeEdit1>();
    e->BillType = 0;
    e->EditMode = 0;
    e->SettleCondition = settle;
    QStringList got;
    QString gotCompany, gotContact;
    // Starts at -1 so that a handler that did not run cannot pass for a grid with no rows.
    int shownRows = -1;
    bool ready = false;
    onNextModal<TFrm_SS_ChargeEdit1>([&](TFrm_SS_ChargeEdit1 *d) {
        // Stored and checked after exec(): a QVERIFY at this point would leave the lambda before
        // the window is closed.
        ready = QTest::qWaitFor([d] { return !d->isLoading() && d->isEnabled(); }, 10000);
        got = lineRows(d);
        gotCompany = d->Box_Company->text();
        gotContact = d->Edit5->text();
        shownRows = d->cxGrid2->rowCount();
        click(d->BitBtn3);
    });
    e->exec();
    QVERIFY(ready);
    QCOMPARE(got, lines);
    // The grid has to agree with the table behind it, also when both are empty.
    QCOMPARE(shownRows, int(lines.size()));
    QCOMPARE(gotCompany, company);
    QCOMPARE(gotContact, contact);
    // An empty condition must send no read at all, since without a restriction it would fetch
    // every stock document.
    QCOMPARE(conditions(QStringLiteral("v_ss_sale a")), settle.isEmpty() ? QStringList() : QStringList({settle}));
    // A new receipt has no stored lines. The read on chargeid=0 is made in all three cases,
    // whether or not the settle read succeeds.
    QCOMPARE(conditions(QStringLiteral("v_ss_chargedetail a")), QStringList({"chargeid=0"}));
}

// The windows are widgets, so a QApplication is needed, which this macro creates when Qt Widgets
// is in use. The class is declared in a source file, hence its moc output is included after it.
QTEST_MAIN(TestChargeWindows)
#include "tst_chargewindows.moc"
