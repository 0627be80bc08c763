// A new document whose save reply is lost, for every document kind and the receipt/payment
// editor, driven offscreen against the protocol test server: the next 保存 asks the server first
// and never stores the document twice; a document the server does not hold is sent once more; a
// document changed after the lost reply becomes the existing one; the reads of the check.
#include "billdriver.h"
#include "dialogdriver.h"
#include "localfolder.h"
#include "modaldriver.h"
#include "requestmembers.h"
#include "testserverfixture.h"

#include "core/Clt_DM2.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "settlement/SS_ChargeEdit1.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/docquerywindow.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billkinds.h"
#include "stockdocs/pickbox.h"
#include "stockdocs/saveoutcome.h"
#include "stocktake/stocktakekind.h"
#include "stocktake/comdiskind.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Key of the save call in the server's fault table and request log; the number of requests under
// it is how the tests count documents sent.
const QString kEdit = QStringLiteral("AA_EditBill/");
const QString kRead = QStringLiteral("AA_GetPackData/");
// Asked before a document goes out. The tests compare the whole list of boxes, so its absence
// there proves that a 保存 ended at the check and sent nothing.
const QString kAudit = QStringLiteral("是否审核该单？");
const QString kUnknown =
    QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！");
const QString kAuditUnknown =
    QStringLiteral("保存结果未知！\r\n服务器没有应答，单据可能已经保存并审核，请先在单据查询中查看，再决定是否重新保存！");

// Expected when the document is unchanged since the lost send; code is the number the server gave
// it, read from the database and not from the window.
QString foundText(const QString &code)
{
    return QStringLiteral("上次保存的结果未知，已在服务器上找到该单据（单号：%1）：单据已经保存，没有再次保存！").arg(code);
}

// Expected when the window holds edits made after the lost send: the document is found, but those
// edits still wait for a save.
QString foundChangedText(const QString &code)
{
    return QStringLiteral("上次保存的结果未知，已在服务器上找到该单据（单号：%1）：单据已经保存，窗口中保留了您之后修改的内容，"
                          "请核对后再保存！")
        .arg(code);
}

// A document kind as the tests drive it: its window, its server tables.
struct Kind {
    // Zero and up goes to openNewBill as it is; a negative value makes withNewDocument open the
    // modal receipt/payment editor instead.
    int module = 0;    // the frame's kind; -1 receipt, -2 payment
    QString table;     // header table
    QString key;       // its key
    QString lines;     // line table
};

// Stock-in and stock-out share ss_sale, receipt and payment share ss_charge, so a count for one
// kind includes the other. A name not listed falls through to payment; a new kind needs its own
// branch above the last return.
Kind kindOf(const QString &name)
{
    if (name == u"stock-in")
        return {0, QStringLiteral("ss_sale"), QStringLiteral("saleid"), QStringLiteral("ss_saledetail")};
    if (name == u"stock-out")
        return {1, QStringLiteral("ss_sale"), QStringLiteral("saleid"), QStringLiteral("ss_saledetail")};
    if (name == u"transfer")
        return {3, QStringLiteral("ss_allot"), QStringLiteral("allotid"), QStringLiteral("ss_allotdetail")};
    if (name == u"stock-taking")
        return {4, QStringLiteral("ss_bal"), QStringLiteral("balid"), QStringLiteral("ss_baldetail")};
    if (name == u"assembly")
        return {2, QStringLiteral("ss_comdis"), QStringLiteral("comdisid"), QStringLiteral("ss_comdisdetail")};
    if (name == u"receipt")
        return {-1, QStringLiteral("ss_charge"), QStringLiteral("chargeid"), QStringLiteral("ss_chargedetail")};
    return {-2, QStringLiteral("ss_charge"), QStringLiteral("chargeid"), QStringLiteral("ss_chargedetail")};
}

const QStringList kKinds = {QStringLiteral("stock-in"), QStringLiteral("stock-out"), QStringLiteral("transfer"),
                            QStringLiteral("stock-taking"), QStringLiteral("assembly"), QStringLiteral("receipt"),
                            QStringLiteral("payment")};
// Used with replies lost after the store. With "timeout" the commit comes only after the client
// has given up, so a test using it must wait for the row to appear.
const QStringList kFaults = {QStringLiteral("drop"), QStringLiteral("http500"), QStringLiteral("raw"),
                             QStringLiteral("timeout")};

}  // namespace

