// The statistics windows against the protocol test server: the report requests built from the
// filter rows, grouping with subtotals over the demo documents, the stock summary's bands and its
// no-movement filter, the export right; and the quick periods, row clauses and band layout.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "platform/gridgroup.h"
#include "platform/gridmodel.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "shell/bandheader.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"
#include "statistics/RE_SS_ChargeDetail1.h"
#include "statistics/RE_SS_ChargeTotal1.h"
#include "statistics/RE_SS_SaleDetail1.h"
#include "statistics/RE_SS_SaleTotal1.h"
#include "statistics/RE_SS_SaleTotal2.h"
#include "statistics/statkind.h"
#include "stockdocs/pickbox.h"

#include <QAbstractItemModelTester>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QRadioButton>
#include <QTableView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

#include <memory>

namespace {

// Waits up to ten seconds for the running workers to finish and gives false on a timeout. The
// condition is tested straight away, so this helps only after an action that has already started
// its worker; called earlier it returns true at once.
bool idle()
{
    // qWaitFor keeps the event loop running between polls, so what the workers post back to the
    // window's thread is delivered here; a plain sleep would hold it up.
    return QTest::qWaitFor([] { return runningWorkers() == 0; }, 10000);
}

// Parses the body of the latest report request the server recorded. With no such request the
// object is empty, so a caller's toInt(-1) gives -1 and cannot be mistaken for a real flag of 0.
QJsonObject lastReport(TestServerFixture &server)
{
    const QList<TestServer::Request> reads = server->requests(QStringLiteral("RE_Report/"));
    return reads.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(reads.last().body).object();
}

// One line per view row: "G:" group text, "F:" footer texts of the columns, or the data row's texts.
QStringList layout(const GridView *g, const QList<int> &columns)
{
    // The view's rows are walked, not the table's, so group rows, subtotals and collapsed groups
    // show up as the operator sees them. A data row becomes its cell texts joined by a bar, such
    // as "2024-01-05|RK20240105-0001|10|7000".
    QStringList out;
    for (int r = 0; r < g->rowCount(); ++r) {
        QStringList cells;
        for (int c : columns)
            cells << g->cellText(r, c);
        // A group row carries one caption, taken from column 0 whatever columns were asked for;
        // its other cells are left out of the line.
        if (g->isGroupRow(r))
            out << QStringLiteral("G:") + g->cellText(r, 0).trimmed();
        else if (g->isGroupFooterRow(r))
            out << QStringLiteral("F:") + cells.join(QLatin1Char('|'));
        else
            out << cells.join(QLatin1Char('|'));
    }
    return out;
}

int columnOf(const GridView *g, const char *field) { return g->columnOfField(QLatin1String(field)); }

// The columns billdate, billcode, qty and amt of the detail statistics.
QList<int> januaryColumns(const GridView *g)
{
    // The order matters to the callers: they read index 0 as the column under which 小计 and 合计
    // stand, 2 as the quantity and 3 as the amount.
    return {columnOf(g, "billdate"), columnOf(g, "billcode"), columnOf(g, "qty"), columnOf(g, "amt")};
}

// The demo's stock-in lines of January 2024 grouped by product, with their subtotals and total.
void compareJanuaryStockIn(const GridView *g, const QList<int> &cols)
{
    // A field without a column comes back as -1. Stopping here keeps that index from being used on
    // the grid below.
    QVERIFY(!cols.contains(-1));
    const QStringList expected{
        "G:- 产品编号 : C9001", "2024-01-19|RK20240119-0001|100|50", "F:小计||100|50",
        "G:- 产品编号 : P0001", "2024-01-05|RK20240105-0001|10|7000", "F:小计||10|7000",
        "G:- 产品编号 : P0002", "2024-01-12|RK20240112-0001|20|600", "F:小计||20|600",
        "G:- 产品编号 : P0003", "2024-01-12|RK20240112-0001|20|600", "2024-01-13|RK20240113-0001|10|300",
        "F:小计||30|900"};
    // Both sides are joined into one string, so a missing, extra or displaced row fails the
    // comparison just as a wrong cell does. A failure here leaves this helper only; callers have
    // to ask currentTestFailed() before going on.
    QCOMPARE(layout(g, cols).join(QLatin1Char('/')), expected.join(QLatin1Char('/')));
    QCOMPARE(g->footerText(cols[0]), QStringLiteral("合计"));
    // 100 + 10 + 20 + 20 + 10 pieces make 160, and 50 + 7000 + 600 + 600 + 300 make 8550: the
    // footer adds the data rows and does not count the subtotals a second time.
    QCOMPARE(g->footerText(cols[2]), QStringLiteral("160"));
    QCOMPARE(g->footerText(cols[3]), QStringLiteral("8550"));
}

// Sets a date row's two pickers through their object names. It does not read; the caller presses
// 统计 afterwards.
void setDates(TStatFrame *w, const char *from, const char *to, const QDate &a, const QDate &b)
{
    w->part<QDateEdit>(QLatin1String(from))->setDate(a);
    w->part<QDateEdit>(QLatin1String(to))->setDate(b);
}

}  // namespace

// One server and one login serve all tests, so rows inserted by a test stay for the later ones,
// while init() puts the session settings back. Qt Test runs the slots in the order they are
// declared, and that order matters: the export tests add a document in February 2024, which lies
// inside the period summaryByYearMonth reads.
class TestStatistics : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    // Holds the working copy of the grid configuration and the exported files; the directory is
    // removed with the test object.
    QTemporaryDir m_dir;

    // The window made as its command makes it (a direction for those of both).
    template <class W, class... Args> std::unique_ptr<W> open(Args... args)
    {
        // The arguments go straight to the constructor. A direction of 1 gives the stock-out or
        // payment window, and no argument gives the stock-in or receipt one.
        auto w = std::make_unique<W>(args...);
        w->show();
        // Opening a window starts its first reads, so it is handed over only after it is on screen
        // and those reads are done. Either wait failing gives a null pointer, which callers must
        // check before using the window.
        if (!QTest::qWaitForWindowExposed(w.get()) || !idle())
            return nullptr;
        return w;
    }
    // Presses a button as the operator does and waits for the read it starts.
    bool press(QAbstractButton *b)
    {
        // A real mouse click is sent instead of calling click(), so the event passes through the
        // widget as it would for an operator. The result tells that the workers finished, not that
        // the read succeeded; for that the tests look at LastReadError.
        QTest::mouseClick(b, Qt::LeftButton);
        return idle();
    }
    // The stock-in detail of a period, every state, grouped by product, read by 统计.
    std::unique_ptr<TFrm_RE_SS_SaleDetail1> openStockInDetail(const QDate &from, const QDate &to)
    {
        auto w = open<TFrm_RE_SS_SaleDetail1>();
        if (!w)
            return nullptr;
        // The period and state have to be in place before 统计 is pressed, as that press is what
        // sends them to the server.
        setDates(w.get(), "DateTimePicker1", "DateTimePicker2", from, to);
        // Index 0 is 全部, for which the state row builds no clause, so documents of every state
        // come back.
        w->part<QComboBox>(QStringLiteral("Box_BillState"))->setCurrentIndex(0);
        if (!press(w->SpeedButton3))
            return nullptr;
        return w;
    }
    // February 2024 (the lines of insertFebruaryStockIn), quantities at 1 decimal, amounts at 2.
    std::unique_ptr<TFrm_RE_SS_SaleDetail1> openFebruaryStockIn()
    {
        // The decimals are set before the window is made, so its columns are built with them.
        // init() puts both back to 0 before the next test.
        Session().PointQty = 1;
        Session().PointAmt = 2;
        return openStockInDetail(QDate(2024, 2, 1), QDate(2024, 2, 29));
    }
    // Presses 导出, chooses the file type and name in the save dialog and answers the success box;
    // the texts of the boxes shown.
    QStringList exportTo(TStatShell *w, int filter, const QString &path)
    {
        // The box catcher and the dialog handler are both in place before the click: the save
        // dialog runs its own event loop inside the click, and nothing after that line is reached
        // until it closes.
        MsgBoxCatcher boxes;
        bool chosen = false;
        onNextModal<QFileDialog>(
            [&](QFileDialog *d) {
                d->setDirectory(QFileInfo(path).absolutePath());
                // The filter number counts from 1, as file dialogs count their filters, while the
                // list counts from 0: 3 picks entry 2.
                d->selectNameFilter(ExportFileFilters()[filter - 1]);
                // fileNameEdit is the object name of the name field in Qt's own file dialog. A
                // native dialog has no such child, and the name is then left unset.
                if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    edit->setText(path);
                // accept() is protected in QFileDialog but public in QDialog. The cast makes the
                // call possible, and being virtual it still runs the file dialog's own version.
                static_cast<QDialog *>(d)->accept();
            },
            &chosen);
        QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
        // The success box comes after the file is written, so waiting for it also means the file
        // can be opened by the caller.
        boxes.waitFor(1);
        return boxes.texts;
    }

