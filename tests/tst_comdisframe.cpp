// The assembly/disassembly document and its query driven offscreen against the protocol test
// server: the two line grids with their own pickers and keys, the checks with nothing sent, an
// assembly saved and audited (the stock by warehouse then shows the moves), existing documents
// by their type and state, and 拆装查询 reading only the lines page in front.
#include "billdriver.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "localfolder.h"
#include "testserverfixture.h"
#include "tswire.h"

#include "basedata/Clt_GoodsSel1.h"
#include "basedata/goodsline.h"
#include "core/Clt_DM2.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/json.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/Clt_GridCfg.h"
#include "shell/pagedlist.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/docquerywindow.h"
#include "stockdocs/SS_StockQuery2.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/billsave.h"
#include "stockdocs/pickbox.h"
#include "stocktake/comdiskind.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The request log is filtered by these two paths: a save is counted under kEdit and a line read is
// looked up under kRead. A test that claims nothing was sent or nothing was read is only as good
// as these strings.
const QString kEdit = QStringLiteral("AA_EditBill/");
const QString kRead = QStringLiteral("AA_GetPackData/");
// Shared by addDocument, which dates its documents with it, and by queryReadsPageInFront, which
// sets the server's clock to it. Both uses have to name the same day.
const QDate kToday(2024, 3, 20);

QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Gives the value as text, so the tests compare with "1" or "3" and not with numbers.
QString cell(const MemTable &t, int row, const char *field)
{
    return t.text(row, t.fieldIndex(QString::fromLatin1(field)));
}

QStringList codes(const MemTable &t)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << cell(t, r, "tablecode");
    return out;
}

// Writes an action as its text, an equals sign and its key, in menu order. An action without a key
// ends in the equals sign, as "表格列配置=" does, so a key added to it by mistake would also show.
QStringList shortcuts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->text() + QLatin1Char('=') + a->shortcut().toString();
    return out;
}

// The conditions of the line reads of v_ss_comdisdetail among the requests.
QStringList lineReads(const QList<TestServer::Request> &requests)
{
    QStringList out;
    JsonDocument doc;
    // Keeps the order of the log, which newDocument relies on when it expects typeflag=0 before
    // typeflag=1. Bodies that do not parse and reads of other tables are passed over.
    for (const TestServer::Request &r : requests)
        if (doc.parse(r.body) && doc.root().member("tablename").text() == u"v_ss_comdisdetail a")
            out << doc.root().member("condition").text();
    return out;
}

// What the product selection was given.
struct Picked {
    QString condition;
    // The -1 and the null pointer cannot be mistaken for a real answer, since the tests expect a
    // bill type of 2 or 3 and a type flag of 0 or 1. A dialog that never opened therefore fails
    // the comparison.
    int selectionBillType = -1;
    int typeFlag = -1;
    MemTable *table = nullptr;
};

}  // namespace

