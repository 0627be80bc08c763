// The application's style draws tab pages, scroll bars, boxes and grid headers exactly as the platform style does, and
// draws an unchanged one again from its picture.
#include "platform/appstyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The whole widget is painted into an image of its own size, so two widgets can be compared pixel
// for pixel with QCOMPARE.
QImage render(QWidget *w)
{
    QImage img(w->size(), QImage::Format_RGB32);
    // A new QImage holds undefined memory. The fixed colour makes any pixel the widget leaves
    // unpainted the same in both images, so it can't cause a chance difference.
    img.fill(Qt::magenta);
    w->render(&img);
    return img;
}

}  // namespace

// Each drawing test does the same work twice, once with Qt's Fusion style and once with AppStyle,
// and demands identical images. The counters drawnCount() and reusedCount() are static and keep
// running from row to row, so the tests compare differences and not absolute numbers.
class TestAppStyle : public QObject {
    Q_OBJECT
private slots:
    // The kind picks the branch in make(). Whatever none of the named branches matches becomes a
    // scroll bar, vertical only for "vbar", so a new kind of widget needs a branch of its own
    // there.
    void drawsAsThePlatformStyle_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("tab pages") << "tabs" << true;
        QTest::newRow("tab pages, disabled") << "tabs" << false;
        QTest::newRow("vertical scroll bar") << "vbar" << true;
        QTest::newRow("horizontal scroll bar, disabled") << "hbar" << false;
        QTest::newRow("check box") << "check" << true;
        QTest::newRow("check box, disabled") << "check" << false;
        QTest::newRow("box") << "edit" << true;
        QTest::newRow("box, disabled") << "edit" << false;
        QTest::newRow("grid header") << "header" << true;
        QTest::newRow("grid header, disabled") << "header" << false;
    }

    void drawsAsThePlatformStyle()
    {
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        // Both styles are declared before the widgets and so are destroyed after them.
        // QWidget::setStyle() doesn't take ownership, and a widget must not outlive its style.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        AppStyle app;
        // Called once for each style, so the two widgets differ in nothing but the style that
        // draws them.
        auto make = [&](QStyle *style) -> QWidget * {
            QWidget *w = nullptr;
            if (kind == QLatin1String("tabs")) {
                auto *tabs = new QTabWidget;
                tabs->addTab(new QLabel(QStringLiteral("存放仓库")), QStringLiteral("存放仓库"));
                tabs->addTab(new QLabel(QStringLiteral("客户价格")), QStringLiteral("客户价格"));
                tabs->resize(420, 260);
                w = tabs;
            } else if (kind == QLatin1String("edit")) {
                auto *edit = new QLineEdit(QStringLiteral("客户名称"));
                edit->resize(160, 24);
                w = edit;
            } else if (kind == QLatin1String("header")) {
                auto *table = new QTableWidget(3, 4);
                // The third label is empty, so a section without text is compared too. With the
                // sort indicator on section 1 and row 1 selected, the header shows several
                // different section states in one picture.
                table->setHorizontalHeaderLabels({QStringLiteral("单据编号"), QStringLiteral("金额"), QString(),
                                                  QStringLiteral("备注")});
                table->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
                table->horizontalHeader()->setSortIndicatorShown(true);
                table->selectRow(1);
                table->resize(420, 160);
                w = table;
            } else if (kind == QLatin1String("check")) {
                auto *box = new QCheckBox(QStringLiteral("停用"));
                box->setChecked(true);
                box->resize(120, 24);
                w = box;
            } else {
                auto *bar = new QScrollBar(kind == QLatin1String("vbar") ? Qt::Vertical : Qt::Horizontal);
                bar->setRange(0, 500);
                bar->setPageStep(40);
                bar->setValue(120);
                bar->resize(kind == QLatin1String("vbar") ? QSize(16, 300) : QSize(300, 16));
                w = bar;
            }
            w->setEnabled(enabled);
            w->setStyle(style);
            // A style set on a widget doesn't reach its children. Without this loop the tab bar,
            // the header and the views' scroll bars would keep the application's style in both
            // widgets, and the comparison would prove nothing about them.
            for (QWidget *child : w->findChildren<QWidget *>())
                child->setStyle(style);
            return w;
        };
        std::unique_ptr<QWidget> plain(make(fusion.get())), cached(make(&app));
        // Taken before show(), because showing a widget can already paint it and make its
        // pictures. The first render() below may then find them ready, and a count taken after
        // show() might not rise.
        const int drawnBefore = AppStyle::drawnCount();
        plain->show();
        cached->show();
        QVERIFY(QTest::qWaitForWindowExposed(cached.get()));
        const int reusedBefore = AppStyle::reusedCount();
        const QImage expected = render(plain.get());
        QCOMPARE(render(cached.get()), expected);
        // The count after the first comparison is the base for the rest: the second render must
        // leave it unchanged while the reused count goes up.
        const int drawn = AppStyle::drawnCount();
        QVERIFY(drawn > drawnBefore);
        QCOMPARE(render(cached.get()), expected);  // again, from the picture
        QCOMPARE(AppStyle::drawnCount(), drawn);
        QVERIFY(AppStyle::reusedCount() > reusedBefore);
        // Only the two check box rows get here, since the cast gives null for the other widgets.
        // The plain box must change state as well, or the images would differ for that reason
        // alone.
        if (auto *box = qobject_cast<QCheckBox *>(cached.get())) {
            box->setCheckState(Qt::PartiallyChecked);  // another state is another picture
            qobject_cast<QCheckBox *>(plain.get())->setCheckState(Qt::PartiallyChecked);
            QCOMPARE(render(cached.get()), render(plain.get()));
        }
        // Moving the value from 120 to 300 must cost exactly one new picture, hence drawn + 1. The
        // plain bar is drawn by Fusion and doesn't touch the counter.
        if (auto *bar = qobject_cast<QScrollBar *>(cached.get())) {
            bar->setValue(300);  // a moved slider is a new picture
            qobject_cast<QScrollBar *>(plain.get())->setValue(300);
            QCOMPARE(render(cached.get()), render(plain.get()));
            QCOMPARE(AppStyle::drawnCount(), drawn + 1);
        }
    }

    // Flags and roles travel as int and are turned back into a role at the call. NoRole makes
    // drawItemText() use the painter's own pen, so the "label" row tests the red pen set in draw()
    // and the others a palette colour.
    void captionsAsThePlatformStyle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("role");
        const int centred = Qt::AlignCenter | Qt::TextShowMnemonic;
        QTest::newRow("label") << "客户名称" << int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter) << true
                               << int(QPalette::NoRole);
        QTest::newRow("button text") << "保存" << centred << true << int(QPalette::ButtonText);
        QTest::newRow("disabled") << "停用" << centred << false << int(QPalette::WindowText);
        QTest::newRow("mnemonic") << "保存(&S)" << centred << true << int(QPalette::ButtonText);
        QTest::newRow("mnemonic hidden") << "保存(&S)" << int(Qt::AlignCenter | Qt::TextHideMnemonic) << true
                                         << int(QPalette::ButtonText);
        QTest::newRow("two lines") << "单据\n编号" << int(Qt::AlignCenter) << true << int(QPalette::Text);
        QTest::newRow("wrapped") << "单据编号 单据编号 单据编号" << int(Qt::AlignLeft | Qt::TextWordWrap) << true
                                 << int(QPalette::Text);
        // The text is wider than the rectangle and aligned right, so unclipped it runs out over
        // the left edge.
        QTest::newRow("too wide, not clipped") << "单据编号单据编号单据编号" << int(Qt::AlignRight | Qt::TextDontClip) << true
                                               << int(QPalette::Text);
    }

    // Captions drawn by the style look as the platform style draws them, at the first paint and
    // from kept glyphs after.
    void captionsAsThePlatformStyle()
    {
        QFETCH(QString, text);
        QFETCH(int, flags);
        QFETCH(bool, enabled);
        QFETCH(int, role);
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        AppStyle app;
        QPalette pal = QApplication::palette();
        // A button colour unlike the other text colours shows up a caption drawn with the wrong
        // role.
        pal.setColor(QPalette::ButtonText, QColor(20, 60, 160));
        // The rectangle covers x 30 to 119 and y 6 to 45 of a 160 by 56 image. The margin around
        // it lets text outside the rectangle count in the comparison too.
        const QRect rect(30, 6, 90, 40);
        const auto draw = [&](const QStyle *style) {
            QImage image(160, 56, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            p.setPen(QColor(200, 30, 30));
            style->drawItemText(&p, rect, flags, pal, enabled, text, QPalette::ColorRole(role));
            // If the style left the role's colour in the painter, this line would come out in that
            // colour instead of red and the images would differ.
            p.drawLine(0, 0, 4, 0);  // with the pen it was given
            return image;
        };
        const QImage expected = draw(fusion.get());
        // The same AppStyle object serves the three paints, so what it keeps from the first is
        // there for the second and third.
        for (int paint = 1; paint <= 3; ++paint)
            QVERIFY2(draw(&app) == expected, qPrintable(QStringLiteral("paint %1 differs").arg(paint)));
    }

    // A window's item views without the focus are not repainted when it is deactivated and
    // activated again unless their colours differ in an inactive window (the focused one repaints
    // for its focus).
    void activationRepaintsOnlyWhatChanges()
    {
        // Installed for the whole application here, unlike the tests above, which set a style on
        // single widgets. Nothing in this test takes it off again.
        InstallAppStyle();
        QWidget window, other;
        auto *layout = new QVBoxLayout(&window);
        auto *table = new QTableWidget(12, 3);
        for (int r = 0; r < 12; ++r)
            table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("产品%1").arg(r)));
        table->selectRow(2);
        layout->addWidget(table);
        auto *edit = new QLineEdit;
        layout->addWidget(edit);
        window.resize(300, 300);
        other.resize(100, 100);
        window.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int paints = 0;
        // Sits on the viewport, because that is where an item view receives its paint events. It
        // returns false so that the events go on to the view and are only counted.
        struct PaintCount : QObject {
            int *n;
            explicit PaintCount(int *count) : n(count) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Paint)
                    ++*n;
                return false;
            }
        } count(&paints);
        table->viewport()->installEventFilter(&count);
        // The focus goes to the edit so that the table is a view without it; a focused table would
        // repaint on activation.
        edit->setFocus();
        const auto activate = [](QWidget *w) {
            w->activateWindow();
            return QTest::qWaitForWindowActive(w);
        };
        QVERIFY(activate(&window));
        // Paints still pending from the first activation run during this wait. The counter is
        // cleared only afterwards, so that they aren't charged to the switch under test.
        QTest::qWait(20);
        paints = 0;
        QVERIFY(activate(&other));
        QVERIFY(activate(&window));
        QTest::qWait(20);
        QCOMPARE(paints, 0);
        // a widget inside the view still learns of the change
        auto *inCell = new QLabel(QStringLiteral("编辑"));
        // The cell widget becomes a child of the view's viewport, so it shows whether the change
        // of activation still travels down through the view.
        table->setIndexWidget(table->model()->index(1, 1), inCell);
        QTest::qWait(20);
        int changes = 0;
        struct ChangeCount : QObject {
            int *n;
            explicit ChangeCount(int *count) : n(count) {}
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
                    ++*n;
                return false;
            }
        } seen(&changes);
        inCell->installEventFilter(&seen);
        QVERIFY(activate(&other));
        QVERIFY(activate(&window));
        // One WindowDeactivate when the other window takes over and one WindowActivate on the way
        // back.
        QCOMPARE(changes, 2);
        QPalette pal = table->palette();
        // Only the inactive group changes, so the selected row 2 now has a different colour when
        // the window loses activation. The same switch that cost no paint above must now cause at
        // least one.
        pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 200));
        table->setPalette(pal);
        QTest::qWait(20);
        paints = 0;
        QVERIFY(activate(&other));
        QTest::qWait(20);
        QVERIFY(paints > 0);  // the selection takes the inactive colour
    }
};

QTEST_MAIN(TestAppStyle)
#include "tst_appstyle.moc"
