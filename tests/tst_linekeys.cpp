// Keyboard and mouse in the line grid of the documents, as an operator types: Enter and Tab
// from cell to cell, typing into the reached cell, clicks into cells, the menu's keys after a
// looked-up code and the decimals an editor takes.
#include "billdriver.h"
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "basedata/goodsline.h"
#include "core/sessionsettings.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/AA_TwoQuery.h"
#include "basedata/Clt_GoodsSel1.h"
#include "stockdocs/AA_ModalAdd1.h"
#include "stockdocs/AA_ModalEdit1.h"
#include "stockdocs/billframe.h"
#include "stockdocs/billlineentry.h"
#include "stockdocs/pickbox.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The field of the grid's current cell.
QString currentField(const TBillFrame *f)
{
    const QModelIndex index = f->cxGrid2->tableView()->currentIndex();
    return index.isValid() ? f->cxGrid2->column(index.column()).fieldName : QString();
}

// The open cell editor that has the focus, else null.
QWidget *focusedEditor(const TBillFrame *f)
{
    QWidget *w = QApplication::focusWidget();
    return w && f->cxGrid2->tableView()->viewport()->isAncestorOf(w) ? w : nullptr;
}

// Keys typed one by one into whatever has the focus, as a keyboard does.
void typeIntoFocus(const QString &text)
{
    for (QChar c : text)
        typeText(QApplication::focusWidget(), QString(c));
}

// A key pressed where the focus is (a test with no focus widget fails there).
#define PRESS(...)                                                                                          \
    do {                                                                                                   \
        QVERIFY2(QApplication::focusWidget(), "no focus");                                                 \
        QTest::keyClick(QApplication::focusWidget(), __VA_ARGS__);                                         \
    } while (false)

// The centre of a cell of the line grid in the viewport.
QPoint cellCentre(const TBillFrame *f, int row, const char *field)
{
    QTableView *v = f->cxGrid2->tableView();
    return v->visualRect(v->model()->index(row, f->cxGrid2->columnOfField(QString::fromLatin1(field)))).center();
}

}  // namespace

class TestLineKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_dir;

    std::unique_ptr<TFrm_AA_ModalAdd1> openNew(int kind) { return openNewBill(kind, true); }

    // 添加, the code typed into the new line's code cell and Enter: the product looked up.
    // A new document with the one line of P0003 and no editor open.
    std::unique_ptr<TFrm_AA_ModalAdd1> openWithALine(int kind)
    {
        auto w = openNew(kind);
        if (!w)
            return nullptr;
        addByCode(w->Frame, QStringLiteral("P0003"));
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClick(focus, Qt::Key_Escape);
        return QTest::currentTestFailed() ? nullptr : std::move(w);
    }

    static void addByCode(TBillFrame *f, const QString &code)
    {
        QTest::mouseClick(f->SpBtAdd, Qt::LeftButton);
        QTRY_VERIFY(focusedEditor(f));
        QCOMPARE(currentField(f), QStringLiteral("tablecode"));
        typeIntoFocus(code);
        PRESS(Qt::Key_Return);
        QTRY_COMPARE(cell(f, f->FDM_Detail1.rowCount() - 1, "tablecode"), code);
        QVERIFY(idle());
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_LineKeysGridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterStockDocCommands();
        RegisterGoodsLineLookup();
        RegisterBillLineEntry();
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
    }
    void init()
    {
        SessionSettings &s = Session();
        s.DefaultStoreId = 1;
        s.DefaultStoreName = QStringLiteral("主仓库");
        s.RightName = QStringLiteral("管理员权限");
        s.MainClientWidth = 1000;
        s.MainClientHeight = 700;
        s.PointQty = 2;
        s.PointPrice = 2;
        s.PointAmt = 2;
        s.PointRatio = 2;
        s.CommaAmt = 1;
    }
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void typingIntoTheReachedCell_data();
    void typingIntoTheReachedCell();
    void lineKeysAfterALookedUpCode();
    void clickedEditorTakesTypingWhole_data();
    void clickedEditorTakesTypingWhole();
    void unitCellDropsDownOnOneClick();
    void editorsTakeTheKindsDecimals();
    void dropDownsTakeTypingAtOnce();
    void windowsCentredOnTheirOwner_data();
    void windowsCentredOnTheirOwner();
    void captionsAndNumbersUncut();
    void boxesCarryTheirCaptions();
};

