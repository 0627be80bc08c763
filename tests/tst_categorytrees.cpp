// The category tree window and its node editor, against the protocol test server.
#include "dialogdriver.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "shell/categorypick.h"
#include "staff/Clt_TreeEdit1.h"
#include "staff/Clt_TreeList.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// A body that is not a JSON object parses to an empty one, so a missing key reads as an empty
// string or 0. Such a fault shows up later as a failed compare of one value, not here.
QJsonObject body(const TestServer::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// Looks through the first column on all levels and takes the first hit, so the names used in a
// test must be unique in the tree. The item belongs to the tree, and a reload may replace it. Look
// it up again after a save instead of keeping the old pointer.
QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &name)
{
    const auto hits = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? nullptr : hits.first();
}

// Both conditions are needed: the window must have dropped its busy state and no worker may still
// run. The wait keeps the event loop turning, so results queued for the window can arrive. It
// gives false after 10 seconds.
bool idle(TFrm_Clt_TreeList *w)
{
    return QTest::qWaitFor([w] { return !w->isBusy() && runningWorkers() == 0; }, 10000);
}

// Runs the node editor opened by click: step fills it and presses its buttons.
void withEditor(QAbstractButton *button, std::function<void(TFrm_Clt_TreeEdit1 *)> step)
{
    bool ran = false;
    // The step is registered before the click because the click does not return until the modal
    // editor has closed. Code placed after the click would come too late to fill the editor.
    onNextModal<TFrm_Clt_TreeEdit1>(std::move(step), &ran);
    QTest::mouseClick(button, Qt::LeftButton);
    // Fails when the click opened no editor, in which case none of the checks inside step took
    // place. QVERIFY only returns from this helper; the calling test goes on, although it is
    // marked as failed.
    QVERIFY(ran);
}

}  // namespace

class TestCategoryTrees : public QObject {
    Q_OBJECT
    TestServerFixture m_server;

    // The session is shared by all tests in the process and rights() narrows it. Clearing
    // RightDetail as well as setting RightName keeps what one test left there from reaching the
    // next.
    void asAdministrator()
    {
        Session().RightName = QStringLiteral("管理员权限");
        Session().RightDetail.clear();
    }

private slots:
    // Runs once, before the first test. The base URL has to be in the session before the login,
    // and a failure here makes QTest skip all the tests.
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        Session().ServerBaseUrl = m_server.baseUrl();
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        RegisterCategoryTrees();
    }
    // Empties the request log too, so checks with lastRequest() or isEmpty() see only what the
    // current test sent and not the login or an earlier test.
    void init()
    {
        asAdministrator();
        m_server->clearRequests();
    }
    // Waits for background work to end, so a late request cannot land in the log of the next test.
    void cleanup() { QVERIFY(waitForWorkers(10000)); }

    void insertValues_data();
    void insertValues();
    void updateValues_data();
    void updateValues();
    void maintain();
    void rights();
    void editorCloseQuestion();
    void pick();
};

void TestCategoryTrees::insertValues_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("tbcode");
    // The code is not part of the field list; it travels in tbcode. When it is empty, tbcode stays
    // empty and the condition compares with a fixed text instead. The quote in the name is doubled
    // for SQL in both the name and the initials, so O'Neil 配件 gives O''Neil PJ.
    QTest::newRow("empty code, top level") << QString() << -1 << QStringLiteral("'O''Neil 配件','O''Neil PJ',-1")
                                           << QStringLiteral("tablecode='orvel2020'") << QString();
    QTest::newRow("code with a quote") << QStringLiteral("A'1") << 12 << QStringLiteral("'O''Neil 配件','O''Neil PJ',12")
                                       << QStringLiteral("tablecode='A''1'") << QStringLiteral("A''1");
}

void TestCategoryTrees::insertValues()
{
    QFETCH(QString, code);
    QFETCH(int, parent);
    const TreeNodeInsert v = BuildTreeInsert(QStringLiteral("O'Neil 配件"), code, parent);
    QTEST(v.fldcontent, "fldcontent");
    QTEST(v.condition, "condition");
    QTEST(v.tbcode, "tbcode");
}

