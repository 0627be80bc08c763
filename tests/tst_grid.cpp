// The grid over a memory table: models, row numbers, footer summaries, sorting, check-box
// selection, editors, and the grid kit's helpers.

#include "activityindicator.h"
#include "griddelegate.h"
#include "gridgroup.h"
#include "gridkit.h"
#include "gridmodel.h"
#include "gridview.h"
#include "memtable.h"
#include "memtablemodel.h"
#include "textruns.h"
#include "shell/bandheader.h"
#include "shell/celllook.h"
#include "platform/worker.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Field indexes of the table built by makeTable. The order must follow its addField calls, because
// setFieldValue, setValue and the typed getters address fields by these numbers; State, for
// instance, is 6 and stands for the field named billstate.
enum F { Id, Name, Qty, Amt, Day, Flag, State };

// id, name, qty, amt, day, flag, state
MemTable makeTable()
{
    MemTable t;
    t.addField(QStringLiteral("id"), FieldKind::Int32);
    // The length of 10 comes back in the editors test, where the text editor of this column must
    // limit its input to 10 characters.
    t.addField(QStringLiteral("name"), FieldKind::WideText, 10);
    t.addField(QStringLiteral("qty"), FieldKind::Float);
    t.addField(QStringLiteral("amt"), FieldKind::Currency);
    t.addField(QStringLiteral("day"), FieldKind::Date);
    t.addField(QStringLiteral("flag"), FieldKind::Boolean);
    t.addField(QStringLiteral("billstate"), FieldKind::Int32);
    t.open();
    // The expectations of many tests are worked out from these four rows. qty adds up to 2 + 5 +
    // 1.5 + 4 = 12.5 and amt to 1000.5 + 20 + 300.25 + 0.25 = 1321. The days 3, 1, 2, 5 and the
    // amounts each give a different row order, so a sort by the wrong column shows. Changing a
    // value here means recomputing footers, sort orders and edit sums further down.
    const struct { int id; const char *name; double qty; double amt; int day; bool flag; int state; } rows[] = {
        {1, "螺丝", 2, 1000.5, 3, true, 0},
        {2, "垫片", 5, 20, 1, false, 1},
        {3, "螺母", 1.5, 300.25, 2, false, 0},
        {4, "钉子", 4, 0.25, 5, true, 1},
    };
    for (const auto &r : rows) {
        t.append();
        t.setFieldValue(Id, r.id);
        // The names are narrow literals holding UTF-8, so they are decoded explicitly instead of
        // relying on an implicit conversion.
        t.setFieldValue(Name, QString::fromUtf8(r.name));
        t.setFieldValue(Qty, r.qty);
        t.setFieldValue(Amt, r.amt);
        t.setFieldValue(Day, QDate(2024, 5, r.day));
        t.setFieldValue(Flag, r.flag);
        t.setFieldValue(State, r.state);
        t.post();
    }
    t.commitUpdates();
    return t;
}

// Builds a column description with just the properties most tests need. The width of 80 is the
// starting point for tests about widths; anything else keeps the default of GridColumn and is set
// by the caller before addColumn.
GridColumn column(const QString &field, const QString &caption, GridEditorKind editor = GridEditorKind::Text)
{
    GridColumn c;
    c.fieldName = field;
    c.caption = caption;
    c.editor = editor;
    c.width = 80;
    return c;
}

// Columns: 0 name (count "合计"), 1 qty (sum), 2 amt (sum, "#,##0.00"), 3 day, 4 flag, 5 billstate
void addColumns(GridView *g)
{
    GridColumn name = column(QStringLiteral("name"), QStringLiteral("名称"));
    // The format of this count holds no digit placeholder, so the footer shows the word itself.
    // The number behind it is read with summaryValue(0).
    name.footer = {SummaryKind::Count, SummaryPosition::Footer, QStringLiteral("合计")};
    g->addColumn(name);
    GridColumn qty = column(QStringLiteral("qty"), QStringLiteral("数量"), GridEditorKind::Calc);
    qty.displayFormat = QStringLiteral("0.##");
    qty.footer = {SummaryKind::Sum, SummaryPosition::Footer, {}};
    g->addColumn(qty);
    // The field is spelled in upper case here while the table calls it amt. The column still has
    // to find its data, whereas hasColumnForField compares with the spelling given here;
    // cellsShowTheirKinds checks both.
    GridColumn amt = column(QStringLiteral("AMT"), QStringLiteral("金额"), GridEditorKind::Currency);
    amt.decimals = 2;
    amt.displayFormat = QStringLiteral("#,##0.00");
    amt.footer = {SummaryKind::Sum, SummaryPosition::Footer, QStringLiteral("#,##0.00")};
    g->addColumn(amt);
    g->addColumn(column(QStringLiteral("day"), QStringLiteral("日期"), GridEditorKind::Date));
    g->addColumn(column(QStringLiteral("flag"), QStringLiteral("停用"), GridEditorKind::CheckBox));
    GridColumn state = column(QStringLiteral("billstate"), QStringLiteral("状态"), GridEditorKind::ImageComboBox);
    // Each item pairs a stored value with the text shown for it: a billstate of 0 reads 待审核 and 1
    // reads 已审核. The column therefore shows and edits descriptions while the table keeps the
    // integers.
    state.imageItems = {{0, QStringLiteral("待审核"), 0}, {1, QStringLiteral("已审核"), 1}};
    g->addColumn(state);
}

QStringList columnTexts(const GridView &g, int col)
{
    // Reads through cellText row by row in the order of the view, so after a sort the list comes
    // back in sorted order. Comparing two such lists is how the tests check row order.
    QStringList out;
    for (int r = 0; r < g.rowCount(); ++r)
        out << g.cellText(r, col);
    return out;
}

// Paint device that records the texts drawn on it, with their pen colour and boldness.
class TextRecorder : public QPaintDevice {
public:
    struct Item {
        QString text;
        QColor colour;
        bool bold;
    };
    // Turns paint calls into entries of the recorder's list. It claims AllFeatures so that
    // QPainter passes the work on as it is instead of emulating missing abilities, and texts
    // arrive in drawTextItem as texts.
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder *r) : QPaintEngine(AllFeatures), m_r(r) {}
        // QPainter refuses to start on a device whose engine returns false here.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        // QPainter reports just the parts of its state that changed since the last call, marked by
        // the dirty flags. Pen colour and boldness are therefore kept in members, ready for the
        // next text; reading them without testing the flags could pick up values that were not
        // sent.
        void updateState(const QPaintEngineState &s) override
        {
            if (s.state() & DirtyPen)
                m_pen = s.pen().color();
            if (s.state() & DirtyFont)
                m_bold = s.font().bold();
        }
        // This one is pure virtual in QPaintEngine and must exist. Like the two below it stays
        // empty, since lines, fills and pictures are of no interest to the tests that use the
        // recorder.
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override
        {
            // Boldness is accepted from either source: the font carried by the text item or the
            // font last set on the painter.
            m_r->items.append({item.text(), m_pen, item.font().bold() || m_bold});
        }
        Type type() const override { return User; }

    private:
        TextRecorder *m_r;
        QColor m_pen;
        bool m_bold = false;
    };
    TextRecorder() : m_engine(this) {}
    // The base class asks for a non-const engine from a const function, hence the cast. The engine
    // is a member, so it lives exactly as long as the device it reports to.
    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&m_engine); }
    QList<Item> items;

protected:
    // QPainter and QWidget::render ask the device for its size and resolution before drawing. The
    // answers describe a plain 200 by 50 surface at 96 dpi, which keeps font sizes independent of
    // the screen the tests run on.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 200;
        case PdmHeight: return 50;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // Qt expects this ratio multiplied by its fixed scale factor; the plain 1 would be read as
        // a tiny fraction.
        case PdmDevicePixelRatioScaled: return 1 * QPaintDevice::devicePixelRatioFScale();
        default: return 1;
        }
    }

private:
    Engine m_engine;
};

QPoint checkPoint(GridView &g, int row)
{
    // Rebuilds the rectangle of the row's section in viewport coordinates and lets the indicator
    // itself say where its check box lies in it. Clicks thus follow the real layout, which
    // requires the grid to have been shown and laid out first.
    GridIndicatorHeader *h = g.indicator();
    const QRect section(0, h->sectionViewportPosition(row), h->viewport()->width(), h->sectionSize(row));
    return h->checkRect(section).center();
}

// The grid's delegate with its option set-up in reach.
class DelegateProbe : public GridItemDelegate {
public:
    using GridItemDelegate::GridItemDelegate;
    using GridItemDelegate::initStyleOption;
};