void TestLineKeys::typingIntoTheReachedCell_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Tab") << int(Qt::Key_Tab);
}

// Enter and Tab go from cell to cell that can be edited; the reached cell takes what is typed at
// once, with its editor open or not.
void TestLineKeys::typingIntoTheReachedCell()
{
    QFETCH(int, key);
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    addByCode(f, QStringLiteral("P0003"));
    QCOMPARE(cell(f, 0, "name"), QStringLiteral("鼠标"));
    // The lookup moves on over the read-only name and model to the unit.
    QTRY_COMPARE(currentField(f), QStringLiteral("by_unit"));
    QTRY_VERIFY(focusedEditor(f));
    PRESS(Qt::Key(key));
    QTRY_COMPARE(currentField(f), QStringLiteral("qty"));
    QTRY_VERIFY(focusedEditor(f));
    typeIntoFocus(QStringLiteral("3"));
    PRESS(Qt::Key(key));
    QTRY_COMPARE(currentField(f), QStringLiteral("price"));
    QCOMPARE(cell(f, 0, "qty"), QStringLiteral("3"));
    QTRY_VERIFY(focusedEditor(f));
    typeIntoFocus(QStringLiteral("12.5"));
    PRESS(Qt::Key(key));
    QTRY_COMPARE(currentField(f), QStringLiteral("disc"));
    QCOMPARE(cell(f, 0, "price"), QStringLiteral("12.5"));
    QCOMPARE(cell(f, 0, "amt"), QStringLiteral("37.5"));
    // With no editor open: the key moves over 折后单价 to 税率 and typing opens its editor.
    PRESS(Qt::Key_Escape);
    QTableView *v = f->cxGrid2->tableView();
    QTRY_COMPARE(QApplication::focusWidget(), v);
    QTest::keyClick(v, Qt::Key(key));
    QCOMPARE(currentField(f), QStringLiteral("taxrate"));
    QVERIFY(!focusedEditor(f));
    typeIntoFocus(QStringLiteral("0.5"));
    QVERIFY(focusedEditor(f));
    PRESS(Qt::Key(key));
    QTRY_COMPARE(cell(f, 0, "taxrate"), QStringLiteral("0.5"));
    // From the last cell that can be edited (备注) on to the code cell of the next line.
    QTRY_COMPARE(currentField(f), QStringLiteral("d_remark"));
    f->FDM_Detail1.append();
    QVERIFY(f->FDM_Detail1.post());
    QTRY_VERIFY(focusedEditor(f));
    PRESS(Qt::Key(key));
    QTRY_COMPARE(currentField(f), QStringLiteral("tablecode"));
    QCOMPARE(f->cxGrid2->currentRow(), 1);
}

// After a code looked up in the code cell the focus stays in the grid: the line menu's keys and
// the buttons' keys work without a click.
void TestLineKeys::lineKeysAfterALookedUpCode()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    addByCode(f, QStringLiteral("P0003"));
    QTRY_VERIFY(focusedEditor(f));
    QVERIFY(f->cxGrid2->isAncestorOf(QApplication::focusWidget()));
    QCOMPARE(QApplication::activeWindow(), w.get());
    MsgBoxCatcher boxes;
    boxes.queueAnswer(QMessageBox::No);
    PRESS(Qt::Key_D, Qt::ControlModifier);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除数据？"));
    QCOMPARE(f->FDM_Detail1.rowCount(), 1);
    // Alt+S saves: the document has no customer yet. (A closed box leaves no active window on
    // this platform.)
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTRY_VERIFY(QApplication::focusWidget() && f->cxGrid2->isAncestorOf(QApplication::focusWidget()));
    PRESS(Qt::Key_S, Qt::AltModifier);
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("客户名称不能为空，请重新选择！"));
}