// One server, one database and one login serve the whole run, while init() renews the session and
// the request log before a test. Saved documents and stock moves stay, so a test must measure
// against values it reads itself or against documents it adds itself. The helpers drive the real
// windows through focus, keys and clicks, then wait for the workers before anything is compared.
class TestComDisFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // The folder must outlast the local pools. cleanupTestCase clears those and leaves the folder
    // to be removed when the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;

    TestServer &server() { return m_server->server(); }
    // Reads a single integer of whatever kind: besides counts it serves for MAX(comdisid),
    // billstate and qty.
    int countOf(const QString &sql) { return server().scalar(1, sql).toInt(); }
    // The sum is wrapped in ifnull so that a product without a row in that warehouse gives 0 and
    // not null.
    double stock(int goods, int store)
    {
        return server()
            .scalar(1, QStringLiteral("SELECT ifnull(sum(stock),0) FROM aa_partstore WHERE goodsid=%1 AND storeid=%2").arg(goods).arg(store))
            .toDouble();
    }

    std::unique_ptr<TFrm_AA_ModalAdd1> openNew() { return openNewBill(2, true); }

    std::unique_ptr<TFrm_AA_ModalEdit1> openEdit(int id) { return openBillEdit(id, 2); }

    // The focus into a line grid, as a click on it does.
    void focusGrid(TBillFrame *f, int line)
    {
        // The window has to be active before the grid can really hold the focus. A QVERIFY that
        // fails in a helper like this one leaves only the helper; the test is marked as failed,
        // but its caller goes on.
        f->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->window()));
        f->LineGrid(line)->tableView()->setFocus();
        QVERIFY(f->LineGrid(line)->tableView()->hasFocus());
    }

    // F2 in a line grid, ticking the products wanted (or the first one listed) and choosing them.
    void pickGoods(TBillFrame *f, int line, const QStringList &wanted, Picked *seen = nullptr)
    {
        // The handler is set up before F2 is pressed, because the key press does not return until
        // the modal dialog has closed. If F2 opened no such dialog, done stays false and the last
        // check reports it.
        bool done = false;
        onNextModal<TFrm_Clt_GoodsSel1>(
            [&](TFrm_Clt_GoodsSel1 *d) {
                // Copied while the dialog is still open and before a click can change anything.
                // The table is kept as an address only, so it may be compared just as long as the
                // frame lives.
                if (seen)
                    *seen = {d->ExtraCondition, d->SelectionBillType, d->TargetTypeFlag, d->TargetTable};
                // The dialog's own loading must be over before SpBtAll is clicked, and the list
                // that click asks for must have arrived before its rows are looked through. Hence
                // a wait on either side of the click.
                QVERIFY(QTest::qWaitFor([] { return runningWorkers() == 0; }, 15000));
                QTest::mouseClick(d->List->SpBtAll, Qt::LeftButton);
                QVERIFY(QTest::qWaitFor([] { return runningWorkers() == 0; }, 15000));
                QVERIFY(d->cxGDBTV_M->rowCount() > 0);
                // The loop counts the rows of the grid, while the product code is read from the
                // table behind it. tableRow() translates between the two, so the right product is
                // ticked even when the grid shows another order.
                const int c = d->FDM_Master1.fieldIndex(u"tablecode");
                for (int v = 0; v < d->cxGDBTV_M->rowCount(); ++v)
                    if (wanted.isEmpty() ? v == 0 : wanted.contains(d->FDM_Master1.text(d->cxGDBTV_M->tableRow(v), c)))
                        d->cxGDBTV_M->setRowSelected(v, true);
                // Catches a wanted product that was not listed: with C1001 and C1002 wanted, the
                // count must be 2. With an empty list the first row is taken and the count must be
                // 1.
                QCOMPARE(d->cxGDBTV_M->selectedCount(), wanted.isEmpty() ? 1 : int(wanted.size()));
                QTest::mouseClick(d->ToolButton1, Qt::LeftButton);
                QVERIFY(QTest::qWaitFor([] { return runningWorkers() == 0; }, 15000));
            },
            &done);
        focusGrid(f, line);
        QTest::keyClick(f->LineGrid(line)->tableView(), Qt::Key_F2);
        QVERIFY(done);
    }

    // Sends a key to the line grid and leaves an editor that it opened. Keys that ask first, such
    // as Ctrl+D, need their answer queued in a MsgBoxCatcher before the call.
    void keyInGrid(TBillFrame *f, int line, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        focusGrid(f, line);
        QTest::keyClick(f->LineGrid(line)->tableView(), key, modifiers);
        // Lets the pending events run, so that an editor opened as a result of the key has taken
        // the focus by the time the focus is looked at.
        QTest::qWait(0);
        // A line added opens its first cell's editor: leave it as the operator does.
        if (QWidget *w = QApplication::focusWidget(); w && w != f->LineGrid(line)->tableView())
            QTest::keyClick(w, Qt::Key_Escape);
    }

    // The type box chosen by the keyboard (Up to 拆卸单, Down to 组装单).
    void chooseType(TBillFrame *f, int index)
    {
        // A single key moves the box by one entry, so the box must stand on the neighbouring
        // entry: from 组装单 at index 1, Up reaches 拆卸单 at index 0. The final comparison catches a
        // start from elsewhere.
        auto *type = qobject_cast<QComboBox *>(f->Box(QStringLiteral("Box_Billtype")));
        QVERIFY(type);
        type->setFocus();
        QTest::keyClick(type, index == 0 ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(type->currentIndex(), index);
    }

    // Clicks the save button and waits until the frame is idle again. requestsBefore is the number
    // of save requests already logged; 0 fits after init() or clearRequests(). With sent false no
    // request is awaited, for saves that a check should stop. A timeout gives false and no failure
    // of its own, so callers wrap the call in QVERIFY.
    bool save(TBillFrame *f, int requestsBefore, bool sent = true)
    {
        QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
        // The frame is also enabled and not loading just before its save gets going. Waiting for
        // the request first keeps that moment from being taken for the end of the save.
        if (sent && !QTest::qWaitFor([&] { return server().requests(kEdit).size() > requestsBefore; }, 15000))
            return false;
        return QTest::qWaitFor([f] { return f && f->isEnabled() && !f->IsLoading(); }, 15000) && waitForWorkers(10000);
    }

    // The window's own reading, the reading of the lines and its workers must all have come to
    // rest, since the tests compare both tables and logged requests right afterwards.
    bool queryIdle(TDocQueryWindow *w)
    {
        return QTest::qWaitFor([w] { return !w->isBusy() && !w->linesLoading() && runningWorkers(w) == 0; }, 15000);
    }

    // Writes a document straight into the database, past the frame, so that types and states can
    // be stored which the frame would not produce. The figures agree with each other: one product
    // at 700 against materials of 60 + 2 x 10 = 80 leaves a balance of 620, positive for type 1
    // and negative otherwise. Returns the new id, or 0 if the header could not be inserted.
    int addDocument(const QString &code, int type, int state)
    {
        if (!server().exec(1, QStringLiteral("INSERT INTO ss_comdis (billdate, billcode, op_name, billtype, billstate, cpstoreid, "
                                             "clstoreid, crklx_name, cp_totalqty, cp_totalamt, cl_totalqty, cl_totalamt, diff_amt) "
                                             "VALUES ('%1', '%2', '系统管理员', %3, %4, 1, 1, '组装', 1, 700, 3, 80, %5)")
                                  .arg(kToday.toString(u"yyyy-MM-dd"), code)
                                  .arg(type)
                                  .arg(state)
                                  .arg(type == 1 ? 620 : -620)))
            return 0;
        const int id = countOf(QStringLiteral("SELECT MAX(comdisid) FROM ss_comdis"));
        // A single arg(id) is enough for the three lines, because arg() replaces each occurrence
        // of the lowest numbered marker.
        server().exec(1, QStringLiteral("INSERT INTO ss_comdisdetail (comdisid, typeflag, goodsid, tablecode, name, unitid, qty, z_qty, "
                                        "price, newprice, amt) VALUES (%1, 0, 1, 'P0001', '显示器', 1, 1, 1, 700, 700, 700), "
                                        "(%1, 1, 501, 'C1001', '液晶面板', 1, 1, 1, 60, 60, 60), "
                                        "(%1, 1, 502, 'C1002', '螺丝包', 1, 2, 2, 10, 10, 20)")
                             .arg(id));
        return id;
    }

private slots:
    void initTestCase();
    void init();
    // A worker still running could put its request into the log of the next test, after init() has
    // cleared it.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }
    void cleanupTestCase();

    void newDocument();
    void pickerConditionBySide_data();
    void pickerConditionBySide();
    void materialKeysActThere();
    void checksSendNothing_data();
    void checksSendNothing();
    void assemblySavedAndAudited();
    void existingByTypeAndState_data();
    void existingByTypeAndState();
    void columnConfigKeepsDocument();
    void unknownOutcomeReadsBothSides_data();
    void unknownOutcomeReadsBothSides();
    void queryReadsPageInFront();
};