private slots:
    // Prepares what all tests share. The steps depend on each other: the server must be up before
    // its address is known, and the address must be set before the login.
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        QVERIFY(m_dir.isValid());
        // The pool works on a copy in the temporary directory, so whatever the windows write to
        // their grid configuration stays out of the shipped file in the source tree.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        // The name is stored in the session and then used to register the pool, so windows that
        // look the pool up by the session's name find this copy.
        Session().PoolGridCfg = QStringLiteral("TestPool_StatisticsGridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // Today is held at Wednesday 15 May 2024. The periods the windows open with, 2024-05-01 to
        // 2024-05-15 in the expected requests, follow from it and do not change with the day the
        // tests run.
        SetStatClock([] { return QDate(2024, 5, 15); });
        // A product without any movement, for the no-movement filter.
        QVERIFY((*m_server)->exec(1, "INSERT INTO aa_goods (goodsid, tablecode, name, namecode, goodstypeid, z_unitid, "
                                     "useflag) VALUES (91,'S91','静止样品','JZYP',2,1,0)"));
    }
    void cleanupTestCase() { SetStatClock({}); }
    // Runs before each test and each data row. It undoes the rights and decimals an earlier test
    // may have set, and empties the request list last, so that request counts start from zero.
    void init()
    {
        SessionSettings &s = Session();
        s.RightName = QStringLiteral("管理员权限");
        s.RightDetail.clear();
        s.MainClientWidth = 1000;
        s.MainClientHeight = 600;
        s.PointQty = 0;
        s.PointAmt = 0;
        (*m_server)->clearRequests();
    }
    // A worker still running here could add its request to the next test's list or answer a window
    // that is gone, so a test ends only when all of them have stopped.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void quickPeriods_data();
    void quickPeriods();
    void rowClauses_data();
    void rowClauses();
    void stockOutDetailFirstRead();
    void detailRequests_data();
    void detailRequests();
    void detailGroupsDemoDocuments();
    void detailSumsOnAWorker();
    void unmaximisedInTheArea();
    void summaryByYearMonth();
    void paymentDetailUsesAliasB();
    void stockSummaryRequests();
    void stockSummaryBandsAndFilter();
    void stockSummaryMovingRows_data();
    void stockSummaryMovingRows();
    void configurationReadOncePerWindow_data();
    void configurationReadOncePerWindow();
    void exportRefusedWithoutRight_data();
    void exportRefusedWithoutRight();
    void cellLooks_data();
    void cellLooks();
    void bandLayout_data();
    void bandLayout();
    void failedReadSaysWhy();
    void exportHoldsWhatTheGridShows_data();
    void exportHoldsWhatTheGridShows();
    void exportWithNoRowTicked();
    void groupCaptionSpansTheRow();
};

// Weeks run from Monday to Sunday. 本周 and 本季 reach to the end of their period even when that lies
// ahead, while 本月 and 今年 stop at today: on 15 May the month ends on the 15th, but the week ends on
// the 19th.
void TestStatistics::quickPeriods_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("本周 Wednesday") << QDate(2024, 5, 15) << "本周" << QDate(2024, 5, 13) << QDate(2024, 5, 19);
    // Sunday is the last day of its week, not the first of the next: 19 May still belongs to the
    // week that began on Monday the 13th.
    QTest::newRow("本周 Sunday") << QDate(2024, 5, 19) << "本周" << QDate(2024, 5, 13) << QDate(2024, 5, 19);
    QTest::newRow("上周") << QDate(2024, 5, 15) << "上周" << QDate(2024, 5, 6) << QDate(2024, 5, 12);
    QTest::newRow("上周 Monday") << QDate(2024, 5, 13) << "上周" << QDate(2024, 5, 6) << QDate(2024, 5, 12);
    QTest::newRow("本月") << QDate(2024, 5, 15) << "本月" << QDate(2024, 5, 1) << QDate(2024, 5, 15);
    // 31 March has no counterpart in February, so the month before must come from the first of the
    // month, not from the day number; 2024 is a leap year and gives the 29th.
    QTest::newRow("上月 leap February") << QDate(2024, 3, 31) << "上月" << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("上月 over the year") << QDate(2024, 1, 10) << "上月" << QDate(2023, 12, 1) << QDate(2023, 12, 31);
    QTest::newRow("本季 November 30") << QDate(2024, 11, 30) << "本季" << QDate(2024, 10, 1) << QDate(2024, 12, 31);
    QTest::newRow("本季 May 31") << QDate(2024, 5, 31) << "本季" << QDate(2024, 4, 1) << QDate(2024, 6, 30);
    QTest::newRow("上季 January") << QDate(2024, 1, 10) << "上季" << QDate(2023, 10, 1) << QDate(2023, 12, 31);
    // August lies in the third quarter, so the quarter before is April to June. The 31st is a trap
    // here, since June has only 30 days.
    QTest::newRow("上季 August 31") << QDate(2024, 8, 31) << "上季" << QDate(2024, 4, 1) << QDate(2024, 6, 30);
    QTest::newRow("今日") << QDate(2024, 5, 15) << "今日" << QDate(2024, 5, 15) << QDate(2024, 5, 15);
    QTest::newRow("昨日 March 1") << QDate(2024, 3, 1) << "昨日" << QDate(2024, 2, 29) << QDate(2024, 2, 29);
    QTest::newRow("今年") << QDate(2024, 5, 15) << "今年" << QDate(2024, 1, 1) << QDate(2024, 5, 15);
    QTest::newRow("去年 January 1") << QDate(2024, 1, 1) << "去年" << QDate(2023, 1, 1) << QDate(2023, 12, 31);
}

void TestStatistics::quickPeriods()
{
    QFETCH(QDate, today);
    QFETCH(QString, caption);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QDate a, b;
    // The dates start out invalid, so a period that set only one of them would fail the comparison
    // below.
    QVERIFY(DateRangeByPeriod(caption, today, a, b));
    QCOMPARE(a, from);
    QCOMPARE(b, to);
    // An unknown caption changes nothing.
    QDate c(2000, 1, 1), d(2000, 1, 2);
    QVERIFY(!DateRangeByPeriod(QStringLiteral("全部"), today, c, d));
    QCOMPARE(c, QDate(2000, 1, 1));
}

// The dates and the id are the same for all rows and are set in rowClauses(): 1 to 15 May 2024 and
// id 3.
void TestStatistics::rowClauses_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("clause");
    const QDate from(2024, 5, 1), to(2024, 5, 15);
    Q_UNUSED(from);
    Q_UNUSED(to);
    // The document date is compared as a day, with both ends included. The audit and void columns
    // hold a time too, so their end becomes "before the next day": with 15 May as the end,
    // 2024-05-15 17:30 is still below '2024-05-16' but would fail <= '2024-05-15'.
    QTest::newRow("document date stays <=") << "CheckBox1" << true << "" << 0
                                             << " and a.billdate>='2024-05-01' and a.billdate<='2024-05-15'";
    QTest::newRow("audit time counts all of day T") << "CheckBox2" << true << "" << 0
                                                     << " and a.emp_date>='2024-05-01' and a.emp_date<'2024-05-16'";
    QTest::newRow("void time counts all of day T") << "CheckBox3" << true << "" << 0
                                                    << " and a.zf_date>='2024-05-01' and a.zf_date<'2024-05-16'";
    QTest::newRow("unticked date row") << "CheckBox2" << false << "" << 0 << "";
    // A quote in the text is doubled, so it stays inside the SQL literal: O'Neil becomes O''Neil.
    QTest::newRow("contains with quote") << "CheckBox4" << true << "O'Neil" << 0 << " and a.billcode like '%O''Neil%'";
    // The text goes in as typed: blanks at either end are not trimmed and % is not escaped.
    QTest::newRow("contains keeps blanks and %") << "CheckBox14" << true << " 5%_ " << 0
                                                 << " and a.m_remark like '% 5%_ %'";
    QTest::newRow("contains empty") << "CheckBox4" << true << "" << 0 << "";
    QTest::newRow("equals") << "CheckBox6" << true << "北京'华联" << 0 << " and a.by_companyname='北京''华联'";
    // The warehouse row compares the picked id and not the name shown in the box. An empty text
    // switches the row off, as the next case shows, although the id is still 3 there.
    QTest::newRow("warehouse id") << "CheckBox16" << true << "主仓库" << 0 << " and a.storeid=3";
    QTest::newRow("warehouse cleared") << "CheckBox16" << true << "" << 0 << "";
    // The list has 全部 ahead of the states, so the stored state is the index less one: index 1
    // gives billstate=0, index 3 gives billstate=2, and index 0 gives no clause.
    QTest::newRow("state 全部") << "CheckBox7" << true << "" << 0 << "";
    QTest::newRow("state 待审核") << "CheckBox7" << true << "" << 1 << " and a.billstate=0";
    QTest::newRow("state 已作废") << "CheckBox7" << true << "" << 3 << " and a.billstate=2";
    QTest::newRow("method row builds none") << "CheckBox13" << true << "现金" << 0 << "";
}

void TestStatistics::rowClauses()
{
    QFETCH(QString, check);
    QFETCH(bool, ticked);
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, clause);
    const StatWindowKind &kind = SaleDetailStatKind();
    const StatFilterRow *row = nullptr;
    // The loop variable is a reference, so the address kept is that of the row inside the kind's
    // own list and stays valid after the loop; with a copy it would dangle.
    for (const StatFilterRow &r : kind.rows)
        if (r.check == check)
            row = &r;
    QVERIFY(row);
    StatRowValue v;
    // All fields of the value are filled whatever the row is, so a row that took the wrong one,
    // such as the id in place of the text, would give a different clause.
    v.ticked = ticked;
    v.from = QDate(2024, 5, 1);
    v.to = QDate(2024, 5, 15);
    v.text = text;
    v.id = 3;
    v.index = index;
    QCOMPARE(StatRowClause(*row, v), clause);
}

