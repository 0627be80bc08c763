/*
 * Takes pictures from a camera, collects them in a list and writes them out as JPEG files. Frames
 * arrive through the CameraSource signals. A capture puts its full image into a list item, so the
 * list is the store that preview, deletion and saving work on. Saving copies the images out of the
 * list, pairs them with new paths and hands both to WriteCapturedPictures through RunOperation;
 * success fills CapturedFiles and closes the dialog. m_saving blocks a second save, and closing,
 * until the result is in. m_camera can be null, so code that uses it checks first.
 */
#include "Clt_PicFile5.h"

#include "Clt_PicFile2.h"
#include "camera.h"

#include "core/WaitLoading1.h"
#include "core/clientidentity.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/worker.h"
#include "shell/Main.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kThumbSide = 256;
// Role under which a list item carries its full-size image. The icon is only a thumbnail, so
// preview and saving must read this role.
constexpr int kPictureRole = Qt::UserRole + 1;

}  // namespace

QString WriteCapturedPictures(const QVector<QImage> &pictures, const QStringList &paths)
{
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        QImageWriter writer(paths.value(i), "jpg");
        if (!writer.write(pictures.at(i))) {
            const QString why = writer.errorString() + QStringLiteral("：") + paths.value(i);
            // k runs up to and including i, because the failed write can leave a partial file at
            // its own path. If the third of five pictures fails, i is 2 and paths 0 to 2 are
            // removed; the last two were not started.
            for (qsizetype k = 0; k <= i; ++k)
                QFile::remove(paths.value(k));
            return why;
        }
    }
    return {};
}

TFrm_Clt_PicFile5::TFrm_Clt_PicFile5(QWidget *owner) : QDialog(owner), m_camera(MakeCameraSource())
{
    setObjectName(QStringLiteral("Frm_Clt_PicFile5"));
    setWindowTitle(QStringLiteral("图像采集"));
    setMinimumSize(620, 400);
    // SavePictures assigns to these slots by index, so they have to exist beforehand.
    for (int i = 0; i < kMaxCaptures; ++i)
        CapturedFiles << QString();

    auto *h = new QHBoxLayout(this);
    ImageEnMView1 = new QListWidget(this);
    ImageEnMView1->setObjectName(QStringLiteral("ImageEnMView1"));
    ImageEnMView1->setViewMode(QListView::IconMode);
    ImageEnMView1->setIconSize(QSize(kThumbSide, kThumbSide));
    ImageEnMView1->setResizeMode(QListView::Adjust);
    ImageEnMView1->setMovement(QListView::Static);
    ImageEnMView1->setFixedWidth(300);
    ImageEnMView1->setToolTip(QStringLiteral("双击删除"));
    h->addWidget(ImageEnMView1);

    auto *centre = new QVBoxLayout;
    ImageEnView1 = new PictureView(this);
    ImageEnView1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    centre->addWidget(ImageEnView1, 1);
    auto *zoomRow = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("Zoom (100%)"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(1, 3000);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    zoomRow->addWidget(Label2);
    zoomRow->addWidget(TrackBar1, 1);
    centre->addLayout(zoomRow);
    h->addLayout(centre, 1);

    auto *right = new QVBoxLayout;
    auto *group = new QGroupBox(QStringLiteral("摄像头设置"), this);
    auto *g = new QVBoxLayout(group);
    g->addWidget(new QLabel(QStringLiteral("摄像头"), group));
    ComboBox1 = new QComboBox(group);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    g->addWidget(ComboBox1);
    g->addWidget(new QLabel(QStringLiteral("格式"), group));
    ComboBox3 = new QComboBox(group);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    g->addWidget(ComboBox3);
    right->addWidget(group);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("1、开启摄像头"));
    SpeedButton1->setCheckable(true);
    SpeedButton3 = new QToolButton(this);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setText(QStringLiteral("2、截图"));
    BitBtn1 = new QPushButton(QStringLiteral("3、保存"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("退出"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    for (QWidget *b : std::initializer_list<QWidget *>{SpeedButton1, SpeedButton3, BitBtn1, BitBtn2}) {
        b->setMinimumHeight(32);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        right->addWidget(b);
    }
    right->addStretch(1);
    h->addLayout(right);

    // activated is emitted for a choice by the user, not for setCurrentIndex. The running camera
    // is stopped before the formats of the newly chosen one replace the list.
    connect(ComboBox1, &QComboBox::activated, this, [this] {
        SwitchCamera(false);
        ListDeviceFormats();
    });
    // clicked passes the button's new checked state as the argument. The setChecked call inside
    // SwitchCamera emits no clicked, so the slot does not trigger itself.
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_PicFile5::SwitchCamera);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrm_Clt_PicFile5::TakePicture);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_PicFile5::SavePictures);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after setValue(100) above, so the label keeps its initial text until the slider
    // moves.
    connect(TrackBar1, &QSlider::valueChanged, this, &TFrm_Clt_PicFile5::setZoomPercent);
    connect(ImageEnMView1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) { showCapture(item); });
    connect(ImageEnMView1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { DeleteCapture(ImageEnMView1->row(item)); });
    if (m_camera) {
        connect(m_camera.get(), &CameraSource::frameChanged, this, [this] {
            // A frame that arrives while the button is up is ignored, so it cannot replace a
            // captured picture being looked at.
            if (SpeedButton1->isChecked())
                ImageEnView1->showFrame(m_camera->currentFrame());
        });
        connect(m_camera.get(), &CameraSource::failed, this, [this](const QString &why) {
            SpeedButton1->setChecked(false);
            ShowInfo(Tr(QStringLiteral("开启摄像头失败！详细信息：")) + why);
        });
    }
}