// The order matters: the server must be up before its address is put into the session, and the
// address must be there before the login. The local folder is prepared before the data module is
// created, and the commands and windows are registered before the first document opens.
void TestComDisFrame::initTestCase()
{
    m_server = std::make_unique<TestServerFixture>();
    QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    const QString dir = m_dir->path();
    QVERIFY(PrepareLocalFolder(dir, QStringLiteral("Pool_ComDis_")));
    SessionSettings &s = Session();
    m_dm = std::make_unique<TClt_DM1>();
    s.ServerBaseUrl = m_server->baseUrl();
    QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    // Two materials in the main warehouse, a finished-goods warehouse holding 显示器.
    QVERIFY(server().exec(1, QStringLiteral("INSERT INTO aa_store (storeid, name, namecode, defaultflag, useflag) VALUES "
                                            "(3, '成品库', 'CPK', 0, 0)")));
    // Materials carry goodsflag 1, which is what the picker's condition filters on. The cost
    // prices 200 and 5 come back in assemblySavedAndAudited as line amounts of 1 x 200 and 2 x 5.
    QVERIFY(server().exec(1, QStringLiteral("INSERT INTO aa_goods (goodsid, tablecode, name, goodsflag, z_unitid, costprice, useflag) "
                                            "VALUES (501, 'C1001', '液晶面板', 1, 1, 200, 0), (502, 'C1002', '螺丝包', 1, 1, 5, 0)")));
    // The picker offers goods that leave a warehouse only if they have a row there. These rows
    // make both materials selectable in warehouse 1 for an assembly and product 1 selectable in
    // warehouse 3 for a disassembly.
    QVERIFY(server().exec(1, QStringLiteral("INSERT INTO aa_partstore (goodsid, storeid, stock) VALUES (501, 1, 20), (502, 1, 200), "
                                            "(1, 3, 5)")));
    RegisterStockDocCommands();
    RegisterGoodsLineLookup();
    RegisterBillLineEntry();
    RegisterDocQueryWindows();
    RegisterComDisWindows();
}

// Runs before each test and before each data row. The session has to be set up anew because one
// row of checksSendNothing takes rights away, and the assembly saved after it needs them again.
void TestComDisFrame::init()
{
    SetAdministratorDocumentSession(m_server->baseUrl());
    SessionSettings &s = Session();
    s.DefaultAssemblyTypeName = QStringLiteral("组装");
    s.AmtUnit = QStringLiteral("¥");
    // A test that stops early may leave a fault behind, which would break the saves of the next
    // one. The emptied log is what lets the tests count their requests from 0.
    server().clearFaults();
    server().clearRequests();
}

// Taken down from the user to the used: first the workers end, then the data module goes, then the
// local pools, and the server last.
void TestComDisFrame::cleanupTestCase()
{
    QVERIFY(waitForWorkers(10000));
    m_dm.reset();
    ClearLocalPools();
    m_server.reset();
}

void TestComDisFrame::newDocument()
{
    auto w = openNew();
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(f->objectName(), QStringLiteral("TFrm_SS_ComDisInfo1"));
    QCOMPARE(w->windowTitle(), QStringLiteral("拆装开单"));
    QCOMPARE(f->LB_BillTitle->text(), QStringLiteral("拆装单"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_Billtype")), QStringLiteral("组装单"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_CpStore")), QStringLiteral("主仓库"));
    QCOMPARE(f->BoxText(QStringLiteral("Box_ClStore")), QStringLiteral("主仓库"));
    // The tag holds the id of the chosen warehouse, and this id ends up in the picker's storeid
    // condition. The right name with a wrong id would offer the wrong products.
    QCOMPARE(f->PickBox(QStringLiteral("Box_ClStore"))->tag(), 1);
    QCOMPARE(f->BoxText(QStringLiteral("Box_InOuttype")), QStringLiteral("组装"));
    QCOMPARE(f->BoxText(QStringLiteral("Edit1")), QStringLiteral("系统默认单号"));
    QCOMPARE(f->LB_Lines1->objectName(), QStringLiteral("LB_CP"));
    QCOMPARE(f->LB_Lines1->text(), QStringLiteral("成品明细→入库"));
    QCOMPARE(f->LB_Lines2->objectName(), QStringLiteral("LB_CL"));
    QCOMPARE(f->LB_Lines2->text(), QStringLiteral("材料明细→出库"));
    QCOMPARE(QApplication::focusWidget(), f->Box(QStringLiteral("Box_CpStore")));
    QCOMPARE(f->SpBtAdd->text(), QStringLiteral("添加(&A)"));
    QCOMPARE(f->SpBtDelete2->text(), QStringLiteral("删除(&E)"));
    QCOMPARE(f->SpBtAdd2->text(), QStringLiteral("添加(&B)"));
    // Both grids read their own columns and their own side of the (empty) document.
    QVERIFY(f->cxGrid2->columnOfField(QStringLiteral("tablecode")) >= 0);
    QVERIFY(f->cxGrid3->columnOfField(QStringLiteral("tablecode")) >= 0);
    QCOMPARE(lineReads(server().requests(kRead)),
             QStringList({QStringLiteral("typeflag=0 and comdisid=0"), QStringLiteral("typeflag=1 and comdisid=0")}));
    // The same items and keys in both line menus.
    const QStringList keys = {"表格列配置=", "新增一行=Ctrl+A", "插入一行=Ctrl+I", "删除一行=Ctrl+D", "删除全部行=Ctrl+Alt+D",
                              "批量选择产品=F2", "扫描编号条码=F3", "导出明细到文件="};
    // As both menus carry the same keys, the focused grid must decide which side a key acts on.
    // materialKeysActThere checks that this works.
    QCOMPARE(shortcuts(f->DetailPop1), keys);
    QCOMPARE(shortcuts(f->DetailPop2), keys);

    // The type chosen by the keyboard swaps the captions; Enter goes on to the finished goods' warehouse.
    chooseType(f, 0);
    QCOMPARE(f->LB_Lines1->text(), QStringLiteral("成品明细→出库"));
    QCOMPARE(f->LB_Lines2->text(), QStringLiteral("材料明细→入库"));
    QTest::keyClick(f->Box(QStringLiteral("Box_Billtype")), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), f->Box(QStringLiteral("Box_CpStore")));
    chooseType(f, 1);
    QCOMPARE(f->LB_Lines1->text(), QStringLiteral("成品明细→入库"));
}

