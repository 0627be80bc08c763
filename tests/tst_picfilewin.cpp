// 图文管理 and its viewers driven as an operator would against the protocol test server: the
// thumbnails of a demo product, the PDF viewer, a spreadsheet saved where the operator chooses,
// the picture viewer (stepping, turning, zoom, export and its right), closing during a download,
// and deleting ticked files with a refusal among them.
#include "dialogdriver.h"
#include "requestmembers.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "attachments/Clt_PicFile1.h"
#include "attachments/Clt_PicFile2.h"
#include "attachments/Clt_PicFile3.h"
#include "attachments/Clt_PicFilePDF.h"
#include "core/WaitLoading1.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Clt_ShowBillInfo.h"

#include <QAbstractItemModelTester>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPdfView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTableView>
#include <QBuffer>
#include <QMap>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

namespace {

// The file download and the picture export refuse with the same text, so both cases compare
// against this one.
const QString kExportRefusal =
    QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品图文中添加【导出】权限！");

// Reads the text the model hands to the view, so the mark of the default file is part of the name.
QStringList shownNames(TFrm_Clt_PicFile1 &w)
{
    QStringList names;
    for (int i = 0; i < w.Thumbnails->rowCount(); ++i)
        names << w.Thumbnails->index(i).data().toString();
    return names;
}

// The rectangle is in viewport coordinates, which is why the clicks below go to the viewport and
// not to the view itself.
QRect itemRect(TFrm_Clt_PicFile1 &w, int row)
{
    return w.ImageEnMView1->visualRect(w.Thumbnails->index(row));
}

// A single click comes first, as it does from a real mouse, so the row is already current when the
// double click opens it.
void doubleClick(TFrm_Clt_PicFile1 &w, int row)
{
    const QPoint p = itemRect(w, row).center();
    QTest::mouseClick(w.ImageEnMView1->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(w.ImageEnMView1->viewport(), Qt::LeftButton, {}, p);
}

// Asks the delegate where the tick box lies in the cell, so the click follows a change of the
// cell's layout.
void tick(TFrm_Clt_PicFile1 &w, int row)
{
    const QPoint p = PicFileDelegate::tickRect(itemRect(w, row)).center();
    QTest::mouseClick(w.ImageEnMView1->viewport(), Qt::LeftButton, {}, p);
}

// Answers the next file dialog with path; *proposed gets the name it proposed, *folder the
// folder it opened in.
void answerFileDialog(const QString &path, QString *proposed, bool *done, QString *folder = nullptr)
{
    // Has to be called before the step that opens the dialog, because that step does not return
    // until the dialog is closed. The path is captured by value, since this function has ended by
    // then; the caller's pointers must stay valid until the dialog is answered.
    onNextModal<QFileDialog>(
        [path, proposed, folder](QFileDialog *d) {
            // This is the name Qt gives the edit inside its own file dialog. A native dialog has
            // no such child, and the check below would report it.
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            // Name and folder are read before the path is typed, because typing replaces the
            // proposal and Return closes the dialog.
            if (proposed)
                *proposed = edit->text();
            if (folder)
                *folder = d->directory().absolutePath();
            edit->setText(path);
            QTest::keyClick(edit, Qt::Key_Return);
        },
        done);
}

}  // namespace

// Each case opens real windows on the shared server. Modal windows are driven by handlers armed
// beforehand with onNextModal; they copy what they see into locals of the case, which checks them
// after the window is gone.
class TestPicFileWin : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    // Holds the files the cases save and choose, and also serves as the program folder. It is
    // removed together with the test object.
    QTemporaryDir m_dir;

    // The file manager of a record, after its list and thumbnails are shown.
    bool open(TFrm_Clt_PicFile1 &w, int kind, int id)
    {
        // The record has to be set before show, which starts the loading.
        w.ReferBillType = kind;
        w.ReferMasterId = id;
        w.ReferDetailId = id;
        // Created before show, so that a signal sent early is not missed.
        QSignalSpy loaded(&w, &TFrm_Clt_PicFile1::loaded);
        w.show();
        // Waits for the signal and for the window to be idle, as thumbnails may still be running.
        // The signal comes after a failed list read too, so true does not mean that files were
        // found.
        return QTest::qWaitFor([&] { return loaded.count() > 0 && !w.isBusy(); }, 15000);
    }
    // count more pictures of product id, ids from 101, each a copy of picture 2
    bool addPictures(int id, int count)
    {
        // The recursion counts i from 1 to count and gives ids 101 to 100+count. Its first row
        // comes without a test, so a count of 0 would still add one picture; callers pass at least
        // 1. thumbdata is not set for the new rows.
        return m_server->exec(1, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                                "INSERT INTO aa_picfile (picfileid, referbilltype, refermasterid, referdetailid, "
                                                "defaultflag, bm, username, filename, remark, filetype, filesize, showflag, filedata) "
                                                "SELECT 100+i, 0, %2, %2, 0, 0, 'p' || i || '.png', 'many' || i || '.png', '', '.png', "
                                                "'11K', 1, (SELECT filedata FROM aa_picfile WHERE picfileid=2) FROM n")
                                     .arg(count)
                                     .arg(id));
    }
    QByteArray storedBytes(qint64 id)
    {
        return m_server->scalar(1, QStringLiteral("SELECT filedata FROM aa_picfile WHERE picfileid=%1").arg(id)).toByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
        Session().ExeDir = m_dir.path();  // no Filetype folder here: the shipped pictures are used
        QVERIFY(m_server->exec(1, "CREATE TABLE picfile_demo AS SELECT * FROM aa_picfile"));
        // Lets records travel in queued signals and variants, which need the type to be known at
        // run time.
        qRegisterMetaType<StoredFileRecord>();
    }
    void init()
    {
        QVERIFY(m_server->exec(1, "DELETE FROM aa_picfile"));
        QVERIFY(m_server->exec(1, "INSERT INTO aa_picfile SELECT * FROM picfile_demo"));
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        // Faults and log are cleared after the login, so that requests made by it do not appear in
        // the counts of a case.
        m_server->clearFaults();
        m_server->clearRequests();
    }
    void cleanup()
    {
        // The order matters: with the fault still armed, a worker's next request would be held
        // again after the release. Once both are done the workers can finish, and waiting for them
        // keeps a late request out of the next case.
        m_server->clearFaults();
        m_server->releaseHeld();
        QVERIFY(waitForWorkers(15000));
    }

    void showsThumbnails_data();
    void showsThumbnails();
    void listReadFailureIsShown();
    void waitTexts_data();
    void waitTexts();
    void openedFromStaffList();
    void pdfViewer();
    void spreadsheetSaved();
    void downloadNeedsExportRight();
    void pictureViewer();
    void pictureExportRefusedWithoutRight();
    void closedDuringDownload();
    void deleteTicked();
    void deleteRefusals_data();
    void deleteRefusals();
    void filesAddedAndUploaded();
    void modifyChangesName();
    void manyRowsLoadOneByOne_data();
    void manyRowsLoadOneByOne();
    void largePicturesFitTheirCells();
};

