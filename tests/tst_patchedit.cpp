// The batch update value dialog: fixed lists, dictionary lists and the empty entry.
#include "dialogdriver.h"
#include "testserverfixture.h"

#include "basedata/AA_PatchEdit1.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Negative PatchKind values bring a list built into the dialog and send nothing; the other kinds
// used here read a table through AA_GetPackData/. One server and one login serve all the tests.
class TestPatchEdit : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
    }
    // Runs after every data row, so a worker still busy with one dialog's read cannot reach into
    // the next row.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void fixedLists_data();
    void fixedLists();
    void lookupLists_data();
    void lookupLists();
    void escape();
};

void TestPatchEdit::fixedLists_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("choose");  // -1: confirm the preselected entry
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    // In these rows the expected value is the index of the chosen entry. The preselected one
    // depends on the kind: index 1 for -10 and -11, index 0 for -12, index 1 for -13.
    QTest::newRow("-10 启用") << -10 << 0 << QStringLiteral("更新产品停用标志为：") << 2 << 0 << QStringLiteral("启用");
    QTest::newRow("-10 preselected") << -10 << -1 << QStringLiteral("更新产品停用标志为：") << 2 << 1 << QStringLiteral("停用");
    QTest::newRow("-11") << -11 << -1 << QStringLiteral("更新客户停用标志为：") << 2 << 1 << QStringLiteral("停用");
    QTest::newRow("-12 at once") << -12 << -1 << QStringLiteral("更新客户使用价格为：") << 9 << 0 << QStringLiteral("单价1");
    QTest::newRow("-12 last") << -12 << 8 << QStringLiteral("更新客户使用价格为：") << 9 << 8 << QStringLiteral("客户最新历史价");
    QTest::newRow("-13 at once") << -13 << -1 << QStringLiteral("更新厂商使用价格为：") << 10 << 1 << QStringLiteral("单价2");
    QTest::newRow("-13 cost") << -13 << 9 << QStringLiteral("更新厂商使用价格为：") << 10 << 9 << QStringLiteral("成本价");
    QTest::newRow("-14") << -14 << 1 << QStringLiteral("更新产品属性为：") << 2 << 1 << QStringLiteral("材料");
}

void TestPatchEdit::fixedLists()
{
    QFETCH(int, kind);
    QFETCH(int, choose);
    m_server->clearRequests();
    TFrm_AA_PatchEdit1 d;
    d.PatchKind = kind;
    d.show();
    // A widget reports focus only in an active window, so the hasFocus() check below needs this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QCOMPARE(d.windowTitle(), QStringLiteral("批量更新"));
    QTEST(d.Label4->text(), "caption");
    QTEST(d.BoxGoodsFlag->count(), "count");
    if (choose >= 0)
        d.BoxGoodsFlag->setCurrentIndex(choose);
    QTest::keyClick(d.BoxGoodsFlag, Qt::Key_Return);  // to 确定, which accepts
    // Return in the list moves the focus on and nothing more: the dialog is still open, and it
    // takes the click to confirm.
    QVERIFY(d.BitBtn2->hasFocus());
    QVERIFY(d.isVisible());
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    QCOMPARE(d.PatchConfirmed, 1);
    QTEST(d.PatchValue, "value");
    QTEST(d.PatchName, "name");
    QVERIFY(d.PatchNameField.isEmpty());
    // Counts from clearRequests() above, so the login and earlier rows do not matter.
    QCOMPARE(m_server->requestCount(), 0);
}

void TestPatchEdit::lookupLists_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("nameField");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("region") << 100 << QStringLiteral("aa_carea") << QStringLiteral("carea_name")
                            << QStringLiteral("更新所属区域为：") << QString();
    QTest::newRow("base unit") << 2 << QStringLiteral("aa_unit") << QStringLiteral("unit_name")
                               << QStringLiteral("更新基础单位为：") << QStringLiteral("基础单位不能为空！");
    QTest::newRow("add warehouse") << 10 << QStringLiteral("aa_store") << QStringLiteral("store_name")
                                   << QStringLiteral("批量添加存放仓库为：") << QStringLiteral("存放仓库不能为空！");
    QTest::newRow("remove warehouse") << 11 << QStringLiteral("aa_store") << QStringLiteral("store_name")
                                      << QStringLiteral("批量删除存放仓库为：") << QStringLiteral("存放仓库不能为空！");
}

