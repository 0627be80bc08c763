#pragma once
// "浏览PDF文件": a stored PDF file downloaded whole and shown page under page at 100 %.

#include "filepanels.h"
#include "picfiles.h"

#include <QBuffer>
#include <QDialog>

#include <memory>

class PdfViewer;
class QLabel;
class QToolButton;

class TFrm_Clt_PicFilePDF : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFilePDF(QWidget *owner = nullptr);
    ~TFrm_Clt_PicFilePDF() override;

    QString DownloadFileName;
    StoredFileRecord File;  // the file manager's record of the file (its current row)
    qint64 PicFileId = 0;

    QToolButton *SpBtRefresh = nullptr;  // 刷新
    QToolButton *SpBtClose = nullptr;    // 退出
    FileDetailsPanel *RichEdit1 = nullptr;
    QWidget *dxPDFViewer1 = nullptr;  // the PDF view of the media plugin (a QPdfView); an empty one without it
    FailureNote *LB_Failure = nullptr;  // why the file or list could not be shown
    FailureNote *LB_Opening = nullptr;  // 正在打开文件，请稍候....... while a file opens
    DownloadProgressPanel *PL_Progress = nullptr;
    HttpClientPtr NHP_File1;

    bool isLoading() const { return m_loading; }
    int pageCount() const;

    void StartPdfLoad();

signals:
    void pdfLoaded();  // a load ended (shown or failed)

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void showBytes(const QByteArray &bytes, const QString &failure);

    std::unique_ptr<PdfViewer> m_viewer;  // null when the media plugin cannot be loaded
    QString m_viewerFailure;
    QBuffer m_buffer;
    bool m_shown = false;
    bool m_loading = false;
    std::shared_ptr<std::atomic_bool> m_cancel;
};