// The counter at the bottom starts at 1 because the first file becomes current, and shows 0 when
// there is none. Kind 0 with id 1 is a product, kind 1 with id 2 a member of staff.
void TestPicFileWin::showsThumbnails_data()
{
    QTest::addColumn<int>("staff");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("current");
    QTest::newRow("administrator, product 1")
        << 1 << "123" << 0 << 1 << QStringList{"【√】产品正面.jpg", "侧面.png", "说明书.pdf", "价格表.xlsx", "保密图.png"} << "当前：1";
    QTest::newRow("张三 sees no secret file") << 2 << "456" << 0 << 1
                                             << QStringList{"【√】产品正面.jpg", "侧面.png", "说明书.pdf", "价格表.xlsx"} << "当前：1";
    QTest::newRow("staff 2") << 1 << "123" << 1 << 2 << QStringList{"【√】工作照.jpg"} << "当前：1";
    QTest::newRow("no files") << 1 << "123" << 0 << 12 << QStringList{} << "当前：0";
}

void TestPicFileWin::showsThumbnails()
{
    QFETCH(int, staff);
    QFETCH(QString, password);
    QFETCH(int, kind);
    QFETCH(int, id);
    QFETCH(QStringList, names);
    QFETCH(QString, current);
    QVERIFY(LoginToTestServer(1, staff, password));
    // The window is not yet shown, so the tester attached next sees the model empty and follows
    // each insertion of the load.
    TFrm_Clt_PicFile1 w;
    QAbstractItemModelTester tester(w.Thumbnails, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(open(w, kind, id));
    QCOMPARE(w.windowTitle(), QStringLiteral("图文管理"));
    QCOMPARE(shownNames(w), names);
    QCOMPARE(w.LB_Total->text(), QStringLiteral("总数：") + QString::number(names.size()));
    QCOMPARE(w.LB_Current->text(), current);
    QVERIFY(w.PL_Progress->isHidden());
    QVERIFY(w.LB_Failure->isHidden());
    QVERIFY(w.SpBtAdd->isEnabled());
    // The checks of single files apply to product 1 alone, the record whose five demo files are
    // known in detail.
    if (kind == 0 && id == 1) {
        // pictures as the server's thumbnails, documents as their type pictures
        QCOMPARE(w.Thumbnails->index(0).data(Qt::DecorationRole).value<QImage>().size(), QSize(256, 192));
        QCOMPARE(w.Thumbnails->index(2).data(Qt::DecorationRole).value<QImage>(), FileTypePicture(QString(), ".pdf"));
        QCOMPARE(w.Thumbnails->index(3).data(Qt::DecorationRole).value<QImage>(), FileTypePicture(QString(), ".xlsx"));
        QCOMPARE(w.Thumbnails->index(1).data(PicFileModel::RemarkRole).toString(), QStringLiteral(" "));
        QCOMPARE(w.Thumbnails->index(2).data(PicFileModel::RemarkRole).toString(), QStringLiteral("两页"));
        // the thumbnail ("l_" + stored name) is asked for every row, documents too, never the
        // files themselves
        QList<Members> reads;
        for (const TestServer::Request &r : m_server->requests(QStringLiteral("AA_GetFile/")))
            reads << membersOf(r.body);
        // Several thumbnails are read at once, so their requests arrive in no fixed order. Sorting
        // by the last member, the file name, brings them into the order of the expected list.
        std::sort(reads.begin(), reads.end(), [](const Members &a, const Members &b) {
            return std::get<2>(a.last()) < std::get<2>(b.last());
        });
        // The operator's number is part of each request, so it has to follow the staff column of
        // the data row.
        auto read = [staff](const char *uid) {
            return Members{{"loginflag", 't', "0"}, {"accountid", 'n', "1"}, {"opid", 'n', QString::number(staff)},
                           {"fileflag", 't', "1"}, {"fileuid", 't', QString::fromUtf8(uid)}};
        };
        QList<Members> expected{read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3301}.jpg"),
                                read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3302}.png"),
                                read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3303}.pdf"),
                                read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3304}.xlsx")};
        // Staff 2 does not get the secret picture in the list, so its thumbnail must not be asked
        // for either.
        if (staff == 1)
            expected << read("l_{3F2504E0-4F89-11D3-9A0C-0305E82C3305}.png");
        QCOMPARE(reads, expected);
        // Row 2 counts from 0, while the label counts from 1 and must show 3.
        QTest::mouseClick(w.ImageEnMView1->viewport(), Qt::LeftButton, {}, itemRect(w, 2).center());
        QCOMPARE(w.LB_Current->text(), QStringLiteral("当前：3"));
    }
}