TFrm_Clt_PicFile5::~TFrm_Clt_PicFile5()
{
    waitForWorkers(this, 30000);
    if (m_camera)
        m_camera->stop();
}

void TFrm_Clt_PicFile5::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The camera list is filled on the first show only; addItems appends, so a second pass would
    // list the cameras twice.
    if (m_shown)
        return;
    m_shown = true;
    SizeToMainClient(this);
    if (m_camera) {
        ComboBox1->addItems(m_camera->deviceNames());
        if (ComboBox1->count() > 0)
            ComboBox1->setCurrentIndex(0);
    }
    // Needed here because setCurrentIndex does not emit activated, the signal that otherwise
    // refreshes the formats.
    ListDeviceFormats();
}

// accept(), reject() and the window's close button all end up here, so one check keeps the dialog
// open during a save.
void TFrm_Clt_PicFile5::done(int result)
{
    if (m_saving)
        return;  // the files being written must be known first
    if (m_camera)
        m_camera->stop();
    QDialog::done(result);
}

// Returns a null image for an index outside the list, because item() yields null there.
QImage TFrm_Clt_PicFile5::captureAt(int index) const
{
    const QListWidgetItem *item = ImageEnMView1->item(index);
    return item ? item->data(kPictureRole).value<QImage>() : QImage();
}

void TFrm_Clt_PicFile5::ListDeviceFormats()
{
    if (!m_camera)
        return;
    ComboBox3->clear();
    // Sizes without a positive width and height are left out. An entry keeps its QSize as data,
    // which SwitchCamera reads back instead of parsing the text.
    for (const QSize &s : m_camera->formats(ComboBox1->currentIndex()))
        if (!s.isEmpty())
            ComboBox3->addItem(CameraFormatText(s), s);
    if (ComboBox3->count() > 0 && ComboBox3->currentIndex() < 0)
        ComboBox3->setCurrentIndex(0);
}

void TFrm_Clt_PicFile5::SwitchCamera(bool on)
{
    // Brings the button in line when the call comes from a camera change rather than from a click.
    SpeedButton1->setChecked(on);
    if (!m_camera)
        return;
    if (!on) {
        m_camera->stop();
        ImageEnView1->viewport()->update();
        return;
    }
    // With no format listed, start() receives an invalid QSize.
    const QSize size = ComboBox3->currentIndex() >= 0 ? ComboBox3->currentData().toSize() : QSize();
    QString why;
    if (!m_camera->start(ComboBox1->currentIndex(), size, &why)) {
        SpeedButton1->setChecked(false);
        ShowInfo(Tr(QStringLiteral("开启摄像头失败！详细信息：")) + why);
        return;
    }
    ImageEnView1->showFrame(m_camera->currentFrame());
}