// One server and one login serve the whole run, and stored documents pile up from row to row. That
// is why the tests compare counts with a number taken at their start and never with a fixed total.
class TestUnknownSave : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;

    // Valid only between initTestCase, which creates the fixture, and the reset in
    // cleanupTestCase.
    TestServer &server() { return m_server->server(); }
    // A result that is not a number reads as 0 through toInt.
    int countOf(const QString &sql) { return server().scalar(1, sql).toInt(); }
    int documents(const Kind &k) { return countOf(QStringLiteral("SELECT COUNT(*) FROM %1").arg(k.table)); }
    // IFNULL turns the empty table into 0. The tests take the highest key as the document just
    // stored, which holds only while nothing else inserts into that table in between.
    int newest(const Kind &k) { return countOf(QStringLiteral("SELECT IFNULL(MAX(%1),0) FROM %2").arg(k.key, k.table)); }
    QString codeOf(const Kind &k, int id)
    {
        return server().scalar(1, QStringLiteral("SELECT billcode FROM %1 WHERE %2=%3").arg(k.table, k.key).arg(id)).toString();
    }
    int linesOf(const Kind &k, int id)
    {
        return countOf(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=%3").arg(k.lines, k.key).arg(id));
    }

    // A line of product goods, as the product fill leaves it.
    static void addLine(TBillFrame *f, int table, int goods, double qty, double price)
    {
        // Appends straight to the frame's line table, bypassing the product pick. A goods number
        // of one digit gives a code such as P0002.
        MemTable &t = f->LineTable(table);
        t.append();
        t.setFieldValue(u"goodsid", goods);
        t.setFieldValue(u"tablecode", QStringLiteral("P000%1").arg(goods));
        t.setFieldValue(u"unitid", 1);
        // Not every kind's line table has this column or acc_qty, so each is set only where the
        // column exists.
        if (t.fieldIndex(u"typeflag") >= 0)
            t.setFieldValue(u"typeflag", f->Kind().line(table).typeFlag);
        // One below the quantity, so a line of 3 carries 2 here and the two columns can't be
        // mistaken for each other.
        if (t.fieldIndex(u"acc_qty") >= 0)
            t.setFieldValue(u"acc_qty", qty - 1);
        t.setFieldValue(u"price", price);
        t.setFieldValue(u"disc", 1.0);
        t.setFieldValue(u"qty", qty);
        t.post();
    }

    // The header boxes every kind requires, and a line in each line table.
    static void fill(TBillFrame *f)
    {
        // The union of the boxes of all kinds; PickBox gives null for a box the frame lacks, and
        // that entry is skipped. The two transfer stores differ on purpose: 1 for Box_DcStore, 2
        // for Box_DrStore.
        const QList<std::pair<const char *, std::pair<const char *, int>>> boxes = {
            {"Box_Company", {"北京华联商贸", 1}}, {"Box_Store", {"主仓库", 1}},   {"Box_DcStore", {"主仓库", 1}},
            {"Box_DrStore", {"分仓库", 2}},       {"Box_PdStore", {"主仓库", 1}}, {"Box_CpStore", {"主仓库", 1}},
            {"Box_ClStore", {"主仓库", 1}}};
        for (const auto &[box, value] : boxes)
            if (TPickBox *b = f->PickBox(QString::fromLatin1(box)))
                b->setValue(QString::fromUtf8(value.first), value.second);
        // Table 0 gets product 1, table 1 product 2, each with quantity 3 at price 10, so a kind
        // with two line tables has different goods in them.
        for (int i = 0; i < f->LineTableCount(); ++i)
            addLine(f, i, i + 1, 3, 10);
    }

    // An audited stock document of company 1 outstanding 100, to settle: a stock-out for a receipt,
    // a stock-in for a payment. Its id.
    int settleable(int billType)
    {
        // Written directly to the database, so no save request appears in the log. The code takes
        // the highest key plus one, as JS8 after key 7, which keeps it distinct from row to row. A
        // failed insert returns 0, which the caller rejects.
        if (!server().exec(1, QStringLiteral("INSERT INTO ss_sale (billdate, billcode, op_name, billtype, billstate, companyid, "
                                             "kh_name, factamt, d_rveamt, d_rvdamt, totalamt) VALUES ('2026-12-01', 'JS%1', "
                                             "'张三', %2, 1, 1, '北京华联商贸', 100, 100, 0, 100)")
                                  .arg(newest(kindOf(QStringLiteral("stock-out"))) + 1)
                                  .arg(billType)))
            return 0;
        return newest(kindOf(QStringLiteral("stock-out")));
    }

    // The editor of a kind, shown with a document ready to save; step runs on it (the receipt
    // editor is modal: step runs inside its loop).
    void withNewDocument(const Kind &k, const std::function<void(QWidget *window, QAbstractButton *save)> &step)
    {
        // A QVERIFY that fails inside step leaves only step, not the test, so the code after each
        // step call must still close the window. For the same reason the tests count the documents
        // again after this function returns.
        if (k.module >= 0) {
            auto w = openNewBill(k.module);
            QVERIFY(w);
            fill(w->Frame);
            step(w.get(), w->Frame->BitBtn1);
            // The save may still be running when step has returned early. Once it has ended the
            // change mark is taken off, so the frame is not closed as a changed document.
            QVERIFY(waitReady(w->Frame));
            w->Frame->SetChanged(false);
            w->close();
            return;
        }
        // The two numberings cross: a receipt is editor type 0 and settles a ss_sale row of type
        // 1, a payment is editor type 1 and settles type 0.
        const int settled = settleable(k.module == -1 ? 1 : 0);
        QVERIFY(settled > 0);
        auto e = std::make_unique<TFrm_SS_ChargeEdit1>();
        e->BillType = k.module == -1 ? 0 : 1;
        e->EditMode = 0;
        // Limits the editor to the one row just inserted, so documents left by earlier rows of the
        // test don't enter the settlement.
        e->SettleCondition = QStringLiteral(" saleid=%1").arg(settled);
        bool ran = false;
        // Must be arranged before exec, which blocks until the dialog closes; everything in this
        // lambda runs inside that nested loop.
        onNextModal<TFrm_SS_ChargeEdit1>(
            [&](TFrm_SS_ChargeEdit1 *d) {
                // If the editor never becomes ready it is dismissed so that exec can return. Step
                // has not run then, and the document count after withNewDocument shows it.
                if (!QTest::qWaitFor([d] { return !d->isLoading() && d->isEnabled(); }, 10000)) {
                    d->reject();
                    return;
                }
                QTest::mouseClick(d->BitBtn4, Qt::LeftButton);  // 全收
                step(d, d->BitBtn1);
                // A save that succeeds closes the editor by itself. One still open, after a lost
                // reply or a failed check in step, has to be dismissed or exec would not return.
                if (d->isVisible())
                    d->reject();
            },
            &ran);
        e->exec();
        QVERIFY(ran);
    }

    // The window's save has ended: enabled, nothing loading or running.
    static bool settled(QWidget *w)
    {
        // Works for both window types: the cast that doesn't match gives null and its condition is
        // skipped.
        return QTest::qWaitFor(
            [w] {
                auto *d = qobject_cast<TFrm_SS_ChargeEdit1 *>(w);
                if (d && d->isSaving())
                    return false;
                auto *add = qobject_cast<TFrm_AA_ModalAdd1 *>(w);
                if (add && (add->Frame->Saving || add->Frame->IsLoading()))
                    return false;
                // A window that has closed counts as ended whatever its enabled state. Worker
                // threads are checked as well, because a window may be enabled while one is still
                // finishing.
                return (!w->isVisible() || w->isEnabled()) && runningWorkers() == 0;
            },
            15000);
    }

    // 保存 (not audited) of a new document that the server stores while the reply is lost.
    bool loseStoredSave(TBillFrame *f, const QString &fault)
    {
        // The second argument true means that the server stores the document before the reply is
        // lost. Callers use this with "drop" and "raw"; "timeout" would also need the wait for the
        // commit and the reset of the client's limit done in savedOnceAfterLostReply.
        server().setFault(kEdit, UnknownOutcomeFault(fault, true, *f->NHP_Edit1, {}));
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        // Both results are kept in variables, so the fault is cleared even when the boxes were
        // wrong. The function returns a bool because QVERIFY can't be used in a function that
        // returns a value.
        const bool shown = boxes.waitFor(2, 15000) && boxes.texts == QStringList({kAudit, kUnknown});
        const bool ready = waitReady(f);
        server().clearFaults();
        return shown && ready;
    }

    // The client that carries the save of this window. w must be one of the two window types, as
    // the second cast is dereferenced unchecked.
    static HttpClient &saveClient(QWidget *w)
    {
        if (auto *d = qobject_cast<TFrm_SS_ChargeEdit1 *>(w))
            return *d->NHP_Edit1;
        return *qobject_cast<TFrm_AA_ModalAdd1 *>(w)->Frame->NHP_Edit1;
    }

private slots:
    void initTestCase();
    void init();
    // Runs after each data row, so a late worker can't send a request into the log or the faults
    // of the next row.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }
    void cleanupTestCase();

    void savedOnceAfterLostReply_data();
    void savedOnceAfterLostReply();
    void lostBeforeCommitSentOnce_data();
    void lostBeforeCommitSentOnce();
    void changedAfterLostReply();
    void checkReadsAndTheirFailure();
    void holdsWhatWasSent_data();
    void holdsWhatWasSent();
};