// The five demo files and 96 more make 101, the first count at which the window reads thumbnails
// one by one and shows the other text.
void TestPicFileWin::waitTexts_data()
{
    QTest::addColumn<int>("extraRows");
    QTest::addColumn<QString>("text");
    QTest::newRow("5 rows load at once") << 0 << "正在加载图片，请稍候......";
    QTest::newRow("101 rows load one by one") << 96 << "正在加载数据，请稍候......";
}

void TestPicFileWin::waitTexts()
{
    QFETCH(int, extraRows);
    QFETCH(QString, text);
    if (extraRows > 0)
        QVERIFY(addPictures(1, extraRows));
    // The thumbnails wait at the server: the wait window says what is loading.
    m_server->setFault(QStringLiteral("AA_GetFile/"), TestServer::Fault::held());
    // The window is opened by hand here, because open would wait for a load that cannot end while
    // the server holds the thumbnails.
    TFrm_Clt_PicFile1 w;
    w.ReferBillType = 0;
    w.ReferMasterId = 1;
    w.ReferDetailId = 1;
    QSignalSpy loaded(&w, &TFrm_Clt_PicFile1::loaded);
    w.show();
    // A held request shows that the list has arrived and the thumbnails are being read, which is
    // the moment the text belongs to.
    QVERIFY(QTest::qWaitFor([&] { return m_server->heldCount() > 0; }, 15000));
    QVERIFY(Frm_WaitLoading1 && Frm_WaitLoading1->isVisible());
    QCOMPARE(Frm_WaitLoading1->LB_Content->text(), text);
    QVERIFY(w.isBusy());
    // The fault goes before the release; otherwise the thumbnails asked for next would be held in
    // turn.
    m_server->clearFaults();
    m_server->releaseHeld();
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0 && !w.isBusy(); }, 15000));
    QVERIFY(!Frm_WaitLoading1->isVisible());
    QCOMPARE(w.Thumbnails->rowCount(), 5 + extraRows);

    // The PDF viewer says so while its file opens.
    if (extraRows > 0)
        return;
    // The PDF viewer reads its file over the same path as the thumbnails, so the same fault stops
    // it while it opens.
    m_server->setFault(QStringLiteral("AA_GetFile/"), TestServer::Fault::held());
    QString opening, after;
    bool done = false;
    onNextModal<TFrm_Clt_PicFilePDF>(
        [&](TFrm_Clt_PicFilePDF *v) {
            QVERIFY(QTest::qWaitFor([&] { return m_server->heldCount() > 0; }, 15000));
            // Puts visibility and text into one value, so a failed comparison shows whether the
            // label was hidden or had the wrong words.
            opening = v->LB_Opening->isVisible() ? v->LB_Opening->text() : QStringLiteral("(hidden)");
            m_server->clearFaults();
            m_server->releaseHeld();
            QVERIFY(QTest::qWaitFor([&] { return !v->isLoading(); }, 15000));
            after = v->LB_Opening->isVisible() ? v->LB_Opening->text() : QStringLiteral("(hidden)");
            QTest::mouseClick(v->SpBtClose, Qt::LeftButton);
        },
        &done);
    doubleClick(w, 2);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
    QCOMPARE(opening, QStringLiteral("正在打开文件，请稍候......."));
    QCOMPARE(after, QStringLiteral("(hidden)"));
}

void TestPicFileWin::listReadFailureIsShown()
{
    // The reply is valid JSON with a message where the rows should be. It must count as a failed
    // read and not as an empty list.
    m_server->setFault(QStringLiteral("AA_GetPackData/"), TestServer::Fault::raw(R"({"result":[{"msg":"服务忙"}]})"));
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    QCOMPARE(w.Thumbnails->rowCount(), 0);
    QVERIFY(w.LB_Failure->isVisible());
    // Just the fixed beginning is compared, since the reason that follows depends on the reply.
    QVERIFY2(w.LB_Failure->text().startsWith(QStringLiteral("提示：数据加载失败！原因：")), qPrintable(w.LB_Failure->text()));
    QCOMPARE(w.LB_Total->text(), QStringLiteral("总数：0"));
    // 刷新 (F5) reads again and shows the files
    m_server->clearFaults();
    // The spy inside open ended with that call, so the second load needs a new one, created before
    // the key is sent.
    QSignalSpy loaded(&w, &TFrm_Clt_PicFile1::loaded);
    QTest::keyClick(w.ImageEnMView1, Qt::Key_F5);
    QVERIFY(QTest::qWaitFor([&] { return loaded.count() > 0 && !w.isBusy(); }, 15000));
    QCOMPARE(w.Thumbnails->rowCount(), 5);
    QVERIFY(w.LB_Failure->isHidden());
}

