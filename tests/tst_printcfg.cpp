// 打印配置 driven as an operator would: the style dialog's new, renamed and imported styles, restore,
// export, delete, the rights, the refused file names and the upload with PR_File/, fetched again by
// a second data folder's synchronisation.

#include "core/Clt_DM2.h"
#include "core/printsync.h"
#include "core/sessionsettings.h"
#include "dialogdriver.h"
#include "localfolder.h"
#include "modaldriver.h"
#include "output/PR_PrintCfgEdit1.h"
#include "output/PR_PrintCfgList.h"
#include "output/PR_TemplateEdit.h"
#include "output/printcfgstore.h"
#include "output/printservice.h"
#include "platform/gridview.h"
#include "platform/localdb.h"
#include "platform/payload.h"
#include "platform/worker.h"
#include "testserverfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QtTest>

namespace {

// WH_SOURCE_DIR has to be a string literal set by the build, since it is joined to the path at
// compile time. The trailing slash lets file names be appended directly.
const QString kSamples = QStringLiteral(WH_SOURCE_DIR "/resources/shipped/Print_bak/");

// A file that cannot be opened yields a marker instead of empty bytes, so a failed comparison
// shows that the file was absent and not that it was empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A short write counts as a failure, and existing content is truncated first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// qWait keeps the event loop running, so worker results and signals still arrive while waiting.
// The condition is tested once more at the end, so one that turns true during the last pause still
// counts.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

}  // namespace