// Opens the stock-out detail under an operator's rights and checks what the window shows and what
// it asks the server for without any button being pressed.
void TestStatistics::stockOutDetailFirstRead()
{
    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    // With the right name 操作员 the read is narrowed to the operator's department and name, as
    // condition1 below shows; under 管理员权限, which init() sets, no such clauses appear.
    s.RightDetail = QStringLiteral("0102502,0103902,0104002");
    const QString department = s.DepartmentName, name = s.OperatorName;
    // The quote in the department name has to come out doubled in the request, the same as for
    // text typed into a filter.
    s.DepartmentName = QStringLiteral("销售'部");
    s.OperatorName = QStringLiteral("张三");
    auto w = open<TFrm_RE_SS_SaleDetail1>(1);
    // init() does not reset these two names, so they are put back as soon as the first read is
    // over, ahead of the checks that could leave the test early.
    s.DepartmentName = department;
    s.OperatorName = name;
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("出库明细统计"));
    QStringList labels;
    for (const char *l : {"Label3", "Label10", "Label12", "Label6", "Label7", "Label16"})
        labels << w->part<QLabel>(QLatin1String(l))->text();
    QCOMPARE(labels, (QStringList{"出库日期：", "出库单号：", "客户名称：", "出库仓库：", "出库类型：", "收款方式："}));
    QCOMPARE(w->RadioButtons->buttons().size(), 7);
    QCOMPARE(w->RadioButtons->checkedButton()->text(), QStringLiteral("产品编号统计"));
    QStringList kinds;
    for (int i = 0; i < w->Box_Billtype->count(); ++i)
        kinds << w->Box_Billtype->itemText(i);
    QCOMPARE(kinds, (QStringList{"正常出库", "拆卸出库", "组装出库", "调拨出库", "盘点出库"}));
    // The kind checked at the start is also the only one in the request's by_billtype clause
    // below.
    QCOMPARE(w->checkedKinds(), QStringList{"正常出库"});
    // The method row builds no clause: it is shown disabled and "全勾" leaves it alone.
    QVERIFY(!w->part<QCheckBox>(QStringLiteral("CheckBox13"))->isEnabled());

    const QJsonObject r = lastReport(*m_server);
    // The fallback of -1 tells a flag that was sent as 0 from one that is absent from the request.
    QCOMPARE(r.value("reportflag").toInt(-1), 0);
    QCOMPARE(r.value("modalflag").toInt(-1), 0);
    QCOMPARE(r.value("dateflag").toInt(-1), 0);
    // The detail report carries its period inside condition1, so the separate start date stays
    // empty; the stock summary does it the other way round.
    QCOMPARE(r.value("startdate").toString(), QString());
    // With the date row ticked the condition begins with that row's clause; with nothing ticked it
    // begins with 1=1, as detailRequests shows. The department and name clauses also let through
    // rows where the field is empty or NULL, and their brackets keep the "or" from loosening the
    // other conditions.
    QCOMPARE(r.value("condition1").toString(),
             QStringLiteral(" a.billdate>='2024-05-01' and a.billdate<='2024-05-15' and a.billstate=1 and a.billtype=1"
                            " and (a.department_name='销售''部' or a.department_name='' or a.department_name is null)"
                            " and (a.ywy_name='张三' or a.ywy_name='' or a.ywy_name is null)"
                            " and (a.by_billtype='正常出库')"));
    QCOMPARE(r.value("condition2").toString(), QString());
    QCOMPARE(r.value("sort").toString(), QStringLiteral("a.billcode,a.tablecode asc"));
    QCOMPARE(w->LB_Msg->text(), QStringLiteral("产品编号统计"));
    // The server has really run this condition: an empty error means the text is accepted as SQL,
    // beyond matching the expected string.
    QVERIFY(w->List->LastReadError.isEmpty());
    // Grouped by product code.
    QCOMPARE(w->cxGDBTV_M->groupColumns(), QList<int>{columnOf(w->cxGDBTV_M, "tablecode")});

    QVERIFY(press(w->SpeedButton26));  // 全勾 reads nothing
    QVERIFY(!w->part<QCheckBox>(QStringLiteral("CheckBox13"))->isChecked());
    QVERIFY(w->part<QCheckBox>(QStringLiteral("CheckBox19"))->isChecked());
    // The count is still the one read made on opening, so ticking all boxes only changes the
    // filter and waits for 统计.
    QCOMPARE((*m_server)->requests(QStringLiteral("RE_Report/")).size(), 1);
}

// Each step starts from cleared boxes, so the condition holds just what that step adds between 1=1
// and the direction's billtype. The direction remains even when all rows are cleared, or stock-in
// and stock-out would mix.
void TestStatistics::detailRequests_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("condition1");
    QTest::newRow("全清 then 统计") << "clear" << "1=1 and a.billtype=0";
    QTest::newRow("code with a quote") << "code" << "1=1 and a.billcode like '%O''Neil%' and a.billtype=0";
    QTest::newRow("two kinds") << "kinds"
                               << "1=1 and a.billtype=0 and (a.by_billtype='正常入库' or a.by_billtype='调拨入库')";
    // The kind row is ticked here but no kind is checked: it then builds no clause, and all kinds
    // come back instead of none.
    QTest::newRow("no kind checked") << "nokinds" << "1=1 and a.billtype=0";
    QTest::newRow("audit time and state") << "audit"
                                          << "1=1 and a.emp_date>='2024-05-01' and a.emp_date<'2024-05-16' and "
                                             "a.billstate=0 and a.billtype=0";
}

void TestStatistics::detailRequests()
{
    QFETCH(QString, step);
    QFETCH(QString, condition1);
    auto w = open<TFrm_RE_SS_SaleDetail1>();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("入库明细统计"));
    // Clears the ticks the window opens with, among them the date and state rows, whose clauses
    // would otherwise stand in every expected condition.
    QVERIFY(press(w->SpeedButton27));  // 全清
    if (step == QLatin1String("code")) {
        QTest::mouseClick(w->part<QCheckBox>(QStringLiteral("CheckBox4")), Qt::LeftButton);
        QTest::keyClicks(w->part<QLineEdit>(QStringLiteral("Edit2")), QStringLiteral("O'Neil"));
    } else if (step == QLatin1String("kinds") || step == QLatin1String("nokinds")) {
        QTest::mouseClick(w->part<QCheckBox>(QStringLiteral("CheckBox17")), Qt::LeftButton);
        // Kind 0 is 正常入库 and kind 3 is 调拨入库. Setting both to false matters in the second case,
        // because the normal kind is checked when the window opens; the empty edit text proves
        // that it is gone.
        w->setKindChecked(0, step == QLatin1String("kinds"));
        w->setKindChecked(3, step == QLatin1String("kinds"));
        QCOMPARE(w->Box_Billtype->lineEdit()->text(), step == QLatin1String("kinds") ? QStringLiteral("正常入库,调拨入库") : QString());
    } else if (step == QLatin1String("audit")) {
        QTest::mouseClick(w->part<QCheckBox>(QStringLiteral("CheckBox2")), Qt::LeftButton);
        // The state row is ticked and moved to index 1, which gives billstate=0. The audit dates
        // are left as the window sets them from the fixed clock.
        QTest::mouseClick(w->part<QCheckBox>(QStringLiteral("CheckBox7")), Qt::LeftButton);
        w->part<QComboBox>(QStringLiteral("Box_BillState"))->setCurrentIndex(1);
    }
    QVERIFY(press(w->SpeedButton3));
    const QJsonObject r = lastReport(*m_server);
    QCOMPARE(r.value("condition1").toString(), condition1);
    QVERIFY2(w->List->LastReadError.isEmpty(), qPrintable(w->List->LastReadError));
}