void TestLineKeys::clickedEditorTakesTypingWhole_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("click into the current cell") << false;
    QTest::newRow("double click") << true;
}

// An editor opened by a click selects its whole text: the typed number replaces the old one.
void TestLineKeys::clickedEditorTakesTypingWhole()
{
    QFETCH(bool, doubleClick);
    auto w = openWithALine(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    MemTable &t = f->FDM_Detail1;
    QVERIFY(t.setValue(0, t.fieldIndex(u"price"), 0.33));
    QWidget *viewport = f->cxGrid2->tableView()->viewport();
    // Left of the right-aligned number, where a cursor would stand before it.
    const QPoint at = cellCentre(f, 0, "price") - QPoint(25, 0);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QCOMPARE(currentField(f), QStringLiteral("price"));
    if (doubleClick) {
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else {
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    }
    QTRY_VERIFY(focusedEditor(f));
    auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("0.33"));
    QCOMPARE(edit->selectedText(), QStringLiteral("0.33"));
    typeIntoFocus(QStringLiteral("1"));
    PRESS(Qt::Key_Return);
    QTRY_COMPARE(cell(f, 0, "price"), QStringLiteral("1"));
}

// One click on a unit cell opens its list.
void TestLineKeys::unitCellDropsDownOnOneClick()
{
    auto w = openWithALine(0);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    f->cxGrid2->setCurrentCell(0, f->cxGrid2->columnOfField(QStringLiteral("qty")));
    QTest::mouseClick(f->cxGrid2->tableView()->viewport(), Qt::LeftButton, {}, cellCentre(f, 0, "by_unit"));
    TFrm_AA_OneQuery *q = f->Frm_AA_OneQuery1;
    QTRY_VERIFY(q->isVisible());
    QCOMPARE(q->LookupTable, QStringLiteral("aa_unit"));
    QTRY_COMPARE(QApplication::focusWidget(), q->Edit1);
    QVERIFY(QTest::qWaitFor([q] { return !q->isLoadRunning(); }, 10000));
    QCOMPARE(q->FDM_Pop.rowCount(), 3);
    typeIntoFocus(QStringLiteral("箱"));  // no key of its own: through the search box
    QCOMPARE(q->Edit1->text(), QStringLiteral("箱"));
    QTest::keyClick(q->Edit1, Qt::Key_Return);
    QTRY_COMPARE(cell(f, 0, "by_unit"), QStringLiteral("箱"));
}

// An editor takes as many decimals as the settings allow for its kind; the cell shows the
// display's decimals.
void TestLineKeys::editorsTakeTheKindsDecimals()
{
    auto w = openWithALine(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    GridView *g = f->cxGrid2;
    QTableView *v = g->tableView();
    auto typeInto = [&](const char *field, const QString &text) {
        g->setCurrentCell(0, g->columnOfField(QString::fromLatin1(field)));
        v->setFocus();
        typeIntoFocus(text);
        PRESS(Qt::Key_Tab);
    };
    typeInto("price", QStringLiteral("2.675"));
    QTRY_COMPARE(cell(f, 0, "price"), QStringLiteral("2.675"));
    typeInto("disc", QStringLiteral("0.3333"));
    QTRY_COMPARE(cell(f, 0, "disc"), QStringLiteral("0.3333"));
    typeInto("qty", QStringLiteral("1.23456"));  // a quantity takes four
    QTRY_COMPARE(cell(f, 0, "qty"), QStringLiteral("1.2345"));
    QCOMPARE(g->cellText(0, g->columnOfField(QStringLiteral("disc"))), QStringLiteral("0.33"));
    QCOMPARE(g->cellText(0, g->columnOfField(QStringLiteral("qty"))), QStringLiteral("1.23"));
    // The editor shows the stored value whole.
    g->setCurrentCell(0, g->columnOfField(QStringLiteral("disc")));
    v->setFocus();
    v->edit(v->currentIndex());
    QTRY_VERIFY(focusedEditor(f));
    QCOMPARE(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), QStringLiteral("0.3333"));
}

// The company drop-down and the unit cell's drop-down take typing at once in their search box.
void TestLineKeys::dropDownsTakeTypingAtOnce()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    TPickBox *company = f->PickBox(QStringLiteral("Box_Company"));
    company->setFocus();
    QTest::keyClick(company, Qt::Key_Down);
    TFrm_AA_TwoQuery *q2 = f->Frm_AA_TwoQuery1;
    QTRY_COMPARE(QApplication::focusWidget(), q2->Edit1);
    QVERIFY(idle());
    typeIntoFocus(QStringLiteral("华联"));
    QCOMPARE(q2->Edit1->text(), QStringLiteral("华联"));
    QVERIFY(idle());
    QTest::keyClick(q2->Edit1, Qt::Key_Return);
    QTRY_COMPARE(company->text(), QStringLiteral("北京华联商贸"));
    QCOMPARE(company->tag(), 1);

    addByCode(f, QStringLiteral("P0003"));
    QTRY_COMPARE(currentField(f), QStringLiteral("by_unit"));
    QTRY_VERIFY(focusedEditor(f));
    PRESS(Qt::Key_F4);
    TFrm_AA_OneQuery *q1 = f->Frm_AA_OneQuery1;
    QTRY_COMPARE(QApplication::focusWidget(), q1->Edit1);
    typeIntoFocus(QStringLiteral("箱"));
    QCOMPARE(q1->Edit1->text(), QStringLiteral("箱"));
    QVERIFY(idle());
    PRESS(Qt::Key_Escape);
    QTRY_VERIFY(!q1->isVisible());
}