void TestPicFileWin::openedFromStaffList()
{
    // OpenPictureFiles reaches the window through a registered function, so without this call
    // there would be nothing for it to open.
    RegisterPictureFilesWindow();
    QStringList seen;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile1>(
        [&](TFrm_Clt_PicFile1 *w) {
            QVERIFY(QTest::qWaitFor([&] { return w->Thumbnails->rowCount() > 0 && !w->isBusy(); }, 15000));
            seen = shownNames(*w);
            QTest::mouseClick(w->SpBtClose, Qt::LeftButton);
        },
        &done);
    // The window is modal, so the call returns after the handler has closed it. That is why done
    // can be checked at once, without waiting.
    QVERIFY(OpenPictureFiles(1, 2, 2));
    QVERIFY(done);
    QCOMPARE(seen, QStringList{"【√】工作照.jpg"});
    // Takes the registration back, so that it does not carry over into the cases that follow.
    SetPictureFilesWindow({});
}

void TestPicFileWin::pdfViewer()
{
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    int pages = -1;
    QString details;
    QString title;
    qreal zoom = 0;
    bool done = false;
    onNextModal<TFrm_Clt_PicFilePDF>(
        [&](TFrm_Clt_PicFilePDF *v) {
            // Both conditions are needed: a file that failed to open would also end the loading,
            // but with no pages.
            QVERIFY(QTest::qWaitFor([&] { return !v->isLoading() && v->pageCount() > 0; }, 15000));
            title = v->windowTitle();
            pages = v->pageCount();
            // The member is held under a more general type, so the cast also proves that the real
            // PDF view is in use and not a substitute for it.
            auto *view = qobject_cast<QPdfView *>(v->dxPDFViewer1);
            QVERIFY(view);
            zoom = view->zoomFactor();
            details = v->RichEdit1->toPlainText();
            QVERIFY(v->PL_Progress->isHidden());
            QTest::mouseClick(v->SpBtClose, Qt::LeftButton);
        },
        &done);
    doubleClick(w, 2);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
    QCOMPARE(title, QStringLiteral("浏览PDF文件"));
    QCOMPARE(pages, 2);
    QCOMPARE(zoom, 1.0);
    QCOMPARE(details, QStringLiteral("编号：\nP0001\n\n名称：\n显示器\n\n文件名称：\n说明书.pdf\n\n备注：\n两页\n\n文件大小：\n9K"));
    // The thumbnails were read over the same path earlier, so the last request is the viewer's
    // own.
    const TestServer::Request get = m_server->lastRequest(QStringLiteral("AA_GetFile/"));
    // Compares the raw body, which also fixes the order of the members and which are numbers. The
    // name has no "l_" in front: the file itself is read, and not its thumbnail.
    QCOMPARE(get.body, QByteArray(R"({"loginflag":"0","accountid":1,"opid":1,"fileflag":"1","fileuid":"{3F2504E0-4F89-11D3-9A0C-0305E82C3303}.pdf"})"));
}

void TestPicFileWin::spreadsheetSaved()
{
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    // Catches the question and lets the download go on; its title and text are kept for the checks
    // below.
    MsgBoxCatcher boxes;
    const QString path = m_dir.filePath(QStringLiteral("saved.xlsx"));
    QString proposed;
    bool saved = false;
    QString folder;
    // Armed before the double click, since the question and the dialog both follow from it.
    answerFileDialog(path, &proposed, &saved, &folder);
    QSignalSpy downloaded(&w, &TFrm_Clt_PicFile1::downloaded);
    doubleClick(w, 3);
    QVERIFY(downloaded.wait(15000));
    QVERIFY(saved);
    QCOMPARE(boxes.titles, QStringList{"询问"});
    QCOMPARE(boxes.texts, QStringList{"该文档需下载后浏览，是否继续？"});
    QCOMPARE(proposed, QStringLiteral("价格表.xlsx"));
    // The dialog must start in the folder SaveDialogFolder names and not in the directory the
    // program was started from.
    QCOMPARE(folder, SaveDialogFolder());
    QVERIFY(folder != QDir::currentPath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The saved file must equal the stored one byte for byte, so nothing may be changed on the way
    // from the server to the disk.
    QCOMPARE(file.readAll(), storedBytes(4));
}

void TestPicFileWin::downloadNeedsExportRight()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    // Drops the thumbnail reads from the log. They use the path counted below, where even one
    // request would mean that the file was fetched.
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    doubleClick(w, 3);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList{kExportRefusal});
    // Gives the event loop a moment, so that a request started in spite of the refusal would reach
    // the log before it is counted.
    QTest::qWait(50);
    QCOMPARE(m_server->requests(QStringLiteral("AA_GetFile/")).size(), 0);
}