void TestUnknownSave::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(PrepareLocalFolder(m_dir->path(), QStringLiteral("Pool_UnknownSave_")));
    m_dm = std::make_unique<TClt_DM1>();
    // The address has to be set before the login, which goes to that server.
    Session().ServerBaseUrl = m_server->baseUrl();
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    // Windows are opened by kind number later on, so the commands and windows of the stock
    // documents, stock-taking and assembly are registered before the first test.
    RegisterStockDocCommands();
    RegisterDocQueryWindows();
    RegisterStockTakeWindows();
    RegisterComDisWindows();
}

void TestUnknownSave::init()
{
    // Brings session, faults and request log back to the same start for each row, since a row that
    // failed may have left a fault set. With the log empty, tests can compare request numbers
    // exactly; the database is not reset.
    SetAdministratorDocumentSession(m_server->baseUrl());
    SessionSettings &s = Session();
    s.AmtMinus = false;
    s.AmtUnit = QStringLiteral("¥");
    s.MainClientWidth = 1200;
    s.MainClientHeight = 800;
    server().clearFaults();
    server().clearRequests();
}

void TestUnknownSave::cleanupTestCase()
{
    // Workers end first, as they may still use what is released below; the server goes last, after
    // the data module and the local pools.
    QVERIFY(waitForWorkers(10000));
    m_dm.reset();
    ClearLocalPools();
    m_server.reset();
}