// Each test gets a fresh data folder with two styles of account set 5, opens the list window with
// openList(), moves the cursor with focusStyle() and clicks real buttons. Modal dialogs block the
// click that opens them, so their handlers are installed beforehand, by inDialog() or
// onNextModal(), and a MsgBoxCatcher answers the message boxes. Results are then read back from
// three places: the local database through rows(), the template files under Print, and the
// requests the server recorded. The server itself lives for the whole run, but its faults and
// requests are cleared before each test.
class TestPrintCfg : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServerFixture> m_server;
    // Members are destroyed in reverse order, so the data module goes before the folder that holds
    // its database, and the server goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TClt_DM1> m_dm;

    QString dir() const { return m_dir->path(); }
    // Joins the name without checking it; refusedFileName counts on "../x.fr3" leading out of
    // Print.
    QString print(const QString &file) const { return dir() + QStringLiteral("/Print/") + file; }

    // A style of account set 5 and type 3 (出库单) with its template copied from the sample.
    void addStyle(const QString &name, const QString &file, int curno, bool withFile = true)
    {
        QSqlQuery &q = m_dm->Query_Print();
        QVERIFY(q.prepare(QStringLiteral("insert into printcfg (stylename, DefaultName, MydefineName, remark, PrintFile, curno, "
                                         "flag1, flag2, qty, defaultstyle, postaccountid) values (?,?,?,?,?,?,0,3,2,0,5)")));
        // Binds the first six columns in the order of the insert; the other five are constants in
        // the statement.
        for (const QVariant &v : QVariantList{name, QStringLiteral("出库单"), QStringLiteral("出库单"), QStringLiteral("说明"),
                                              file, curno})
            q.addBindValue(v);
        QVERIFY(q.exec());
        // The query object belongs to the data module and is shared, so the statement is ended
        // before a window reads the same database.
        q.finish();
        if (withFile)
            QVERIFY(QFile::copy(kSamples + QStringLiteral("Sample_CKD.fr3"), print(file)));
    }

    // "stylename|PrintFile|curno|qty|defaultstyle|MydefineName|remark|postop|postdatetime" of account set 5, by RecID.
    QStringList rows()
    {
        QStringList out;
        LocalConnection con(Session().PoolPrintCfg);
        if (!con.open())
            return {QStringLiteral("no database")};
        QSqlQuery q(con.database());
        q.exec(QStringLiteral("select stylename, PrintFile, curno, qty, defaultstyle, MydefineName, remark, postop, postdatetime "
                              "from printcfg where postaccountid=5 order by RecID"));
        while (q.next()) {
            QStringList cells;
            // Empty cells still get their separator, so a style not yet uploaded and without
            // remark ends in "|||".
            for (int i = 0; i < 9; ++i)
                cells << q.value(i).toString();
            out << cells.join(u'|');
        }
        return out;
    }

    // Returns null when the list does not load, so callers check the pointer before using the
    // window.
    std::unique_ptr<TFrm_PR_PrintCfgList> openList()
    {
        auto w = std::make_unique<TFrm_PR_PrintCfgList>();
        // The spy is connected before show(), so a load that finishes early is not lost. wait()
        // sees only signals that come after it starts, which is why an already filled spy is
        // accepted as well.
        QSignalSpy loaded(w.get(), &TFrm_PR_PrintCfgList::listLoaded);
        w->show();
        if (!loaded.wait(10000) && loaded.isEmpty())
            return nullptr;
        return w;
    }

    // Puts the grid's cursor on the row whose 样式名称 is name.
    static bool focusStyle(TFrm_PR_PrintCfgList *w, const QString &name)
    {
        for (int v = 0; v < w->cxGDBTV_M->rowCount(); ++v)
            if (w->cxGDBTV_M->cellText(v, 0) == name) {
                w->cxGDBTV_M->setCurrentCell(v, 0);
                return true;
            }
        return false;
    }

    // Gives the names in display order, so tests can check the sorting as well as the content.
    static QStringList gridNames(TFrm_PR_PrintCfgList *w)
    {
        QStringList names;
        for (int v = 0; v < w->cxGDBTV_M->rowCount(); ++v)
            names << w->cxGDBTV_M->cellText(v, 0);
        return names;
    }

    // Runs the style dialog that the click opens: step fills it in and presses its buttons.
    static bool inDialog(QToolButton *button, const std::function<void(TFrm_PR_PrintCfgEdit1 *)> &step)
    {
        bool ran = false;
        onNextModal<TFrm_PR_PrintCfgEdit1>(
            [&](TFrm_PR_PrintCfgEdit1 *d) {
                step(d);
                if (d->isVisible())
                    d->reject();
            },
            &ran);
        QTest::mouseClick(button, Qt::LeftButton);
        return ran;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServerFixture>();
        QVERIFY2(m_server->ok(), qPrintable(m_server->errorString()));
        // The server's clock is fixed, so the upload time it returns can be compared as an exact
        // text.
        m_server->server().setNow(QDateTime(QDate(2026, 12, 16), QTime(10, 20, 30)));
        // Done once for the run, before designOpensTheEditor needs the editor.
        RegisterTemplateEditor();
    }

    void init()
    {
        // The old data module and the pooled connections are released first, because assigning
        // m_dir below deletes the previous folder with the database files in it.
        m_dm.reset();
        ClearLocalPools();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(PrepareLocalFolder(dir(), QStringLiteral("Pool_TPC_")));
        QVERIFY(QDir().mkpath(dir() + QStringLiteral("/Print_bak")));
        // New styles and the restore button take their samples from Print_bak, so the folder gets
        // the sample of each known type. The copies can be deleted by a test without touching the
        // source tree.
        for (const PrintStyleTypeInfo &t : PrintStyleTypes())
            QVERIFY(QFile::copy(kSamples + t.sample, dir() + QStringLiteral("/Print_bak/") + t.sample));
        SessionSettings &s = Session();
        s.ServerBaseUrl = m_server->baseUrl();
        // Must match the postaccountid that addStyle writes, or the window would list nothing.
        s.AccountId = 5;
        s.OperatorId = 1;
        s.OperatorName = QStringLiteral("系统管理员");
        // This right name passes the rights checks with an empty detail list; rights() replaces
        // both.
        s.RightName = QStringLiteral("管理员权限");
        s.RightDetail.clear();
        s.PrintPreview = false;
        // Created after the folder and the settings are ready and before addStyle, which borrows
        // its query.
        m_dm = std::make_unique<TClt_DM1>();
        // These two take the running numbers 1 and 2 of type 3, so the next style of the type
        // becomes number 3 with the file 5_ss_ckd3.fr3.
        addStyle(QStringLiteral("出库单一"), QStringLiteral("5_ss_ckd1.fr3"), 1);
        addStyle(QStringLiteral("出库单二"), QStringLiteral("5_ss_ckd2.fr3"), 2);
        // Comes last, so that a test can expect a request count of exactly zero.
        m_server->server().clearRequests();
        m_server->server().clearFaults();
    }

    void cleanup()
    {
        // Background work may still use the database, so it has to end before the data module and
        // the connections are released.
        waitForWorkers(10000);
        m_dm.reset();
        ClearLocalPools();
    }

    // The window opens on 出库单 with the account set's styles of the type; a click on a type lists its own.
    void windowListsTheStylesOfAType()
    {
        addStyle(QStringLiteral("别的类型"), QStringLiteral("5_ss_rkd1.fr3"), 1);
        QSqlQuery &q = m_dm->Query_Print();
        // addStyle writes type 3 in its insert, so the row is moved to type 0 afterwards. The
        // default mark is stored as -1.
        QVERIFY(q.exec(QStringLiteral("update printcfg set flag2=0 where stylename='别的类型'")));
        QVERIFY(q.exec(QStringLiteral("update printcfg set defaultstyle=-1 where stylename='出库单二'")));
        q.finish();
        auto w = openList();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("打印配置"));
        // Watches the grid's model while the list is loaded again and reports inconsistent model
        // signals as test failures.
        QAbstractItemModelTester tester(w->cxGDBTV_M->tableView()->model());
        QCOMPARE(w->cxTreeType->topLevelItemCount(), 11);
        QCOMPARE(w->cxTreeType->currentItem()->text(0), QStringLiteral("出库单"));
        QCOMPARE(gridNames(w.get()), (QStringList{QStringLiteral("出库单二"), QStringLiteral("出库单一")}));  // default first
        // Created only after the first load, so the signal it waits for belongs to the click.
        QSignalSpy loaded(w.get(), &TFrm_PR_PrintCfgList::listLoaded);
        QTreeWidgetItem *stockIn = w->cxTreeType->topLevelItem(0);
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the tree widget.
        QTest::mouseClick(w->cxTreeType->viewport(), Qt::LeftButton, {},
                          w->cxTreeType->visualItemRect(stockIn).center());
        QVERIFY(loaded.wait(10000));
        QCOMPARE(w->flag2, 0);
        QCOMPARE(gridNames(w.get()), QStringList{QStringLiteral("别的类型")});
    }

    // 新增样式: the next running number, the file name of the type and account set, the sample copied,
    // qty of the type; the same name again is refused and copies nothing.
    void newStyleFromTheSample()
    {
        auto w = openList();
        QVERIFY(w);
        // The catcher counts over the whole test, so the later waitFor(2) means one more box after
        // the first, not two new ones.
        MsgBoxCatcher boxes;
        QVERIFY(inDialog(w->SpBtAdd, [&](TFrm_PR_PrintCfgEdit1 *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("打印资料"));
            QCOMPARE(d->cxCBStyleType->currentText(), QStringLiteral("出库单"));
            QVERIFY(!d->cxCBStyleType->isEnabled());
            QCOMPARE(d->cxTEMyName->text(), QStringLiteral("出库单"));
            QCOMPARE(QApplication::focusWidget(), d->cxTEStyleName);
            // Saving with an empty name must leave the dialog open, so that the operator can
            // correct it.
            QTest::mouseClick(d->BtSave, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            QCOMPARE(boxes.last(), QStringLiteral("样式名称不能为空！"));
            QVERIFY(d->isVisible());
            // The message box took the focus. Typing goes on only once the dialog is active again
            // and the name field has the focus back.
            d->activateWindow();
            QVERIFY(QTest::qWaitFor([d] { return QApplication::focusWidget() == d->cxTEStyleName; }, 5000));
            typeText(d->cxTEStyleName, QStringLiteral("X"));
            // Return moves on to the next field and does not save.
            QTest::keyClick(d->cxTEStyleName, Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), d->cxTEMyName);
            QTest::mouseClick(d->BtSave, Qt::LeftButton);
            QVERIFY(!d->isVisible());
        }));
        QCOMPARE(boxes.count(), 1);
        // The file name is built from account set 5, the type's prefix and the running number: 5,
        // _ss_ckd and 3. The last three cells are empty because there is no remark and no upload
        // yet.
        QCOMPARE(rows().last(), QStringLiteral("X|5_ss_ckd3.fr3|3|2|0|出库单|||"));
        QCOMPARE(readFile(print(QStringLiteral("5_ss_ckd3.fr3"))), readFile(kSamples + QStringLiteral("Sample_CKD.fr3")));
        QCOMPARE(gridNames(w.get()).last(), QStringLiteral("X"));
        // The cursor must land on the new row, so that the next button acts on the style just
        // made.
        QCOMPARE(w->cxGDBTV_M->cellText(w->cxGDBTV_M->currentRow(), 6), QStringLiteral("5_ss_ckd3.fr3"));

        // The dialog stays open after the refusal, and inDialog closes it.
        QVERIFY(inDialog(w->SpBtAdd, [&](TFrm_PR_PrintCfgEdit1 *d) {
            typeText(d->cxTEStyleName, QStringLiteral("X"));
            QTest::mouseClick(d->BtSave, Qt::LeftButton);
            QVERIFY(boxes.waitFor(2));
            QCOMPARE(boxes.last(), QStringLiteral("样式名称重复！"));
            QVERIFY(d->isVisible());
        }));
        QCOMPARE(rows().size(), 3);
        // The name is tested before the sample is copied, so the refused attempt leaves no file
        // under the next number 4.
        QVERIFY(!QFile::exists(print(QStringLiteral("5_ss_ckd4.fr3"))));
    }

    // The type decides sample, prefix and qty.
    void newStyleOfOtherTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("qty");
        // Three types with three different copy counts, so a fixed qty cannot pass.
        QTest::newRow("入库标签") << 1 << "5_ss_rkbq1.fr3" << "Sample_RKQB.fr3" << 1;
        QTest::newRow("拆装单") << 8 << "5_ss_czd1.fr3" << "Sample_CZD.fr3" << 3;
        QTest::newRow("盘点单") << 10 << "5_ss_pdd1.fr3" << "Sample_PDD.fr3" << 2;
    }

    void newStyleOfOtherTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        QFETCH(QString, sample);
        QFETCH(int, qty);
        NewStyle style;
        style.stylename = QStringLiteral("新样式");
        style.flag2 = type;
        PrintCfgRow row;
        // An empty text means success; otherwise it is the message for the operator.
        QCOMPARE(CreatePrintStyle(style, 5, &row), QString());
        QCOMPARE(row.printFile, file);
        QCOMPARE(row.qty, qty);
        // Running numbers are counted per type: the two styles from init() are of type 3, so each
        // of these types starts at 1.
        QCOMPARE(row.curno, 1);
        QCOMPARE(readFile(print(file)), readFile(kSamples + sample));
    }

    // 导入样式 presets the name from the file and copies that file, not the sample; 修改抬头 renames and
    // checks the name only when it changed; a quote in the name is counted as a name.
    void importAndRename()
    {
        const QString source = dir() + QStringLiteral("/发货单.fr3");
        // The content comes from another type's sample, so copying the 出库单 sample by mistake would
        // show in the comparison.
        QVERIFY(writeFile(source, readFile(kSamples + QStringLiteral("Sample_DBD.fr3"))));
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        // One click opens two dialogs in turn, first the file dialog and then the style dialog.
        // Both handlers are waiting before the click, each for its own dialog class.
        onNextModal<QFileDialog>([&](QFileDialog *f) {
            f->selectFile(source);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast; the
            // virtual call still runs the file dialog's version.
            static_cast<QDialog *>(f)->accept();
        });
        QVERIFY(inDialog(w->SpBtImport, [&](TFrm_PR_PrintCfgEdit1 *d) {
            QCOMPARE(d->cxTEStyleName->text(), QStringLiteral("发货单"));
            QTest::mouseClick(d->BtSave, Qt::LeftButton);
        }));
        QCOMPARE(rows().last(), QStringLiteral("发货单|5_ss_ckd3.fr3|3|2|0|出库单|||"));
        QCOMPARE(readFile(print(QStringLiteral("5_ss_ckd3.fr3"))), readFile(source));

        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单一")));
        QVERIFY(inDialog(w->SpBtTitle, [&](TFrm_PR_PrintCfgEdit1 *d) {
            QCOMPARE(d->cxTEPrintFile->text(), QStringLiteral("5_ss_ckd1.fr3"));
            QVERIFY(d->cxTEPrintFile->isReadOnly());
            d->cxTEStyleName->selectAll();
            // The name just imported is taken, so the first save is refused. The dialog stays open
            // and the same session goes on with a free name.
            typeText(d->cxTEStyleName, QStringLiteral("发货单"));
            QTest::mouseClick(d->BtSave, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            QCOMPARE(boxes.last(), QStringLiteral("样式名称重复！"));
            d->cxTEStyleName->selectAll();
            typeText(d->cxTEStyleName, QStringLiteral("O'Brien"));
            d->cxTERemark->selectAll();
            typeText(d->cxTERemark, QStringLiteral("新说明"));
            d->cxCBDefault->setChecked(true);
            QTest::mouseClick(d->BtSave, Qt::LeftButton);
            QVERIFY(!d->isVisible());
        }));
        QCOMPARE(rows().first(), QStringLiteral("O'Brien|5_ss_ckd1.fr3|1|2|-1|出库单|新说明||"));
        // A name with a quote must be found as one row and must not break the query.
        QCOMPARE(CountStyleName(QStringLiteral("O'Brien"), 0, 3, 5), 1);
        // its own name again: no duplicate check, saved
        PrintCfgRow row;
        // Had the duplicate check run here, the style would have counted itself and been refused.
        QVERIFY(FindPrintCfgRow(QStringLiteral("5_ss_ckd1.fr3"), 5, row));
        QCOMPARE(UpdatePrintStyle(row, QStringLiteral("O'Brien"), true, row.mydefineName, row.remark, 5), QString());
        QCOMPARE(boxes.count(), 1);
    }

    // 恢复默认样式 puts the sample back; without the sample the template stays as it was.
    void restore()
    {
        // The template is altered first, so that a restore that does nothing cannot pass.
        QVERIFY(writeFile(print(QStringLiteral("5_ss_ckd1.fr3")), "changed"));
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单一")));
        QTest::mouseClick(w->SpBtRestore, Qt::LeftButton);
        // Two boxes are expected, the question and then the result.
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.titles.first(), QStringLiteral("询问"));
        QCOMPARE(boxes.texts, (QStringList{QStringLiteral("是否确定恢复默认样式？"), QStringLiteral("恢复成功！")}));
        QCOMPARE(readFile(print(QStringLiteral("5_ss_ckd1.fr3"))), readFile(kSamples + QStringLiteral("Sample_CKD.fr3")));

        QVERIFY(writeFile(print(QStringLiteral("5_ss_ckd1.fr3")), "changed"));
        // With the sample gone the question is still asked, but the existing template must not be
        // removed or emptied before the copy is known to be possible.
        QVERIFY(QFile::remove(dir() + QStringLiteral("/Print_bak/Sample_CKD.fr3")));
        boxes.clear();
        QTest::mouseClick(w->SpBtRestore, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.last(), QStringLiteral("报表文件不存在或丢失！"));
        QCOMPARE(readFile(print(QStringLiteral("5_ss_ckd1.fr3"))), QByteArray("changed"));

        boxes.clear();
        // The answer is queued before the click, because the box opens while the click is being
        // handled.
        boxes.queueAnswer(QMessageBox::No);
        QTest::mouseClick(w->SpBtRestore, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        // Leaves time for a second box that should not come; the count is meaningful only after
        // this pause.
        QTest::qWait(50);
        QCOMPARE(boxes.count(), 1);
    }

    // 删除样式 deletes the template, then the row; a template already gone is no obstacle.
    void deleteStyle()
    {
        // Prepares the second deletion below, whose template is already missing.
        QVERIFY(QFile::remove(print(QStringLiteral("5_ss_ckd2.fr3"))));
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单一")));
        QTest::mouseClick(w->SpBtDelete, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("是否确定删除？"));
        QVERIFY(!QFile::exists(print(QStringLiteral("5_ss_ckd1.fr3"))));
        // The cursor passes to the remaining row, so the next click deletes it without selecting
        // it first.
        QCOMPARE(gridNames(w.get()), QStringList{QStringLiteral("出库单二")});
        QTest::mouseClick(w->SpBtDelete, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2));
        // A successful deletion shows nothing but its question. The pause would let a late error
        // box about the missing file appear in the count.
        QTest::qWait(50);
        QCOMPARE(boxes.count(), 2);
        QCOMPARE(rows(), QStringList());
        QCOMPARE(gridNames(w.get()), QStringList());
    }

    // 导出样式 copies the template over the chosen file.
    void exportStyle()
    {
        const QString target = dir() + QStringLiteral("/out/出库单一.fr3");
        QVERIFY(QDir().mkpath(dir() + QStringLiteral("/out")));
        // The target already exists, so the export has to replace it and the file dialog asks
        // first.
        QVERIFY(writeFile(target, "old"));
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单一")));
        QString proposed;
        onNextModal<QFileDialog>([&](QFileDialog *f) {
            // Read before another file is selected, since it is the proposal made from the style
            // name that is checked.
            proposed = f->selectedFiles().value(0);
            f->selectFile(target);
            static_cast<QDialog *>(f)->accept();
        });
        QTest::mouseClick(w->SpBtExport, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("出库单一.fr3"));
        QCOMPARE(boxes.last(), QStringLiteral("导出成功！"));  // after the file dialog's question to replace
        QCOMPARE(readFile(target), readFile(kSamples + QStringLiteral("Sample_CKD.fr3")));
    }

    // A PrintFile that leaves Print is refused by every file operation: no file touched, no request.
    void refusedFileName_data()
    {
        QTest::addColumn<QString>("button");
        // The texts are object names, by which the test finds the button in the window.
        QTest::newRow("编辑样式") << "SpBtDesign";
        QTest::newRow("导出样式") << "SpBtExport";
        QTest::newRow("恢复默认样式") << "SpBtRestore";
        QTest::newRow("删除样式") << "SpBtDelete";
        QTest::newRow("预览样式") << "SpBtPreview";
        QTest::newRow("上传样式") << "SpBtUpload";
    }

    void refusedFileName()
    {
        QFETCH(QString, button);
        // Only the row is made; the name would resolve to x.fr3 directly in the data folder, one
        // level above Print.
        addStyle(QStringLiteral("越界"), QStringLiteral("../x.fr3"), 9, false);
        // A real file waits at that place, so a read, overwrite or deletion through the bad name
        // would find something to act on.
        QVERIFY(writeFile(dir() + QStringLiteral("/x.fr3"), "outside"));
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        QVERIFY(focusStyle(w.get(), QStringLiteral("越界")));
        QTest::mouseClick(w->findChild<QToolButton *>(button), Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QTest::qWait(100);
        // Exactly one box means that the name is tested before any question, such as the one for
        // deleting or uploading, is asked.
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("打印文件名称不正确，已拒绝操作！")});
        QCOMPARE(readFile(dir() + QStringLiteral("/x.fr3")), QByteArray("outside"));
        QCOMPARE(m_server->server().requestCount(), 0);
        // The row with the refused name stays as well: two from init() and this one.
        QCOMPARE(rows().size(), 3);
        // The functions behind the buttons are called directly too, because they must refuse the
        // name themselves and not rely on the window.
        PrintCfgRow row;
        row.printFile = QStringLiteral("../x.fr3");
        row.flag2 = 3;
        QCOMPARE(RestorePrintStyle(row), QStringLiteral("打印文件名称不正确，已拒绝操作！"));
        QVERIFY(!UploadPrintStyle(HttpClient(), row, QStringLiteral("x")).answered);
        QCOMPARE(readFile(dir() + QStringLiteral("/x.fr3")), QByteArray("outside"));
    }

    // Each button tests its right first.
    void rights_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        // The message differs only in the right it names at the end. Editing, retitling and
        // restoring share 修改, adding and importing share 新增, and uploading needs 审核.
        const QString head = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->打印配置中添加【");
        QTest::newRow("编辑样式") << "SpBtDesign" << head + QStringLiteral("修改】权限！");
        QTest::newRow("新增样式") << "SpBtAdd" << head + QStringLiteral("新增】权限！");
        QTest::newRow("修改抬头") << "SpBtTitle" << head + QStringLiteral("修改】权限！");
        QTest::newRow("导入样式") << "SpBtImport" << head + QStringLiteral("新增】权限！");
        QTest::newRow("导出样式") << "SpBtExport" << head + QStringLiteral("导出】权限！");
        QTest::newRow("恢复默认样式") << "SpBtRestore" << head + QStringLiteral("修改】权限！");
        QTest::newRow("删除样式") << "SpBtDelete" << head + QStringLiteral("删除】权限！");
        QTest::newRow("上传样式") << "SpBtUpload" << head + QStringLiteral("审核】权限！");
    }

    void rights()
    {
        QFETCH(QString, button);
        QFETCH(QString, text);
        // An ordinary right name makes the detail list count, and this list grants none of the
        // rights tested here.
        Session().RightName = QStringLiteral("操作员");
        Session().RightDetail = QStringLiteral("0103302");
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        // No style is selected and no dialog handler installed: the right is tested before the
        // button does anything else.
        QTest::mouseClick(w->findChild<QToolButton *>(button), Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), text);
        QCOMPARE(rows().size(), 2);
    }

    // 上传样式: the PR_File/ body, the reply's time in the row, and a second PC that fetches the style.
    void upload()
    {
        NewStyle style;
        style.stylename = QStringLiteral("X");
        style.mydefineName = QStringLiteral("销售出库单");
        style.remark = QStringLiteral("备注");
        style.flag2 = 3;
        PrintCfgRow created;
        QCOMPARE(CreatePrintStyle(style, 5, &created), QString());
        // a file of more than one line of base64
        QByteArray bytes = readFile(print(QStringLiteral("5_ss_ckd3.fr3")));
        // At 57 bytes a line, more than 200 bytes give at least four base64 lines, enough to check
        // full lines and a shorter last one.
        QVERIFY(bytes.size() > 200);
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        QSignalSpy done(w.get(), &TFrm_PR_PrintCfgList::uploadFinished);
        QVERIFY(focusStyle(w.get(), QStringLiteral("X")));
        QTest::mouseClick(w->SpBtUpload, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.texts, (QStringList{QStringLiteral("是否确定上传样式？"), QStringLiteral("上传成功！")}));
        QCOMPARE(done.size(), 1);

        const QByteArray body = m_server->server().lastRequest(QStringLiteral("PR_File/")).body;
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        QCOMPARE(o.keys().size(), 15);
        QStringList order;
        for (const char *k : {"loginflag", "accountid", "opid", "stylename", "defaultname", "mydefinename", "printfile", "flag1",
                              "flag2", "qty", "curno", "defaultstyle", "remark", "filedata", "postop"})
            order << QString::fromLatin1(k);
        // QJsonObject does not keep the order of the members, so the order is checked in the raw
        // text. Each key is searched from the position of the previous one on; a key that comes
        // too early is not found and gives -1.
        qsizetype at = 0;
        for (const QString &k : order) {
            const qsizetype found = body.indexOf("\"" + k.toLatin1() + "\":", at);
            QVERIFY2(found > at || (at == 0 && found == 1), qPrintable(k));
            at = found;
        }
        QCOMPARE(o.value("loginflag").toString(), QStringLiteral("0"));
        // Only accountid and opid are JSON numbers; the flags, qty and curno go as text. toInt()
        // on a text gives 0 and toString() on a number gives an empty text, so these checks cover
        // the type as well as the value.
        QCOMPARE(o.value("accountid").toInt(), 5);
        QCOMPARE(o.value("opid").toInt(), 1);
        QCOMPARE(o.value("stylename").toString(), QStringLiteral("X"));
        QCOMPARE(o.value("defaultname").toString(), QStringLiteral("出库单"));
        QCOMPARE(o.value("mydefinename").toString(), QStringLiteral("销售出库单"));
        QCOMPARE(o.value("printfile").toString(), QStringLiteral("5_ss_ckd3.fr3"));
        QCOMPARE(o.value("flag1").toString(), QStringLiteral("0"));
        QCOMPARE(o.value("flag2").toString(), QStringLiteral("3"));
        QCOMPARE(o.value("qty").toString(), QStringLiteral("2"));
        QCOMPARE(o.value("curno").toString(), QStringLiteral("3"));
        QCOMPARE(o.value("defaultstyle").toString(), QStringLiteral("0"));
        QCOMPARE(o.value("remark").toString(), QStringLiteral("备注"));
        QCOMPARE(o.value("postop").toString(), QStringLiteral("系统管理员"));
        const QString data = o.value("filedata").toString();
        const QStringList lines = data.split(QStringLiteral("\r\n"));
        QVERIFY(lines.size() > 2);
        // Each line but the last must be full. The last may be shorter but not empty, so the text
        // does not end in a line break.
        for (int i = 0; i < lines.size() - 1; ++i)
            QCOMPARE(lines[i].size(), 76);
        QVERIFY(lines.last().size() <= 76 && !lines.last().isEmpty());
        QCOMPARE(QByteArray::fromBase64(data.toLatin1()), bytes);

        // The operator and the server's time are written to the local row after the reply, and the
        // window shows them without being reopened.
        QCOMPARE(rows().last(), QStringLiteral("X|5_ss_ckd3.fr3|3|2|0|销售出库单|备注|系统管理员|2026-12-16 10:20:30"));
        QCOMPARE(w->cxGDBTV_M->cellText(w->cxGDBTV_M->currentRow(), 3), QStringLiteral("2026-12-16 10:20:30"));
        QCOMPARE(w->cxGDBTV_M->cellText(w->cxGDBTV_M->currentRow(), 4), QStringLiteral("系统管理员"));
        // The window is closed before the session is pointed at another folder.
        w.reset();

        // a default style goes up as "-1"
        created.defaultStyle = true;
        QCOMPARE(QJsonDocument::fromJson(PrintStyleUploadRequest(created, "x", QStringLiteral("op")).toJson())
                     .object()
                     .value("defaultstyle")
                     .toString(),
                 QStringLiteral("-1"));

        // the second PC of account set 5 synchronises and gets the style with its template
        const QTemporaryDir second;
        // PrepareLocalFolder points the session at the new folder and its pools, so the first PC's
        // settings are kept for putting back below.
        const SessionSettings saved = Session();
        QVERIFY(PrepareLocalFolder(second.path(), QStringLiteral("Pool_TPC2_")));
        // Ties the second pool name to the second folder's database, which the synchronisation
        // then fills.
        RegisterLocalPool(Session().PoolPrintCfg, second.path() + QStringLiteral("/cltprintcfg.mdb"));
        HttpClient http;
        MemTable styles;
        // First the list of styles is fetched from the server, then the synchronisation compares
        // it with the local table and fetches the template.
        QVERIFY(LoadServerPrintStyles(styles, http));
        QCOMPARE(SyncPrintConfig(styles, http), QString());
        // Has to be read while the session still points at the second folder, since rows() goes by
        // the session's pool.
        const QStringList fetched = rows();
        QCOMPARE(readFile(second.path() + QStringLiteral("/Print/5_ss_ckd3.fr3")), bytes);
        Session().ExeDir = saved.ExeDir;
        Session().PoolPrintCfg = saved.PoolPrintCfg;
        Session().PoolConCfg = saved.PoolConCfg;
        Session().PoolGridCfg = saved.PoolGridCfg;
        // Only X arrives: the two styles from init() exist in the first PC's table alone and were
        // not uploaded.
        QCOMPARE(fetched, QStringList{QStringLiteral("X|5_ss_ckd3.fr3|3|2|0|销售出库单|备注|系统管理员|2026-12-16 10:20:30")});
    }

    // A refusal shows the server's text and a reply that cannot be read a failure; the row stays.
    void uploadRefusedOrUnanswered_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        // Here the reply is well formed and its msg is shown as it stands. The other two replies
        // lack a readable msg and share one fixed text.
        QTest::newRow("refused") << QByteArray(R"({"result":[{"msg":"样式已锁定","postdatetime":""}]})")
                                 << QStringLiteral("样式已锁定");
        QTest::newRow("other shape") << QByteArray(R"({"result":[{"other":1}]})")
                                     << QStringLiteral("上传失败！服务器没有返回可读的结果，请稍后查看样式的更新时间。");
        QTest::newRow("not json") << QByteArray("<html>")
                                  << QStringLiteral("上传失败！服务器没有返回可读的结果，请稍后查看样式的更新时间。");
    }

    void uploadRefusedOrUnanswered()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        // The fault has no limit on its uses and stays until init() clears the faults.
        m_server->server().setFault(QStringLiteral("PR_File/"), TestServer::Fault::raw(reply));
        auto w = openList();
        QVERIFY(w);
        MsgBoxCatcher boxes;
        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单一")));
        QTest::mouseClick(w->SpBtUpload, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.last(), text);
        // Operator and time remain empty, so the list does not present a failed upload as done.
        QCOMPARE(rows().first(), QStringLiteral("出库单一|5_ss_ckd1.fr3|1|2|0|出库单|说明||"));
        QCOMPARE(w->cxGDBTV_M->cellText(w->cxGDBTV_M->currentRow(), 3), QString());
    }

    // 编辑样式 loads the style's data sets for document 0 and opens the template editor on its file.
    void designOpensTheEditor()
    {
        auto w = openList();
        QVERIFY(w);
        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单二")));
        QString title;
        int undoSteps = -1;
        bool ran = false;
        // The editor is modal, so the handler makes one change, saves and closes it again. save()
        // writes the template; the reject() after it only ends the dialog.
        onNextModal<TFrm_PR_TemplateEdit>(
            [&](TFrm_PR_TemplateEdit *e) {
                title = e->windowTitle();
                e->selectByName(QStringLiteral("Memo1"));
                e->moveSelection(4, 0);
                undoSteps = e->undoStack()->count();
                e->save();
                e->reject();
            },
            &ran);
        QTest::mouseClick(w->SpBtDesign, Qt::LeftButton);
        // The editor opens only after the data sets have arrived in the background, so the click
        // returns too early to check anything. Both conditions are needed: the handler has run and
        // the print job is finished.
        QVERIFY(waitFor([&] { return ran && !PrintInProgress(); }));
        QCOMPARE(title, QStringLiteral("编辑样式 - 5_ss_ckd2.fr3"));
        QCOMPARE(undoSteps, 1);
        const auto reqs = m_server->server().requests(QStringLiteral("PR_Print/"));
        QCOMPARE(reqs.size(), 2);
        // The default -1 keeps a request without tbid apart from one that really asks for document
        // 0.
        for (const auto &r : reqs)
            QCOMPARE(QJsonDocument::fromJson(r.body).object().value("tbid").toInt(-1), 0);
        QVERIFY(readFile(print(QStringLiteral("5_ss_ckd2.fr3"))).contains(R"(Name="Memo1" Left="4.00" Top="34.00")"));
        // The other style began as a copy of the same sample and must not change with this one.
        QCOMPARE(readFile(print(QStringLiteral("5_ss_ckd1.fr3"))), readFile(kSamples + QStringLiteral("Sample_CKD.fr3")));
    }

    // 预览样式 with 打印预览 off prints the template with the server's data sets for document 0.
    void previewPrints()
    {
        const QString sink = dir() + QStringLiteral("/sink.pdf");
        // Sends the output to a PDF file, so the test needs no printer.
        SetPrintSink(sink);
        auto w = openList();
        QVERIFY(w);
        // The count is compared with its value before the click, so output from earlier tests does
        // not matter.
        const int before = PrintOutputCount();
        QVERIFY(focusStyle(w.get(), QStringLiteral("出库单一")));
        QTest::mouseClick(w->SpBtPreview, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !PrintInProgress() && PrintOutputCount() == before + 1; }));
        QVERIFY(QFile::exists(sink));
        const auto reqs = m_server->server().requests(QStringLiteral("PR_Print/"));
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(reqs.first().body).object().value("tbid").toInt(-1), 0);
        SetPrintSink(QString());

        MsgBoxCatcher boxes;
        // With the template gone, preview and design each stop with their own message. The cursor
        // is still on the style, so no new selection is needed.
        QVERIFY(QFile::remove(print(QStringLiteral("5_ss_ckd1.fr3"))));
        QTest::mouseClick(w->SpBtPreview, Qt::LeftButton);
        QVERIFY(boxes.waitFor(1));
        QCOMPARE(boxes.last(), QStringLiteral("样式文件不存在或丢失！"));
        QTest::mouseClick(w->SpBtDesign, Qt::LeftButton);
        QVERIFY(boxes.waitFor(2));
        QCOMPARE(boxes.last(), QStringLiteral("报表文件不存在或丢失！"));
    }
};

QTEST_MAIN(TestPrintCfg)
#include "tst_printcfg.moc"