// A side leaves its warehouse when type and line have the same number: finished goods (0) in a
// disassembly (0), materials (1) in an assembly (1). Then the products are limited to those with a
// row in that warehouse and the selection's bill type is 3. The entering side has no such limit
// and uses 2. The condition asks for a row, not for a quantity in stock.
void TestComDisFrame::pickerConditionBySide_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("selectionBillType");
    QTest::newRow("拆卸单, finished goods leave the finished-goods warehouse")
        << 0 << 0 << " a.goodsflag=0 and exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=3)" << 3;
    QTest::newRow("拆卸单, materials enter") << 0 << 1 << " a.goodsflag=1" << 2;
    QTest::newRow("组装单, finished goods enter") << 1 << 0 << " a.goodsflag=0" << 2;
    QTest::newRow("组装单, materials leave the materials warehouse")
        << 1 << 1 << " a.goodsflag=1 and exists(select 1 from aa_partstore b where a.goodsid=b.goodsid and b.storeid=1)" << 3;
}

void TestComDisFrame::pickerConditionBySide()
{
    QFETCH(int, type);
    QFETCH(int, line);
    QFETCH(QString, condition);
    QFETCH(int, selectionBillType);
    auto w = openNew();
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // The two warehouses are made to differ, 3 for finished goods and 1 for materials. Had both
    // stayed at 1, a condition built with the other side's warehouse would go unnoticed.
    f->PickBox(QStringLiteral("Box_CpStore"))->setValue(QStringLiteral("成品库"), 3);
    if (type == 0)
        chooseType(f, 0);
    Picked seen;
    pickGoods(f, line, {}, &seen);
    QTEST(seen.condition, "condition");
    QCOMPARE(seen.selectionBillType, selectionBillType);
    QCOMPARE(seen.typeFlag, line);
    QCOMPARE(seen.table, &f->LineTable(line));
    // The line is filled in the grid that had the focus, with its side's typeflag.
    QCOMPARE(f->LineTable(line).rowCount(), 1);
    // 1 - line is the opposite grid, which must stay empty. A picker that filled the wrong side
    // would show here.
    QCOMPARE(f->LineTable(1 - line).rowCount(), 0);
    QCOMPARE(cell(f->LineTable(line), 0, "typeflag"), QString::number(line));
    QCOMPARE(cell(f->LineTable(line), 0, "qty"), QStringLiteral("1"));
    const QString code = cell(f->LineTable(line), 0, "tablecode");
    QVERIFY2(line == 0 ? code.startsWith(u'P') : code.startsWith(u'C'), qPrintable(code));
}

