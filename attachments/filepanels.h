#pragma once
// The parts both file viewers show: the details panel beside the file and the progress panel of
// a download (bar and speed).

#include "picfiles.h"

#include <QLabel>
#include <QTextEdit>
#include <QWidget>

class QProgressBar;

// Read-only, 265 wide, values in bold red, labels in the window-text colour.
class FileDetailsPanel : public QTextEdit {
    Q_OBJECT
public:
    explicit FileDetailsPanel(QWidget *parent = nullptr);
    // "编号：", code, "", "名称：", name, "", nameLabel, username, "", "备注：", remark, "",
    // "文件大小：", filesize.
    void showRecord(const StoredFileRecord &r, const QString &nameLabel);
};

// Hidden between downloads; 200 wide, a 100-wide bar and the speed in bold green.
class DownloadProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit DownloadProgressPanel(QWidget *parent = nullptr);
    QProgressBar *PB_Progress = nullptr;
    QLabel *LB_Progress = nullptr;

    void begin(qint64 total);  // position 0, range 0 .. total, shown
    // position and range from the figures; the speed once a millisecond has passed since begin
    void step(qint64 received, qint64 total, qint64 elapsedMs);
    void end();                // emptied and hidden
};

// Why a file or list could not be shown ("提示：数据加载失败！原因：..."), over the view that would
// show it; it follows the view's size.
class FailureNote : public QLabel {
    Q_OBJECT
public:
    explicit FailureNote(QWidget *viewport);
    void showFailure(const QString &why);
    // Any text over the view (a wait text).
    void showText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