// Follows one window through grouping, a change of the statistics type, ungrouping and collapsing.
// The steps build on each other, as each starts from the grid the last one left.
void TestStatistics::detailGroupsDemoDocuments()
{
    auto w = open<TFrm_RE_SS_SaleDetail1>();
    QVERIFY(w);
    // The tester is attached before the reads, so it checks the signals and indexes of the group
    // model through each reset and regrouping below and reports a breach as a test failure.
    QAbstractItemModelTester tester(w->cxGDBTV_M->groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // January 2024, every state: the demo's stock-in lines.
    setDates(w.get(), "DateTimePicker1", "DateTimePicker2", QDate(2024, 1, 1), QDate(2024, 1, 31));
    w->part<QComboBox>(QStringLiteral("Box_BillState"))->setCurrentIndex(0);
    QVERIFY(press(w->SpeedButton3));
    GridView *g = w->cxGDBTV_M;
    const QList<int> cols = januaryColumns(g);
    compareJanuaryStockIn(g, cols);
    // The checks inside compareJanuaryStockIn leave only that function, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;

    // Another type and 刷新: the message follows, the grouping stays until the columns are built again.
    qobject_cast<QRadioButton *>(w->RadioButtons->button(2))->click();
    w->Refresh1->trigger();
    QVERIFY(idle());
    QCOMPARE(w->LB_Msg->text(), QStringLiteral("厂商名称统计"));
    QCOMPARE(g->groupColumns(), QList<int>{columnOf(g, "tablecode")});
    // Unticking the grouping box builds the columns again: no groups, "合计" under the first column.
    QVERIFY(press(w->CheckBox23));
    QVERIFY(!g->isGrouped());
    // Five rows are the five document lines alone, with no captions or subtotals between them.
    QCOMPARE(g->rowCount(), 5);
    QCOMPARE(g->footerText(cols[0]), QStringLiteral("合计"));
    QVERIFY(press(w->CheckBox23));
    // The type chosen earlier takes effect now that the columns are built again: button 2 is
    // 厂商名称统计, which groups by the supplier's name.
    QCOMPARE(g->groupColumns(), QList<int>{columnOf(g, "by_companyname")});
    // 收拢 / 展开.
    w->N2->trigger();
    // All January stock-in is from one supplier, so collapsing leaves one caption row. Expanded,
    // it is the caption, five lines and one subtotal, which makes 7.
    QCOMPARE(g->rowCount(), 1);
    w->N3->trigger();
    QCOMPARE(g->rowCount(), 7);
}

// With every table taken as large, the groups and their subtotals and the footer sums are made on
// workers: the grid shows the same figures of the demo documents, groups collapse and expand.
void TestStatistics::detailSumsOnAWorker()
{
    // The threshold is a static setting shared by all grids in the program, so the guard puts
    // 20000 back on every way out, the early return included. Without it later tests would sum on
    // workers too and read grids that are not ready.
    GridSortModel::setBackgroundRows(1);
    const auto restore = qScopeGuard([] { GridSortModel::setBackgroundRows(20000); });
    auto w = openStockInDetail(QDate(2024, 1, 1), QDate(2024, 1, 31));
    QVERIFY(w);
    GridView *g = w->cxGDBTV_M;
    // The read being over does not mean the grid is: arranging the groups and summing them come
    // afterwards, so both are waited for before any row is compared.
    QTRY_VERIFY_WITH_TIMEOUT(!g->isArranging() && g->summariesReady(), 10000);
    const QList<int> cols = januaryColumns(g);
    compareJanuaryStockIn(g, cols);
    if (QTest::currentTestFailed())
        return;
    w->N2->trigger();
    // The four rows are the captions of the four products; expanding must bring back the same
    // lines and figures as before.
    QCOMPARE(g->rowCount(), 4);
    w->N3->trigger();
    compareJanuaryStockIn(g, cols);
}

// Un-maximised in the main window's area the window keeps the least size of every window and
// its red title stays on one or two lines.
void TestStatistics::unmaximisedInTheArea()
{
    QMdiArea area;
    area.resize(1400, 900);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // The window is made with new and not deleted here: the sub-window becomes its parent and is
    // in turn a child of the area, which destroys both at the end.
    auto *w = new TFrm_RE_SS_SaleTotal1(1);
    QMdiSubWindow *sw = area.addSubWindow(w);
    sw->showNormal();
    QVERIFY(idle());
    QCOMPARE(w->windowTitle(), QStringLiteral("出库汇总统计"));
    QVERIFY2(w->width() >= 835 && w->height() >= 500, qPrintable(QStringLiteral("%1 x %2").arg(w->width()).arg(w->height())));
    // An empty title would pass the height check below without proving anything.
    QVERIFY(!w->LB_Msg->text().isEmpty());
    // Asks how high the label must be at its present width to show the wrapped text; two lines of
    // its font plus 2 pixels is the limit.
    QVERIFY2(w->LB_Msg->heightForWidth(w->LB_Msg->width()) <= 2 * w->LB_Msg->fontMetrics().lineSpacing() + 2,
             qPrintable(QString::number(w->LB_Msg->width())));
    sw->close();
}

void TestStatistics::summaryByYearMonth()
{
    auto w = open<TFrm_RE_SS_SaleTotal1>();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("入库汇总统计"));
    QCOMPARE(w->GridKey, QStringLiteral("入库汇总统计0"));
    QCOMPARE(w->RadioButtons->buttons().size(), 8);
    QCOMPARE(w->RadioButtons->button(7)->text(), QStringLiteral("年月统计"));
    QJsonObject r = lastReport(*m_server);
    QCOMPARE(r.value("reportflag").toInt(-1), 1);
    QCOMPARE(r.value("condition2").toString(), QStringLiteral("a.tablecode"));
    QCOMPARE(r.value("condition3").toString(), QStringLiteral("a.tablecode"));
    QCOMPARE(r.value("sort").toString(), QStringLiteral("by_name asc"));
    GridView *g = w->cxGDBTV_M;
    // The month column exists from the start but stays hidden while the months are not grouped,
    // since this first read does not ask for them.
    QVERIFY(!g->column(columnOf(g, "by_date")).visible);
    QCOMPARE(g->footerText(columnOf(g, "by_name")), QStringLiteral("合计"));

    // The period runs to 15 May, yet the expected rows hold January only. That is true until the
    // export tests insert their February document, so this test must stay declared ahead of them.
    setDates(w.get(), "DateTimePicker1", "DateTimePicker2", QDate(2024, 1, 1), QDate(2024, 5, 15));
    w->part<QComboBox>(QStringLiteral("Box_BillState"))->setCurrentIndex(0);
    qobject_cast<QRadioButton *>(w->RadioButtons->button(2))->click();
    QVERIFY(press(w->SpeedButton3));
    // The box reads again by itself, so the request looked at below is that of this press and not
    // of 统计.
    QVERIFY(press(w->CheckBox23));  // 按年月分组小计
    r = lastReport(*m_server);
    // condition2 is the select list and names the month by_date; condition3 is the group by list,
    // where SQL takes no such alias, so the expression is repeated bare. Style 120 writes
    // 2024-01-19 and so on, and seven characters of it leave 2024-01.
    QCOMPARE(r.value("condition2").toString(),
             QStringLiteral("convert(nvarchar(7),a.billdate,120) as by_date,a.by_companyname"));
    QCOMPARE(r.value("condition3").toString(), QStringLiteral("convert(nvarchar(7),a.billdate,120),a.by_companyname"));
    // by_date comes first in the sort so that the rows of a month lie together, newest month
    // first.
    QCOMPARE(r.value("sort").toString(), QStringLiteral("by_date desc,by_name asc"));
    QCOMPARE(w->LB_Msg->text(), QStringLiteral("厂商名称统计【按年月分组小计】"));
    QVERIFY2(w->List->LastReadError.isEmpty(), qPrintable(w->List->LastReadError));
    // The server grouped by year-month and supplier; the grid groups the months.
    const QList<int> cols{columnOf(g, "by_date"), columnOf(g, "by_name"), columnOf(g, "by_totalamt")};
    // Every demo stock-in of January is from one supplier: 7000 + 1200 + 300 + 50.
    const QStringList expected{"G:- 年月 : 2024-01", "2024-01|天津原料供应|8550", "F:小计||8550"};
    QCOMPARE(layout(g, cols).join(QLatin1Char('/')), expected.join(QLatin1Char('/')));
}

// The charge reports take the document's own fields from alias b, where the stock reports use a,
// so the date, state and direction clauses all have to change their prefix.
void TestStatistics::paymentDetailUsesAliasB()
{
    auto w = open<TFrm_RE_SS_ChargeDetail1>(1);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("付款明细统计"));
    QCOMPARE(w->RadioButtons->checkedButton()->text(), QStringLiteral("厂商名称统计"));
    QCOMPARE(w->part<QLabel>(QStringLiteral("Label9"))->text(), QStringLiteral("付款人："));
    // The button's pointer is null in this window, so shared code must test it before use.
    QVERIFY(!w->SpeedButton1);  // no print
    QJsonObject r = lastReport(*m_server);
    QCOMPARE(r.value("reportflag").toInt(-1), 2);
    QCOMPARE(r.value("condition1").toString(),
             QStringLiteral(" b.billdate>='2024-05-01' and b.billdate<='2024-05-15' and b.billstate=1 and b.billtype=1"));
    QCOMPARE(r.value("sort").toString(), QStringLiteral("b.billcode,a.by_billdate asc"));
    QVERIFY2(w->List->LastReadError.isEmpty(), qPrintable(w->List->LastReadError));
    QVERIFY(press(w->SpeedButton27));
    QVERIFY(press(w->SpeedButton3));
    // After 全清 the date and state clauses are gone, but the direction stays, as in the stock
    // windows.
    QCOMPARE(lastReport(*m_server).value("condition1").toString(), QStringLiteral("1=1 and b.billtype=1"));

    auto t = open<TFrm_RE_SS_ChargeTotal1>();
    QVERIFY(t);
    QCOMPARE(t->windowTitle(), QStringLiteral("收款汇总统计"));
    // Choosing months as the type and also grouping by month puts the same expression into the
    // lists twice. The first is the grid's month column with its alias, the second the type's own
    // column.
    qobject_cast<QRadioButton *>(t->RadioButtons->button(9))->click();
    QVERIFY(press(t->CheckBox23));
    r = lastReport(*m_server);
    QCOMPARE(r.value("reportflag").toInt(-1), 3);
    QCOMPARE(r.value("condition2").toString(),
             QStringLiteral("convert(nvarchar(7),b.billdate,120) as by_date,convert(nvarchar(7),b.billdate,120)"));
    QCOMPARE(r.value("condition3").toString(),
             QStringLiteral("convert(nvarchar(7),b.billdate,120),convert(nvarchar(7),b.billdate,120)"));
    QCOMPARE(t->LB_Msg->text(), QStringLiteral("年月统计【按年月分组小计】"));
    QVERIFY2(t->List->LastReadError.isEmpty(), qPrintable(t->List->LastReadError));
}

