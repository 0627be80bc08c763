#pragma once
// "原始图片": one stored picture at full size, fetched in four slices at once; stepping through
// the record's pictures, zoom, drag, fit, turning and export.

#include "filepanels.h"
#include "picfiles.h"

#include <QDialog>
#include <QGraphicsView>
#include <QImage>

#include <memory>

class QGraphicsPixmapItem;
class QLabel;
class QStatusBar;
class QToolButton;

// The picture: the wheel zooms, dragging scrolls, fit() shows it whole (small ones enlarged).
class PictureView : public QGraphicsView {
    Q_OBJECT
public:
    explicit PictureView(QWidget *parent = nullptr);
    void setImage(const QImage &image);  // fitted
    const QImage &image() const { return m_image; }
    void turn(int degrees);              // 90 or -90, then fitted
    void fit();
    double zoom() const { return transform().m11(); }
    // A picture at the zoom set now (a live picture, a taken one); setZoom(1.0) is 100 %.
    void showFrame(const QImage &image);
    void setZoom(double factor);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QGraphicsPixmapItem *m_item = nullptr;
    QImage m_image;
    bool m_fitted = true;
};

class TFrm_Clt_PicFile2 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFile2(QWidget *owner = nullptr);
    ~TFrm_Clt_PicFile2() override;

    int ReferBillType = 0;
    QVector<StoredFileRecord> Files;  // the file manager's list; the pictures of it are shown
    qint64 StartFileId = 0;

    QToolButton *SpBtFirst = nullptr;
    QToolButton *SpBtPrior = nullptr;
    QToolButton *SpBtNext = nullptr;
    QToolButton *SpBtLast = nullptr;
    QToolButton *ToolButton5 = nullptr;  // 导出
    QToolButton *ToolButton4 = nullptr;  // 退出
    FileDetailsPanel *RichEdit1 = nullptr;
    PictureView *ImageEnView1 = nullptr;
    FailureNote *LB_Failure = nullptr;  // why the file or list could not be shown
    DownloadProgressPanel *PL_Progress = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *LB_Count = nullptr;
    QLabel *LB_Position = nullptr;
    HttpClientPtr NHP_File1;

    int count() const { return int(m_list.size()); }
    int position() const { return m_pos + 1; }
    bool isDownloading() const { return m_downloading; }

    void moveTo(int index);  // 0-based in the pictures, then downloads it
    void ExportPicture();

signals:
    void pictureShown();  // a download ended (shown or failed)
    void exported();      // an export was written (or failed)

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;

private:
    void StartDownload();
    void updateNavigation();

    QVector<StoredFileRecord> m_list;
    int m_pos = 0;
    bool m_shown = false;
    bool m_downloading = false;
    std::shared_ptr<std::atomic_bool> m_cancel;
};
