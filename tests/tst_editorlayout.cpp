// The record editors on a 1280 x 1024 desktop, at their own size, with the configured captions:
// every text an operator reads is whole and drawn in a readable font.
#include "testserverfixture.h"

#include "basedata/AA_CompanyEdit1.h"
#include "basedata/AA_GoodsEdit1.h"
#include "basedata/basedatawiring.h"
#include "core/sessionsettings.h"
#include "platform/localdb.h"
#include "platform/worker.h"
#include "staff/AA_StaffEdit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The smallest font an operator reads comfortably: the design font, 9 points at 96 dpi.
constexpr int kReadablePixels = 12;

bool idle(TRecordEditor *e)
{
    return QTest::qWaitFor([e] { return !e->isBusy() && !e->hasRunningWorkers(); }, 15000);
}

// Each problem of a shown text of the editor: cut (narrower or lower than it needs), outside the
// window, or too small.
QStringList problemsOf(QWidget *editor)
{
    QStringList out;
    const QRect window = editor->rect();
    for (QWidget *w : editor->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        QString text;
        QSize need;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            text = l->text();
            need = l->wordWrap() ? QSize(1, l->heightForWidth(l->width())) : l->sizeHint();
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            text = b->text();
            need = b->minimumSizeHint();
        }
        if (text.isEmpty())
            continue;
        const int pixels = QFontInfo(w->font()).pixelSize();
        if (pixels < kReadablePixels)
            out << QStringLiteral("%1: %2 px").arg(text).arg(pixels);
        if (w->width() < need.width() || w->height() < need.height())
            out << QStringLiteral("%1: %2 x %3 of %4 x %5")
                       .arg(text)
                       .arg(w->width())
                       .arg(w->height())
                       .arg(need.width())
                       .arg(need.height());
        const QRect at(w->mapTo(editor, QPoint(0, 0)), w->size());
        if (!window.contains(at))
            out << QStringLiteral("%1: outside the window").arg(text);
    }
    return out;
}

// Every tab of the editor's tab widgets in turn (their pages are laid out when shown).
QStringList problemsOnEveryTab(QWidget *editor)
{
    QStringList out = problemsOf(editor);
    for (QTabWidget *tabs : editor->findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            out += problemsOf(editor);
        }
        tabs->setCurrentIndex(0);
    }
    out.removeDuplicates();
    return out;
}

}  // namespace

class TestEditorLayout : public QObject {
    Q_OBJECT
    std::unique_ptr<TestServerFixture> m_server;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        // The shipped default layouts give the editors' captions.
        const QString mdb = m_dir.filePath(QStringLiteral("cltgridcfg.mdb"));
        QVERIFY(QFile::copy(QStringLiteral(WH_SOURCE_DIR "/resources/shipped/cltgridcfg.mdb"), mdb));
        Session().PoolGridCfg = QStringLiteral("TestPool_GridCfg");
        RegisterLocalPool(Session().PoolGridCfg, mdb);
        Session().ServerBaseUrl = m_server->baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterBaseDataWindows();
    }
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void textsWholeAndReadable_data();
    void textsWholeAndReadable();
};

void TestEditorLayout::textsWholeAndReadable_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("产品资料") << QStringLiteral("goods");
    QTest::newRow("客户资料") << QStringLiteral("company");
    QTest::newRow("员工资料") << QStringLiteral("staff");
}

void TestEditorLayout::textsWholeAndReadable()
{
    QFETCH(QString, editor);
    std::unique_ptr<TRecordEditor> e;
    if (editor == u"goods")
        e = std::make_unique<TFrm_AA_GoodsEdit1>();
    else if (editor == u"company")
        e = std::make_unique<TFrm_AA_CompanyEdit1>();
    else
        e = std::make_unique<TFrm_AA_StaffEdit1>();
    e->show();
    QVERIFY(QTest::qWaitForWindowExposed(e.get()));
    QVERIFY(idle(e.get()));
    QCoreApplication::processEvents();
    // At its own size the window is on the desktop.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(e->frameGeometry()));
    const QStringList problems = problemsOnEveryTab(e.get());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
    if (auto *goods = qobject_cast<TFrm_AA_GoodsEdit1 *>(e.get())) {
        // The unit captions came from the configured layout, at the window's own size.
        QLabel *unit1 = nullptr;
        for (QLabel *l : goods->GridPanel2->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("辅助单位1："))
                unit1 = l;
        QVERIFY(unit1);
        QCOMPARE(unit1->font().pointSize(), goods->Label_Unit->font().pointSize());
    }
    e->reject();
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
    TestEditorLayout test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_editorlayout.moc"