// The stock summary sends its period in startdate and enddate and splits its filter: product
// clauses go into condition1, document clauses into condition2. Both start with " and 1=1", so
// they can be hung on to a condition already there.
void TestStatistics::stockSummaryRequests()
{
    SessionSettings &s = Session();
    s.RightName = QStringLiteral("操作员");
    s.RightDetail = QStringLiteral("0104702,0104002");
    const QString name = s.OperatorName;
    s.OperatorName = QStringLiteral("张三");
    auto w = open<TFrm_RE_SS_SaleTotal2>();
    QVERIFY(w);
    QJsonObject r = lastReport(*m_server);
    QCOMPARE(r.value("reportflag").toInt(-1), 4);
    QCOMPARE(r.value("dateflag").toInt(-1), 0);
    QCOMPARE(r.value("startdate").toString(), QStringLiteral("2024-05-01"));
    QCOMPARE(r.value("enddate").toString(), QStringLiteral("2024-05-15"));
    QCOMPARE(r.value("condition1").toString(), QStringLiteral(" and 1=1"));
    QCOMPARE(r.value("condition2").toString(),
             QStringLiteral(" and 1=1 and a.billstate=1 and (a.ywy_name='张三' or a.ywy_name='' or a.ywy_name is null)"));
    QCOMPARE(r.value("condition3").toString(), QString());
    QCOMPARE(r.value("sort").toString(), QString());
    QCOMPARE(w->LB_Msg->text(), QStringLiteral("按开单日期统计"));
    // The operator's name and right are put back before the next reads, which is why condition2
    // further down has no clause on ywy_name any more.
    s.OperatorName = name;
    s.RightName = QStringLiteral("管理员权限");

    // Product text and a picked warehouse; the period from a quick item, which reads at once.
    QTest::mouseClick(w->CheckBox6, Qt::LeftButton);
    // The one text is looked for in the code, the name, the name code, the model and the remark,
    // so the quote has to be doubled in five places.
    QTest::keyClicks(w->Edit3, QStringLiteral("O'Neil"));
    QTest::mouseClick(w->CheckBox2, Qt::LeftButton);
    // The box takes the shown name together with its id; the request uses the id, as a.storeid=3.
    w->Box_Store->setValue(QStringLiteral("主仓库"), 3);
    QAction *lastMonth = nullptr;
    // The menu item is found by its caption, so the test does not depend on the item's place in
    // the menu.
    for (QAction *a : w->PM_SelDate->actions())
        if (a->text() == QStringLiteral("上月"))
            lastMonth = a;
    QVERIFY(lastMonth);
    lastMonth->trigger();
    QVERIFY(idle());
    r = lastReport(*m_server);
    // Last month, seen from the fixed 15 May, is the whole of April.
    QCOMPARE(r.value("startdate").toString(), QStringLiteral("2024-04-01"));
    QCOMPARE(r.value("enddate").toString(), QStringLiteral("2024-04-30"));
    QCOMPARE(r.value("condition1").toString(),
             QStringLiteral(" and 1=1 and (a.tablecode like '%O''Neil%' or  (a.name like '%O''Neil%' or a.namecode like "
                            "'%O''Neil%') or a.goodsmodal like '%O''Neil%'  or a.remark like '%O''Neil%')"));
    QCOMPARE(r.value("condition2").toString(), QStringLiteral(" and 1=1 and a.storeid=3 and a.billstate=1"));
    QVERIFY2(w->List->LastReadError.isEmpty(), qPrintable(w->List->LastReadError));
    // The audit date re-reads at once.
    QTest::mouseClick(w->DateKinds->button(1), Qt::LeftButton);
    QVERIFY(idle());
    QCOMPARE(lastReport(*m_server).value("dateflag").toInt(-1), 1);
    QCOMPARE(w->SpdSelDate->text(), QStringLiteral("审核日期："));
    QCOMPARE(w->LB_Msg->text(), QStringLiteral("按审核日期统计"));
    // 刷新 after changing the pickers reads the previous period again.
    w->DateTimePicker1->setDate(QDate(2023, 1, 1));
    w->Refresh1->trigger();
    QVERIFY(idle());
    // The start date is still April's although the picker says 2023-01-01: 刷新 repeats the period
    // last read, and a change in the pickers counts only when 统计 is pressed.
    QCOMPARE(lastReport(*m_server).value("startdate").toString(), QStringLiteral("2024-04-01"));
}

void TestStatistics::stockSummaryBandsAndFilter()
{
    auto w = open<TFrm_RE_SS_SaleTotal2>();
    QVERIFY(w);
    // Made narrow so that the columns do not fit and there is something to scroll sideways.
    w->resize(700, 500);
    GridView *g = w->cxGDBTV_M;
    QStringList bands;
    // Each band is written as its caption and its parent's index, -1 for a top band: 入库@2 lies
    // under band 2, which is 本期. The column check that follows uses the same numbering, where 4 is
    // 出库.
    for (const GridBand &b : g->bands())
        bands << b.caption + QLatin1Char('@') + QString::number(b.parent);
    QCOMPARE(bands, (QStringList{"产品@-1", "期初@-1", "本期@-1", "入库@2", "出库@2", "期末@-1"}));
    QCOMPARE(g->column(columnOf(g, "by_curout_amt")).band, 4);
    // Band colours: the product band, the top bands and the sub-bands, each bold.
    QStringList looks;
    for (const GridBand &b : g->bands())
        looks << b.look.background.name() + (b.look.bold ? QStringLiteral(" bold") : QString());
    QCOMPARE(looks, (QStringList{"#8ac5ff bold", "#ffd6ac bold", "#ffd6ac bold", "#e1e1ff bold", "#e1e1ff bold",
                                 "#ffd6ac bold"}));
    // The product band stays at the left edge while the grid scrolls sideways.
    const QList<int> frozen = FrozenColumns(g);
    // The frozen columns are those of the product band. They are drawn by a second table view laid
    // over the grid's left edge, found below by its object name.
    QCOMPARE(frozen.size(), 6);
    QCOMPARE(frozen.first(), columnOf(g, "tablecode"));
    auto *fixed = g->tableView()->findChild<QTableView *>(QStringLiteral("FrozenColumnsView"));
    QVERIFY(fixed && fixed->isVisible());
    auto *productBand = g->findChild<QWidget *>(QStringLiteral("FrozenBandCell"));
    QVERIFY(productBand && productBand->isVisible());
    // The band cell is laid out a turn after the grid: on a loaded machine it can still be empty.
    QTRY_VERIFY(productBand->width() > 3 && productBand->height() > 0);
    // Three pixels from the left at half height is taken as a point on the band's ground colour;
    // 138, 197, 255 is #8ac5ff, the product band's colour checked above.
    QCOMPARE(productBand->grab().toImage().pixelColor(3, productBand->height() / 2), QColor(138, 197, 255));
    const int x = fixed->geometry().x();
    // Scrolled to the far right, the overlay must keep its place while the columns under it move.
    g->tableView()->horizontalScrollBar()->setValue(g->tableView()->horizontalScrollBar()->maximum());
    QCOMPARE(fixed->geometry().x(), x);

    // January 2024 on the document date: the demo's audited moves (stock-in and stock-out, both sides of
    // the transfer, the disassembly) after the opening stock.
    w->DateTimePicker1->setDate(QDate(2024, 1, 1));
    w->DateTimePicker2->setDate(QDate(2024, 1, 31));
    QVERIFY(press(w->SpeedButton3));
    auto codes = [&] {
        QStringList out;
        const int c = columnOf(g, "tablecode"), in = columnOf(g, "by_curin_qty"), out_ = columnOf(g, "by_curout_qty"),
                  end = columnOf(g, "by_end_amt");
        // Group captions and subtotals are skipped. The closing amount is taken from the cell's
        // value and not its text, because init() sets amounts to no decimals and 2897.85 would
        // lose its fraction.
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->isDataRow(r))
                out << g->cellText(r, c) + QLatin1Char('|') + g->cellText(r, in) + QLatin1Char('|') + g->cellText(r, out_)
                           + QLatin1Char('|') + QString::number(g->cellValue(r, end).toDouble());
        return out;
    };
    // Columns are code, in, out and closing amount. C9001 shows 100 in and 20 out, which agrees
    // with the closing quantity of 80 in the grouped check below.
    const QStringList moved{"C9001|100|20|30", "P0001|12|3|7610.1", "P0002|0|4|2897.85", "P0003|1|2|2366.9"};
    QCOMPARE(codes(), moved);
    // The count is kept to show that toggling the filter works on the rows already read and sends
    // nothing.
    const int reads = (*m_server)->requests(QStringLiteral("RE_Report/")).size();
    // Unticking the filter shows the product without movement at once, without a read; ticking hides it again.
    QTest::mouseClick(w->CB_Filter, Qt::LeftButton);
    QCOMPARE(codes(), QStringList(moved) << "S91|0|0|0");
    QTest::mouseClick(w->CB_Filter, Qt::LeftButton);
    QCOMPARE(codes(), moved);
    QCOMPARE((*m_server)->requests(QStringLiteral("RE_Report/")).size(), reads);

    // Category subtotals: "小计" in every group footer under the first column, "合计" in the grid footer.
    QVERIFY(press(w->CheckBox23));
    QCOMPARE(g->groupColumns(), QList<int>{columnOf(g, "by_goodstype")});
    const QList<int> cols{columnOf(g, "tablecode"), columnOf(g, "by_end_qty")};
    // The product without movement is missing because the filter is ticked again. The subtotals
    // are 10 and 80 + 50 + 80 = 210, and together they make the footer's 220.
    const QStringList expected{"G:- 产品类别 : 电子产品", "P0001|10", "F:小计|10",
                               "G:- 产品类别 : 配件", "C9001|80", "P0002|50", "P0003|80", "F:小计|210"};
    QCOMPARE(layout(g, cols).join(QLatin1Char('/')), expected.join(QLatin1Char('/')));
    QCOMPARE(g->footerText(cols[0]), QStringLiteral("合计"));
    QCOMPARE(g->footerText(cols[1]), QStringLiteral("220"));
}