void TestPicFileWin::pictureViewer()
{
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    m_server->clearRequests();
    const QString exported = m_dir.filePath(QStringLiteral("turned.png"));
    // One snapshot of the viewer for each step. The comparisons are made after it has closed, so
    // everything they need is copied here.
    struct Seen {
        QString title, count, position, details;
        QSize size;
        QList<bool> buttons;
    };
    QList<Seen> seen;
    int requestsAtEnd = 0;
    double fitted = 0, zoomed = 0;
    QSize written;
    QString exportFolder;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile2>(
        [&](TFrm_Clt_PicFile2 *v) {
            // Stepping starts a download and returns before it ends, so each step has to wait
            // before the picture and the labels are recorded.
            auto wait = [&] { return QTest::qWaitFor([&] { return !v->isDownloading(); }, 15000); };
            auto record = [&] {
                seen.append({v->windowTitle(), v->LB_Count->text(), v->LB_Position->text(), v->RichEdit1->toPlainText(),
                             v->ImageEnView1->image().size(),
                             {v->SpBtFirst->isEnabled(), v->SpBtPrior->isEnabled(), v->SpBtNext->isEnabled(), v->SpBtLast->isEnabled()}});
            };
            QVERIFY(wait());
            record();
            QTest::keyClick(v, Qt::Key_Right);
            QVERIFY(wait());
            record();
            QTest::keyClick(v, Qt::Key_Right);
            QVERIFY(wait());
            record();
            QTest::keyClick(v, Qt::Key_Right);  // already on the last picture: nothing happens
            QVERIFY(wait());
            // Counted after the key press on the last picture, so a wrong wrap to the first one
            // would show as extra requests, and before the export, so that cannot change the
            // number.
            requestsAtEnd = m_server->requests(QStringLiteral("AA_GetFile_Thread/")).size();
            // a small picture is enlarged to fit; the wheel zooms; Up turns by -90 degrees
            fitted = v->ImageEnView1->zoom();
            // An angle of 120 is one notch of a common mouse wheel, and one notch enlarges the
            // view by a factor of 1.25.
            QWheelEvent wheel(v->ImageEnView1->viewport()->rect().center(), v->ImageEnView1->viewport()->mapToGlobal(QPoint(5, 5)),
                              QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(v->ImageEnView1->viewport(), &wheel);
            zoomed = v->ImageEnView1->zoom();
            QTest::keyClick(v, Qt::Key_Up);
            record();
            // The spy is created and the answer armed before the click, because the click itself
            // opens the dialog.
            QSignalSpy exportedSpy(v, &TFrm_Clt_PicFile2::exported);
            bool answered = false;
            answerFileDialog(exported, nullptr, &answered, &exportFolder);
            QTest::mouseClick(v->ToolButton5, Qt::LeftButton);
            QVERIFY(exportedSpy.wait(15000));
            // Reads the written file back, so the check covers what is on disk and not what the
            // viewer shows.
            written = QImage(exported).size();
            QTest::keyClick(v, Qt::Key_Escape);
        },
        &done);
    doubleClick(w, 0);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0].title, QStringLiteral("原始图片"));
    // Three and not five, because the viewer steps through pictures and leaves out the PDF and the
    // spreadsheet.
    QCOMPARE(seen[0].count, QStringLiteral("总张数：3"));
    QCOMPARE(seen[0].position, QStringLiteral("当前张：1"));
    QCOMPARE(seen[0].size, QSize(800, 600));
    // The buttons for first, previous, next and last: on the first picture the two that go back
    // are off, on the last the two that go forward.
    QCOMPARE(seen[0].buttons, (QList<bool>{false, false, true, true}));
    QCOMPARE(seen[0].details, QStringLiteral("编号：\nP0001\n\n名称：\n显示器\n\n图片名称：\n产品正面.jpg\n\n备注：\n主图\n\n文件大小：\n27K"));
    QCOMPARE(seen[1].position, QStringLiteral("当前张：2"));
    QCOMPARE(seen[1].size, QSize(300, 200));
    QCOMPARE(seen[1].buttons, (QList<bool>{true, true, true, true}));
    QCOMPARE(seen[2].position, QStringLiteral("当前张：3"));
    QCOMPARE(seen[2].size, QSize(120, 90));
    QCOMPARE(seen[2].buttons, (QList<bool>{true, true, false, false}));
    // 3 x (1 + 4) = 15, so a picture is not fetched a second time.
    QCOMPARE(requestsAtEnd, 15);  // three pictures, a size request and four slices each
    QVERIFY2(fitted > 1.0, qPrintable(QString::number(fitted)));
    QVERIFY(qAbs(zoomed - fitted * 1.25) < 1e-6);
    // The last picture is 120 x 90, and a quarter turn swaps its sides.
    QCOMPARE(seen[3].size, QSize(90, 120));
    // The export writes the picture as it is shown, with the turn, and not the stored bytes.
    QCOMPARE(written, QSize(90, 120));
    // the export's dialog opens in the operator's pictures or home folder, not the working folder
    QCOMPARE(exportFolder, SaveDialogFolder());
    QVERIFY(exportFolder != QDir::currentPath());
}