// The materials go through 2, 3, 2, 0 and 1 lines, while the finished goods stay at 1 once their
// line is added. Checking both counts shows that an action reached its own grid and left the other
// alone.
void TestComDisFrame::materialKeysActThere()
{
    auto w = openNew();
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    // Ctrl+A and Ctrl+I in the materials grid add material lines (qty 1, price 0), none among the finished goods.
    keyInGrid(f, 1, Qt::Key_A, Qt::ControlModifier);
    keyInGrid(f, 1, Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(f->FDM_Detail2.rowCount(), 2);
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    QCOMPARE(cell(f->FDM_Detail2, 0, "qty"), QStringLiteral("1"));
    QCOMPARE(cell(f->FDM_Detail2, 0, "price"), QStringLiteral("0"));
    // Ctrl+A in the finished goods adds there.
    keyInGrid(f, 0, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    QCOMPARE(f->FDM_Detail2.rowCount(), 2);
    // F2 in the materials offers materials and fills that grid.
    Picked seen;
    pickGoods(f, 1, {QStringLiteral("C1002")}, &seen);
    QCOMPARE(seen.table, &f->FDM_Detail2);
    // Two lines without a product are already there, and the picked one makes three: the selection
    // adds a line and does not fill an empty one.
    QCOMPARE(f->FDM_Detail2.rowCount(), 3);
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // Ctrl+D asks and deletes one material line; Ctrl+Alt+D all of them; the finished line stays.
    MsgBoxCatcher boxes;
    // The answer is queued before the key, because the question opens while the key press is still
    // being handled.
    boxes.queueAnswer(QMessageBox::Yes);
    keyInGrid(f, 1, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除数据？"));
    QCOMPARE(f->FDM_Detail2.rowCount(), 2);
    boxes.queueAnswer(QMessageBox::Yes);
    keyInGrid(f, 1, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    // The catcher counts from its creation, so the second question is awaited as number 2.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(f->FDM_Detail2.rowCount(), 0);
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // The materials' 添加 button and its mnemonic act on the materials as well.
    QTest::mouseClick(f->SpBtAdd2, Qt::LeftButton);
    QCOMPARE(f->FDM_Detail2.rowCount(), 1);
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
}

// The rows also fix the order of the checks, as a save reports one problem only. A missing
// materials table comes before a finished line without product, and an empty finished line comes
// before an empty material line.
void TestComDisFrame::checksSendNothing_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("message");
    QTest::newRow("finished-goods warehouse empty") << "store" << "成品仓库不能为空，请重新选择！";
    QTest::newRow("materials warehouse empty") << "material store" << "材料仓库不能为空，请重新选择！";
    QTest::newRow("no finished goods") << "finished" << "成品明细不能为空，请新增！";
    QTest::newRow("no materials, a finished line without product") << "materials" << "材料明细不能为空，请新增！";
    QTest::newRow("finished line 2 without product, material line 2 too") << "both empty" << "成品明细：第(2)行为空，请删除！";
    QTest::newRow("material line 2 without product") << "empty" << "材料明细：第(2)行为空，请删除！";
    QTest::newRow("no right to add")
        << "right" << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->拆装开单中添加【新增】权限！";
}

void TestComDisFrame::checksSendNothing()
{
    QFETCH(QString, problem);
    auto w = openNew();
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    if (problem != u"finished")
        pickGoods(f, 0, {QStringLiteral("P0001")});
    if (problem == u"materials") {
        keyInGrid(f, 0, Qt::Key_A, Qt::ControlModifier);  // the table checks come before the product checks
    } else {
        pickGoods(f, 1, {QStringLiteral("C1001")});
    }
    if (problem == u"store")
        f->PickBox(QStringLiteral("Box_CpStore"))->setValue(QString(), 0);
    // The warehouse is emptied after the picking, not before. In an assembly the materials on
    // offer are limited to those of this warehouse, so without it C1001 could not be found by it.
    if (problem == u"material store")
        f->PickBox(QStringLiteral("Box_ClStore"))->setValue(QString(), 0);
    if (problem == u"both empty")
        keyInGrid(f, 0, Qt::Key_A, Qt::ControlModifier);
    if (problem == u"empty" || problem == u"both empty")
        keyInGrid(f, 1, Qt::Key_A, Qt::ControlModifier);
    // The right is withdrawn when the document is already open and filled in, so the refusal comes
    // from the save and not from opening the window.
    if (problem == u"right") {
        Session().RightName = QStringLiteral("操作员");
        Session().RightDetail = QStringLiteral("0104102,0104104,0104106");
    }
    MsgBoxCatcher boxes;
    // No request is expected, so save() must not wait for one; it returns as soon as the frame is
    // idle. The request count at the end then proves that the check came before the sending.
    QVERIFY(save(f, 0, false));
    QVERIFY(boxes.waitFor(1));
    QTEST(boxes.last(), "message");
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(server().requests(kEdit).size(), 0);
}

void TestComDisFrame::assemblySavedAndAudited()
{
    // Read before the save, since the test is about the change and not about fixed totals.
    const double monitors = stock(1, 1), panels = stock(501, 1), screws = stock(502, 1);
    auto w = openNew();
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    pickGoods(f, 0, {QStringLiteral("P0001")});
    pickGoods(f, 1, {QStringLiteral("C1001"), QStringLiteral("C1002")});
    // The materials' price is their cost price; F2 on a material already there adds 1 to it.
    pickGoods(f, 1, {QStringLiteral("C1002")});
    QCOMPARE(f->FDM_Detail2.rowCount(), 2);
    QStringList lines;
    for (int r = 0; r < 2; ++r)
        lines << cell(f->FDM_Detail2, r, "tablecode") + QLatin1Char('=') + cell(f->FDM_Detail2, r, "qty") + QLatin1Char('/')
                     + cell(f->FDM_Detail2, r, "amt");
    // Sorted because the order in which the picker hands over its products is not what is tested.
    lines.sort();
    QCOMPARE(lines, QStringList({QStringLiteral("C1001=1/200"), QStringLiteral("C1002=2/10")}));
    // The finished goods enter in the unit the product names for stock-in, counted in base units.
    const double entering = f->FDM_Detail1.toDouble(0, f->FDM_Detail1.fieldIndex(u"z_qty"));
    QVERIFY(entering > 0);

    MsgBoxCatcher boxes;
    // The answer Yes to the audit question is what makes passflag 1 in the request and billstate 1
    // in the stored document.
    boxes.queueAnswer(QMessageBox::Yes);
    QVERIFY(save(f, 0));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("是否审核该单？")});
    const QJsonObject sent = body(server().lastRequest(kEdit));
    QCOMPARE(sent.value("billflag").toString(), QStringLiteral("4"));
    QCOMPARE(sent.value("masterpk").toString(), QStringLiteral("comdisid"));
    // Both sides go as two detail tables of the same name, told apart in the database by typeflag
    // alone. Their line counts are kept apart, 1 and 2.
    QCOMPARE(sent.value("tbcnt").toString(), QStringLiteral("2"));
    QCOMPARE(sent.value("passflag").toInt(), 1);
    QCOMPARE(sent.value("detailtbname0").toString(), QStringLiteral("ss_comdisdetail"));
    QCOMPARE(sent.value("detailtbname1").toString(), QStringLiteral("ss_comdisdetail"));
    QCOMPARE(sent.value("insertcnt0").toInt(), 1);
    QCOMPARE(sent.value("insertcnt1").toInt(), 2);
    // The inserted lines are numbered through both tables: 1 finished line and 2 material lines
    // give insertdata0 to insertdata2, and a fourth entry would be one line too many.
    QVERIFY(sent.contains("insertdata0") && sent.contains("insertdata1") && sent.contains("insertdata2"));
    QVERIFY(!sent.contains("insertdata3"));
    // The balance: 700 entering less 210 leaving.
    QVERIFY2(sent.value("masterfldcontent").toString().contains(QStringLiteral(",490,'肆佰玖拾元整',")),
             qPrintable(sent.value("masterfldcontent").toString()));
    const int id = countOf(QStringLiteral("SELECT MAX(comdisid) FROM ss_comdis"));
    QCOMPARE(countOf(QStringLiteral("SELECT billstate FROM ss_comdis WHERE comdisid=%1").arg(id)), 1);
    TsTable stored;
    QVERIFY(server().select(1, QStringLiteral("SELECT typeflag, tablecode FROM ss_comdisdetail WHERE comdisid=%1 "
                                              "ORDER BY typeflag, tablecode").arg(id), stored));
    QStringList sides;
    for (const auto &row : stored.rows)
        sides << row[0].toString() + QLatin1Char(':') + row[1].toString();
    QCOMPARE(sides, QStringList({"0:P0001", "1:C1001", "1:C1002"}));
    // A fresh assembly follows.
    QCOMPARE(f->FDM_Detail1.rowCount(), 0);
    QCOMPARE(f->FDM_Detail2.rowCount(), 0);
    QCOMPARE(f->BoxText(QStringLiteral("Box_Billtype")), QStringLiteral("组装单"));

    // 分仓库存: the finished goods entered, the materials left.
    TFrm_SS_StockQuery2 stockWindow;
    stockWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stockWindow));
    // Idle workers alone would not do, as they are also idle before the reading has started; rows
    // must have arrived too.
    QVERIFY(QTest::qWaitFor([&] { return runningWorkers() == 0 && stockWindow.FDM_Master1.rowCount() > 0; }, 15000));
    const MemTable &t = stockWindow.FDM_Master1;
    // Only the main warehouse is compared. 显示器 also has stock in 成品库, and that row would show
    // another figure under the same code.
    QStringList shown;
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, t.fieldIndex(u"by_store")) == u"主仓库")
            shown << t.text(r, t.fieldIndex(u"by_tablecode")) + QLatin1Char('=') + QString::number(t.toDouble(r, t.fieldIndex(u"stock")));
    QVERIFY2(shown.contains(QStringLiteral("P0001=%1").arg(monitors + entering)), qPrintable(shown.join(u' ')));
    QVERIFY2(shown.contains(QStringLiteral("C1001=%1").arg(panels - 1)), qPrintable(shown.join(u' ')));
    QVERIFY2(shown.contains(QStringLiteral("C1002=%1").arg(screws - 2)), qPrintable(shown.join(u' ')));
}