void TestCategoryTrees::updateValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<QString>("fldcontent");
    QTest::addColumn<QString>("checkfld");
    QTest::newRow("nothing changed") << QStringLiteral("配件") << QStringLiteral("0101") << true << QString() << QString();
    // With only the code changed, the name and its initials stay out of the update. checkfld then
    // carries the new code as a quoted literal, with its inner quote doubled: 01'9 becomes
    // '01''9'.
    QTest::newRow("code only") << QStringLiteral("配件") << QStringLiteral("01'9") << false
                               << QStringLiteral("tablecode='01''9'") << QStringLiteral("'01''9'");
    // A changed name brings all three fields along, even the old code 0101. As the code is the
    // same, checkfld holds the fixed text and not the code, which the node itself already has.
    QTest::newRow("name only") << QStringLiteral("配件二") << QStringLiteral("0101") << false
                               << QStringLiteral("name='配件二',namecode='PJE',tablecode='0101'")
                               << QStringLiteral("'orvel2020'");
}

void TestCategoryTrees::updateValues()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    // The last two arguments are the name and code as loaded. They are the same for each row, so a
    // row differs from the stored node only in its own name and code columns.
    const TreeNodeUpdate v = BuildTreeUpdate(name, code, QStringLiteral("配件"), QStringLiteral("0101"));
    QTEST(v.unchanged, "unchanged");
    QTEST(v.fldcontent, "fldcontent");
    QTEST(v.checkfld, "checkfld");
}