void TestPicFileWin::pictureExportRefusedWithoutRight()
{
    QVERIFY(LoginToTestServer(1, 2, QStringLiteral("456")));
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    QStringList texts;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile2>(
        [&](TFrm_Clt_PicFile2 *v) {
            QVERIFY(QTest::qWaitFor([&] { return !v->isDownloading(); }, 15000));
            QCOMPARE(v->LB_Count->text(), QStringLiteral("总张数：2"));  // the secret picture is not listed
            // Created inside the handler, so it catches the box raised by the viewer's own button
            // and nothing from before.
            MsgBoxCatcher boxes;
            QTest::mouseClick(v->ToolButton5, Qt::LeftButton);
            QVERIFY(boxes.waitFor(1));
            texts = boxes.texts;
            // The right is checked before a place to save is asked for, so no file dialog may be
            // open at this point.
            QVERIFY(!qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
            QTest::mouseClick(v->ToolButton4, Qt::LeftButton);
        },
        &done);
    doubleClick(w, 1);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    QCOMPARE(texts, QStringList{kExportRefusal});
}

void TestPicFileWin::closedDuringDownload()
{
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    // Holds the size request, the first of the download, so the viewer is certain to be closed
    // while it still waits.
    m_server->setFault(QStringLiteral("AA_GetFile_Thread/"), TestServer::Fault::held());
    qint64 closedIn = -1;
    bool visibleProgress = false;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile2>(
        [&](TFrm_Clt_PicFile2 *v) {
            // Closing earlier would not test a running download, because the request might not
            // have been sent yet.
            QVERIFY(QTest::qWaitFor([&] { return m_server->heldCount() > 0; }, 10000));
            visibleProgress = v->PL_Progress->isVisible();
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(v->ToolButton4, Qt::LeftButton);
            closedIn = clock.elapsed();
        },
        &done);
    QElapsedTimer clock;
    clock.start();
    doubleClick(w, 0);  // returns once the viewer is closed and freed
    // Checked without waiting: the double click opens the viewer modally and comes back after it
    // has closed.
    QVERIFY(done);
    QVERIFY(visibleProgress);
    // The clock covers opening, closing and freeing the viewer. The server is still holding its
    // answer, so the time cannot have been cut short by a reply.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(closedIn >= 0);
    m_server->releaseHeld();
    // The workers must be finished before the requests are counted, as a slice sent late would
    // otherwise be missed.
    QVERIFY(waitForWorkers(10000));
    // only the size request was sent; the file manager goes on working
    QCOMPARE(m_server->requests(QStringLiteral("AA_GetFile_Thread/")).size(), 1);
    QVERIFY(w.isEnabled());
    QCOMPARE(w.Thumbnails->rowCount(), 5);
}

void TestPicFileWin::deleteTicked()
{
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    // Rows count from 0, so these are the files with ids 2 and 4.
    tick(w, 1);
    tick(w, 3);
    QCOMPARE(w.Thumbnails->checkedRows(), (QVector<int>{1, 3}));
    // someone else removed the spreadsheet meanwhile: the server refuses that one
    QVERIFY(m_server->exec(1, "UPDATE aa_picfile SET filename='gone.xlsx' WHERE picfileid=4"));
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    QString report;
    bool reported = false;
    // Refusals are reported in a modal window of their own, so its handler is armed before the
    // delete button is clicked.
    onNextModal<TFrm_Clt_ShowBillInfo>(
        [&](TFrm_Clt_ShowBillInfo *d) {
            report = d->text();
            d->accept();
        },
        &reported);
    QSignalSpy deleted(&w, &TFrm_Clt_PicFile1::deleted);
    QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    // The signal may already have been sent inside the click, and wait only notices new ones, so
    // the count is looked at first.
    QVERIFY(deleted.count() > 0 || deleted.wait(15000));
    QVERIFY(reported);
    QCOMPARE(boxes.texts, QStringList{"是否确定删除数据？"});
    // The number is the row as the operator saw it, counted from 1 before the deletion: row 3
    // gives 4.
    QCOMPARE(report, QStringLiteral("序号4：价格表.xlsx：图文不存在！\r\n"));
    QCOMPARE(m_server->requests(QStringLiteral("AA_PostFile/")).size(), 2);
    // The refused file stays in the list, and only the one whose deletion was confirmed is taken
    // out.
    QCOMPARE(shownNames(w), (QStringList{"【√】产品正面.jpg", "说明书.pdf", "价格表.xlsx", "保密图.png"}));
    QCOMPARE(w.LB_Total->text(), QStringLiteral("总数：4"));
    // The refused file moves up from row 3 to row 2 when the row above it goes, and keeps its
    // tick.
    QCOMPARE(w.Thumbnails->checkedRows(), QVector<int>{2});
}

// Each row leaves one reason to refuse: staff 1 may delete but has ticked nothing, while staff 2
// has ticked a file but lacks the right.
void TestPicFileWin::deleteRefusals_data()
{
    QTest::addColumn<int>("staff");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing ticked") << 1 << "123" << false << "请选勾选！";
    QTest::newRow("no delete right")
        << 2 << "456" << true
        << "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品图文中添加【删除】权限！";
}

void TestPicFileWin::deleteRefusals()
{
    QFETCH(int, staff);
    QFETCH(QString, password);
    QFETCH(bool, ticked);
    QFETCH(QString, text);
    QVERIFY(LoginToTestServer(1, staff, password));
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    if (ticked)
        tick(w, 1);
    // The number depends on who is signed in, five files for staff 1 and four for staff 2, so it
    // is taken from the window.
    const int shown = w.Thumbnails->rowCount();
    m_server->clearRequests();
    MsgBoxCatcher boxes;
    QTest::mouseClick(w.SpBtDelete, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList{text});
    // The refusal must come before anything is sent, so no request may have reached the server.
    QCOMPARE(m_server->requests(QStringLiteral("AA_PostFile/")).size(), 0);
    QCOMPARE(w.Thumbnails->rowCount(), shown);
}

void TestPicFileWin::filesAddedAndUploaded()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(m_dir.filePath(QStringLiteral("new.png"))));
    QFile text(m_dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("warehouse notes\n");
    // Closing writes out the buffered text, so the upload finds the whole file on disk.
    text.close();

    TFrm_Clt_PicFile1 w;
    // Product 12 has no files, so whatever is shown later comes from this upload.
    QVERIFY(open(w, 0, 12));
    QCOMPARE(w.Thumbnails->rowCount(), 0);
    QStringList statuses;
    bool savedFlag = false;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile3>(
        [&](TFrm_Clt_PicFile3 *e) {
            QVERIFY(QTest::qWaitFor([&] { return e->FDM_Master1.isOpen() && !e->isBusy(); }, 15000));
            QCOMPARE(e->windowTitle(), QStringLiteral("编辑图文"));
            bool chosen = false;
            // A second handler is armed inside the first, because the file dialog opens on top of
            // the editing window.
            onNextModal<QFileDialog>(
                [&](QFileDialog *d) {
                    // The names typed below have no path, so the dialog must stand in their
                    // folder.
                    d->setDirectory(m_dir.path());
                    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    QVERIFY(edit);
                    // Quoted names separated by a blank are how the dialog takes several files at
                    // once.
                    edit->setText(QStringLiteral("\"new.png\" \"notes.txt\""));
                    QTest::keyClick(edit, Qt::Key_Return);
                },
                &chosen);
            QTest::mouseClick(e->SpBtAdd, Qt::LeftButton);
            QVERIFY(chosen);
            QCOMPARE(e->FDM_Master1.rowCount(), 2);
            QSignalSpy uploaded(e, &TFrm_Clt_PicFile3::uploaded);
            QTest::mouseClick(e->BitBtn4, Qt::LeftButton);
            QVERIFY(uploaded.wait(15000));
            for (int i = 0; i < e->FDM_Master1.rowCount(); ++i)
                statuses << e->FDM_Master1.text(i, e->FDM_Master1.fieldIndex(u"upstatus"));
            // a second save sends nothing: both rows are stored
            m_server->clearRequests();
            // The signal must come even when there is nothing to send; otherwise the wait below
            // would run out.
            QSignalSpy again(e, &TFrm_Clt_PicFile3::uploaded);
            QTest::mouseClick(e->BitBtn4, Qt::LeftButton);
            QVERIFY(again.wait(15000));
            QCOMPARE(m_server->requests(QStringLiteral("AA_PostFile/")).size(), 0);
            // Read before the window is closed, since the window may not exist afterwards.
            savedFlag = e->Saved;
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
        },
        &done);
    // Created before the click, because the reload can begin as soon as the editing window has
    // closed.
    QSignalSpy loaded(&w, &TFrm_Clt_PicFile1::loaded);
    QTest::mouseClick(w.SpBtAdd, Qt::LeftButton);
    QVERIFY(done);
    QCOMPARE(statuses, (QStringList{"1", "1"}));
    QVERIFY(savedFlag);
    // the file manager reads its list and thumbnails again
    QVERIFY(loaded.count() > 0 || loaded.wait(15000));
    QVERIFY(QTest::qWaitFor([&] { return !w.isBusy(); }, 15000));
    // The first file added to a record without files becomes its default, as the mark shows.
    QCOMPARE(shownNames(w), (QStringList{"【√】new.png", "notes.txt"}));
    QCOMPARE(w.Thumbnails->index(0).data(Qt::DecorationRole).value<QImage>().size(), QSize(64, 48));
    QCOMPARE(w.Thumbnails->index(1).data(Qt::DecorationRole).value<QImage>(), FileTypePicture(QString(), ".txt"));
}