// The no-movement filter keeps a row when any of the eight figures is not zero (a NULL counts
// as zero); a figure the report lacks counts as zero.
void TestStatistics::stockSummaryMovingRows_data()
{
    QTest::addColumn<QString>("field");  // the one figure set, "" for none
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("shown");
    QTest::newRow("all zero") << QString() << QVariant() << false;
    // Each of the eight figures is tried alone, so one left out of the check would be noticed. The
    // negative case makes sure the test is for "not zero" and not for "above zero".
    for (const char *f : {"by_start_qty", "by_start_amt", "by_curin_qty", "by_curin_amt", "by_curout_qty",
                          "by_curout_amt", "by_end_qty", "by_end_amt"}) {
        QTest::addRow("%s", f) << QString::fromLatin1(f) << QVariant(0.5) << true;
        QTest::addRow("%s negative", f) << QString::fromLatin1(f) << QVariant(-3.0) << true;
        QTest::addRow("%s NULL", f) << QString::fromLatin1(f) << QVariant() << false;
    }
    // The price is 9 but is not one of the eight figures, so it does not keep the row.
    QTest::newRow("another number") << QStringLiteral("price") << QVariant(9.0) << false;
}

void TestStatistics::stockSummaryMovingRows()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, shown);
    MemTable t;
    t.addField(QStringLiteral("tablecode"), FieldKind::WideText);
    t.addField(QStringLiteral("price"), FieldKind::Float);
    // The closing amount is left out of the table to show that a missing field does not stop the
    // filter or count as movement.
    for (const char *f : {"by_start_qty", "by_start_amt", "by_curin_qty", "by_curin_amt", "by_curout_qty",
                          "by_curout_amt", "by_end_qty"})  // no by_end_amt: counts as zero
        t.addField(QString::fromLatin1(f), FieldKind::Float);
    QVERIFY(t.open());
    // row 0 moves in, row 1 is the case, row 2 is all zero, row 3 has its closing stock
    const auto row = [&](const char *code, const QString &name, const QVariant &v) {
        t.append();
        t.setFieldValue(0, QString::fromLatin1(code));
        // Field 0 is the code; the rest start as zero, so a row differs from an empty one by the
        // single figure set next.
        for (int f = 1; f < t.fieldCount(); ++f)
            t.setFieldValue(f, 0.0);
        // For by_end_amt the table has no field, so the value is dropped and the row stays all
        // zero. An invalid QVariant is stored as NULL.
        if (!name.isEmpty() && t.hasField(name))
            t.setFieldValue(name, v);
        QVERIFY(t.post());
    };
    row("P1", QStringLiteral("by_curin_qty"), 2.0);
    row("P2", field, value);
    row("P3", QString(), QVariant());
    row("P4", QStringLiteral("by_end_qty"), 1.0);
    // Without its field, even 0.5 in by_end_amt cannot keep row 1. Rows 0 and 3 are kept in every
    // case and row 2 in none, so the result is 0, 1, 3 or 0, 3.
    const bool lacking = field == QLatin1String("by_end_amt");
    QCOMPARE(StockSummaryMovingRows(t), shown && !lacking ? (QVector<int>{0, 1, 3}) : (QVector<int>{0, 3}));
}

void TestStatistics::configurationReadOncePerWindow_data()
{
    QTest::addColumn<int>("window");  // 0 库存汇总统计, 1 入库明细统计, 2 入库汇总统计
    QTest::newRow("库存汇总统计") << 0;
    QTest::newRow("入库明细统计") << 1;
    QTest::newRow("入库汇总统计") << 2;
}

// The column configuration is read when the window opens; 统计 and the grouping box build the
// columns again from it and read only the report; 表格列配置's road reads it again.
void TestStatistics::configurationReadOncePerWindow()
{
    QFETCH(int, window);
    // Counts the recorded reads of the column configuration alone; other tables fetched through
    // the same address are told apart by the table name in the body.
    const auto configReads = [&] {
        int n = 0;
        for (const TestServer::Request &q : (*m_server)->requests(QStringLiteral("AA_GetPackData/")))
            if (QJsonDocument::fromJson(q.body).object().value("tablename").toString() == QLatin1String("aa_stafflvcfg"))
                ++n;
        return n;
    };
    const int before = configReads();
    std::unique_ptr<TStatShell> w;
    if (window == 0)
        w = open<TFrm_RE_SS_SaleTotal2>();
    else if (window == 1)
        w = open<TFrm_RE_SS_SaleDetail1>();
    else
        w = open<TFrm_RE_SS_SaleTotal1>();
    QVERIFY(w);
    // Opening may read the configuration more than once, so the count after opening is the base
    // for what follows, not a fixed number.
    const int opened = configReads();  // the columns' (and a frame window's captions)
    QVERIFY(opened > before);
    // The three windows are held through their common base, so the button is looked up by its
    // object name.
    QToolButton *stat = w->findChild<QToolButton *>(QStringLiteral("SpeedButton3"));
    QVERIFY(stat);
    const int columns = w->cxGDBTV_M->columnCount();
    const int reports = (*m_server)->requests(QStringLiteral("RE_Report/")).size();
    // The two presses of the grouping box cancel out, so the column count can be compared with the
    // first one. All four presses read the report, which gives the count of four more.
    QVERIFY(press(stat));
    QVERIFY(press(w->CheckBox23));
    QVERIFY(press(stat));
    QVERIFY(press(w->CheckBox23));
    QCOMPARE(configReads(), opened);
    QCOMPARE((*m_server)->requests(QStringLiteral("RE_Report/")).size(), reports + 4);
    QCOMPARE(w->cxGDBTV_M->columnCount(), columns);
    QVERIFY2(w->List->LastReadError.isEmpty(), qPrintable(w->List->LastReadError));
    // This road must read the configuration again, exactly once; otherwise changed column settings
    // would not reach an open window.
    w->RunGridWorker();
    QVERIFY(idle());
    QCOMPARE(configReads(), opened + 1);
}

void TestStatistics::exportRefusedWithoutRight_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("text");
    QTest::newRow("库存汇总统计") << 0
                            << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->库存汇总统计中添加【导出】权限！";
    QTest::newRow("付款汇总统计") << 1
                            << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->付款汇总统计中添加【导出】权限！";
    QTest::newRow("出库汇总统计") << 2
                            << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->出库汇总统计中添加【导出】权限！";
}

// Each window must name itself in the refusal, including the direction: the payment and stock-out
// titles come from the argument 1.
void TestStatistics::exportRefusedWithoutRight()
{
    QFETCH(int, window);
    QFETCH(QString, text);
    std::unique_ptr<TStatShell> w;
    if (window == 0)
        w = open<TFrm_RE_SS_SaleTotal2>();
    else if (window == 1)
        w = open<TFrm_RE_SS_ChargeTotal1>(1);
    else
        w = open<TFrm_RE_SS_SaleTotal1>(1);
    QVERIFY(w);
    // The rights are taken away after the window has opened, so the refusal shows that they are
    // looked at when 导出 is pressed and not remembered from the opening.
    Session().RightName = QStringLiteral("操作员");
    Session().RightDetail = QStringLiteral("0104702,0102802,0102602");
    MsgBoxCatcher boxes;
    QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), text);
}