void TestLineKeys::windowsCentredOnTheirOwner_data()
{
    QTest::addColumn<QPoint>("hostAt");
    QTest::addColumn<bool>("edit");
    QTest::newRow("product selection") << QPoint(100, 80) << false;
    QTest::newRow("product selection near the right edge") << QPoint(600, 300) << false;
    QTest::newRow("document edit") << QPoint(100, 80) << true;
    QTest::newRow("document edit near the right edge") << QPoint(600, 300) << true;
}

// 批量选择产品 and 修改单据 take three quarters of the main window's client area, centred on the
// window they belong to and inside the screen.
void TestLineKeys::windowsCentredOnTheirOwner()
{
    QFETCH(QPoint, hostAt);
    QFETCH(bool, edit);
    auto w = openNew(1);
    QVERIFY(w);
    w->move(hostAt);
    QTRY_COMPARE(w->pos(), hostAt);
    QRect placed;
    QSize size;
    auto check = [&](QWidget *d) {
        placed = d->frameGeometry();
        size = d->size();
        d->close();
    };
    bool done = false;
    if (edit) {
        TFrm_AA_ModalEdit1 host(w.get());
        host.BillID = 3;
        host.BillKind = 1;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(waitReady(host.Frame));
        check(&host);
    } else {
        onNextModal<TFrm_Clt_GoodsSel1>([&](TFrm_Clt_GoodsSel1 *d) {
            QVERIFY(idle());
            check(d);
        }, &done);
        w->Frame->cxGrid2->tableView()->setFocus();
        QTest::keyClick(w->Frame->cxGrid2->tableView(), Qt::Key_F2);
        QVERIFY(done);
    }
    QCOMPARE(size, QSize(835, 525));  // 750 x 525, at least 835 wide
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(placed), qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
    const QPoint centre = w->frameGeometry().center();
    if (w->frameGeometry().center().x() + 418 <= screen.right()) {
        QVERIFY(qAbs(placed.center().x() - centre.x()) <= 1);
    } else {
        QCOMPARE(placed.right(), screen.right());
    }
    QVERIFY(qAbs(placed.center().y() - centre.y()) <= 1);
}