void TestPicFileWin::modifyChangesName()
{
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    MsgBoxCatcher boxes;
    // Refused before an editing window opens, so no handler is needed for this click.
    QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);  // nothing ticked
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.texts, QStringList{"请选勾选！"});
    tick(w, 1);
    QString condition;
    int rows = -1;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile3>(
        [&](TFrm_Clt_PicFile3 *e) {
            QVERIFY(QTest::qWaitFor([&] { return e->FDM_Master1.isOpen() && !e->isBusy(); }, 15000));
            // The editing window must load just the ticked file, so its condition and row count
            // are kept for the checks below.
            condition = e->LoadCondition;
            rows = e->FDM_Master1.rowCount();
            QVERIFY(e->SpBtAdd->isHidden());
            QTableView *table = e->cxGDBTV_M->tableView();
            // The column is looked up by its field, so the case does not depend on the order of
            // the columns.
            const QModelIndex cell = table->model()->index(0, e->cxGDBTV_M->columnOfField(QStringLiteral("username")));
            table->setCurrentIndex(cell);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
            // The cell's editor appears after the double click, and typing before it has the focus
            // would go elsewhere.
            QVERIFY(QTest::qWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }, 5000));
            QWidget *editor = QApplication::focusWidget();
            // Selects the old name, so that typing replaces it instead of adding to it.
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            typeText(editor, QStringLiteral("侧面图"));
            QTest::keyClick(editor, Qt::Key_Return);
            QSignalSpy uploaded(e, &TFrm_Clt_PicFile3::uploaded);
            QTest::mouseClick(e->BitBtn4, Qt::LeftButton);
            QVERIFY(uploaded.wait(15000));
            QTest::mouseClick(e->BitBtn1, Qt::LeftButton);
        },
        &done);
    QSignalSpy loaded(&w, &TFrm_Clt_PicFile1::loaded);
    QTest::mouseClick(w.SpBtEdit, Qt::LeftButton);
    QVERIFY(done);
    QCOMPARE(condition, QStringLiteral(" picfileid=2"));
    QCOMPARE(rows, 1);
    const Members sent = membersOf(m_server->lastRequest(QStringLiteral("AA_PostFile/")).body);
    QCOMPARE(sent.size(), 10);
    // Index 8 is fldcontent, which carries the new values as a list of assignments. The default
    // and secret flags and the empty remark are sent along with the name.
    QCOMPARE(std::get<2>(sent[8]),
             QStringLiteral("defaultflag=0,bm=0,username='侧面图',remark=''"));
    QVERIFY(loaded.count() > 0 || loaded.wait(15000));
    QVERIFY(QTest::qWaitFor([&] { return !w.isBusy(); }, 15000));
    // The name is stored as typed: it has lost its ".png", and nothing adds the ending again.
    QCOMPARE(shownNames(w)[1], QStringLiteral("侧面图"));
}