// A zero is grey and not bold in the figure columns listed. Other values are blue, pink or white
// on orange where the column has a look of its own; elsewhere nothing is drawn and the grid's
// normal look stays.
void TestStatistics::cellLooks_data()
{
    QTest::addColumn<int>("kind");  // 0 stock detail, 1 stock summary, 2 charge detail, 3 charge summary, 4 stock by product
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<QRgb>("text");
    QTest::addColumn<QRgb>("background");  // 0: none
    QTest::addColumn<bool>("bold");
    const QRgb grey = qRgb(128, 128, 128), white = qRgb(255, 255, 255), blue = qRgb(0, 0, 255),
               orange = qRgb(255, 140, 26), pink = qRgb(255, 53, 154);
    QTest::newRow("qty 0") << 0 << "qty" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("qty 5") << 0 << "qty" << "5" << true << blue << QRgb(0) << true;
    QTest::newRow("price") << 0 << "price" << "9.5" << true << pink << QRgb(0) << true;
    QTest::newRow("amt 99.5") << 0 << "amt" << "99.5" << true << white << orange << true;
    QTest::newRow("amt 0") << 0 << "amt" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("profit 0") << 0 << "profit" << "0" << true << grey << QRgb(0) << false;
    // The text "0" in a name column gets no look, so the rule goes by the field and not just by
    // the value.
    QTest::newRow("name 0") << 0 << "name" << "0" << false << QRgb(0) << QRgb(0) << false;
    QTest::newRow("by_totalamt 0") << 1 << "by_totalamt" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("by_totalamt 3") << 1 << "by_totalamt" << "3" << false << QRgb(0) << QRgb(0) << false;
    QTest::newRow("charge amt") << 2 << "amt" << "120.5" << true << white << orange << true;
    QTest::newRow("charge amt 0") << 2 << "amt" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("by_factamt 0") << 3 << "by_factamt" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("by_factamt") << 3 << "by_factamt" << "120.5" << true << white << orange << true;
    QTest::newRow("discamt 0") << 3 << "by_discamt" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("discamt 2") << 3 << "by_discamt" << "2" << false << QRgb(0) << QRgb(0) << false;
    QTest::newRow("end qty") << 4 << "by_end_qty" << "7" << true << blue << QRgb(0) << true;
    QTest::newRow("end qty 0") << 4 << "by_end_qty" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("end amt") << 4 << "by_end_amt" << "70" << true << white << orange << true;
    QTest::newRow("opening 0") << 4 << "by_start_amt" << "0" << true << grey << QRgb(0) << false;
    QTest::newRow("opening 3") << 4 << "by_start_amt" << "3" << false << QRgb(0) << QRgb(0) << false;
}

void TestStatistics::cellLooks()
{
    QFETCH(int, kind);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, drawn);
    QFETCH(QRgb, text);
    QFETCH(QRgb, background);
    QFETCH(bool, bold);
    CellLook look;
    // Fresh default settings are used in place of the program's session, so the looks do not
    // depend on what other tests set.
    const SessionSettings s;
    // The order has to match the kind numbers in the data rows. Number 4, the stock summary, is
    // not in the array and has a function of its own.
    const StatWindowKind *kinds[] = {&SaleDetailStatKind(), &SaleTotalStatKind(), &ChargeDetailStatKind(),
                                     &ChargeTotalStatKind()};
    const bool set = kind < 4 ? kinds[kind]->cells(field, value, s, look) : StockSummaryCellLook(field, value, s, look);
    QCOMPARE(set, drawn);
    // When nothing is drawn, the contents of the look are not meant to be used, so they are not
    // compared.
    if (!drawn)
        return;
    QCOMPARE(look.text.rgb(), text);
    // A valid opaque colour always has its alpha bits set, so 0 can stand for "no background"
    // without being taken for black.
    QCOMPARE(look.background.isValid() ? look.background.rgb() : QRgb(0), background);
    QCOMPARE(look.bold, bold);
}

void TestStatistics::bandLayout_data()
{
    QTest::addColumn<QStringList>("places");   // band/sub per column
    QTest::addColumn<QStringList>("bands");   // caption@parent
    QTest::addColumn<QList<int>>("columnBand");
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<int>("fixed");
    // A column without a band goes to 产品, and a sub-band gets its own index after its parent: the
    // columns land in bands 0, 1, 3, 4 and 5, and none in 2, which is only the heading 本期.
    QTest::newRow("in configuration order")
        << QStringList{"/", "期初/", "本期/入库", "本期/出库", "期末/"}
        << QStringList{"产品@-1", "期初@-1", "本期@-1", "入库@2", "出库@2", "期末@-1"} << QList<int>{0, 1, 3, 4, 5}
        << QList<int>{0, 1, 2, 3, 4} << 0;
    // 出库 is met first and so comes before 入库. 调整 gets no band and its column joins 出库. Columns of
    // one band are then brought together: band 2 has columns 1, 3 and 4, band 3 has column 2,
    // which gives the order 0, 1, 3, 4, 2.
    QTest::newRow("sub-bands in the order of their first columns")
        << QStringList{"/", "本期/出库", "本期/入库", "本期/出库", "本期/调整"}
        << QStringList{"产品@-1", "本期@-1", "出库@1", "入库@1"} << QList<int>{0, 2, 3, 2, 2}
        << QList<int>{0, 1, 3, 4, 2} << 0;
    // 产品 is only the second band met, index 1, but it is the fixed one, so its column is shown
    // first; the two 期初 columns follow side by side and 备注栏 comes last.
    QTest::newRow("a band named nowhere else becomes its own top band")
        << QStringList{"期初/", "/", "备注栏/", "期初/"}
        << QStringList{"期初@-1", "产品@-1", "备注栏@-1"} << QList<int>{0, 1, 2, 0} << QList<int>{1, 0, 3, 2} << 1;
}

void TestStatistics::bandLayout()
{
    QFETCH(QStringList, places);
    QFETCH(QStringList, bands);
    QFETCH(QList<int>, columnBand);
    QFETCH(QList<int>, order);
    QFETCH(int, fixed);
    QList<BandSlot> in;
    // The part before the slash is the band and the part after it the sub-band; "/" gives two
    // empty names and "期初/" an empty sub-band.
    for (const QString &s : places)
        in.append({s.section(QLatin1Char('/'), 0, 0), s.section(QLatin1Char('/'), 1)});
    const BandLayout l = LayOutBands(in, {QStringLiteral("产品"), QStringLiteral("本期"), QStringLiteral("入库"), true, {}, {}, {}});
    QStringList got;
    for (int i = 0; i < l.captions.size(); ++i)
        got << l.captions.at(i) + QLatin1Char('@') + QString::number(l.parents.at(i));
    QCOMPARE(got, bands);
    QCOMPARE(l.columnBand, columnBand);
    QCOMPARE(l.order, order);
    QCOMPARE(l.fixedBand, fixed);
}

void TestStatistics::failedReadSaysWhy()
{
    (*m_server)->setFault(QStringLiteral("RE_Report/"), TestServer::Fault::httpError(500, "boom"));
    // The fault is set before opening, since the window reads by itself as it opens, and is lifted
    // before the first check so that a failure here cannot spoil the tests after it.
    auto w = open<TFrm_RE_SS_SaleDetail1>();
    (*m_server)->clearFault(QStringLiteral("RE_Report/"));
    QVERIFY(w);
    QVERIFY(!w->List->LastReadError.isEmpty());
    QVERIFY2(w->cxGDBTV_M->emptyText().startsWith(QStringLiteral("提示：数据加载失败！原因：")),
             qPrintable(w->cxGDBTV_M->emptyText()));
    // A failed read must not leave the window locked: the operator has to be able to press 统计
    // again.
    QVERIFY(w->isEnabled());
    QCOMPARE(w->cxGDBTV_M->rowCount(), 0);
}

// Three lines of a February stock-in whose amounts have more decimals than the grid shows.
void insertFebruaryStockIn(TestServerFixture &server)
{
    // Several tests and data rows need these lines, but the database lasts for the whole run, so
    // they go in once. A second insert would double the figures the tests expect.
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // The totals agree with the lines below: 1.5 + 1 + 2 = 4.5 pieces, and 263.0075 + 100.005 +
    // 0.125 = 363.1375.
    QVERIFY(server->exec(1, "INSERT INTO ss_sale (saleid, billdate, billcode, op_name, billtype, billstate, companyid, storeid, "
                            "kh_name, totalqty, totalamt) VALUES (901, '2024-02-10', 'RK20240210-0001', '张三', 0, 1, 3, 1, "
                            "'天津原料供应', 4.5, 363.1375)"));
    QVERIFY(server->exec(1, "INSERT INTO ss_saledetail (saleid, goodsid, tablecode, name, unitid, qty, z_qty, price, newprice, "
                            "disc, amt, costamt) VALUES (901, 1, 'P0001', '显示器', 1, 1.5, 1.5, 175.34, 175.34, 1, 263.0075, 263.0075), "
                            "(901, 1, 'P0001', '显示器', 1, 1, 1, 100.005, 100.005, 1, 100.005, 100.005), "
                            "(901, 2, 'P0002', '键盘', 1, 2, 2, 0.0625, 0.0625, 1, 0.125, 0.125)"));
}