// The server stored the new document but its reply was lost: the next 保存 finds it among the
// operator's documents made since the send, says so, and sends nothing; the server holds it once.
void TestUnknownSave::savedOnceAfterLostReply_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("audit");
    // Seven kinds by four faults give 28 rows, and the two audited rows make 30. Auditing is tried
    // with one frame document and one receipt, the two code paths that ask for it.
    for (const QString &kind : kKinds)
        for (const QString &fault : kFaults)
            QTest::newRow(qPrintable(kind + QLatin1Char('/') + fault)) << kind << fault << false;
    QTest::newRow("stock-out/drop/audited") << QStringLiteral("stock-out") << QStringLiteral("drop") << true;
    QTest::newRow("receipt/drop/audited") << QStringLiteral("receipt") << QStringLiteral("drop") << true;
}

void TestUnknownSave::savedOnceAfterLostReply()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    QFETCH(bool, audit);
    const Kind k = kindOf(kind);
    const int before = documents(k);
    withNewDocument(k, [&](QWidget *w, QAbstractButton *save) {
        // Set on the client of this very window, because the time-out fault works through that
        // client's response limit.
        server().setFault(kEdit, UnknownOutcomeFault(fault, true, saveClient(w), "{\"result\":[{\"msg\":\"\"}]}"));
        MsgBoxCatcher boxes;
        boxes.queueAnswer(audit ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(save, Qt::LeftButton);
        // The first box is the audit question, the second the report of the lost reply; the text
        // of the second depends on the answer to the first.
        QVERIFY(boxes.waitFor(2, 15000));
        QCOMPARE(boxes.texts, QStringList({kAudit, audit ? kAuditUnknown : kUnknown}));
        QVERIFY(settled(w));
        QVERIFY(w->isVisible());
        // the server commits (a time-out: after the client gave up)
        QTRY_COMPARE_WITH_TIMEOUT(documents(k), before + 1, 10000);
        // Back to the normal limit, or the check of the next 保存 could run into the time-out meant
        // for the first one.
        saveClient(w).responseTimeoutMs = HttpClient::kDefaultResponseTimeoutMs;
        server().clearFaults();
        // Read only after the commit has been seen; before that the highest key would belong to an
        // older document.
        const int id = newest(k);
        QVERIFY(linesOf(k, id) > 0);

        // 保存 again: the server holds it, nothing is sent, no audit question.
        const qsizetype sent = server().requests(kEdit).size();
        // No answer is queued this time: an audit question would show up as an extra text and fail
        // the comparison.
        boxes.clear();
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1, 15000));
        QVERIFY(settled(w));
        QCOMPARE(boxes.texts, QStringList{foundText(codeOf(k, id))});
        QCOMPARE(server().requests(kEdit).size(), sent);
        QCOMPARE(documents(k), before + 1);
        // The two editors end differently once the document is found: the frame stays open and
        // starts a new document, the receipt editor closes and hands over the key.
        if (auto *add = qobject_cast<TFrm_AA_ModalAdd1 *>(w)) {
            // saved: the fresh document follows
            TBillFrame *f = add->Frame;
            QVERIFY(waitReady(f));
            QCOMPARE(f->EditMode, 0);
            QCOMPARE(f->BillID, 0);
            QCOMPARE(f->FDM_Detail1.rowCount(), 0);
            QCOMPARE(f->BoxText(QStringLiteral("Edit1")), QStringLiteral("系统默认单号"));
        } else {
            auto *e = qobject_cast<TFrm_SS_ChargeEdit1 *>(w);
            QVERIFY(!e->isVisible());
            QCOMPARE(e->Saved, 1);
            QCOMPARE(e->BillID, id);
        }
        // Saved once more from there, a receipt window being closed: nothing doubles.
        QCOMPARE(documents(k), before + 1);
    });
    // Counted again with the window gone, to catch a save sent while closing and a step that never
    // ran.
    QCOMPARE(documents(k), before + 1);
}

