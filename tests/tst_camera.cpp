// 图像采集 with a camera that makes frames: the devices and their formats, the live picture at the
// chosen size, pictures taken, deleted and zoomed, the refusals, and the pictures handed to 编辑图文,
// uploaded to the protocol test server and then gone from the camera folder.
#include "dialogdriver.h"
#include "fakecamera.h"
#include "modaldriver.h"
#include "testserverfixture.h"

#include "attachments/Clt_PicFile2.h"
#include "attachments/Clt_PicFile3.h"
#include "attachments/Clt_PicFile5.h"
#include "attachments/camera.h"
#include "attachments/mediaparts.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

void doubleClickCapture(TFrm_Clt_PicFile5 *w, int row)
{
    QListWidget *list = w->ImageEnMView1;
    const QPoint p = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
}

// Switches the camera on and waits for its first frames.
bool cameraOn(TFrm_Clt_PicFile5 *w)
{
    QTest::mouseClick(w->SpeedButton1, Qt::LeftButton);
    FakeCamera *cam = FakeCamera::last();
    return cam && QTest::qWaitFor([&] { return cam->frames > 1; }, 5000) && !w->ImageEnView1->image().isNull();
}

}  // namespace

class TestCamera : public QObject {
    Q_OBJECT
    TestServerFixture m_server;
    QTemporaryDir m_dir;

    QString cameraFolder() const { return m_dir.filePath(QStringLiteral("MyCamera")); }
    QStringList cameraFiles() const
    {
        return QDir(cameraFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    }
    // The editor of product 12 in add mode, its empty list loaded.
    bool openEditor(TFrm_Clt_PicFile3 &e)
    {
        e.ReferBillType = 0;
        e.ReferMasterId = 12;
        e.ReferDetailId = 12;
        e.EditMode = 0;
        e.LoadCondition = QStringLiteral("picfileid<0");
        e.show();
        return QTest::qWaitFor([&] { return e.FDM_Master1.isOpen() && !e.isBusy(); }, 15000);
    }
    QStringList column(const TFrm_Clt_PicFile3 &e, const char *field)
    {
        QStringList values;
        for (int i = 0; i < e.FDM_Master1.rowCount(); ++i)
            values << e.FDM_Master1.text(i, e.FDM_Master1.fieldIndex(QString::fromLatin1(field)));
        return values;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.ok(), qPrintable(m_server.errorString()));
        QVERIFY(m_dir.isValid());
        Session().ServerBaseUrl = m_server.baseUrl();
        Session().ExeDir = m_dir.path();
        FakeCamera::install();
    }
    void init()
    {
        QVERIFY(LoginToTestServer(1, 1, QStringLiteral("123")));
        QVERIFY(m_server->exec(1, "DELETE FROM aa_picfile WHERE refermasterid=12"));
        m_server->clearFaults();
        m_server->clearRequests();
        FakeCamera::refusal().clear();
        QDir(cameraFolder()).removeRecursively();
    }
    void cleanup() { QVERIFY(waitForWorkers(15000)); }

    void formatsPreviewAndZoom();
    void refusals();
    void picturesUploadedThenRemoved();
    void unusedPicturesRemovedOnClose();
    void systemCameraFromThePlugin();
};

void TestCamera::formatsPreviewAndZoom()
{
    TFrm_Clt_PicFile5 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("图像采集"));
    QCOMPARE(itemsOf(w.ComboBox1), (QStringList{"Fake Camera A", "Fake Camera B"}));
    QCOMPARE(itemsOf(w.ComboBox3), (QStringList{"640x480", "1280x720"}));
    QCOMPARE(w.ComboBox3->currentIndex(), 0);
    QCOMPARE(w.Label2->text(), QStringLiteral("Zoom (100%)"));

    // the second format: the device opens at 1280 x 720
    QTest::keyClick(w.ComboBox3, Qt::Key_Down);
    QVERIFY(cameraOn(&w));
    QVERIFY(w.SpeedButton1->isChecked());
    FakeCamera *cam = FakeCamera::last();
    QCOMPARE(cam->startedSize, QSize(1280, 720));
    QCOMPARE(w.ImageEnView1->image().size(), QSize(1280, 720));
    QTest::mouseClick(w.SpeedButton3, Qt::LeftButton);
    QCOMPARE(w.ImageEnMView1->count(), 1);
    QCOMPARE(w.ImageEnMView1->item(0)->text(), QStringLiteral("1280 x 720 x 24"));
    QCOMPARE(w.captureAt(0).size(), QSize(1280, 720));
    QCOMPARE(w.ImageEnMView1->toolTip(), QStringLiteral("双击删除"));

    w.TrackBar1->setValue(250);
    QCOMPARE(w.Label2->text(), QStringLiteral("Zoom (250%)"));
    QCOMPARE(w.ImageEnView1->zoom(), 2.5);

    // another device lists its own formats; the running camera stops
    QTest::keyClick(w.ComboBox1, Qt::Key_Down);
    QCOMPARE(itemsOf(w.ComboBox3), (QStringList{"320x240"}));
    QVERIFY(!cam->isActive());
    QVERIFY(!w.SpeedButton1->isChecked());
    QVERIFY(cameraOn(&w));
    QCOMPARE(FakeCamera::last()->startedDevice, 1);
    QCOMPARE(FakeCamera::last()->startedSize, QSize(320, 240));
    // switched off by the same button
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    QVERIFY(!FakeCamera::last()->isActive());
    // closing leaves nothing running and saves nothing
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(w.CapturesSaved, 0);
}