// Bounds of the pixels that differ from the corner pixel, and how many they are.
QRect inkBounds(const QImage &img, int *count)
{
    // The top left pixel is taken for the background, so the method holds just for images whose
    // corner is free of text.
    const QRgb bg = img.pixel(0, 0);
    QRect r;
    *count = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) {
                // The first differing pixel turns the null rectangle into a 1 by 1 one, and later
                // pixels extend it. An image of a single colour leaves the rectangle empty and the
                // count at 0, which the caller tests before comparing bounds.
                r |= QRect(x, y, 1, 1);
                ++*count;
            }
    return r;
}

} // namespace

// Qt Test runs the private slots one after another, and a slot with the suffix _data supplies the
// rows for the slot of the same name. Tests that need a table or a grid build their own, so they
// can be run alone or in another order. What they do share is the application object with its
// palette and the TextRuns instance, which the test that depends on its contents clears first.
class TestGrid : public QObject {
    Q_OBJECT
private slots:
    // Puts Qt's model testers on the column, sort and group models and then drives the table
    // through sorting, appending, changing, deleting, new columns, closing and reopening. The
    // testers listen to the models' signals and turn an inconsistent one, such as a row count that
    // does not match an announced insertion, into a test failure. The explicit checks in between
    // confirm that the contents followed as well.
    void modelsPassTheTester()
    {
        // The table is declared before the grid, as in most tests here. Locals are destroyed in
        // reverse order, so the grid goes first and does not outlive the table it shows.
        MemTable t = makeTable();
        GridView g;
        addColumns(&g);
        // A column whose field the table lacks has to pass through the models like the others,
        // without data.
        g.addColumn(column(QStringLiteral("nosuchfield"), QStringLiteral("无")));
        g.setDataTable(&t);
        // The testers are attached after the table and columns are set, so they watch a filled
        // model from here on.
        QAbstractItemModelTester colTester(g.columnModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester sortTester(g.sortModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester groupTester(g.groupModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        g.sortByColumn(2, Qt::DescendingOrder);
        t.append();
        t.setFieldValue(Id, 9);
        // 5000 is larger than the 1000.5 already there, so with the descending sort on amt the new
        // row must land at the top, in view row 0.
        t.setFieldValue(Amt, 5000.0);
        QVERIFY(t.post());
        QCOMPARE(g.rowCount(), 5);
        QCOMPARE(g.cellText(0, 2), QStringLiteral("5,000.00"));
        // Changes a value in the sorted column, which makes the row move from between 300.25 and
        // 0.25 within the sorted view while the testers watch.
        QVERIFY(t.setValue(1, Amt, 1.0));
        t.setCurrentRow(0);
        QVERIFY(t.deleteCurrent());
        QCOMPARE(g.rowCount(), 4);
        g.clearSort();
        addColumns(&g);  // columns change under a live table
        t.close();
        QCOMPARE(g.rowCount(), 0);
        // After closing, the table takes on a new structure with name as field 0. The grid keeps
        // its columns and has to bind them again by field name when the table opens.
        t.addField(QStringLiteral("name"), FieldKind::WideText);
        t.open();
        t.append();
        t.setFieldValue(0, QStringLiteral("x"));
        QVERIFY(t.post());
        QCOMPARE(g.cellText(0, 0), QStringLiteral("x"));
        QCOMPARE(g.cellText(0, 1), QString());  // field gone: empty column
        // The column of qty is still in the grid, but its field is gone; -1 marks a column with no
        // source in the table.
        QCOMPARE(g.columnModel()->sourceColumn(1), -1);
    }

    void cellsShowTheirKinds()
    {
        MemTable t = makeTable();
        GridView g;
        // The table is set before the columns here and after them in modelsPassTheTester, so both
        // orders of set-up are covered.
        g.setDataTable(&t);
        addColumns(&g);
        QCOMPARE(columnTexts(g, 0), (QStringList{"螺丝", "垫片", "螺母", "钉子"}));
        QCOMPARE(columnTexts(g, 1), (QStringList{"2", "5", "1.5", "4"}));
        // The column's format adds group separators and two fixed decimals, so 1000.5 becomes
        // 1,000.50, whereas the format of qty above drops trailing zeros and shows 2 and 1.5.
        QCOMPARE(columnTexts(g, 2), (QStringList{"1,000.50", "20.00", "300.25", "0.25"}));
        QCOMPARE(g.cellText(0, 3), QStringLiteral("2024-05-03"));
        // A check-box column has no text at all. Its state travels in CheckStateRole, which the
        // next check reads through the sort model.
        QCOMPARE(g.cellText(0, 4), QString());
        QCOMPARE(g.sortModel()->index(0, 4).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(columnTexts(g, 5), (QStringList{"待审核", "已审核", "待审核", "已审核"}));
        QVERIFY(g.hasColumnForField(QStringLiteral("AMT")));
        QVERIFY(!g.hasColumnForField(QStringLiteral("amt")));  // exact name only
        QVERIFY(GridHasColumnForField(&g, QStringLiteral("name")));
        QVERIFY(!GridHasColumnForField(&g, QStringLiteral("Name")));
    }

    void footerSummaries()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        // column() is read into a local copy, so changing the copy does nothing to the grid until
        // setColumn hands it back.
        GridColumn day = g.column(3);
        day.footer = {SummaryKind::Max, SummaryPosition::Footer, {}};
        g.setColumn(3, day);
        GridColumn st = g.column(5);
        // The states 0, 1, 0, 1 average to 0.5, shown with the one decimal of this format.
        st.footer = {SummaryKind::Average, SummaryPosition::Footer, QStringLiteral("0.0")};
        g.setColumn(5, st);
        g.setFooterVisible(true);
        QVERIFY(g.hasFooterSummaries());
        QCOMPARE(g.footerText(0), QStringLiteral("合计"));
        // 2 + 5 + 1.5 + 4 = 12.5. This column has no footer format of its own, and the sum appears
        // without padding zeros.
        QCOMPARE(g.footerText(1), QStringLiteral("12.5"));
        QCOMPARE(g.footerText(2), QStringLiteral("1,321.00"));
        QCOMPARE(g.footerText(3), QStringLiteral("2024-05-05"));
        QCOMPARE(g.footerText(4), QString());
        QCOMPARE(g.footerText(5), QStringLiteral("0.5"));
        // The sums follow the table.
        QVERIFY(t.setValue(0, Amt, 2000.5));
        // The first amount went up by 1000, from 1000.5 to 2000.5, so the total goes from 1,321.00
        // to 2,321.00 with no refresh asked for by the test.
        QCOMPARE(g.footerText(2), QStringLiteral("2,321.00"));
        t.append();
        t.setFieldValue(Qty, 0.5);
        QVERIFY(t.post());  // amt NULL: not counted in the sum
        // 12.5 + 0.5 = 13, while the total of amt below stays put because the new row has no
        // amount. The row itself still counts, making five.
        QCOMPARE(g.footerText(1), QStringLiteral("13"));
        QCOMPARE(g.footerText(2), QStringLiteral("2,321.00"));
        QCOMPARE(g.summaryValue(0).toLongLong(), 5);
        // With no rows left the kinds of summary part ways: a sum of nothing is 0, a maximum of
        // nothing is blank, and the caption of the count remains because it does not depend on the
        // number.
        t.emptyTable();
        QCOMPARE(g.footerText(1), QStringLiteral("0"));
        QCOMPARE(g.footerText(3), QString());  // max of nothing
        QCOMPARE(g.footerText(0), QStringLiteral("合计"));
    }

    // The row being edited is summed from its edit buffer at its place, whatever the rows' order;
    // no other row is left out or summed twice.
    void sumsReadTheEditRowWhereItStands_data()
    {
        QTest::addColumn<int>("order");  // -1: the table's order
        QTest::addColumn<int>("row");
        QTest::addColumn<QVariant>("amt");
        QTest::addColumn<double>("amtSum");
        QTest::addColumn<double>("qtySum");
        // Every edit is tried in three row orders with the same expected sums, since totals must
        // not depend on where the edited row stands in the view.
        for (int order : {-1, int(Qt::AscendingOrder), int(Qt::DescendingOrder)}) {
            const char *o = order < 0 ? "table order" : order == Qt::AscendingOrder ? "ascending" : "descending";
            // The expected sums start from the full totals 1321 and 12.5, take out the row's
            // stored values and add the edited ones. For the first row that is 1321 - 1000.5 + 7 =
            // 327.5 for amt, and 12.5 - 2 = 10.5 for qty, because the test also sets qty to NULL.
            QTest::addRow("%s, first row", o) << order << 0 << QVariant(7.0) << 327.5 << 10.5;
            QTest::addRow("%s, second row", o) << order << 1 << QVariant(7.0) << 1308.0 << 7.5;
            QTest::addRow("%s, third row", o) << order << 2 << QVariant(7.0) << 1027.75 << 11.0;
            QTest::addRow("%s, last row", o) << order << 3 << QVariant(7.0) << 1327.75 << 8.5;
            // An emptied amount adds nothing, so the first row leaves 1321 - 1000.5 = 320.5.
            QTest::addRow("%s, first row emptied", o) << order << 0 << QVariant() << 320.5 << 10.5;
            QTest::addRow("%s, last row emptied", o) << order << 3 << QVariant() << 1320.75 << 8.5;
        }
    }
    void sumsReadTheEditRowWhereItStands()
    {
        QFETCH(int, order);
        QFETCH(int, row);
        QFETCH(QVariant, amt);
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        // The sort is by name, a column the edit does not touch, so the edit itself gives the row
        // no reason to move.
        if (order >= 0)
            g.sortByColumn(0, Qt::SortOrder(order));
        // The row number from the data is a row of the table, not of the view. In a sorted grid
        // the edited row may therefore stand anywhere on screen.
        t.setCurrentRow(row);
        // The record is left in editing and not posted, so the new values exist just in the edit
        // buffer when the summaries are read. Posting here would make the test pass without
        // exercising that path.
        QVERIFY(t.edit());
        QVERIFY(t.setFieldValue(Amt, amt));
        QVERIFY(t.setFieldValue(Qty, QVariant()));
        // QTEST compares with the data column of the given name for the current data row, so
        // amtSum needs no QFETCH.
        QTEST(g.summaryValue(2).toDouble(), "amtSum");
        QTEST(g.summaryValue(1).toDouble(), "qtySum");
        // A row being edited is still one row: it must be neither dropped from the count nor
        // counted a second time.
        QCOMPARE(g.summaryValue(0).toLongLong(), 4);
    }

    void footerIsPainted()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        g.setFooterVisible(true);
        g.resize(700, 300);
        g.show();
        // Geometry and painting are meaningful once the window is exposed; before that the layout
        // may not have run.
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QVERIFY(g.footerWidget()->isVisible());
        QVERIFY(g.footerWidget()->geometry().top() >= g.tableView()->geometry().bottom());
        TextRecorder rec;
        // Rendering into the recorder yields the drawn strings themselves, so the test checks what
        // the user would read without comparing pixels.
        g.footerWidget()->render(&rec);
        QStringList texts;
        for (const auto &i : rec.items)
            texts << i.text;
        QVERIFY2(texts.contains(QStringLiteral("1,321.00")), qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("合计")));
    }

    void sortingAndClearing()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        g.setSortingEnabled(true);
        g.resize(700, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QHeaderView *h = g.tableView()->horizontalHeader();
        // A click on the 金额 header sorts by it.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 10, h->height() / 2));
        // The direction that a first click gives is left open: either order is accepted, but a
        // partly sorted column or the table's own order fails.
        const QStringList asc{"0.25", "20.00", "300.25", "1,000.50"};
        const QStringList byAmt = columnTexts(g, 2);
        const QStringList desc{"1,000.50", "300.25", "20.00", "0.25"};
        QVERIFY(byAmt == asc || byAmt == desc);
        g.sortByColumn(3, Qt::DescendingOrder);
        // By day the rows run 5, 3, 2, 1, which is 钉子, 螺丝, 螺母, 垫片.
        QCOMPARE(columnTexts(g, 0), (QStringList{"钉子", "螺丝", "螺母", "垫片"}));
        // tableRow goes from view to table and viewRow the other way. 钉子 is the table's row 3 and
        // now stands in view row 0, so the two calls must be each other's inverse.
        QCOMPARE(g.tableRow(0), 3);
        QCOMPARE(g.viewRow(3), 0);
        g.sortByColumn(0, Qt::AscendingOrder);  // text
        QCOMPARE(g.sortColumn(), 0);
        // Clearing has to undo three things together, checked below: the grid's own sort column,
        // the arrow in the header and the order of the rows.
        ClearGridSort(&g);
        QCOMPARE(g.sortColumn(), -1);
        QCOMPARE(h->sortIndicatorSection(), -1);
        QCOMPARE(columnTexts(g, 0), (QStringList{"螺丝", "垫片", "螺母", "钉子"}));
        // NULL sorts first.
        QVERIFY(t.setValue(2, Amt, QVariant()));
        g.sortByColumn(2, Qt::AscendingOrder);
        // 螺母 is the row whose amount was just emptied, so it comes ahead of 0.25, the smallest
        // real amount.
        QCOMPARE(g.cellText(0, 0), QStringLiteral("螺母"));
        ClearBandedGridSort(&g);
        QCOMPARE(g.tableRow(0), 0);
    }

    void rowNumberIndicator()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        // Draws one indicator cell on a recorder and returns the first text with its colour and
        // weight. A painter that did not claim the cell gives the text <not done>, while one that
        // claimed it and wrote nothing gives an empty text, so the two outcomes can be told apart.
        auto paint = [&](GridIndicatorCell::Kind kind, int row, bool selected) {
            TextRecorder rec;
            QPainter p(&rec);
            GridIndicatorCell cell;
            cell.kind = kind;
            cell.row = row;
            cell.rect = QRect(0, 0, 35, 20);
            cell.selected = selected;
            bool done = false;
            DrawRowNumberIndicator(&g, &p, cell, done);
            p.end();
            if (!done)
                return TextRecorder::Item{QStringLiteral("<not done>"), {}, false};
            return rec.items.value(0, TextRecorder::Item{QString(), {}, false});
        };
        QCOMPARE(paint(GridIndicatorCell::Header, -1, false).text, QStringLiteral("序号"));
        // Rows count from 0 inside the grid and from 1 on screen, so row 2 is painted as 3.
        QCOMPARE(paint(GridIndicatorCell::Row, 2, false).text, QStringLiteral("3"));
        QVERIFY(!paint(GridIndicatorCell::Row, 2, false).bold);
        const auto sel = paint(GridIndicatorCell::Row, 0, true);
        QCOMPARE(sel.text, QStringLiteral("1"));
        QVERIFY(sel.bold);
        QCOMPARE(sel.colour, QColor(128, 0, 0));
        // An empty text rather than <not done> means the footer corner was claimed by the painter
        // and deliberately left without a number.
        QCOMPARE(paint(GridIndicatorCell::Footer, -1, false).text, QString());

        // Installed on the view: each visible row is painted with its number, after sorting too.
        QStringList painted;
        // The lambda notes the row of each cell it is asked to draw and passes on whether the
        // drawing was done. It holds references to the list and the grid, both of which must be
        // alive whenever the indicator paints.
        g.setIndicatorPainter([&](QPainter *p, const GridIndicatorCell &c) {
            bool done = false;
            DrawRowNumberIndicator(&g, p, c, done);
            if (c.kind == GridIndicatorCell::Row)
                painted << QString::number(c.row + 1);
            return done;
        });
        g.sortByColumn(2, Qt::AscendingOrder);
        g.resize(600, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // Showing the window has already painted the rows, so the notes are dropped. repaint()
        // then paints at once, before it returns, and the list holds that paint alone.
        painted.clear();
        g.indicator()->viewport()->repaint();
        painted.removeDuplicates();
        // Sorted by amt the rows come from table rows 3, 1, 2, 0, yet the numbers run 1 to 4: they
        // count positions in the view, not rows of the table.
        QCOMPARE(painted, (QStringList{"1", "2", "3", "4"}));
    }

    void checkBoxSelection()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        g.setCheckBoxSelection(true);
        g.resize(700, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // The indicator must have room for both the row number and the check box beside it; one
        // pixel of tolerance is allowed.
        QVERIFY(g.indicator()->width() >= g.indicatorWidth() + g.checkBoxWidth() - 1);
        QWidget *hv = g.indicator()->viewport();
        // Mouse on the check boxes toggles rows one by one.
        QTest::mouseClick(hv, Qt::LeftButton, {}, checkPoint(g, 1));
        QTest::mouseClick(hv, Qt::LeftButton, {}, checkPoint(g, 3));
        // Two clicks without a modifier leave both rows ticked, unlike a plain click on a cell,
        // which replaces the selection.
        QCOMPARE(g.selectedRows(), (QList<int>{1, 3}));
        QTest::mouseClick(hv, Qt::LeftButton, {}, checkPoint(g, 1));
        QCOMPARE(g.selectedRows(), (QList<int>{3}));
        // Space ticks the current row.
        g.setCurrentCell(0, 0);
        QTest::keyClick(g.tableView(), Qt::Key_Space);
        QCOMPARE(g.selectedRows(), (QList<int>{0, 3}));
        QTest::keyClick(g.tableView(), Qt::Key_Space);
        QCOMPARE(g.selectedRows(), (QList<int>{3}));
        // Ctrl+click on a cell adds its row, a plain click selects only that row.
        QTableView *v = g.tableView();
        const QRect cell2 = v->visualRect(g.groupModel()->index(2, 0));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::ControlModifier, cell2.center());
        QCOMPARE(g.selectedRows(), (QList<int>{2, 3}));
        // The selection stays with its rows when they are sorted.
        g.sortByColumn(2, Qt::AscendingOrder);  // amt: 0.25(4) 20(2) 300.25(3) 1000.5(1)
        // The ticked rows come back as table rows, but listed in view order. Table row 3 with 0.25
        // now stands first and table row 2 with 300.25 third, hence 3 before 2.
        QCOMPARE(g.selectedTableRows(), (QList<int>{3, 2}));
        // With true the sheet holds just the ticked rows, in the order of the view, so 钉子 precedes
        // 螺母. With false it holds all four whatever is ticked.
        const ExportSheet ticked = g.exportSheet(true);
        QCOMPARE(ticked.rows.size(), 2);
        QCOMPARE(ticked.rows[0][0].text, QStringLiteral("钉子"));
        QCOMPARE(ticked.rows[1][0].text, QStringLiteral("螺母"));
        QCOMPARE(g.exportSheet(false).rows.size(), 4);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(g.groupModel()->index(1, 0)).center());
        QCOMPARE(g.selectedRows(), (QList<int>{1}));
        // The corner box ticks all, then none.
        QWidget *corner = nullptr;
        // The corner button of a table view is an internal class of Qt with no accessor, so it is
        // found by its class name among the view's buttons.
        for (QAbstractButton *b : v->findChildren<QAbstractButton *>())
            if (QLatin1String(b->metaObject()->className()) == QLatin1String("QTableCornerButton"))
                corner = b;
        QVERIFY(corner);
        // One of four rows is ticked at this point, and the first click on the corner from this
        // mixed state must tick all of them rather than clear.
        QCOMPARE(g.allRowsCheckState(), Qt::PartiallyChecked);
        QTest::mouseClick(corner, Qt::LeftButton, {}, corner->rect().center());
        QCOMPARE(g.selectedCount(), 4);
        QTest::mouseClick(corner, Qt::LeftButton, {}, corner->rect().center());
        QCOMPARE(g.selectedCount(), 0);
        // Ctrl+A selects all rows.
        QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(g.selectedCount(), 4);
        // A reload clears the ticks.
        t.close();
        t.open();
        QCOMPARE(g.selectedCount(), 0);
    }

    void focusFirstRow()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        g.setCheckBoxSelection(true);
        g.resize(400, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // Starts from the last row being both ticked and current, so the call has to move the
        // current cell and also replace the old tick.
        g.setRowSelected(3, true);
        g.setCurrentCell(3, 1);
        FocusFirstGridRow(&g);
        QCOMPARE(g.currentRow(), 0);
        QCOMPARE(g.selectedRows(), (QList<int>{0}));
        QVERIFY(g.tableView()->hasFocus() || QApplication::focusWidget() == g.tableView());
        FocusFirstBandedGridRow(&g);
        QCOMPARE(g.currentRow(), 0);
    }

    void editors()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        GridColumn ro = column(QStringLiteral("id"), QStringLiteral("编号"));
        // addColumns takes columns 0 to 5, so this one is column 6, the index used for the
        // read-only check at the end.
        ro.readOnly = true;
        g.addColumn(ro);
        g.setEditable(true);
        g.resize(900, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTableView *v = g.tableView();
        // Makes the cell current and opens its editor with F2, as a user would. The editor is
        // looked up through the view and, failing that, taken from the keyboard focus. Callers
        // cast the result to the widget they expect, and a null from the cast stops the test at
        // the QVERIFY after it.
        auto startEdit = [&](int row, int col) -> QWidget * {
            const QModelIndex idx = g.groupModel()->index(row, col);
            v->setCurrentIndex(idx);
            QTest::keyClick(v, Qt::Key_F2);
            return v->indexWidget(idx) ? v->indexWidget(idx) : QApplication::focusWidget();
        };
        // Text: typed and committed with Enter.
        auto *name = qobject_cast<QLineEdit *>(startEdit(1, 0));
        QVERIFY(name);
        // The limit is the length given to the name field in makeTable, carried from the table
        // through to the editor.
        QCOMPARE(name->maxLength(), 10);
        name->selectAll();
        name->insert(QStringLiteral("新垫片"));
        QTest::keyClick(name, Qt::Key_Return);
        // The value may reach the table after the key event has returned, so QTRY_COMPARE lets the
        // event loop run until it arrives or the time is up. A plain QCOMPARE could look too
        // early.
        QTRY_COMPARE(t.text(1, Name), QStringLiteral("新垫片"));
        // Currency: separators are accepted, decimals are limited.
        auto *amt = qobject_cast<QLineEdit *>(startEdit(1, 2));
        QVERIFY(amt);
        // The editor opens with the bare number 20 and not with the formatted 20.00 that the cell
        // shows.
        QCOMPARE(amt->text(), QStringLiteral("20"));
        amt->selectAll();
        QTest::keyClicks(amt, QStringLiteral("1,234.567"));
        // Typed key by key, the comma is let through and the 7 is refused because the column
        // allows two decimals. What reaches the table is the number 1234.56, with the separator
        // gone.
        QCOMPARE(amt->text(), QStringLiteral("1,234.56"));
        QTest::keyClick(amt, Qt::Key_Return);
        QTRY_COMPARE(t.toDouble(1, Amt), 1234.56);
        QCOMPARE(g.cellText(1, 2), QStringLiteral("1,234.56"));
        // An emptied number is NULL.
        amt = qobject_cast<QLineEdit *>(startEdit(1, 2));
        QVERIFY(amt);
        amt->clear();
        QTest::keyClick(amt, Qt::Key_Return);
        QTRY_VERIFY(t.isNull(1, Amt));
        // Date.
        auto *day = qobject_cast<QDateEdit *>(startEdit(0, 3));
        QVERIFY(day);
        QCOMPARE(day->date(), QDate(2024, 5, 3));
        day->setDate(QDate(2025, 1, 2));
        QTest::keyClick(day, Qt::Key_Return);
        QTRY_COMPARE(t.toDate(0, Day), QDate(2025, 1, 2));
        // Image combo: descriptions shown, the value stored.
        auto *state = qobject_cast<QComboBox *>(startEdit(0, 5));
        QVERIFY(state);
        QCOMPARE(state->currentText(), QStringLiteral("待审核"));
        // Index 1 is the item with the value 1. The table must receive that value, so the first
        // row's state goes from 0 to 1 while the cell shows the description.
        state->setCurrentIndex(1);
        QTest::keyClick(state, Qt::Key_Return);
        QTRY_COMPARE(t.toInt(0, State), 1);
        QCOMPARE(g.cellText(0, 5), QStringLiteral("已审核"));
        // Check box: a click toggles.
        const QRect flagCell = v->visualRect(g.groupModel()->index(1, 4));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, flagCell.center());
        // Row 1 starts with the flag off. No editor is opened for this kind, and the value is
        // expected in the table as soon as the click returns, hence the plain comparison.
        QCOMPARE(t.toBool(1, Flag), true);
        // Read-only: no editor.
        const QModelIndex roIdx = g.groupModel()->index(0, 6);
        // The refusal is checked twice: in the flags of the model, and in F2 leaving the cell
        // without an editor widget.
        QVERIFY(!(g.groupModel()->flags(roIdx) & Qt::ItemIsEditable));
        v->setCurrentIndex(roIdx);
        QTest::keyClick(v, Qt::Key_F2);
        QVERIFY(!v->indexWidget(roIdx));
    }

    void popupEditor()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        QWidget hidden;
        // The panel belongs to another widget. The popup borrows it while open, and because it is
        // handed back afterwards, its old parent remains the one that deletes it.
        auto *panel = new QLineEdit(&hidden);
        panel->hide();
        int inits = 0;
        GridColumn c = column(QStringLiteral("name"), QStringLiteral("名称"), GridEditorKind::Popup);
        c.popupPanel = panel;
        // Called when the popup opens, with the editor as its argument, so that the panel can be
        // filled from the cell being edited. A failing check in here leaves just the lambda, and
        // the test body goes on to its own checks.
        c.popupInit = [&](GridPopupEdit *e) {
            ++inits;
            QCOMPARE(e->index().row(), 2);
            panel->setText(QStringLiteral("lookup:") + e->text());
        };
        g.addColumn(c);
        g.setEditable(true);
        g.resize(400, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTableView *v = g.tableView();
        const QModelIndex idx = g.groupModel()->index(2, 0);
        v->setCurrentIndex(idx);
        QTest::keyClick(v, Qt::Key_F2);
        auto *e = qobject_cast<GridPopupEdit *>(v->indexWidget(idx));
        QVERIFY(e);
        QCOMPARE(e->text(), QStringLiteral("螺母"));
        // The popup editor is a composite, so keys are sent to the line edit inside it. Alt+Down
        // opens the popup.
        QTest::keyClick(e->lineEdit(), Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(inits, 1);
        QVERIFY(e->isPopupVisible());
        QCOMPARE(panel->text(), QStringLiteral("lookup:螺母"));
        // While the popup is open the panel has a different parent, which is why a caller must not
        // count on its place in the host during that time.
        QVERIFY(panel->parentWidget() != &hidden);
        e->closePopup();
        QVERIFY(!e->isPopupVisible());
        QCOMPARE(panel->parentWidget(), &hidden);  // the panel goes back to its host
        // The text is replaced after the popup has closed, and Enter then commits it like typed
        // text.
        e->setText(QStringLiteral("螺栓"));
        QTest::keyClick(e->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(t.text(2, Name), QStringLiteral("螺栓"));
    }

    void bandedHeader()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        g.setBanded(true);
        // addBand returns the number of the new band, which columns put into their band property.
        // The bands must therefore exist before the columns that refer to them are set up.
        const int goods = g.addBand({QStringLiteral("产品"), -1});
        const int money = g.addBand({QStringLiteral("金额"), -1});
        GridColumn name = column(QStringLiteral("name"), QStringLiteral("名称"));
        name.band = goods;
        g.addColumn(name);
        GridColumn qty = column(QStringLiteral("qty"), QStringLiteral("数量"));
        qty.band = money;
        g.addColumn(qty);
        GridColumn amt = column(QStringLiteral("amt"), QStringLiteral("金额"));
        amt.band = money;
        g.addColumn(amt);
        g.resize(500, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QVERIFY(g.bandWidget()->isVisible());
        QVERIFY(g.bandWidget()->height() > 0);
        TextRecorder rec;
        g.bandWidget()->render(&rec);
        QStringList texts;
        for (const auto &i : rec.items)
            texts << i.text;
        // The strip draws the two band captions and nothing else. 金额 appears once although two
        // columns lie beneath it, and the captions of the columns are left to the ordinary header.
        QCOMPARE(texts, (QStringList{"产品", "金额"}));
        const ExportSheet s = g.exportSheet(false);
        QCOMPARE(s.bandLevels(), 1);
        const QList<ExportHeaderBlock> blocks = s.headerBlocks();
        // Two bands and three column captions make five blocks, with the bands first. The second
        // band spans columns 1 to 2, both ends included; this span also tells it apart from the
        // amt column, which has the same caption.
        QCOMPARE(blocks.size(), 5);
        QCOMPARE(blocks[1].text, QStringLiteral("金额"));
        QCOMPARE(blocks[1].col0, 1);
        QCOMPARE(blocks[1].col1, 2);
    }

    // The text of a selected cell reads on the selection: its own colour where it does, else the
    // selection's, else black or white.
    void readableSelectedText_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("fallback");
        QTest::addColumn<QColor>("expected");
        const QColor yellow(Qt::yellow), maroon(128, 0, 0), white(Qt::white), red(255, 0, 0);
        QTest::newRow("white on yellow: the selection's") << white << yellow << maroon << maroon;
        QTest::newRow("red on yellow: its own") << red << yellow << maroon << red;
        QTest::newRow("no colour of its own") << QColor() << yellow << maroon << maroon;
        // Both the cell's white and the pale fallback are too close to yellow, so the choice falls
        // to black.
        QTest::newRow("the selection's unreadable too") << white << yellow << QColor(255, 255, 200) << QColor(Qt::black);
        // On dark blue, black fails twice, as the cell's colour and as the selection's, and white
        // is what remains.
        QTest::newRow("dark selection") << QColor(Qt::black) << QColor(0, 0, 128) << QColor(Qt::black) << white;
    }
    void readableSelectedText()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(QColor, fallback);
        QFETCH(QColor, expected);
        QCOMPARE(ReadableSelectedText(text, background, fallback), expected);
    }

    // A cell whose look is white on its own colour, in the selected row: its text is drawn in the
    // selection's maroon on the selection's yellow, not white on yellow.
    void selectedCellWithItsOwnColours()
    {
        MemTable t = makeTable();
        GridView g;
        ApplySharedGridStyles(&g);
        g.setDataTable(&t);
        addColumns(&g);
        // The callback is asked per cell with the field name. Returning false leaves the usual
        // look, and returning true applies what was written into look, so just the name column is
        // recoloured.
        SetGridCellLook(&g, [](const QString &field, const QString &, CellLook &look) {
            if (field != QLatin1String("name"))
                return false;
            look.text = Qt::white;
            look.background = QColor(200, 0, 0);
            return true;
        });
        g.resize(560, 220);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTableView *v = g.tableView();
        const int nameColumn = g.columnOfField(QStringLiteral("name"));
        QVERIFY(nameColumn >= 0);
        g.setRowSelected(1, true);
        // One picture taken after the row was selected serves all the pixel counts below, so they
        // describe the same paint.
        const QImage shown = v->viewport()->grab().toImage();
        // Counts the pixels of a row's name cell that satisfy a condition. Cell coordinates of the
        // viewport are used directly as image coordinates, which presumes one image pixel per
        // logical pixel.
        auto count = [&](int row, const std::function<bool(const QColor &)> &what) {
            const QRect cell = v->visualRect(v->model()->index(row, nameColumn));
            int n = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    n += what(shown.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        // Text edges are blended with the background, so an exact match on maroon would miss most
        // strokes. From yellow (255, 255, 0) towards maroon (128, 0, 0), these limits accept
        // pixels that are about two thirds maroon or more. The cell's own background, with a red
        // of 200, stays outside and is not mistaken for text.
        auto dark = [](const QColor &c) { return c.red() < 170 && c.green() < 100 && c.blue() < 100; };
        QVERIFY(count(1, [](const QColor &c) { return c == QColor(Qt::yellow); }) > 0);  // selected
        QVERIFY2(count(1, dark) > 10, "no readable text in the selected cell");
        QCOMPARE(count(1, [](const QColor &c) { return c == QColor(Qt::white); }), 0);
        // an unselected cell keeps its own pair
        QVERIFY(count(2, [](const QColor &c) { return c == QColor(200, 0, 0); }) > 0);
        QVERIFY(count(2, [](const QColor &c) { return c == QColor(Qt::white); }) > 0);
    }

    void sharedStylesAndEmptyText()
    {
        GridView g;
        ApplySharedGridStyles(&g);
        QCOMPARE(g.emptyText(), QStringLiteral("提示：当前没有可显示的数据！"));
        QCOMPARE(g.styles().selection.background, QColor(Qt::yellow));
        QCOMPARE(g.styles().selection.text, QColor(128, 0, 0));
        QVERIFY(g.styles().selection.bold);
        QCOMPARE(g.styles().footer.text, QColor(Qt::red));
        QCOMPARE(g.styles().groupSummary.background, QColor(255, 255, 128));
        QCOMPARE(g.styles().font.pixelSize(), 15);
        GridView b;
        ApplySharedBandedGridStyles(&b);
        // The banded variant differs from the plain one in its footer, which takes the palette's
        // text colour where the plain grid uses red.
        QCOMPARE(b.styles().footer.text, QApplication::palette().color(QPalette::Text));
        QVERIFY(b.styles().footer.bold);
        QCOMPARE(b.emptyText(), g.emptyText());
        // The empty grid shows the text.
        MemTable t = makeTable();
        // The table has fields but no rows, so the grid has columns to show and the notice has to
        // appear in place of rows.
        t.emptyTable();
        g.setDataTable(&t);
        addColumns(&g);
        g.resize(400, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        TextRecorder rec;
        g.tableView()->viewport()->render(&rec);
        bool found = false;
        // Looks for a part of the message in each recorded text, so punctuation and the leading
        // words do not matter here; the full wording was compared above.
        for (const auto &i : rec.items)
            found = found || i.text.contains(QStringLiteral("当前没有可显示的数据"));
        QVERIFY(found);
    }

    void codeTables_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("className");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("position");
        // One number is read by three separate lookups. Code 0 is the text editor as a column
        // class, an average as a summary kind and the footer as a summary position; the columns of
        // this table are independent of each other.
        QTest::newRow("0") << 0 << "TcxTextEditProperties" << int(SummaryKind::Average) << int(SummaryPosition::Footer);
        QTest::newRow("1") << 1 << "TcxImageProperties" << int(SummaryKind::Count) << int(SummaryPosition::GroupFooter);
        QTest::newRow("2") << 2 << "TcxCheckBoxProperties" << int(SummaryKind::Max) << int(SummaryPosition::Footer);
        QTest::newRow("3") << 3 << "TcxImageComboBoxProperties" << int(SummaryKind::Min) << int(SummaryPosition::Footer);
        QTest::newRow("4") << 4 << "TcxCurrencyEditProperties" << int(SummaryKind::None) << int(SummaryPosition::Footer);
        QTest::newRow("5") << 5 << "TcxPopupEditProperties" << int(SummaryKind::Sum) << int(SummaryPosition::Footer);
        QTest::newRow("7") << 7 << "TcxCalcEditProperties" << int(SummaryKind::None) << int(SummaryPosition::Footer);
        QTest::newRow("10") << 10 << "TcxBlobEditProperties" << int(SummaryKind::None) << int(SummaryPosition::Footer);
        // Codes outside the known range, above or below, give an empty class name, no summary and
        // the plain footer position rather than an error.
        QTest::newRow("11") << 11 << "" << int(SummaryKind::None) << int(SummaryPosition::Footer);
        QTest::newRow("-1") << -1 << "" << int(SummaryKind::None) << int(SummaryPosition::Footer);
    }
    void codeTables()
    {
        QFETCH(int, code);
        QFETCH(QString, className);
        QFETCH(int, kind);
        QFETCH(int, position);
        QCOMPARE(GetColumnPropertiesClassName(code), className);
        // Goes back from the class name to the editor kind. The number of the kind must equal the
        // code it started from, which ties the values of GridEditorKind to these codes:
        // renumbering the enum breaks this check. An empty name maps to None.
        QCOMPARE(int(ColumnEditorKindOfClass(className)), className.isEmpty() ? int(GridEditorKind::None) : code);
        QCOMPARE(int(MapFooterSummaryKind(code)), kind);
        QCOMPARE(int(MapFooterSummaryPosition(code)), position);
    }

    void defaultExportName()
    {
        // A fixed time makes the last part of the name predictable: year to second in 14 digits,
        // with single digits padded by zeros.
        const QDateTime now(QDate(2026, 3, 4), QTime(5, 6, 7));
        QWidget owner;
        owner.setWindowTitle(QStringLiteral("产品目录"));
        auto *tabs = new QTabWidget(&owner);
        auto *page = new QWidget;
        tabs->addTab(page, QStringLiteral("产品资料"));
        // The three grids cover the placements that matter: inside a tab page, being the tab page
        // itself, and outside any tab. The first two contribute the tab's caption to the name and
        // the third has no such part.
        auto *onPage = new GridView(page);
        auto *asPage = new GridView;
        tabs->addTab(asPage, QStringLiteral("价格"));
        auto *plain = new GridView(&owner);
        QCOMPARE(ExportDefaultFileName(&owner, onPage, now), QStringLiteral("产品目录_产品资料_20260304050607"));
        QCOMPARE(ExportDefaultFileName(&owner, asPage, now), QStringLiteral("产品目录_价格_20260304050607"));
        QCOMPARE(ExportDefaultFileName(&owner, plain, now), QStringLiteral("产品目录_20260304050607"));
        // Without an owner the title part is empty, but the separator before the time stays.
        QCOMPARE(ExportDefaultFileName(nullptr, plain, now), QStringLiteral("_20260304050607"));
        QCOMPARE(ExportFileFilters().size(), 5);
        QCOMPARE(ExportFilterExtension(3), QStringLiteral("TXT"));
        QCOMPARE(int(ExportFormatOfFilter(3)), int(ExportFormat::Text));
    }

    void panelChecksAndIndicator()
    {
        QWidget panel;
        auto *a = new QCheckBox(&panel);
        auto *b = new QCheckBox(&panel);
        b->setEnabled(false);
        auto *inner = new QWidget(&panel);
        auto *nested = new QCheckBox(inner);
        SetPanelChecks(&panel, true);
        QVERIFY(a->isChecked());
        QVERIFY(!b->isChecked());
        QVERIFY(!nested->isChecked());  // only the panel's own controls
        // The box is enabled just long enough to tick it and then disabled again, so it enters the
        // second call ticked. That shows a disabled box is skipped when clearing as well as when
        // setting.
        b->setEnabled(true);
        b->setChecked(true);
        b->setEnabled(false);
        SetPanelChecks(&panel, false);
        QVERIFY(!a->isChecked());
        QVERIFY(b->isChecked());

        ActivityIndicator ind;
        // One call controls both visibility and animation, so a hidden indicator does not keep
        // running.
        SetActivityIndicator(&ind, true);
        QVERIFY(!ind.isHidden());
        QVERIFY(ind.animate());
        SetActivityIndicator(&ind, false);
        QVERIFY(ind.isHidden());
        QVERIFY(!ind.animate());
    }

    // A number written into a cell in sight widens its column to the number's whole width; a
    // number that fits leaves the width as it is (bold cells included).
    void numberColumnsGrowToTheirNumbers_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("grows");
        QTest::newRow("fits") << 12.5 << false << false;
        QTest::newRow("wider than the column") << 123456789012.25 << false << true;
        // Close to the limit on purpose: 1,234,567.25 needs slightly more than the 70 pixels set
        // below, so an estimate that is a little too small fails here while the very long number
        // above would still pass.
        QTest::newRow("just wider") << 1234567.25 << false << true;
        QTest::newRow("bold, wider") << 1234567.25 << true << true;
        QTest::newRow("bold, fits") << 3.0 << true << false;
    }

    void numberColumnsGrowToTheirNumbers()
    {
        QFETCH(double, amount);
        QFETCH(bool, bold);
        QFETCH(bool, grows);
        MemTable t = makeTable();
        GridView g;
        ApplySharedGridStyles(&g);
        if (bold) {
            // The styles are copied, changed and set back as a whole, on top of the shared ones
            // applied just before.
            GridStyles st = g.styles();
            st.content.bold = true;
            g.setStyles(st);
        }
        g.setDataTable(&t);
        addColumns(&g);
        QHeaderView *h = g.tableView()->horizontalHeader();
        // Sets the starting width by hand, after addColumns has given the column 80. Doing it
        // earlier would have no column to act on.
        h->resizeSection(2, 70);
        g.resize(500, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // Lets pending layout and width work finish, so that the width read next is the settled
        // one and later growth comes from the new value.
        QApplication::processEvents();
        const int before = h->sectionSize(2);
        // The number is written into the table directly, without an editor, so the grid has to
        // notice the change by itself. The events processed next give it the chance to adjust the
        // width.
        t.setValue(1, Amt, amount);
        QApplication::processEvents();
        const QModelIndex index = g.groupModel()->index(1, 2);
        // The need is measured by asking the view for the cell's size hint, which takes font and
        // boldness into account, plus one pixel.
        const int need = g.tableView()->sizeHintForIndex(index).width() + 1;
        QVERIFY2(h->sectionSize(2) >= need, qPrintable(QStringLiteral("%1 < %2").arg(h->sectionSize(2)).arg(need)));
        // For values that fit, this requires that the width did not grow; the check above alone
        // would accept a column that widens without cause.
        QCOMPARE(h->sectionSize(2) > before, grows);
    }

    // Text cells are drawn by the grid itself: the text sits where the style's own item drawing
    // puts it, in the same colours, cut short the same way.
    void textCellsPaintAsTheStyle_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("alternate");
        QTest::newRow("text") << 0 << 0 << 80 << false << false;
        QTest::newRow("number on the right") << 0 << 2 << 90 << false << false;
        // 1,000.50 does not fit into 40 pixels, so the grid's own drawing and the style must
        // shorten it to the same extent.
        QTest::newRow("number cut short") << 0 << 2 << 40 << false << false;
        QTest::newRow("text cut short") << 1 << 0 << 22 << false << false;
        QTest::newRow("selected row") << 1 << 0 << 80 << true << false;
        QTest::newRow("date") << 2 << 3 << 100 << false << false;
        QTest::newRow("code text") << 3 << 5 << 80 << true << false;
        QTest::newRow("alternate row") << 1 << 0 << 80 << false << true;
    }

    void textCellsPaintAsTheStyle()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(int, width);
        QFETCH(bool, selected);
        QFETCH(bool, alternate);
        MemTable t = makeTable();
        GridView g;
        ApplySharedGridStyles(&g);
        g.setDataTable(&t);
        addColumns(&g);
        g.resize(500, 200);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        DelegateProbe probe(&g);
        QWidget *viewport = g.tableView()->viewport();
        // The option is filled by hand the way a table view would fill it, so the delegate can be
        // called for a single cell of a chosen width without the view's layout interfering.
        QStyleOptionViewItem option;
        option.initFrom(viewport);
        option.widget = viewport;
        option.rect = QRect(0, 0, width, 24);
        option.font = g.tableView()->font();
        option.textElideMode = Qt::ElideRight;
        option.showDecorationSelected = true;  // as a table view's cells
        option.state |= QStyle::State_Enabled | QStyle::State_Active;
        if (selected)
            option.state |= QStyle::State_Selected;
        if (alternate)
            option.features |= QStyleOptionViewItem::Alternate;  // the view paints that row colour itself
        const QModelIndex index = g.groupModel()->index(row, col);
        QImage drawn(width, 24, QImage::Format_RGB32), styled(width, 24, QImage::Format_RGB32);
        // Both images start out white, so a background left unpainted by one of them shows up as a
        // difference from the other.
        drawn.fill(Qt::white);
        styled.fill(Qt::white);
        {
            // The painter lives in a block of its own and is finished before the pixels are read.
            QPainter p(&drawn);
            probe.paint(&p, option, index);
        }
        {
            QStyleOptionViewItem opt = option;
            // The delegate's own set-up supplies text, colours and font for the reference drawing
            // too. The comparison is thus about placing and shortening the text, not about which
            // text or colour was chosen.
            probe.initStyleOption(&opt, index);
            QVERIFY(!opt.text.isEmpty());
            QPainter p(&styled);
            viewport->style()->drawControl(QStyle::CE_ItemViewItem, &opt, &p, viewport);
        }
        QCOMPARE(drawn.pixel(0, 0), styled.pixel(0, 0));  // the background
        int drawnInk = 0, styledInk = 0;
        const QRect a = inkBounds(drawn, &drawnInk), b = inkBounds(styled, &styledInk);
        QVERIFY2(!a.isEmpty(), "no text drawn");
        // The edges may differ by up to two pixels, because the two ways of drawing can round
        // positions and glyph edges differently.
        const auto near = [](int x, int y) { return std::abs(x - y) <= 2; };
        QVERIFY2(near(a.left(), b.left()) && near(a.right(), b.right()) && near(a.top(), b.top())
                     && near(a.bottom(), b.bottom()),
                 qPrintable(QStringLiteral("drawn %1,%2 %3x%4, style %5,%6 %7x%8")
                                .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
        // The amount of ink may differ by a quarter of the style's: with 200 pixels from the
        // style, 150 to 250 pass. This catches missing glyphs or a wrong weight that leave the
        // bounds unchanged.
        QVERIFY2(std::abs(drawnInk - styledInk) * 4 <= styledInk,
                 qPrintable(QStringLiteral("ink %1 against %2").arg(drawnInk).arg(styledInk)));
    }

    // Columns set all at once end as added one by one: captions never cut, hidden ones hidden,
    // the sort kept, the footer summed.
    void columnsSetAtOnceAsAdded()
    {
        MemTable t = makeTable();
        GridView added, set;
        for (GridView *g : {&added, &set}) {
            g->setDataTable(&t);
            g->setFooterVisible(true);
            g->resize(600, 200);
        }
        addColumns(&added);
        // The list is a copy, so it can be altered and then fed to both grids: one by one to the
        // first, at once to the second.
        QList<GridColumn> columns = added.columns();
        columns[3].visible = false;
        columns[1].width = 10;  // narrower than its caption
        added.clearColumns();
        // The sort is requested while neither grid has any columns. It has to be remembered and
        // take effect when column 2 arrives, by either route.
        added.sortByColumn(2, Qt::DescendingOrder);
        set.sortByColumn(2, Qt::DescendingOrder);
        for (const GridColumn &c : columns)
            added.addColumn(c);
        set.setColumns(columns);
        QHeaderView *a = added.tableView()->horizontalHeader(), *b = set.tableView()->horizontalHeader();
        QCOMPARE(set.columnCount(), columns.size());
        for (int c = 0; c < columns.size(); ++c) {
            QCOMPARE(b->sectionSize(c), a->sectionSize(c));
            QCOMPARE(b->isSectionHidden(c), a->isSectionHidden(c));
            QCOMPARE(set.footerText(c), added.footerText(c));
        }
        // The two grids agreeing is not enough, as both could be wrong in the same way. These
        // checks pin the result itself: the width of 10 was raised to fit the caption, and the
        // column was hidden.
        QVERIFY(b->sectionSize(1) > 10);
        QVERIFY(b->isSectionHidden(3));
        QCOMPARE(set.sortColumn(), 2);
        QCOMPARE(columnTexts(set, 2), columnTexts(added, 2));
    }

    // Cells, footer texts and row numbers are drawn from kept glyphs from their second paint on: a grid
    // painted again looks exactly as at its first paint.
    void repaintsLookAsTheFirstPaint()
    {
        MemTable t = makeTable();
        GridView g;
        ApplySharedGridStyles(&g);
        g.setDataTable(&t);
        addColumns(&g);
        g.setFooterVisible(true);
        ShowRowNumbers(&g, 40);
        g.resize(560, 220);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.tableView()->setCurrentIndex(g.tableView()->model()->index(1, 0));  // a bold row number
        // The kept glyphs are shared by all grids in the process, and showing the window has
        // already painted once. Clearing makes the next grab a true first paint.
        TextRuns::instance().clear();
        const QImage first = g.grab().toImage();  // texts met once are drawn plainly
        const int keptFirst = TextRuns::instance().keptCount();
        const QImage second = g.grab().toImage();
        // Requires more than eight newly kept texts after the second paint. Without it the images
        // could be equal simply because nothing was kept and each paint took the plain path.
        QVERIFY(TextRuns::instance().keptCount() > keptFirst + 8);
        QVERIFY(second == first);
        // By the third grab the glyphs come from what earlier paints kept, and the picture must
        // still match the first pixel for pixel.
        QVERIFY(g.grab().toImage() == first);
    }

    void rightsGridCells()
    {
        // Draws a single cell with the text T and returns what was written. The flag has two
        // meanings depending on the column: in column 0 the cell is a header, in the others it is
        // selected.
        auto draw = [](int col, int row, bool fixedOrSelected) {
            TextRecorder rec;
            QPainter p(&rec);
            DrawGridCell(&p, QRect(0, 0, 80, 20), col, row, QStringLiteral("T"), fixedOrSelected,
                         QApplication::palette());
            p.end();
            return rec.items;
        };
        QCOMPARE(draw(0, 3, true).size(), 1);  // header column: drawn once, centred
        // Columns 2 and 3 hold bold red marks and column 1 plain black names. A selected mark in
        // column 2 stays bold and red.
        const auto op = draw(3, 2, false);
        QCOMPARE(op.size(), 1);
        QVERIFY(op[0].bold);
        QCOMPARE(op[0].colour, QColor(Qt::red));
        const auto module = draw(1, 2, false);
        QVERIFY(!module[0].bold);
        QCOMPARE(module[0].colour, QColor(Qt::black));
        const auto selected = draw(2, 2, true);
        QVERIFY(selected[0].bold);
        QCOMPARE(selected[0].colour, QColor(Qt::red));
        QCOMPARE(draw(1, 2, true).size(), 0);  // a selected module cell is left as it is
    }

    // Clearing the order of a grid in table order moves nothing: no layout change, no reset.
    void clearingAnUnsortedGridKeepsItsLayout_data()
    {
        QTest::addColumn<bool>("sortable");
        QTest::addColumn<bool>("grouped");
        QTest::newRow("plain") << false << false;
        QTest::newRow("sortable header") << true << false;
        QTest::newRow("grouped") << false << true;
    }
    void clearingAnUnsortedGridKeepsItsLayout()
    {
        QFETCH(bool, sortable);
        QFETCH(bool, grouped);
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        g.setSortingEnabled(sortable);
        // Grouping by billstate puts group rows between the data rows, so the view's order differs
        // from the plain table order even with no sort set.
        if (grouped)
            g.setGroupColumns({5});
        g.resize(700, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // Arranging may still be under way after the window appears. Its layout change would be
        // counted by the spies, so they are created once it is over.
        QVERIFY(QTest::qWaitFor([&] { return !g.isArranging(); }));
        QAbstractItemModel *shown = g.tableView()->model();
        // The spies sit on the model the view shows and listen to the signals sent before a
        // change, so a rearrangement is caught even if it ends in the same order.
        QSignalSpy layouts(shown, &QAbstractItemModel::layoutAboutToBeChanged);
        QSignalSpy resets(shown, &QAbstractItemModel::modelAboutToBeReset);
        const QStringList before = columnTexts(g, 0);
        ClearGridSort(&g);
        // Runs the event loop once so that work put off by the call would be counted too.
        QCoreApplication::processEvents();
        QCOMPARE(layouts.size(), 0);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(g.sortColumn(), -1);
        QCOMPARE(columnTexts(g, 0), before);
    }

    // Columns frozen at the left edge over many rows: their rows stand beside the grid's, take
    // the grid's row height without a size of their own per row, follow a row resized alone,
    // and follow the rows' order when the grid is sorted.
    void frozenColumnsBesideManyRows()
    {
        MemTable t = makeTable();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        // Columns are frozen while the grid still shows four rows; the large table comes later, so
        // the frozen view has to follow a change of contents.
        SetFrozenColumns(&g, {0, 1}, QStringLiteral("产品"));
        g.resize(700, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        MemTable many = makeTable();
        many.emptyTable();
        for (int i = 0; i < 3000; ++i) {
            many.append();
            many.setFieldValue(Id, i);
            // The names are padded to four digits, 产品0000 to 产品2999, while qty runs the other way,
            // from 3000 down to 1. A sort by qty therefore turns the order of names around.
            many.setFieldValue(Name, QStringLiteral("产品%1").arg(i, 4, 10, QLatin1Char('0')));
            many.setFieldValue(Qty, 3000 - i);
            many.post();
        }
        many.commitUpdates();
        // Exchanges the contents in one step, so the grid stays attached to t and sees all 3000
        // rows arrive together instead of one by one.
        t.swap(many);
        QTableView *main = g.tableView();
        // The frozen view is a child of the main table view and is found by its object name;
        // renaming that object breaks the lookup.
        auto *frozen = main->findChild<QTableView *>(QStringLiteral("FrozenColumnsView"));
        QVERIFY(frozen);
        QVERIFY(QTest::qWaitFor([&] { return frozen->isVisible() && frozen->model()->rowCount() == 3000; }));
        QTest::qWait(20);
        QCOMPARE(frozen->verticalHeader()->defaultSectionSize(), main->verticalHeader()->defaultSectionSize());
        // Samples the first, a middle and the last row, enough to show that the shared default
        // height reaches the whole range.
        for (int r : {0, 1500, 2999})
            QCOMPARE(frozen->rowHeight(r), main->rowHeight(r));
        QVERIFY(!frozen->isColumnHidden(0) && !frozen->isColumnHidden(1));
        QVERIFY(frozen->isColumnHidden(2));
        // The frozen view is exactly as wide as its two visible columns, so it covers them and
        // nothing of the third.
        QCOMPARE(frozen->width(), main->columnWidth(0) + main->columnWidth(1));
        main->setRowHeight(5, 40);
        // The height of 40 set on the main view must arrive here at once, and the next row must
        // keep its own, so one resized row does not alter the default.
        QCOMPARE(frozen->rowHeight(5), 40);
        QCOMPARE(frozen->rowHeight(6), main->rowHeight(6));
        // sorted by 数量 descending the last row comes first, in both views
        g.sortByColumn(1, Qt::AscendingOrder);
        QVERIFY(QTest::qWaitFor([&] { return !g.isArranging(); }));
        // The sort is ascending on qty, whose smallest value 3000 - 2999 = 1 belongs to 产品2999.
        QCOMPARE(frozen->model()->index(0, 0).data().toString(), QStringLiteral("产品2999"));
        QCOMPARE(g.cellText(0, 0), QStringLiteral("产品2999"));
        // Sorting must not disturb which columns the frozen view hides.
        QVERIFY(!frozen->isColumnHidden(0) && frozen->isColumnHidden(2));
    }

    // Picture cells: a picture larger than the cache is decoded off the GUI thread, scaled to
    // its cell, and shown from then on without decoding again; bytes that are no picture leave
    // the cell empty.
    void pictureCells_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("picture");
        // At 4 bytes a pixel this picture takes 64 million bytes once decoded, although a single
        // colour compresses to a small PNG.
        QTest::newRow("4000 x 4000") << 4000 << true;
        QTest::newRow("smaller than the cell") << 8 << true;
        QTest::newRow("no picture") << 0 << false;
    }
    void pictureCells()
    {
        QFETCH(int, side);
        QFETCH(bool, picture);
        QByteArray bytes = "not a picture";
        if (picture) {
            QImage img(side, side, QImage::Format_RGB32);
            // A single colour survives scaling unchanged, so one pixel at the centre of the cell
            // is enough to tell whether the picture is there.
            img.fill(QColor(200, 30, 40));
            // The buffer writes straight into bytes, which is emptied before opening so that the
            // picture replaces the text. The buffer ends with this block, before the bytes go into
            // the table.
            QBuffer buffer(&bytes);
            bytes.clear();
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(img.save(&buffer, "PNG"));
        }
        MemTable t;
        t.addField(QStringLiteral("name"), FieldKind::WideText, 10);
        t.addField(QStringLiteral("pic"), FieldKind::Blob);
        t.open();
        for (int i = 0; i < 20; ++i) {
            t.append();
            t.setFieldValue(0, QStringLiteral("产品%1").arg(i));
            t.setFieldValue(1, bytes);
            t.post();
        }
        t.commitUpdates();
        GridView g;
        g.setDataTable(&t);
        g.addColumn(column(QStringLiteral("name"), QStringLiteral("名称")));
        GridColumn pic = column(QStringLiteral("pic"), QStringLiteral("图片"), GridEditorKind::Image);
        pic.width = 60;
        g.addColumn(pic);
        g.resize(400, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTableView *v = g.tableView();
        // The point is the middle of the cell, so the picture of 8 by 8 pixels passes just when it
        // is drawn in the centre and not in a corner.
        const QPoint centre = v->visualRect(v->model()->index(2, 1)).center();
        // Each call paints the viewport anew, so polling it both triggers drawing and reads the
        // result.
        auto shownColour = [&] { return v->viewport()->grab().toImage().pixelColor(centre); };
        const QColor empty = shownColour();  // the first paint asks for the pictures and waits for none
        QVERIFY(empty != QColor(200, 30, 40));
        // A picture is polled until its colour appears. For bytes that are no picture the opposite
        // is required: the cell has to keep its first colour for the whole 300 milliseconds.
        if (picture)
            QVERIFY(QTest::qWaitFor([&] { return shownColour() == QColor(200, 30, 40); }));
        else
            QVERIFY(!QTest::qWaitFor([&] { return shownColour() != empty; }, 300));
        // Makes sure the background work has ended, so the last comparison sees a settled cell and
        // not one that a late result could still change.
        QVERIFY(waitForWorkers(5000));
        // kept: a new paint draws it at once
        QCOMPARE(shownColour(), picture ? QColor(200, 30, 40) : empty);
    }

    // Ticked rows read from the selection: runs ticked in one change, single rows, group rows
    // never counted, a cell selected alone not a ticked row; unticking a list of rows at once.
    void tickedRowsFromTheSelection()
    {
        MemTable t = makeTable();
        // The 36 new rows add 18 of each state to the 2 and 2 already there, which gives two
        // groups of 20.
        for (int i = 0; i < 36; ++i) {
            t.append();
            t.setFieldValue(Id, 10 + i);
            t.setFieldValue(Name, QStringLiteral("件%1").arg(i));
            t.setFieldValue(State, i % 2);
            t.post();
        }
        t.commitUpdates();
        GridView g;
        g.setDataTable(&t);
        addColumns(&g);
        g.setGroupColumns({5});  // 状态: two groups of 20, each with its group row
        g.resize(700, 300);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QVERIFY(QTest::qWaitFor([&] { return !g.isArranging(); }));
        QVERIFY(g.isGroupRow(0));
        g.selectAllRows();
        // Collects the view rows that hold data. With both groups open these are 1 to 20 and 22 to
        // 41, as rows 0 and 21 are group rows; selecting all must report exactly these.
        QList<int> data;
        for (int r = 0; r < g.rowCount(); ++r)
            if (g.isDataRow(r))
                data << r;
        QCOMPARE(g.selectedRows(), data);
        QCOMPARE(g.selectedCount(), 40);
        // Row 0 is a group row and has no tick to lose. The others cover a single row, a run of
        // three and the very last row, which cut the selected range at its inside and at its end.
        g.setRowsSelected({0, 3, 4, 5, 9, data.last()}, false);  // a group row among them
        QList<int> left = data;
        for (int r : {3, 4, 5, 9, int(data.last())})
            left.removeOne(r);
        QCOMPARE(g.selectedRows(), left);
        g.tableView()->selectionModel()->clearSelection();
        for (int r : {2, 7, 8})
            g.setRowSelected(r, true);
        // Selects one cell without the rest of its row, as no Rows flag is given. Row 12 must
        // therefore stay out of the ticked rows.
        g.tableView()->selectionModel()->select(g.tableView()->model()->index(12, 1), QItemSelectionModel::Select);
        QCOMPARE(g.selectedRows(), (QList<int>{2, 7, 8}));
        // The rows are given out of order, and the result must not depend on that.
        g.setRowsSelected({7, 2}, false);
        QCOMPARE(g.selectedRows(), (QList<int>{8}));
        QCOMPARE(g.allRowsCheckState(), Qt::PartiallyChecked);
    }
};

// Provides main with a QApplication, which the widgets need. The .moc file is included after it
// because a class with Q_OBJECT is defined in this source file itself, so its generated code has
// to be compiled along with it.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
