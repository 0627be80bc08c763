#pragma once
// The scenarios the company and product editors share, as one table of cases over the window,
// its key, its table and its texts. Each editor's test program opens its own editor over its own
// list host, hands it over as an EditorUnderTest and runs the scenario with its row of the table.

#include "dialogdriver.h"
#include "testserverfixture.h"

#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "shell/recordeditor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <memory>

// What a scenario drives of an editor.
struct EditorUnderTest {
    TRecordEditor *editor = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *code = nullptr;
    MemTable *listRows = nullptr;  // the opener's list (ListView's table)
    std::function<bool()> idle;
};

// Opens an Editor over the list of grid and rows on its row (a new record when row < 0), shown;
// its name box is Edit1, its code box Edit3. idle(editor) tells when its loads and saves are done.
template <class Editor, class Idle>
EditorUnderTest OpenEditorUnderTest(std::unique_ptr<Editor> &editor, GridView *grid, MemTable *rows, int row, Idle idle)
{
    if (row >= 0)
        grid->setCurrentCell(grid->viewRow(row));
    editor = std::make_unique<Editor>();
    editor->ListView = grid;
    editor->EditMode = row >= 0 ? 1 : 0;
    editor->show();
    Editor *e = editor.get();
    return {e, e->Edit1, e->Edit3, rows, [e, idle] { return idle(e); }};
}

struct EditorCase {
    QString window;         // "company", "product"
    QString key;            // the key field
    QString table;          // the server table
    QString insertCommand;  // the command that saves a new record
    QString updateCommand;  // the command that saves an existing one
    // A new record typed as name with a code of codePrefix and a number.
    QString newName;
    QString codePrefix;
    // An existing record given the code of another one: the refusal.
    QString duplicateText;
    // A save without a usable reply.
    QString unknownText;
};

inline const QList<EditorCase> &EditorCases()
{
    static const QList<EditorCase> cases{
        {QStringLiteral("company"), QStringLiteral("companyid"), QStringLiteral("aa_company"),
         QStringLiteral("AA_Insert1/"), QStringLiteral("AA_Update1/"), QStringLiteral("未知结果商贸"),
         QStringLiteral("KH90"), QStringLiteral("编号重复！"),
         QStringLiteral("保存失败！\r\n服务器没有应答，客户资料可能已经保存，请先在列表中查看，再决定是否重新保存！")},
        {QStringLiteral("product"), QStringLiteral("goodsid"), QStringLiteral("aa_goods"),
         QStringLiteral("AA_EditMulit/"), QStringLiteral("AA_EditMulit/"), QStringLiteral("未知结果产品"),
         QStringLiteral("CP90"), QStringLiteral("产品编号已存在，请重新输入！"),
         QStringLiteral("保存失败！\r\n服务器没有应答，产品资料可能已经保存，请先在列表中查看，再决定是否重新保存！")},
    };
    return cases;
}

inline const EditorCase &EditorCaseOf(const QString &window)
{
    for (const EditorCase &c : EditorCases())
        if (c.window == window)
            return c;
    qFatal("no editor case %s", qPrintable(window));
}

// The faults of a save with no usable reply: dropped, an HTTP error, a body that is not JSON, or
// a time-out (the server commits after the client gave up); committed: the command ran first.
inline void EditorSaveFaultRows()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("committed");
    QTest::newRow("dropped after the commit") << "drop" << true;
    QTest::newRow("HTTP 500 with a success body after the commit") << "http500" << true;
    QTest::newRow("a body that is not JSON after the commit") << "raw" << true;
    QTest::newRow("time-out while the server commits") << "timeout" << true;
    QTest::newRow("dropped before the commit") << "drop" << false;
    QTest::newRow("HTTP 502 before the commit") << "http502" << false;
}

inline TestServer::Fault EditorSaveFault(const QString &kind, bool committed, HttpClient &client)
{
    return UnknownOutcomeFault(kind, committed, client, "{\"result\":[{\"msg\":\"\",\"mytbid\":7}]}");
}

inline QString EditorListText(const MemTable &rows, int row, const char *field)
{
    return rows.text(row, rows.fieldIndex(QString::fromLatin1(field)));
}