// A switchTo of -1 leaves the type as stored. sent is the expected text of the header fields,
// given either as its beginning or in full, as the end of the test explains.
void TestComDisFrame::existingByTypeAndState_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("finishedCaption");
    QTest::addColumn<bool>("savable");
    QTest::addColumn<int>("switchTo");
    QTest::addColumn<QString>("sent");
    QTest::newRow("pending 组装单 switched to 拆卸单")
        << 1 << 0 << "组装单" << "成品明细→入库" << true << 0 << "billtype=0,diff_amt=-620,cnamt='负陆佰贰拾元整',";
    QTest::newRow("pending 拆卸单 switched to 组装单")
        << 0 << 0 << "拆卸单" << "成品明细→出库" << true << 1 << "billtype=1,diff_amt=620,cnamt='陆佰贰拾元整',";
    // A stored type that is neither: no type chosen, read and saved as a disassembly (never both sides out).
    QTest::newRow("type 2 saved as it is") << 2 << 0 << "" << "成品明细→出库" << true << -1 << "billtype=0";
    QTest::newRow("audited") << 1 << 1 << "组装单" << "成品明细→入库" << false << -1 << "";
}

void TestComDisFrame::existingByTypeAndState()
{
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(bool, savable);
    const int id = addDocument(QStringLiteral("ZZ-E%1%2").arg(type).arg(state), type, state);
    QVERIFY(id > 0);
    auto host = openEdit(id);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    QCOMPARE(host->windowTitle(), QStringLiteral("修改单据"));
    QTEST(f->BoxText(QStringLiteral("Box_Billtype")), "typeText");
    QTEST(f->LB_Lines1->text(), "finishedCaption");
    // Materials leave for type 1 alone. The stored type 2 is treated like 0, so its materials
    // enter while its finished goods leave.
    QCOMPARE(f->LB_Lines2->text(), type == 1 ? QStringLiteral("材料明细→出库") : QStringLiteral("材料明细→入库"));
    // Each grid holds its own side.
    QCOMPARE(codes(f->FDM_Detail1), QStringList{QStringLiteral("P0001")});
    QCOMPARE(codes(f->FDM_Detail2), QStringList({QStringLiteral("C1001"), QStringLiteral("C1002")}));
    QVERIFY(f->Box(QStringLiteral("Box_CpStore"))->isEnabled());
    QVERIFY(f->Box(QStringLiteral("Box_ClStore"))->isEnabled());
    QCOMPARE(f->BitBtn1->isEnabled(), savable);
    // In an audited document the export of the lines is the one menu item left, since it changes
    // nothing.
    for (QMenu *menu : {f->DetailPop1, f->DetailPop2})
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                QCOMPARE(a->isEnabled(), savable || a->text() == QStringLiteral("导出明细到文件"));
    QCOMPARE(f->SpBtAdd2->isEnabled(), savable);
    if (!savable) {
        // A greyed item is not enough: the key must do nothing either, so the two stored material
        // lines are still two.
        keyInGrid(f, 1, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f->FDM_Detail2.rowCount(), 2);
        return;
    }
    // Saved (switched to the other type): the type and the balance's sign follow.
    QFETCH(int, switchTo);
    if (switchTo >= 0)
        chooseType(f, switchTo);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f, 0));
    // After saving an existing document the window closes by itself, whereas a new document's
    // window stays and starts the next one.
    QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
    QCOMPARE(host->Saved, 1);
    QFETCH(QString, sent);
    const QString set = body(server().lastRequest(kEdit)).value("masterfldcontent").toString();
    // An expected text ending in a comma is compared as the beginning, since other fields may
    // follow. Without the comma it must be the whole text: type 2 was stored with -620 already, so
    // "billtype=0" is the one field that changes.
    QVERIFY2(set.startsWith(sent) && (sent.endsWith(u',') || set == sent), qPrintable(set));
}