void TFrm_Clt_PicFile5::TakePicture()
{
    if (!m_camera || !m_camera->isActive())
        return;
    // Keeps the list within the slots of CapturedFiles: with 100 items present, the next picture
    // is refused.
    if (ImageEnMView1->count() >= kMaxCaptures) {
        ShowInfo(Tr(QStringLiteral("不能超过100张图像！")));
        return;
    }
    const QImage frame = m_camera->currentFrame();
    if (frame.isNull())
        return;
    // JPEG keeps 24 bits a pixel: the picture is taken so
    const QImage picture = frame.convertToFormat(QImage::Format_RGB888);
    ImageEnView1->showFrame(picture);
    // The thumbnail fits inside the square without distortion: a 1920 x 1080 frame becomes 256 x
    // 144.
    auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(picture.scaled(kThumbSide, kThumbSide, Qt::KeepAspectRatio,
                                                                               Qt::SmoothTransformation))),
                                     CapturedInfoText(picture));
    item->setData(kPictureRole, picture);
    ImageEnMView1->addItem(item);
}

void TFrm_Clt_PicFile5::DeleteCapture(int index)
{
    if (index < 0 || index >= ImageEnMView1->count())
        return;
    // takeItem ends the list's ownership of the item, so it must be deleted here or it would leak
    // along with its image.
    delete ImageEnMView1->takeItem(index);
}

void TFrm_Clt_PicFile5::showCapture(QListWidgetItem *item)
{
    // The current item becomes null when the last capture is deleted; the view then keeps what it
    // was showing.
    if (!item)
        return;
    ImageEnView1->showFrame(item->data(kPictureRole).value<QImage>());
}

void TFrm_Clt_PicFile5::setZoomPercent(int percent)
{
    ImageEnView1->setZoom(percent / 100.0);
    // The text comes from the zoom the view reports back, not from the slider. Slider value 250
    // asks for factor 2.5.
    Label2->setText(QStringLiteral("Zoom (") + QString::number(ImageEnView1->zoom() * 100.0) + QStringLiteral("%)"));
}

void TFrm_Clt_PicFile5::SavePictures()
{
    if (m_saving)
        return;
    if (ImageEnMView1->count() == 0) {
        ShowInfo(Tr(QStringLiteral("当前无图像！")));
        return;
    }
    const QString folder = Session().ExeDir + QStringLiteral("/MyCamera/");
    QVector<QImage> pictures;
    QStringList paths;
    // Images and paths are gathered in the same order, so index i means the same picture in both
    // lists. The write step then works on these copies and touches no widget.
    for (int i = 0; i < ImageEnMView1->count(); ++i) {
        pictures << captureAt(i);
        paths << folder + NewGuidText() + QStringLiteral(".jpg");
    }
    m_saving = true;
    const QPointer<TFrm_Clt_PicFile5> self(this);
    // Shared by both steps below, because this method's locals can be gone by the time they run.
    // An empty string means success.
    auto why = std::make_shared<QString>();
    RunOperation(
        this, Session().WaitSaveText,
        [folder, pictures, paths, why] {
            if (!QDir().mkpath(folder)) {
                *why = Tr(QStringLiteral("保存失败！")) + folder;
                return;
            }
            *why = WriteCapturedPictures(pictures, paths);
        },
        [self, paths, why] {
            onMain(self, [&](TFrm_Clt_PicFile5 *w) {
                // Must be cleared before accept(), since done() ignores any close while it is set.
                // After a failure the captures are still in the list, so saving can be tried
                // again.
                w->m_saving = false;
                if (!why->isEmpty()) {
                    ShowInfo(*why);
                    emit w->saveFailed();
                    return;
                }
                // Three pictures fill slots 0 to 2 and leave the others empty. TakePicture's limit
                // keeps i within the list.
                for (qsizetype i = 0; i < paths.size(); ++i)
                    w->CapturedFiles[i] = paths.at(i);
                w->CapturesSaved = 1;
                w->accept();
            });
        });
}