// At the design size nothing an operator must read is cut: every caption of the line grid and
// a large amount fit their columns.
void TestLineKeys::captionsAndNumbersUncut()
{
    auto w = openWithALine(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    MemTable &t = f->FDM_Detail1;
    t.setCurrentRow(0);
    QVERIFY(t.edit());
    t.setFieldValue(u"qty", 10);
    t.setFieldValue(u"price", 119567.5);
    QVERIFY(t.post());
    GridView *g = f->cxGrid2;
    QHeaderView *h = g->tableView()->horizontalHeader();
    const int amt = g->columnOfField(QStringLiteral("amt"));
    QCOMPARE(g->cellText(0, amt), QStringLiteral("1,195,675.00"));
    QTRY_VERIFY(h->sectionSize(amt) >= static_cast<QAbstractItemView *>(g->tableView())->sizeHintForColumn(amt));
    QStringList cut;
    for (int c : g->visibleColumns())
        if (h->sectionSize(c) < h->sectionSizeHint(c))
            cut << g->column(c).caption;
    QCOMPARE(cut, QStringList());
    const int rate = g->columnOfField(QStringLiteral("by_funit1rate"));
    QCOMPARE(g->column(rate).caption, QStringLiteral("辅助单位1换算率"));
    QVERIFY(h->sectionSize(rate) > 90);
}

// Every box an operator types into or reads carries its caption as its accessible name, the
// drop-down lists the caption of the box or column they fill.
void TestLineKeys::boxesCarryTheirCaptions()
{
    auto w = openNew(1);
    QVERIFY(w);
    TBillFrame *f = w->Frame;
    QCOMPARE(f->Edit12->accessibleName(), QStringLiteral("总金额"));
    QCOMPARE(f->Edit7->accessibleName(), QStringLiteral("优惠金额"));
    QCOMPARE(f->Edit11->accessibleName(), QStringLiteral("实际金额"));
    TPickBox *company = f->PickBox(QStringLiteral("Box_Company"));
    QCOMPARE(company->accessibleName(), QStringLiteral("客户名称"));
    company->setFocus();
    QTest::keyClick(company, Qt::Key_Down);
    TFrm_AA_TwoQuery *q2 = f->Frm_AA_TwoQuery1;
    QTRY_VERIFY(q2->isVisible());
    QCOMPARE(q2->Edit1->accessibleName(), QStringLiteral("请输入查询内容"));
    QCOMPARE(q2->cxGDBTV_Q->tableView()->accessibleName(), QStringLiteral("客户名称"));
    QVERIFY(idle());
    QTest::keyClick(q2->Edit1, Qt::Key_Escape);
    QTRY_VERIFY(!q2->isVisible());

    addByCode(f, QStringLiteral("P0003"));
    QTRY_COMPARE(currentField(f), QStringLiteral("by_unit"));
    QTRY_VERIFY(focusedEditor(f));
    QCOMPARE(QApplication::focusWidget()->accessibleName(), QStringLiteral("单位"));
    PRESS(Qt::Key_F4);
    TFrm_AA_OneQuery *q1 = f->Frm_AA_OneQuery1;
    QTRY_VERIFY(q1->isVisible());
    QCOMPARE(q1->cxGDBTV_Q->tableView()->accessibleName(), QStringLiteral("单位"));
    QCOMPARE(q1->Edit1->accessibleName(), QStringLiteral("请输入查询内容"));
    QVERIFY(idle());
    QTest::keyClick(q1->Edit1, Qt::Key_Escape);
    QTRY_VERIFY(!q1->isVisible());
    PRESS(Qt::Key_Tab);
    QTRY_COMPARE(currentField(f), QStringLiteral("qty"));
    QTRY_VERIFY(focusedEditor(f));
    QCOMPARE(QApplication::focusWidget()->accessibleName(), QStringLiteral("数量"));
}

// The tests run on a 1280 x 1024 desktop.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(R"({"screens": [{"name": "S1", "x": 0, "y": 0, "width": 1280, "height": 1024,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestLineKeys test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linekeys.moc"