// The reply was lost before the server stored anything: the check finds nothing, and the
// document goes out once more (the audit question asked again) and is stored once.
void TestUnknownSave::lostBeforeCommitSentOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    for (const QString &kind : kKinds)
        QTest::newRow(qPrintable(kind + QStringLiteral("/drop"))) << kind << QStringLiteral("drop");
    // A gateway error before the commit is tried on one frame document and one receipt only; the
    // kinds themselves are covered by the dropped connection.
    QTest::newRow("stock-out/http502") << QStringLiteral("stock-out") << QStringLiteral("http502");
    QTest::newRow("receipt/http502") << QStringLiteral("receipt") << QStringLiteral("http502");
}

void TestUnknownSave::lostBeforeCommitSentOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    const Kind k = kindOf(kind);
    const int before = documents(k);
    withNewDocument(k, [&](QWidget *w, QAbstractButton *save) {
        // The argument false loses the request before anything is stored, so the count must still
        // equal the starting one after the first save.
        server().setFault(kEdit, UnknownOutcomeFault(fault, false, saveClient(w), {}));
        MsgBoxCatcher boxes;
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2, 15000));
        QCOMPARE(boxes.texts, QStringList({kAudit, kUnknown}));
        QVERIFY(settled(w));
        QCOMPARE(documents(k), before);
        server().clearFaults();
        // Copied before the second save, since lastRequest will then return the new one.
        const QByteArray first = server().lastRequest(kEdit).body;

        boxes.clear();
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(save, Qt::LeftButton);
        // Waits on the database and not on a box: a save that succeeds shows nothing after the
        // audit question.
        QVERIFY(QTest::qWaitFor([&] { return documents(k) == before + 1; }, 15000));
        QVERIFY(settled(w));
        QCOMPARE(boxes.texts, QStringList{kAudit});
        QCOMPARE(server().requests(kEdit).size(), 2);
        // the same document as the first time, whole
        QCOMPARE(membersOf(server().lastRequest(kEdit).body), membersOf(first));
        QVERIFY(linesOf(k, newest(k)) > 0);
    });
    QCOMPARE(documents(k), before + 1);
}