void TestCamera::refusals()
{
    TFrm_Clt_PicFile5 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    MsgBoxCatcher boxes;
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(1));
    QCOMPARE(boxes.last(), QStringLiteral("当前无图像！"));
    // nothing is taken while the camera is off
    QTest::mouseClick(w.SpeedButton3, Qt::LeftButton);
    QCOMPARE(w.ImageEnMView1->count(), 0);

    FakeCamera::refusal() = QStringLiteral("device busy");
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(2));
    QCOMPARE(boxes.last(), QStringLiteral("开启摄像头失败！详细信息：device busy"));
    QVERIFY(!w.SpeedButton1->isChecked());

    FakeCamera::refusal().clear();
    QVERIFY(cameraOn(&w));
    for (int i = 0; i < kMaxCaptures; ++i)
        QTest::mouseClick(w.SpeedButton3, Qt::LeftButton);
    QCOMPARE(w.ImageEnMView1->count(), 100);
    QTest::mouseClick(w.SpeedButton3, Qt::LeftButton);
    QVERIFY(boxes.waitFor(3));
    QCOMPARE(boxes.last(), QStringLiteral("不能超过100张图像！"));
    QCOMPARE(w.ImageEnMView1->count(), 100);
    QCOMPARE(w.CapturesSaved, 0);

    // the folder cannot be made (a file of that name): the window stays with its pictures
    QFile blocker(cameraFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy failed(&w, &TFrm_Clt_PicFile5::saveFailed);
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    QVERIFY(boxes.waitFor(4, 15000));
    QCOMPARE(boxes.last(), QStringLiteral("保存失败！") + cameraFolder() + QStringLiteral("/"));
    QVERIFY(failed.count() == 1 || failed.wait(5000));
    QVERIFY(w.isVisible());
    QCOMPARE(w.CapturesSaved, 0);
    QCOMPARE(w.CapturedFiles.first(), QString());
    QCOMPARE(w.ImageEnMView1->count(), 100);
    QVERIFY(QFile::remove(cameraFolder()));
}

