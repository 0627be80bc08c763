#pragma once
// "图像采集": pictures taken with a camera, looked at, weeded out and saved as JPEG files in the
// MyCamera folder for the file editor.

#include "platform/camera.h"

#include <QDialog>
#include <QImage>
#include <QStringList>

#include <memory>

class PictureView;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSlider;
class QToolButton;

inline constexpr int kMaxCaptures = 100;

class TFrm_Clt_PicFile5 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFile5(QWidget *owner = nullptr);
    ~TFrm_Clt_PicFile5() override;

    int CapturesSaved = 0;      // 1 once "3、保存" has written the pictures
    QStringList CapturedFiles;  // kMaxCaptures slots: the saved files in list order, then empty ones

    PictureView *ImageEnView1 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QLabel *Label2 = nullptr;
    QListWidget *ImageEnMView1 = nullptr;
    QComboBox *ComboBox1 = nullptr;  // 摄像头
    QComboBox *ComboBox3 = nullptr;  // 格式
    QToolButton *SpeedButton1 = nullptr;  // 1、开启摄像头
    QToolButton *SpeedButton3 = nullptr;  // 2、截图
    QPushButton *BitBtn1 = nullptr;  // 3、保存
    QPushButton *BitBtn2 = nullptr;  // 退出

    CameraSource *camera() const { return m_camera.get(); }
    bool isSaving() const { return m_saving; }
    QImage captureAt(int index) const;

    void ListDeviceFormats();
    void SwitchCamera(bool on);
    void TakePicture();
    void DeleteCapture(int index);
    void SavePictures();

signals:
    void saveFailed();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void showCapture(QListWidgetItem *item);
    void setZoomPercent(int percent);

    std::unique_ptr<CameraSource> m_camera;
    bool m_shown = false;
    bool m_saving = false;
};

// Writes each picture as a JPEG file at the path of the same index; on a failure the files written
// so far are removed again and the reason is returned ("" when all were written).
QString WriteCapturedPictures(const QVector<QImage> &pictures, const QStringList &paths);