void TestPatchEdit::lookupLists()
{
    QFETCH(int, kind);
    QFETCH(QString, table);
    QFETCH(QString, refusal);
    // An entry with a quote is offered unchanged; an entry not in use is not.
    QVERIFY(m_server->exec(1, QStringLiteral("INSERT INTO %1 (name, useflag) VALUES ('O''Hara', 0), ('停用的', 1)").arg(table)));
    // One statement inserts both rows, so the quoted name has the rowid just before the highest.
    // If the table ended at 7, the new rows are 8 and 9, and 9 - 1 gives 8.
    const int quotedId =
        m_server->scalar(1, QStringLiteral("SELECT MAX(rowid) - 1 FROM %1").arg(table)).toInt();
    m_server->clearRequests();
    TFrm_AA_PatchEdit1 d;
    d.PatchKind = kind;
    d.show();
    // The list is filled in the background after show(); reading the box earlier could find it
    // without its entries.
    QVERIFY(QTest::qWaitFor([&] { return !d.isLoading(); }, 10000));
    QTEST(d.Label4->text(), "caption");
    QTEST(d.PatchNameField, "nameField");
    const QByteArray sent = m_server->lastRequest(QStringLiteral("AA_GetPackData/")).body;
    QVERIFY(sent.contains("\"tablename\":\"" + table.toUtf8() + "\""));
    QVERIFY(sent.contains("\"condition\":\"useflag=0\""));
    QCOMPARE(d.BoxGoodsFlag->itemText(0), QString());
    QCOMPARE(d.BoxGoodsFlag->currentIndex(), 0);
    QCOMPARE(d.BoxGoodsFlag->findText(QStringLiteral("停用的")), -1);
    const int quoted = d.BoxGoodsFlag->findText(QStringLiteral("O'Hara"));
    // Index 0 belongs to the empty entry, so a real one must come after it.
    QVERIFY(quoted > 0);

    // The empty entry is refused.
    MsgBoxCatcher boxes;
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    // The region row expects no message: there the empty entry just leaves the dialog open and
    // unconfirmed, which the two checks below cover for every kind.
    if (!refusal.isEmpty()) {
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), refusal);
    }
    QVERIFY(d.isVisible());
    QCOMPARE(d.PatchConfirmed, 0);

    d.BoxGoodsFlag->setCurrentIndex(quoted);
    QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
    QCOMPARE(d.PatchConfirmed, 1);
    QCOMPARE(d.PatchName, QStringLiteral("O'Hara"));
    QCOMPARE(d.PatchValue, quotedId);
    // Both warehouse rows use aa_store. Entries left behind would make findText() stop at the
    // older O'Hara, whose id is not the new quotedId.
    QVERIFY(m_server->exec(1, QStringLiteral("DELETE FROM %1 WHERE name IN ('O''Hara', '停用的')").arg(table)));
}

void TestPatchEdit::escape()
{
    TFrm_AA_PatchEdit1 d;
    d.PatchKind = -11;
    d.show();
    // Moves off the preselected index 1 first, so that Escape has a changed choice to discard.
    d.BoxGoodsFlag->setCurrentIndex(0);
    QTest::keyClick(&d, Qt::Key_Escape);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.PatchConfirmed, 0);

    // A failed read leaves the empty entry only.
    m_server->setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::drop());
    TFrm_AA_PatchEdit1 failed;
    failed.PatchKind = 100;
    failed.show();
    QVERIFY(QTest::qWaitFor([&] { return !failed.isLoading(); }, 10000));
    QCOMPARE(failed.BoxGoodsFlag->count(), 1);
    // The dialog must also be usable again after the dropped connection, not stay locked in its
    // loading state.
    QVERIFY(failed.isEnabled());
    m_server->clearFaults();
}

QTEST_MAIN(TestPatchEdit)
#include "tst_patchedit.moc"