// One long chain: each step works on the nodes left by the one before, so the steps cannot be
// reordered or run alone. Each save is followed by idle(), since the tree is read again only after
// the server has answered.
void TestCategoryTrees::maintain()
{
    TFrm_Clt_TreeList w;
    w.CategoryTable = QStringLiteral("aa_goodstype");
    w.CategoryKeyField = QStringLiteral("goodstypeid");
    w.show();
    QVERIFY(idle(&w));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 1);  // no root in maintain mode
    QCOMPARE(w.TreeView1->topLevelItem(0)->text(0), QStringLiteral("电子产品"));
    QVERIFY(!w.SpeedButton1->isVisible());

    // A sibling of a top-level node is a top-level node; the server numbers its code.
    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0));
    withEditor(w.SpBtAddSibling, [](TFrm_Clt_TreeEdit1 *e) {
        QCOMPARE(e->windowTitle(), QStringLiteral("分类资料"));
        QCOMPARE(e->ParentNodeId, -1);
        typeText(e->Edit1, QStringLiteral("办公用品"));
        QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
    });
    QVERIFY(idle(&w));
    // treeflag tells the operations on this address apart: "0" for this insert, "1" for the rename
    // below and "2" for deleting all. It is sent as a string; toString() on a JSON number would
    // give an empty string and fail the compare.
    QJsonObject b = body(m_server->lastRequest(QStringLiteral("AA_Tree1/")));
    QCOMPARE(b.value("treeflag").toString(), QStringLiteral("0"));
    QCOMPARE(b.value("tbname").toString(), QStringLiteral("aa_goodstype"));
    QCOMPARE(b.value("fldcontent").toString(), QStringLiteral("'办公用品','BGYP',-1"));
    QCOMPARE(b.value("condition").toString(), QStringLiteral("tablecode='orvel2020'"));
    QCOMPARE(b.value("keyid").toString(), QStringLiteral("goodstypeid"));
    // Unlike treeflag, parentid must be a JSON number, and the type is checked on its own before
    // the value.
    QVERIFY(b.value("parentid").isDouble());
    QCOMPARE(b.value("parentid").toInt(), -1);
    QCOMPARE(b.value("tbcode").toString(), QString());
    QCOMPARE(w.TreeView1->topLevelItemCount(), 2);
    QTreeWidgetItem *office = findNode(w.TreeView1, QStringLiteral("办公用品"));
    QVERIFY(office);
    // No code was typed and tbcode went out empty, so "02" can only have come from the server. It
    // is read from the node after the reload.
    QCOMPARE(CategoryNodeData(office).tablecode, QStringLiteral("02"));

    // A child of it, saved with 保存新增: the editor stays with the code.
    w.TreeView1->setCurrentItem(office);
    const int officeId = CategoryNodeData(office).id;
    withEditor(w.SpBtAddChild, [officeId](TFrm_Clt_TreeEdit1 *e) {
        QCOMPARE(e->ParentNodeId, officeId);
        e->Edit1->setText(QStringLiteral("纸张"));
        e->Edit2->setText(QStringLiteral("0201"));
        QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
        // BitBtn1 saves without closing the editor, so the click returns while the request may
        // still be under way. The fields are reset only when the save is done, hence the wait
        // before they are read. BitBtn3 then ends the modal loop.
        QVERIFY(QTest::qWaitFor([e] { return !e->isSaving(); }, 10000));
        QVERIFY(e->Edit1->text().isEmpty());
        QCOMPARE(e->Edit2->text(), QStringLiteral("0201"));
        QVERIFY(e->Edit1->hasFocus());
        QTest::mouseClick(e->BitBtn3, Qt::LeftButton);
    });
    QVERIFY(idle(&w));
    QTreeWidgetItem *paper = findNode(w.TreeView1, QStringLiteral("纸张"));
    QVERIFY(paper);
    QCOMPARE(CategoryNodeData(paper->parent()).id, officeId);

    // A duplicate code is refused and the editor keeps the input.
    w.TreeView1->setCurrentItem(paper);
    // Lives until the end of the test and goes on collecting boxes. Each later step calls clear()
    // first, or waitFor() would be satisfied by boxes from an earlier step.
    MsgBoxCatcher boxes;
    withEditor(w.SpBtAddSibling, [&boxes](TFrm_Clt_TreeEdit1 *e) {
        e->Edit1->setText(QStringLiteral("信封"));
        e->Edit2->setText(QStringLiteral("0201"));
        QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("分类编号已存在，请重新输入！"));
        QVERIFY(e->isVisible());
        QCOMPARE(e->Edit1->text(), QStringLiteral("信封"));
        // The refused text is still in the editor, and closing with a change normally asks whether
        // to save, as editorCloseQuestion() shows. The flag is set before reject() so that the
        // editor can close without that question.
        e->EditCancelled = 1;
        e->reject();
    });

    // Edit the name: name, initials and the unchanged code; no duplicate test of the code.
    paper = findNode(w.TreeView1, QStringLiteral("纸张"));
    w.TreeView1->setCurrentItem(paper);
    const int paperId = CategoryNodeData(paper).id;
    withEditor(w.SpBtEdit, [](TFrm_Clt_TreeEdit1 *e) {
        QCOMPARE(e->NodeEditMode, 2);
        QCOMPARE(e->Edit1->text(), QStringLiteral("纸张"));
        e->Edit1->setText(QStringLiteral("复印纸"));
        QTest::mouseClick(e->BitBtn2, Qt::LeftButton);
    });
    QVERIFY(idle(&w));
    b = body(m_server->lastRequest(QStringLiteral("AA_Tree1/")));
    QCOMPARE(b.value("treeflag").toString(), QStringLiteral("1"));
    QCOMPARE(b.value("updateflag").toString(), QStringLiteral("0"));
    // The initials are worked out again from the new name: 复印纸 gives FYZ. This is the "name only"
    // case of updateValues(), now followed through to the request.
    QCOMPARE(b.value("fldcontent").toString(), QStringLiteral("name='复印纸',namecode='FYZ',tablecode='0201'"));
    QCOMPARE(b.value("checkfld").toString(), QStringLiteral("'orvel2020'"));
    QCOMPARE(b.value("tbid").toInt(), paperId);
    QCOMPARE(b.value("parentid").toInt(), officeId);
    QVERIFY(findNode(w.TreeView1, QStringLiteral("复印纸")));

    // A node with children is not deleted.
    m_server->clearRequests();
    w.TreeView1->setCurrentItem(findNode(w.TreeView1, QStringLiteral("办公用品")));
    boxes.clear();
    QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    // Two boxes are expected from one click: the question and then the refusal. No answer is
    // queued, so it is the catcher's own answer that lets the delete go on to the test for
    // children.
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.texts.at(0), QStringLiteral("是否确定删除数据？"));
    QCOMPARE(boxes.titles.at(0), QStringLiteral("询问"));
    QCOMPARE(boxes.texts.at(1), QStringLiteral("该类别包含下级分类，请先删除下级分类！"));
    QVERIFY(m_server->requests(QStringLiteral("AA_Delete1/")).isEmpty());

    // A leaf is: the node leaves the tree without a reload.
    w.TreeView1->setCurrentItem(findNode(w.TreeView1, QStringLiteral("复印纸")));
    boxes.clear();
    QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QVERIFY(idle(&w));
    // The condition is built from CategoryKeyField and the id of the node, so a wrong key field
    // would aim the delete at another column.
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_Delete1/"))).value("condition").toString(),
             QStringLiteral("goodstypeid=") + QString::number(paperId));
    QVERIFY(!findNode(w.TreeView1, QStringLiteral("复印纸")));
    QVERIFY(m_server->requests(QStringLiteral("AA_GetPackData/")).isEmpty());

    // Delete all.
    boxes.clear();
    w.N_DeleteAll->trigger();
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("是否确定删除所有数据？"));
    QVERIFY(idle(&w));
    QCOMPARE(body(m_server->lastRequest(QStringLiteral("AA_Tree1/"))).value("treeflag").toString(), QStringLiteral("2"));
    QCOMPARE(w.TreeView1->topLevelItemCount(), 0);
    // Asks the database itself, because an empty tree alone would not prove that the rows are
    // gone. The tests after this one use aa_companytype, so emptying aa_goodstype does not disturb
    // them.
    QCOMPARE(m_server->scalar(1, QStringLiteral("SELECT COUNT(*) FROM aa_goodstype")).toInt(), 0);
}