// A line added after the lost reply of a stored document: the check finds the document, the frame
// holds it as the existing document with the added line pending, and the next 保存 sends only that
// line to it.
void TestUnknownSave::changedAfterLostReply()
{
    const Kind k = kindOf(QStringLiteral("stock-out"));
    const int before = documents(k);
    auto w = openNewBill(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    fill(f);
    // The document is stored with the single line from fill; the line added further down is what
    // the server does not have.
    QVERIFY(loseStoredSave(f, QStringLiteral("drop")));
    MsgBoxCatcher boxes;
    QCOMPARE(documents(k), before + 1);
    const int id = newest(k);
    const QString code = codeOf(k, id);
    // Has to come after the lost reply and before the next 保存, as this is the difference the check
    // must notice. The quantity of 1 and price of 5 differ from the first line's 3 and 10.
    addLine(f, 0, 2, 1, 5);

    boxes.clear();
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QVERIFY(waitReady(f));
    QCOMPARE(boxes.texts, QStringList{foundChangedText(code)});
    // Still the one lost request: finding the document only turned the frame into an editor of it,
    // with its key and code, and sent nothing.
    QCOMPARE(server().requests(kEdit).size(), 1);
    QCOMPARE(f->EditMode, 1);
    QCOMPARE(f->BillID, id);
    QCOMPARE(f->BoxText(QStringLiteral("Edit1")), code);
    QCOMPARE(f->FDM_Detail1.rowCount(), 2);
    QVERIFY(w->isVisible());

    boxes.clear();
    boxes.queueAnswer(QMessageBox::No);
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return server().requests(kEdit).size() == 2; }, 15000));
    // The save of an existing document closes the window, unlike that of a new one, which goes on
    // with a fresh document.
    QVERIFY(QTest::qWaitFor([&] { return !w->isVisible(); }, 15000));
    QCOMPARE(boxes.texts, QStringList{kAudit});
    const Members sent = membersOf(server().lastRequest(kEdit).body);
    // Taken by position, the fifth to seventh members, so their order in the body is checked too.
    // The key in tbid directs the save to the stored document.
    QCOMPARE(sent.mid(4, 3), Members({{QStringLiteral("billflag"), 'n', QStringLiteral("1")},
                                      {QStringLiteral("updateflag"), 't', QStringLiteral("2")},
                                      {QStringLiteral("tbid"), 'n', QString::number(id)}}));
    // only the line added after the lost reply: one insert, no edit of the stored line
    auto member = [&sent](const char *name) {
        for (const Member &m : sent)
            if (std::get<0>(m) == QLatin1String(name))
                return m;
        // An empty member for a name that is absent, so the comparison below fails and shows it.
        return Member();
    };
    QCOMPARE(member("insertcnt0"), Member(QStringLiteral("insertcnt0"), 'n', QStringLiteral("1")));
    QCOMPARE(member("editcnt0"), Member(QStringLiteral("editcnt0"), 'n', QStringLiteral("0")));
    QCOMPARE(member("delcnt0"), Member(QStringLiteral("delcnt0"), 'n', QStringLiteral("0")));
    QCOMPARE(documents(k), before + 1);
    QCOMPARE(linesOf(k, id), 2);
}

// The check's reads: the newest key before the send, then the operator's documents made since,
// then the lines of the one that matches. A check whose read fails sends nothing and stays.
void TestUnknownSave::checkReadsAndTheirFailure()
{
    const Kind k = kindOf(QStringLiteral("transfer"));
    const int before = documents(k);
    // Must be read before the save: the check asks for keys above this one, and afterwards the
    // highest key is already the new document's.
    const int newestBefore = newest(k);
    auto w = openNewBill(3);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    fill(f);
    // Drops the reads made while the window opened, so the only one left in the log is the one
    // made for the save.
    server().clearRequests();
    QVERIFY(loseStoredSave(f, QStringLiteral("raw")));
    MsgBoxCatcher boxes;
    const QList<TestServer::Request> first = server().requests(kRead);
    QCOMPARE(first.size(), 1);
    QCOMPARE(membersOf(first[0].body),
             Members({{QStringLiteral("loginflag"), 't', QStringLiteral("0")},
                      {QStringLiteral("accountid"), 'n', QStringLiteral("1")},
                      {QStringLiteral("opid"), 'n', QStringLiteral("1")},
                      {QStringLiteral("flag"), 'n', QStringLiteral("0")},
                      {QStringLiteral("tablename"), 't', QStringLiteral("v_ss_allot a")},
                      {QStringLiteral("fldname"), 't', QStringLiteral("top 1 allotid")},
                      {QStringLiteral("sort"), 't', QStringLiteral("allotid desc")},
                      {QStringLiteral("curpage"), 'n', QStringLiteral("1")},
                      {QStringLiteral("condition"), 't', QString()}}));
    const int id = newest(k);
    QCOMPARE(documents(k), before + 1);

    // The check's read fails: said so, nothing sent, the check runs again at the next 保存.
    server().clearRequests();
    // Only the read fails here; the save call has no fault, so an empty save log proves that the
    // document was held back and not merely refused.
    server().setFault(kRead, TestServer::Fault::httpError(500, "<html>down</html>"));
    boxes.clear();
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QVERIFY(waitReady(f));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("单据明细读取失败，请检查网络后重试！")});
    QVERIFY(server().requests(kEdit).isEmpty());
    // The failed check leaves the line in the window, so the user loses nothing and can try again.
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    server().clearFaults();

    server().clearRequests();
    boxes.clear();
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QVERIFY(waitReady(f));
    QCOMPARE(boxes.texts, QStringList{foundText(codeOf(k, id))});
    QVERIFY(server().requests(kEdit).isEmpty());
    const QList<TestServer::Request> reads = server().requests(kRead);
    // Only the first two reads are fixed by the test; others may follow, for instance when the
    // fresh document is prepared.
    QVERIFY(reads.size() >= 2);
    // The two reads share nine members and differ only in table, sort and condition.
    auto head = [](const QString &table, const QString &sort, const QString &condition) {
        return Members({{QStringLiteral("loginflag"), 't', QStringLiteral("0")},
                        {QStringLiteral("accountid"), 'n', QStringLiteral("1")},
                        {QStringLiteral("opid"), 'n', QStringLiteral("1")},
                        {QStringLiteral("flag"), 'n', QStringLiteral("0")},
                        {QStringLiteral("tablename"), 't', table},
                        {QStringLiteral("fldname"), 't', QStringLiteral("*")},
                        {QStringLiteral("sort"), 't', sort},
                        {QStringLiteral("curpage"), 'n', QStringLiteral("1")},
                        {QStringLiteral("condition"), 't', condition}});
    };
    // With a highest key of 12 before the send the condition starts with allotid>12. The operator
    // name keeps out documents that others saved in the meantime.
    QCOMPARE(membersOf(reads[0].body),
             head(QStringLiteral("v_ss_allot a"), QStringLiteral("allotid asc"),
                  QStringLiteral("allotid>%1 and op_name='系统管理员'").arg(newestBefore)));
    QCOMPARE(membersOf(reads[1].body),
             head(QStringLiteral("v_ss_allotdetail a"), QStringLiteral("allotdetailid asc"),
                  QStringLiteral("allotid=%1").arg(id)));
    QCOMPARE(documents(k), before + 1);
    w->Frame->SetChanged(false);
    w->close();
}