void TestCamera::picturesUploadedThenRemoved()
{
    TFrm_Clt_PicFile3 e;
    QVERIFY(openEditor(e));
    QVERIFY(e.SpeedButton1->isEnabled());
    QStringList formats, kept, saved;
    bool done = false;
    onNextModal<TFrm_Clt_PicFile5>(
        [&](TFrm_Clt_PicFile5 *w) {
            formats = itemsOf(w->ComboBox3);
            QVERIFY(cameraOn(w));
            FakeCamera *cam = FakeCamera::last();
            QList<QColor> colours;
            for (int i = 0; i < 10; ++i) {
                const int before = cam->frames;
                QVERIFY(QTest::qWaitFor([&] { return cam->frames > before; }, 5000));
                QTest::mouseClick(w->SpeedButton3, Qt::LeftButton);
                colours << w->captureAt(i).pixelColor(0, 0);
            }
            QCOMPARE(w->ImageEnMView1->count(), 10);
            doubleClickCapture(w, 7);
            doubleClickCapture(w, 2);
            QCOMPARE(w->ImageEnMView1->count(), 8);
            // the others keep their order
            colours.removeAt(7);
            colours.removeAt(2);
            for (int i = 0; i < 8; ++i)
                QCOMPARE(w->captureAt(i).pixelColor(0, 0), colours[i]);
            QTest::mouseClick(w->BitBtn1, Qt::LeftButton);
        },
        &done);
    QTest::mouseClick(e.SpeedButton1, Qt::LeftButton);  // returns when the camera window has closed
    QVERIFY(done);
    QCOMPARE(formats, (QStringList{"640x480", "1280x720"}));

    // eight JPEG files in the camera folder, one row each
    QCOMPARE(cameraFiles().size(), 8);
    QCOMPARE(e.FDM_Master1.rowCount(), 8);
    const QStringList paths = column(e, "filepath");
    for (const QString &path : paths) {
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(cameraFolder()).absoluteFilePath());
        QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}\\.jpg$")).match(QFileInfo(path).fileName()).hasMatch());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(2), QByteArray("\xFF\xD8"));
        QCOMPARE(QImage(path).size(), QSize(640, 480));
    }
    QCOMPARE(column(e, "filetype"), QStringList(8, QStringLiteral(".jpg")));
    QCOMPARE(column(e, "showflag"), QStringList(8, QStringLiteral("1")));
    QCOMPARE(column(e, "refermasterid"), QStringList(8, QStringLiteral("12")));
    for (int i = 0; i < 8; ++i)
        QVERIFY(e.FDM_Master1.value(i, u"defaultflag").toBool());

    QSignalSpy uploaded(&e, &TFrm_Clt_PicFile3::uploaded);
    QTest::mouseClick(e.BitBtn4, Qt::LeftButton);
    QVERIFY(uploaded.wait(30000));
    QCOMPARE(column(e, "upstatus"), QStringList(8, QStringLiteral("1")));
    QCOMPARE(m_server->requests(QStringLiteral("AA_PostFile/")).size(), 8);
    QCOMPARE(m_server->scalar(1, "SELECT count(*) FROM aa_picfile WHERE refermasterid=12 AND filetype='.jpg' AND showflag=1 "
                                 "AND hex(substr(filedata,1,2))='FFD8'")
                 .toInt(),
             8);
    // stored: the camera folder keeps none of them
    QCOMPARE(cameraFiles(), QStringList());
    QVERIFY(e.Saved);
}

void TestCamera::unusedPicturesRemovedOnClose()
{
    QVERIFY(QDir().mkpath(cameraFolder()));
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        QImage picture(64, 48, QImage::Format_RGB888);
        picture.fill(QColor(40 * i, 90, 160));
        files << cameraFolder() + QStringLiteral("/c%1.jpg").arg(i);
        QVERIFY(picture.save(files.last(), "JPG"));
    }
    TFrm_Clt_PicFile3 e;
    QVERIFY(openEditor(e));
    // the slots end at the first empty one
    e.AddCameraPictures({files[0], files[1], files[2], QString(), files[3]});
    QCOMPARE(column(e, "filepath"), (QStringList{files[0], files[1], files[2]}));
    // the first is refused: its picture stays for the next save, the stored ones go
    TestServer::Fault once = TestServer::Fault::raw(R"({"result":[{"msg":"x","tbid":0}]})");
    once.times = 1;
    m_server->setFault(QStringLiteral("AA_PostFile/"), once);
    QSignalSpy uploaded(&e, &TFrm_Clt_PicFile3::uploaded);
    QTest::mouseClick(e.BitBtn4, Qt::LeftButton);
    QVERIFY(uploaded.wait(15000));
    QCOMPARE(column(e, "upstatus"), (QStringList{"2", "1", "1"}));
    QCOMPARE(cameraFiles(), (QStringList{"c0.jpg", "c3.jpg"}));
    // closing without storing it removes it too; a file not handed over stays
    QTest::mouseClick(e.BitBtn1, Qt::LeftButton);
    QVERIFY(!e.isVisible());
    QCOMPARE(cameraFiles(), QStringList{"c3.jpg"});
}

// Without a factory of its own the window gets the system camera, which lives in the media
// plugin: the plugin is found and loaded, and without a device (offscreen) a start is refused.
void TestCamera::systemCameraFromThePlugin()
{
    SetCameraFactory({});
    std::unique_ptr<CameraSource> camera = MakeCameraSource();
    FakeCamera::install();
    QString why;
    QVERIFY2(LoadMediaParts(&why), qPrintable(why));
    QVERIFY(camera);
    if (!camera->deviceNames().isEmpty())
        QSKIP("this machine has a capture device");
    QVERIFY(!camera->start(0, QSize(640, 480), &why));
    QCOMPARE(why, QStringLiteral("no capture device"));
    QVERIFY(!camera->isActive());
    QVERIFY(camera->currentFrame().isNull());
}

QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