void TestCategoryTrees::rights()
{
    Session().RightName = QStringLiteral("操作员");
    Session().RightDetail = QStringLiteral("0100502");
    TFrm_Clt_TreeList w;
    w.CategoryTable = QStringLiteral("aa_companytype");
    w.CategoryKeyField = QStringLiteral("companytypeid");
    w.show();
    QVERIFY(idle(&w));
    // A node is selected first, so the boxes that follow come from the missing rights and not from
    // a missing selection.
    w.TreeView1->setCurrentItem(w.TreeView1->topLevelItem(0));
    MsgBoxCatcher boxes;
    QTest::mouseClick(w.SpBtAddChild, Qt::LeftButton);
    QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    w.N_DeleteAll->trigger();
    // The three commands are refused one after the other, each with its own box, and the texts are
    // compared in the order of the clicks. The empty request log at the end shows that the refusal
    // comes before anything is sent.
    QVERIFY(boxes.waitFor(3));
    const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->客户分类中添加【");
    QCOMPARE(boxes.texts, QStringList({head + QStringLiteral("新增】权限！"), head + QStringLiteral("修改】权限！"),
                                       head + QStringLiteral("删除】权限！")}));
    QVERIFY(m_server->requests(QStringLiteral("AA_Tree1/")).isEmpty());
}

void TestCategoryTrees::editorCloseQuestion()
{
    // Shared by both blocks and not cleared between them, so the second block counts on from one
    // box to two.
    MsgBoxCatcher boxes;
    {
        // Esc with a change asks; No closes without saving.
        TFrm_Clt_TreeEdit1 e;
        e.CategoryTable = QStringLiteral("aa_companytype");
        e.CategoryKeyField = QStringLiteral("companytypeid");
        e.show();
        e.Edit1->setText(QStringLiteral("批发"));
        // The answer is queued before the key press because the question opens while the key is
        // being handled.
        boxes.queueAnswer(QMessageBox::No);
        QTest::keyClick(&e, Qt::Key_Escape);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("当前数据已更改，是否保存？"));
        QVERIFY(!e.isVisible());
        QCOMPARE(e.NodeSaved, 0);
    }
    {
        // 取消退出 asks nothing; an empty name is refused.
        TFrm_Clt_TreeEdit1 e;
        e.CategoryTable = QStringLiteral("aa_companytype");
        e.show();
        QTest::mouseClick(e.BitBtn2, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.last(), QStringLiteral("名称不能为空！"));
        e.Edit1->setText(QStringLiteral("批发"));
        QTest::mouseClick(e.BitBtn3, Qt::LeftButton);
        QVERIFY(!e.isVisible());
        // Gives a late question time to appear before the boxes are counted; without the wait, the
        // count could be right only because it was taken too early. The name had been changed, so
        // the same editor would have asked on Esc.
        QTest::qWait(50);
        QCOMPARE(boxes.count(), 2);
    }
    QVERIFY(m_server->requests(QStringLiteral("AA_Tree1/")).isEmpty());
}