namespace {

// A header row as the server lists it: date, operator, company, total, words.
MemTable storedHeader(const QString &company, double total, const QString &words, const QString &code)
{
    // Has no billsource column although the sent document does, so each row that matches also
    // shows that a column missing from the list is passed over.
    MemTable t;
    t.addField(QStringLiteral("saleid"), FieldKind::Int32);
    t.addField(QStringLiteral("billdate"), FieldKind::Date);
    t.addField(QStringLiteral("billcode"), FieldKind::WideText, 30);
    t.addField(QStringLiteral("op_name"), FieldKind::WideText, 30);
    t.addField(QStringLiteral("companyid"), FieldKind::Int32);
    t.addField(QStringLiteral("totalamt"), FieldKind::Float);
    t.addField(QStringLiteral("cnamt"), FieldKind::WideText, 60);
    t.open();
    t.append();
    t.setFieldValue(u"saleid", 40);
    // The same day as in the sent values, held here as a date and there as quoted text.
    t.setFieldValue(u"billdate", QDate(2026, 12, 18));
    t.setFieldValue(u"billcode", code);
    t.setFieldValue(u"op_name", QStringLiteral("系统管理员"));
    t.setFieldValue(u"companyid", company.toInt());
    t.setFieldValue(u"totalamt", total);
    t.setFieldValue(u"cnamt", words);
    t.post();
    return t;
}

// Lines of "goods:qty:price" (disc empty when price ends in '?': the stored default 1 stands).
std::shared_ptr<MemTable> lineRows(const QStringList &rows, bool stored)
{
    // With stored set, the rows get keys 1, 2 and so on and a disc of 1 throughout; otherwise the
    // key stays empty, as in lines not yet saved.
    auto t = std::make_shared<MemTable>();
    t->addField(QStringLiteral("saledetailid"), FieldKind::Int32);
    t->addField(QStringLiteral("goodsid"), FieldKind::Int32);
    t->addField(QStringLiteral("qty"), FieldKind::Float);
    t->addField(QStringLiteral("price"), FieldKind::Float);
    t->addField(QStringLiteral("disc"), FieldKind::Float);
    t->open();
    int key = 0;
    for (const QString &row : rows) {
        const QStringList p = row.split(QLatin1Char(':'));
        t->append();
        if (stored)
            t->setFieldValue(u"saledetailid", ++key);
        t->setFieldValue(u"goodsid", p[0].toInt());
        t->setFieldValue(u"qty", p[1].toDouble());
        t->setFieldValue(u"price", QString(p[2]).remove(QLatin1Char('?')).toDouble());
        // "2:1:5.5?" as a sent line gives product 2, quantity 1, price 5.5 and an empty disc; the
        // same row as a stored line has disc 1.
        if (!p[2].endsWith(QLatin1Char('?')) || stored)
            t->setFieldValue(u"disc", 1.0);
        t->post();
    }
    return t;
}

}  // namespace