void TestComDisFrame::columnConfigKeepsDocument()
{
    const int id = addDocument(QStringLiteral("ZZ-CFG"), 1, 0);
    auto host = openEdit(id);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    // Typed and not saved: one more screw pack.
    pickGoods(f, 1, {QStringLiteral("C1002")});
    // From here on, a line read in the log can only come from the rebuilding of the grid.
    server().clearRequests();
    // 表格列配置 of the materials grid, reporting a saved change.
    QString grid;
    bool seen = false;
    onNextModal<TFrm_Clt_GridCfg>(
        [&](TFrm_Clt_GridCfg *d) {
            grid = d->GridName;
            QVERIFY(QTest::qWaitFor([d] { return runningWorkers(d) == 0; }, 15000));
            // The frame learns of the change through this field, as the dialog itself is left by
            // reject().
            d->Changed = 1;
            d->reject();
        },
        &seen);
    // Triggered directly, without opening the menu and without the focus in the materials grid.
    // The grid name checked below must therefore follow from the menu the action belongs to.
    f->DetailPop2->findChild<QAction *>(QStringLiteral("N1"))->trigger();
    QVERIFY(seen);
    QVERIFY(waitReady(f));
    QCOMPARE(grid, QStringLiteral("拆装查询明细2"));
    // Only that grid was built again; no line was read, nothing typed is lost, the id stays.
    QCOMPARE(lineReads(server().requests(kRead)), QStringList());
    QCOMPARE(f->BillID, id);
    QVERIFY(f->cxGrid3->columnOfField(QStringLiteral("tablecode")) >= 0);
    QCOMPARE(codes(f->FDM_Detail1), QStringList{QStringLiteral("P0001")});
    QCOMPARE(codes(f->FDM_Detail2), QStringList({QStringLiteral("C1001"), QStringLiteral("C1002")}));
    // The database holds 2 and the picking added 1. A grid filled again from the server would show
    // 2 here.
    QCOMPARE(cell(f->FDM_Detail2, 1, "qty"), QStringLiteral("3"));
    QVERIFY(f->IsChanged());
    // The save sends the typed change of this document.
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f, 0));
    QVERIFY(QTest::qWaitFor([&] { return !host->isVisible(); }, 15000));
    const QJsonObject sent = body(server().lastRequest(kEdit));
    // The id and the counts show an edit of the same document: one changed material line, no
    // inserted finished line.
    QCOMPARE(sent.value("tbid").toInt(), id);
    QCOMPARE(sent.value("editcnt1").toInt(), 1);
    QCOMPARE(sent.value("insertcnt0").toInt(), 0);
    QCOMPARE(countOf(QStringLiteral("SELECT qty FROM ss_comdisdetail WHERE comdisid=%1 AND tablecode='C1002'").arg(id)), 3);
}

void TestComDisFrame::unknownOutcomeReadsBothSides_data()
{
    QTest::addColumn<bool>("committed");
    QTest::newRow("not saved by the server") << false;
    QTest::newRow("saved by the server") << true;
}

// A save of an existing document without a usable reply: the next save reads the document with
// both sides first; unchanged it sends the same changes once, changed it shows the server's.
void TestComDisFrame::unknownOutcomeReadsBothSides()
{
    QFETCH(bool, committed);
    const int id = addDocument(QStringLiteral("ZZ-U%1").arg(int(committed)), 1, 0);
    auto host = openEdit(id);
    QVERIFY(host);
    TBillFrame *f = host->Frame;
    pickGoods(f, 1, {QStringLiteral("C1002")});
    const TestServer::Fault drop = TestServer::Fault::drop();
    // Both faults leave the client without a reply. With committed() the server has carried out
    // the save all the same, and the client cannot tell the two cases apart.
    server().setFault(kEdit, committed ? drop.committed() : drop);
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    QVERIFY(save(f, 0));
    // The first box is the audit question, answered with No; the second is the failure message,
    // read as entry 1.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.texts.value(1), QStringLiteral("保存失败！\r\n服务器没有应答，单据可能已经保存，请先在单据查询中查看，再决定是否重新保存！"));
    QVERIFY(host->isVisible());
    server().clearFaults();
    server().clearRequests();
    boxes.clear();
    boxes.queueAnswer(QMessageBox::No);
    // Clicked directly and not through save(), which would wait for a save request that does not
    // come when the server's document has changed.
    QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
    // The two cases end differently: a repeated save closes the window, while a changed document
    // brings up a message and keeps the window open.
    QVERIFY(QTest::qWaitFor([&] { return !committed ? !host->isVisible() : boxes.count() > 0; }, 15000));
    QVERIFY(waitForWorkers(10000));
    const QStringList reads = lineReads(server().requests(kRead));
    QVERIFY2(reads.contains(QStringLiteral("typeflag=0 and comdisid=%1").arg(id))
                 && reads.contains(QStringLiteral("typeflag=1 and comdisid=%1").arg(id)),
             qPrintable(reads.join(u'|')));
    // Both ways lead to 2 + 1 = 3, stored by the first attempt or by the second. A 4 would mean
    // the added piece was counted twice.
    QCOMPARE(countOf(QStringLiteral("SELECT qty FROM ss_comdisdetail WHERE comdisid=%1 AND tablecode='C1002'").arg(id)), 3);
    if (!committed) {
        QCOMPARE(server().requests(kEdit).size(), 1);
        QCOMPARE(host->Saved, 1);
        return;
    }
    // The server's document under what was typed: nothing sent, the typed quantity kept.
    QCOMPARE(boxes.texts.value(0), QStringLiteral("上次保存的结果未知，已重新读取该单据：服务器上的单据已经改变，窗口中保留了您输入的内容，请核对后再保存！"));
    QCOMPARE(server().requests(kEdit).size(), 0);
    QCOMPARE(codes(f->FDM_Detail2), QStringList({QStringLiteral("C1001"), QStringLiteral("C1002")}));
    QCOMPARE(cell(f->FDM_Detail2, 1, "qty"), QStringLiteral("3"));
    // Closing with unsaved input asks first, so the answer has to be queued before close().
    boxes.queueAnswer(QMessageBox::Yes);  // give it up
    host->close();
}