void TestPicFileWin::manyRowsLoadOneByOne_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("reads");
    // the first thumbnail read gets no reply
    QTest::newRow("100 rows: a few at once, the others arrive") << 100 << 99 << 100;
    // Above 100 rows the reads follow one another, so a failed first read leaves nothing shown and
    // sends no second request. With 100 rows the others go on, and 99 of them arrive.
    QTest::newRow("101 rows: one by one, the failed read ends the run") << 101 << 0 << 1;
}

void TestPicFileWin::manyRowsLoadOneByOne()
{
    QFETCH(int, rows);
    QFETCH(int, shown);
    QFETCH(int, reads);
    QVERIFY(m_server->exec(1, "DELETE FROM aa_picfile WHERE referbilltype=0 AND refermasterid=3"));  // its demo picture
    QVERIFY(addPictures(3, rows));
    TestServer::Fault once = TestServer::Fault::drop();
    // Only one read fails. Which picture it hits is open when several run at once, so the case
    // counts rows and names none.
    once.times = 1;
    m_server->setFault(QStringLiteral("AA_GetFile/"), once);
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 3));
    // The total is the length of the list read from the server, not the number of thumbnails that
    // arrived, so it stays the same after a failed read.
    QCOMPARE(w.LB_Total->text(), QStringLiteral("总数：") + QString::number(rows));
    QCOMPARE(w.Thumbnails->rowCount(), shown);
    QCOMPARE(m_server->requests(QStringLiteral("AA_GetFile/")).size(), reads);
    QVERIFY(w.PL_Progress->isHidden());
}

// largePicturesFitTheirCells is defined further down. The main function and the generated code
// need just the class declared above, so the case still runs with the others.
QTEST_MAIN(TestPicFileWin)
#include "tst_picfilewin.moc"

void TestPicFileWin::largePicturesFitTheirCells()
{
    // A thumbnail of 1200 x 600 and one of 300 x 900 are shown at the size of their cells, their
    // shape kept; a small one stays as it is.
    auto png = [](int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(30, 140, 60));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        // Hex digits fit straight into the X'...' blob literals of the statement below.
        return QString::fromLatin1(bytes.toHex());
    };
    QVERIFY(m_server->exec(1, QStringLiteral("DELETE FROM aa_picfile")));
    // Each picture is stored as the file and as its thumbnail, so the server hands out a thumbnail
    // larger than the cell and the window has to shrink it.
    QVERIFY(m_server->exec(1, QStringLiteral("INSERT INTO aa_picfile (picfileid, opid, opdate, referbilltype, refermasterid, "
                                             "referdetailid, username, filename, filetype, filesize, showflag, filedata, thumbdata) "
                                             "VALUES (1, 1, '2024-03-15 10:00:00', 0, 1, 1, 'wide.png', '{W}.png', '.png', '1', 1, "
                                             "X'%1', X'%1'), (2, 1, '2024-03-15 10:00:00', 0, 1, 1, 'tall.png', '{T}.png', '.png', "
                                             "'1', 1, X'%2', X'%2'), (3, 1, '2024-03-15 10:00:00', 0, 1, 1, 'small.png', '{S}.png', "
                                             "'.png', '1', 1, X'%3', X'%3')")
                                  .arg(png(1200, 600), png(300, 900), png(40, 30))));
    TFrm_Clt_PicFile1 w;
    QVERIFY(open(w, 0, 1));
    // A QMap keeps its keys sorted, so the names compare in alphabetical order whatever order the
    // list shows. The default mark is removed from the names first.
    QMap<QString, QSize> sizes;
    for (int i = 0; i < w.Thumbnails->rowCount(); ++i)
        sizes.insert(w.Thumbnails->index(i).data().toString().remove(QStringLiteral("【√】")),
                     w.Thumbnails->index(i).data(Qt::DecorationRole).value<QImage>().size());
    QCOMPARE(sizes.keys(), (QStringList{"small.png", "tall.png", "wide.png"}));
    // The longer side is brought to 256 and the other follows: 600 x 256 / 1200 = 128.
    QCOMPARE(sizes.value(QStringLiteral("wide.png")), QSize(256, 128));
    // Here the height is the longer side: 300 x 256 / 900 = 85.33, which gives 85.
    QCOMPARE(sizes.value(QStringLiteral("tall.png")), QSize(85, 256));
    QCOMPARE(sizes.value(QStringLiteral("small.png")), QSize(40, 30));
}