// The comparison of a document the server lists with the new document sent: header columns the row
// has (words and digits of an amount aside; numbers to the fourth decimal), the typed code, the
// lines in any order (a cell sent empty takes the stored default).
void TestUnknownSave::holdsWhatWasSent_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("storedCode");
    QTest::addColumn<QString>("typedCode");
    QTest::addColumn<QStringList>("storedLines");
    // The two results are separate to show which half decided: a row with a wrong line has true
    // and false, one with a wrong header false and false.
    QTest::addColumn<bool>("header");  // the header alone holds what was sent
    QTest::addColumn<bool>("holds");   // the header and the lines
    const QString w = QStringLiteral("贰拾伍元伍角");
    // 2 × 10 + 1 × 5.5 = 25.5, the total used in the header.
    const QStringList lines = {QStringLiteral("1:2:10"), QStringLiteral("2:1:5.5")};
    QTest::newRow("as sent") << "1" << 25.5 << w << "CK-1" << "" << lines << true << true;
    QTest::newRow("another company") << "2" << 25.5 << w << "CK-1" << "" << lines << false << false;
    // 25.50004 is 25.5000 to four decimals and matches, while 25.51 in the next row does not.
    QTest::newRow("total kept to four decimals") << "1" << 25.50004 << w << "CK-1" << "" << lines << true << true;
    QTest::newRow("another total") << "1" << 25.51 << w << "CK-1" << "" << lines << false << false;
    QTest::newRow("words of the amount aside") << "1" << 25.5 << "" << "CK-1" << "" << lines << true << true;
    QTest::newRow("the typed code") << "1" << 25.5 << w << "A-7" << "A-7" << lines << true << true;
    QTest::newRow("another code than typed") << "1" << 25.5 << w << "CK-1" << "A-7" << lines << false << false;
    QTest::newRow("lines in another order") << "1" << 25.5 << w << "CK-1" << ""
                                            << QStringList({QStringLiteral("2:1:5.5"), QStringLiteral("1:2:10")}) << true
                                            << true;
    // Lines are compared both ways: one too few and one too many each fail, although the header
    // matches.
    QTest::newRow("a line missing") << "1" << 25.5 << w << "CK-1" << "" << QStringList{QStringLiteral("1:2:10")} << true
                                    << false;
    QTest::newRow("a line more") << "1" << 25.5 << w << "CK-1" << "" << (lines + QStringList{QStringLiteral("3:1:1")})
                                 << true << false;
    QTest::newRow("another quantity") << "1" << 25.5 << w << "CK-1" << ""
                                      << QStringList({QStringLiteral("1:3:10"), QStringLiteral("2:1:5.5")}) << true << false;
}

void TestUnknownSave::holdsWhatWasSent()
{
    QFETCH(QString, company);
    QFETCH(double, total);
    QFETCH(QString, words);
    QFETCH(QString, storedCode);
    QFETCH(QString, typedCode);
    QFETCH(QStringList, storedLines);
    QFETCH(bool, header);
    QFETCH(bool, holds);
    EditBillSnapshot sent;
    // Columns and values belong together by position. Text and dates carry quotes as in a SQL
    // statement, numbers stand bare.
    sent.MasterColumns = QStringList({QStringLiteral("billsource"), QStringLiteral("billdate"), QStringLiteral("op_name"),
                                      QStringLiteral("companyid"), QStringLiteral("totalamt"), QStringLiteral("cnamt")});
    sent.MasterValues = QStringList({QStringLiteral("0"), QStringLiteral("'2026-12-18'"), QStringLiteral("'系统管理员'"),
                                     QStringLiteral("1"), QStringLiteral("25.5"), QStringLiteral("'贰拾伍元伍角'")});
    // Empty when the user typed no code; the stored CK-1 is then accepted, while a typed A-7 must
    // be found again exactly.
    sent.TypedCode = typedCode;
    // The second line's disc is left empty and must match the stored 1.
    sent.Details.append({lineRows({QStringLiteral("1:2:10"), QStringLiteral("2:1:5.5?")}, false),
                         QStringLiteral("ss_saledetail"), QStringLiteral("saledetailid")});
    const MemTable stored = storedHeader(company, total, words, storedCode);
    const std::shared_ptr<MemTable> storedRows = lineRows(storedLines, true);
    // An empty list of line tables compares the header alone; the next call adds the rows, whose
    // raw pointer stays valid because storedRows owns them.
    QCOMPARE(HoldsSentDocument(sent, stored, 0, {}), header);
    QCOMPARE(HoldsSentDocument(sent, stored, 0, {storedRows.get()}), holds);
}

// Builds the application object that the widgets need. The moc file is included below because the
// class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestUnknownSave)
#include "tst_unknownsave.moc"