// A new record (the editor opened with no row) whose save got no usable reply: the text says it may be saved, what was typed
// stays, and the next save looks it up by its code before anything is sent again; found, it is
// not sent a second time, else it is saved once into the opener's list.
inline void RunNewUnknownOutcome(TestServerFixture &server, const EditorUnderTest &e, const EditorCase &c,
                                 const QString &fault, bool committed)
{
    QVERIFY(e.idle());
    static int n = 0;
    const QString code = c.codePrefix + QString::number(++n);
    const QString count = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE tablecode='%2'").arg(c.table, code);
    const int before = e.listRows->rowCount();
    typeText(e.name, c.newName);
    e.code->setText(code);
    server->setFault(c.insertCommand, EditorSaveFault(fault, committed, *e.editor->NHP_Edit1));
    MsgBoxCatcher boxes;
    QTest::mouseClick(e.editor->BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QCOMPARE(boxes.texts, QStringList{c.unknownText});
    QVERIFY(e.idle());
    QVERIFY(e.editor->isVisible());
    QVERIFY(e.editor->outcomeUnknown());
    QCOMPARE(e.name->text(), c.newName);
    QCOMPARE(e.code->text(), code);
    QCOMPARE(e.listRows->rowCount(), before);
    QTRY_COMPARE_WITH_TIMEOUT(server->scalar(1, count).toInt(), committed ? 1 : 0, 10000);
    e.editor->NHP_Edit1->responseTimeoutMs = HttpClient::kDefaultResponseTimeoutMs;

    // Again: the server is asked first; a record already there is not sent a second time.
    server->clearRequests();
    QTest::mouseClick(e.editor->BitBtn2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !e.editor->isVisible(); }, 15000));
    const QJsonObject check =
        QJsonDocument::fromJson(server->requests(QStringLiteral("AA_GetPackData/")).value(0).body).object();
    QCOMPARE(check.value("tablename").toString(), c.table);
    QCOMPARE(check.value("condition").toString(), QStringLiteral("tablecode='%1'").arg(code));
    if (committed) {
        QCOMPARE(boxes.texts,
                 QStringList({c.unknownText,
                              QStringLiteral("上次保存的结果未知，已重新读取：服务器上已有该记录，没有再次保存，请在列表中查看！")}));
        QCOMPARE(server->requests(c.insertCommand).size(), 0);
        QCOMPARE(e.listRows->rowCount(), before);  // its row is not known here
    } else {
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(server->requests(c.insertCommand).size(), 1);
        QCOMPARE(e.listRows->rowCount(), before + 1);
        QCOMPARE(EditorListText(*e.listRows, before, "tablecode"), code);
    }
    QCOMPARE(server->scalar(1, count).toInt(), 1);
}

// An existing record (the opener's row 1) given the code of row 0 and saved with 保存退出: the
// server's refusal is shown, the editor stays with the typed code, and the list and the server
// keep the record's own code.
inline void RunDuplicateCodeRefused(TestServerFixture &server, const EditorUnderTest &e, const EditorCase &c)
{
    QVERIFY(e.idle());
    const QString taken = EditorListText(*e.listRows, 0, "tablecode");
    const QString own = EditorListText(*e.listRows, 1, "tablecode");
    const QString id = EditorListText(*e.listRows, 1, c.key.toLatin1().constData());
    QVERIFY(!taken.isEmpty() && !own.isEmpty() && taken != own);
    e.code->setText(taken);
    server->clearRequests();
    MsgBoxCatcher boxes;
    QTest::mouseClick(e.editor->BitBtn2, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1, 15000));
    QCOMPARE(boxes.texts, QStringList{c.duplicateText});
    QVERIFY(e.idle());
    QVERIFY(e.editor->isVisible());
    QCOMPARE(e.code->text(), taken);
    QCOMPARE(server->requests(c.updateCommand).size(), 1);
    QCOMPARE(EditorListText(*e.listRows, 1, "tablecode"), own);
    QCOMPARE(server->scalar(1, QStringLiteral("SELECT tablecode FROM %1 WHERE %2=%3").arg(c.table, c.key, id)).toString(),
             own);
    e.editor->reject();
}

// Logged in as 张三, who holds neither the 新增 nor the 修改 right of the list: the editor shows
// both save buttons disabled and 取消退出 enabled; clicking them sends nothing.
// open makes the editor of the case (a new record) once the login is in place.
inline void RunSaveRightsRefused(TestServerFixture &server, const std::function<EditorUnderTest()> &open)
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    const auto relogin = qScopeGuard([] { LoginToTestServer(1, 1, QStringLiteral("123")); });
    const EditorUnderTest e = open();
    QVERIFY(e.idle());
    QVERIFY(!e.editor->BitBtn1->isEnabled());
    QVERIFY(!e.editor->BitBtn2->isEnabled());
    QVERIFY(e.editor->BitBtn3->isEnabled());
    server->clearRequests();
    e.name->setText(QStringLiteral("无权新增"));
    QTest::mouseClick(e.editor->BitBtn2, Qt::LeftButton);
    QTest::mouseClick(e.editor->BitBtn1, Qt::LeftButton);
    QVERIFY(e.idle());
    QVERIFY(e.editor->isVisible());
    for (const char *command : {"AA_Insert1/", "AA_Update1/", "AA_EditMulit/"})
        QCOMPARE(server->requests(QLatin1String(command)).size(), 0);
    e.editor->reject();
}