void TestCategoryTrees::pick()
{
    MsgBoxCatcher boxes;
    bool ran = false;
    // Has to be registered before PickCategory(), which returns only when its window has closed.
    // The lambda runs inside that call, which is why boxes can be captured by reference.
    onNextModal<TFrm_Clt_TreeList>(
        [&boxes](TFrm_Clt_TreeList *w) {
            QVERIFY(idle(w));
            QCOMPARE(w->windowTitle(), QStringLiteral("客户分类"));
            QVERIFY(w->SpeedButton1->isVisible());
            QVERIFY(!w->SpBtAddSibling->isVisible());
            QVERIFY(!w->SpBtDelete->isVisible());
            QVERIFY(!w->N_DeleteAll->isVisible());
            QCOMPARE(w->TreeView1->topLevelItem(0)->text(0), QStringLiteral("全部"));
            // Without a current node, the confirm button must show the refusal and leave the
            // window open. The test then goes on in the same window.
            w->TreeView1->setCurrentItem(nullptr);
            QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            QCOMPARE(boxes.last(), QStringLiteral("请先选择类别！"));
            QVERIFY(w->isVisible());
            QTreeWidgetItem *item = findNode(w->TreeView1, QStringLiteral("供应商"));
            w->TreeView1->setCurrentItem(item);
            // Emits the signal directly, so the test does not depend on where the item is drawn or
            // whether it is scrolled into view.
            emit w->TreeView1->itemDoubleClicked(item, 0);
        },
        &ran);
    CategoryPick p = PickCategory(nullptr, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"),
                                  QStringLiteral("客户分类"));
    QVERIFY(ran);
    QVERIFY(p.confirmed);
    QCOMPARE(p.node.id, 2);
    QCOMPARE(p.node.name, QStringLiteral("供应商"));

    // The root can be confirmed; Esc confirms nothing.
    onNextModal<TFrm_Clt_TreeList>([](TFrm_Clt_TreeList *w) {
        QVERIFY(idle(w));
        w->TreeView1->setCurrentItem(w->TreeView1->topLevelItem(0));
        QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
    });
    p = PickCategory(nullptr, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"), QStringLiteral("客户分类"));
    QVERIFY(p.confirmed);
    // The root has the id -1, the same value that maintain() sees as the parent of a top-level
    // node.
    QCOMPARE(p.node.id, -1);
    onNextModal<TFrm_Clt_TreeList>([](TFrm_Clt_TreeList *w) {
        QVERIFY(idle(w));
        // The root is made current before Esc, so an unconfirmed result comes from the key and not
        // from an empty selection.
        w->TreeView1->setCurrentItem(w->TreeView1->topLevelItem(0));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    p = PickCategory(nullptr, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"), QStringLiteral("客户分类"));
    QVERIFY(!p.confirmed);

    // A failed read leaves only the root.
    m_server->setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::drop());
    onNextModal<TFrm_Clt_TreeList>([](TFrm_Clt_TreeList *w) {
        // The window must leave its busy state after a dropped answer too, or this wait would run
        // into its time limit.
        QVERIFY(idle(w));
        QCOMPARE(w->TreeView1->topLevelItemCount(), 1);
        QCOMPARE(w->TreeView1->topLevelItem(0)->childCount(), 0);
        w->reject();
    });
    PickCategory(nullptr, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"), QStringLiteral("客户分类"));
    // The server is shared by the whole class, so a fault left in place would break later reads.
    m_server->clearFaults();
}

// Builds a full QApplication, which the widgets need. The .moc line below is required because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCategoryTrees)
#include "tst_categorytrees.moc"