void TestComDisFrame::queryReadsPageInFront()
{
    server().setNow(QDateTime(kToday, QTime(10, 0)));
    // Documents of the same day left by earlier tests would appear in the list, which must hold
    // exactly the two added below. Their lines are then removed by the missing header.
    QVERIFY(server().exec(1, QStringLiteral("DELETE FROM ss_comdis WHERE billdate='%1'").arg(kToday.toString(u"yyyy-MM-dd"))));
    QVERIFY(server().exec(1, QStringLiteral("DELETE FROM ss_comdisdetail WHERE comdisid NOT IN (SELECT comdisid FROM ss_comdis)")));
    const int first = addDocument(QStringLiteral("ZZ-Q1"), 1, 0);
    // State 2 gives the unvoid command at the end of the test a document to act on.
    const int second = addDocument(QStringLiteral("ZZ-Q2"), 0, 2);
    TDocQueryWindow w(*FindDocQueryKind(BillKindAssembly));
    w.show();
    // Attached before the first wait, so it watches the materials grid's model while data arrives
    // and is replaced. A breach of the model rules is reported as a test failure.
    QAbstractItemModelTester tester(w.cxGDBTV_D2->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(queryIdle(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("拆装查询"));
    QCOMPARE(w.PageControl2->count(), 2);
    QCOMPARE(w.PageControl2->tabText(0), QStringLiteral("成品明细"));
    QCOMPARE(w.PageControl2->tabText(1), QStringLiteral("材料明细"));
    QCOMPARE(w.ComboBox1->count(), 13);
    QVERIFY(!w.N_Export && !w.N_DetailExport);
    QCOMPARE(menuItemTexts(w.DetailPop2), QStringList{QStringLiteral("表格列配置")});
    QCOMPARE(w.FDM_Master1.rowCount(), 2);
    const int type = w.cxGDBTV_M->columnOfField(QStringLiteral("billtype"));
    QVERIFY(type >= 0);
    QCOMPARE(w.cxGDBTV_M->cellText(0, type), QStringLiteral("拆卸单"));  // newest first
    QCOMPARE(w.cxGDBTV_M->cellText(1, type), QStringLiteral("组装单"));
    // The newest document's finished goods only.
    QCOMPARE(lineReads(server().requests(kRead)), QStringList{QStringLiteral("typeflag=0 and comdisid=%1").arg(second)});
    QCOMPARE(codes(w.FDM_Detail1), QStringList{QStringLiteral("P0001")});
    // The page at the back has not been read at all: its table is closed, not just empty.
    QVERIFY(!w.FDM_Detail2.isOpen());

    // 材料明细 to the front reads the materials of that document.
    server().clearRequests();
    QTabBar *tabs = w.PageControl2->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QVERIFY(queryIdle(&w));
    QCOMPARE(lineReads(server().requests(kRead)), QStringList{QStringLiteral("typeflag=1 and comdisid=%1").arg(second)});
    QCOMPARE(codes(w.FDM_Detail2), QStringList({QStringLiteral("C1001"), QStringLiteral("C1002")}));
    // Another document with 材料明细 in front: its materials only; the finished goods wait.
    server().clearRequests();
    // Row 1 is the older document, ZZ-Q1, as the newest stands first.
    w.cxGDBTV_M->setCurrentCell(1, type);
    QVERIFY(queryIdle(&w));
    QCOMPARE(lineReads(server().requests(kRead)), QStringList{QStringLiteral("typeflag=1 and comdisid=%1").arg(first)});
    server().clearRequests();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QVERIFY(queryIdle(&w));
    // The finished goods loaded earlier belonged to the other document, so coming back to this
    // page has to read again, now with the id of ZZ-Q1.
    QCOMPARE(lineReads(server().requests(kRead)), QStringList{QStringLiteral("typeflag=0 and comdisid=%1").arg(first)});

    // Unvoid sends -104.
    server().clearRequests();
    // Row 0 is ZZ-Q2, the document added with state 2.
    w.cxGDBTV_M->setRowSelected(0, true);
    MsgBoxCatcher boxes;
    w.N_Unvoid->trigger();
    QVERIFY(queryIdle(&w));
    // The window may look idle before the command's request has gone out, so the request itself is
    // awaited before its body is read.
    QVERIFY(QTest::qWaitFor([&] { return !server().requests(QStringLiteral("AA_YesNoDelBill/")).isEmpty(); }, 15000));
    QVERIFY(server().requests(QStringLiteral("AA_YesNoDelBill/")).first().body.contains("\"proflag\":3,\"billflag\":-104"));
}

// The moc include after it is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestComDisFrame)
#include "tst_comdisframe.moc"