// The file holds what the grid shows: the amounts at the grid's decimals, the group rows with
// their captions and the subtotals the grid shows, and a 合计 that adds the rows written. With a
// row unticked, only the ticked rows and their groups.
void TestStatistics::exportHoldsWhatTheGridShows_data()
{
    QTest::addColumn<bool>("allTicked");
    QTest::addColumn<QString>("text");
    // The 合计 adds the rounded amounts written: 263.01 + 100.01 + 0.13 = 363.15, where the stored
    // amounts would give 363.14. The subtotal is the grid's own, 363.0125 shown as 363.01, so it
    // differs by a cent from its two lines.
    QTest::newRow("all rows ticked") << true
                                     << "日期,入库单号,数量,金额\r\n"
                                        "产品编号 : P0001,,,\r\n"
                                        "2024-02-10,RK20240210-0001,1.5,263.01\r\n"
                                        "2024-02-10,RK20240210-0001,1.0,100.01\r\n"
                                        "小计,,2.5,363.01\r\n"
                                        "产品编号 : P0002,,,\r\n"
                                        "2024-02-10,RK20240210-0001,2.0,0.13\r\n"
                                        "小计,,2.0,0.13\r\n"
                                        "合计,,4.5,363.15\r\n";
    // The subtotal of P0001 remains the grid's 2.5 and 363.01 though one of its lines is left out,
    // while the 合计 covers the written rows only: 1.5 + 2.0 = 3.5 and 263.01 + 0.13 = 263.14.
    QTest::newRow("second line unticked") << false
                                          << "日期,入库单号,数量,金额\r\n"
                                             "产品编号 : P0001,,,\r\n"
                                             "2024-02-10,RK20240210-0001,1.5,263.01\r\n"
                                             "小计,,2.5,363.01\r\n"
                                             "产品编号 : P0002,,,\r\n"
                                             "2024-02-10,RK20240210-0001,2.0,0.13\r\n"
                                             "小计,,2.0,0.13\r\n"
                                             "合计,,3.5,263.14\r\n";
}

void TestStatistics::exportHoldsWhatTheGridShows()
{
    QFETCH(bool, allTicked);
    insertFebruaryStockIn(*m_server);
    if (QTest::currentTestFailed())
        return;
    auto w = openFebruaryStockIn();
    QVERIFY(w);
    GridView *g = w->cxGDBTV_M;
    const QList<int> cols = januaryColumns(g);
    // Halves are rounded up at the second decimal: 100.005 shows as 100.01 and 0.125 as 0.13.
    const QStringList shown{"G:- 产品编号 : P0001", "2024-02-10|RK20240210-0001|1.5|263.01", "2024-02-10|RK20240210-0001|1.0|100.01",
                            "F:小计||2.5|363.01", "G:- 产品编号 : P0002", "2024-02-10|RK20240210-0001|2.0|0.13", "F:小计||2.0|0.13"};
    QCOMPARE(layout(g, cols).join(QLatin1Char('/')), shown.join(QLatin1Char('/')));
    // The subtotal is the sum of the stored amounts (363.0125); the 合计 of the file adds its rows.
    // Only some columns: the file then holds those.
    for (int c = 0; c < g->columnCount(); ++c)
        g->tableView()->horizontalHeader()->setSectionHidden(c, !cols.contains(c));
    g->selectAllRows();
    // Counted in view rows, with the caption of P0001 as row 0, row 2 is its second line, the one
    // of 100.005.
    if (!allTicked)
        g->setRowSelected(2, false);

    // The name is given without an ending, and the export adds .TXT itself, as the success message
    // and the file opened next show.
    const QString txt = m_dir.filePath(QStringLiteral("export_%1").arg(allTicked));
    QCOMPARE(exportTo(w.get(), 3, txt), QStringList{QStringLiteral("导出成功！已保存到本机电脑上：") + txt + QStringLiteral(".TXT")});
    QFile text(txt + QStringLiteral(".TXT"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    // QTEST compares with the data column named "text"; the local variable of that name is the
    // file.
    QTEST(QString::fromUtf8(text.readAll()), "text");

    // The workbook's cells hold the same numbers as the text (the XML writes each cell's value).
    const QString xml = m_dir.filePath(QStringLiteral("export_%1.xml").arg(allTicked));
    QCOMPARE(exportTo(w.get(), 5, xml).size(), 1);
    QFile file(xml);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader r(&file);
    QStringList values;  // per row: the values of its number cells
    QStringList row;
    // The loop also ends on malformed XML, which is why hasError() is asked afterwards.
    while (!r.atEnd()) {
        r.readNext();
        // Cells without a value attribute, such as captions and document numbers, are passed over,
        // so a group's caption row ends up as an empty string.
        if (r.isStartElement() && r.name() == u"cell" && r.attributes().hasAttribute(QStringLiteral("value")))
            row << r.attributes().value(QStringLiteral("value")).toString();
        if (r.isEndElement() && (r.name() == u"row" || r.name() == u"footer")) {
            // The collected values are closed off at the end of a row or footer and the list
            // emptied, or they would run on into the next row.
            values << row.join(QLatin1Char(' '));
            row.clear();
        }
    }
    QVERIFY(!r.hasError());
    // Dates as their days, then quantity and amount; group rows their subtotals.
    const QStringList expected = allTicked
        ? QStringList{"", "2024-02-10 1.5 263.01", "2024-02-10 1 100.01", "2.5 363.01", "", "2024-02-10 2 0.13", "2 0.13", "4.5 363.15"}
        : QStringList{"", "2024-02-10 1.5 263.01", "2.5 363.01", "", "2024-02-10 2 0.13", "2 0.13", "3.5 263.14"};
    // The values are plain numbers, so 1.0 appears as 1, but the amounts are already rounded to
    // the grid's decimals: 100.01, not 100.005.
    QCOMPARE(values, expected);
}

// Tick boxes on and none ticked: nothing is written and the operator is told why.
void TestStatistics::exportWithNoRowTicked()
{
    insertFebruaryStockIn(*m_server);
    if (QTest::currentTestFailed())
        return;
    auto w = openFebruaryStockIn();
    QVERIFY(w);
    w->cxGDBTV_M->clearRowSelection();
    bool dialog = false;
    // Should a save dialog appear after all, the handler closes it and sets the flag; without it
    // the click would hang in the dialog's event loop.
    onNextModal<QFileDialog>([](QFileDialog *d) { d->reject(); }, &dialog, 2000);
    MsgBoxCatcher boxes;
    QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("当前无勾选的数据！")});
    // The short wait gives a dialog that opens late the chance to be caught before its absence is
    // checked.
    QTest::qWait(200);
    QVERIFY(!dialog);
}

// A group row shows its caption whole, across the columns that have nothing of their own in it,
// not cut at the first column's edge.
void TestStatistics::groupCaptionSpansTheRow()
{
    auto w = openStockInDetail(QDate(2024, 1, 1), QDate(2024, 1, 31));
    QVERIFY(w);
    GridView *g = w->cxGDBTV_M;
    QVERIFY(g->isGroupRow(0));
    QTableView *v = g->tableView();
    const QList<int> visible = g->visibleColumns();
    QVERIFY(visible.size() > 2);
    const int first = visible.first();
    v->horizontalHeader()->resizeSection(first, 40);  // far too narrow for "- 产品编号 : C9001"
    // Lets the new column width take effect in the layout before positions are measured.
    QApplication::processEvents();
    const QString caption = g->cellText(0, first);
    QCOMPARE(caption, QStringLiteral("- 产品编号 : C9001"));
    // The caption is measured in the font the group row is painted with; bold text is wider, and
    // the plain font would ask for too little room.
    QFont bold = g->styles().font;
    bold.setBold(g->styles().group.bold);
    const QRect span = g->groupCaptionRect(0);
    const QRect firstCell = v->visualRect(v->model()->index(0, first));
    // The caption begins at the first visible column's edge and has to be wider than its text by
    // at least 8 pixels, although that column is only 40 wide.
    QCOMPARE(span.left(), firstCell.left());
    QVERIFY2(span.width() > QFontMetrics(bold).horizontalAdvance(caption) + 8,
             qPrintable(QStringLiteral("%1 px for the caption").arg(span.width())));
    // Data rows have no caption area, so their rectangle is the null one.
    QCOMPARE(g->groupCaptionRect(1), QRect());  // a data row
    // What the view paints: the caption's colour beyond the first column, in the group row only.
    const QImage shot = v->viewport()->grab().toImage();
    const QColor blue = g->styles().group.text;
    QVERIFY(blue.isValid());
    // Looks for one pixel of exactly the caption's colour. The coordinates are scaled because the
    // picture has more pixels than the viewport on a high-density screen: at a ratio of 2, x 50 is
    // read at 100.
    auto inked = [&](const QRect &area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (QColor(shot.pixel(x * shot.width() / v->viewport()->width(), y * shot.height() / v->viewport()->height())) == blue)
                    return true;
        return false;
    };
    // The area starts 2 pixels past the first column and ends with the caption's span. Its bottom
    // is kept one row height above the viewport's end, so the same area moved down a row is still
    // inside the picture.
    const QRect beyond = QRect(firstCell.right() + 2, firstCell.top(), span.right() - firstCell.right() - 2, firstCell.height())
                             .intersected(v->viewport()->rect().adjusted(0, 0, 0, -v->rowHeight(0)));
    QVERIFY(beyond.width() > 20);
    QVERIFY(inked(beyond));
    // The same spot in the data row below must be without the caption's colour, which shows that
    // the ink found above belongs to the caption and not to a cell beneath it.
    QVERIFY(!inked(beyond.translated(0, v->rowHeight(0))));
}

// Makes a main() with a QApplication, as the windows are widgets. The generated moc code is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
