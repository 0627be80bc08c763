#pragma once
// "编辑图文": files added to a product or staff record (chosen files, camera pictures, copies of rows) or the names
// and flags of stored files changed, uploaded one request at a time with a status per row.

#include "picupload.h"

#include "platform/memtable.h"

#include <QDialog>

class GridView;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

class TFrm_Clt_PicFile3 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFile3(QWidget *owner = nullptr);
    ~TFrm_Clt_PicFile3() override;

    int ReferBillType = 0;
    int ReferMasterId = 0;
    int ReferDetailId = 0;
    int EditMode = 0;  // 0 add, 1 modify
    QString LoadCondition;
    bool Saved = false;

    QLabel *Label1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QToolButton *SpBtAdd = nullptr;       // 选择图文
    QToolButton *SpeedButton1 = nullptr;  // 图像采集
    QToolButton *SpeedButton3 = nullptr;  // 复制图文
    QToolButton *SpeedButton2 = nullptr;  // 删除
    QToolButton *SpeedButton4 = nullptr;  // 清空
    GridView *cxGDBTV_M = nullptr;
    QPushButton *BitBtn4 = nullptr;  // 保存(&O)
    QPushButton *BitBtn1 = nullptr;  // 退出(&C)
    MemTable FDM_Master1;
    HttpClientPtr NHP_Master1;
    HttpClientPtr NHP_File1;

    bool isBusy() const { return m_busy; }

    // Appends the rows of files as "选择图文" does after its dialog; the files above the size
    // limit are named in one message.
    void AppendFiles(const QStringList &paths);
    // Appends the pictures the camera window saved (in order, up to the first empty slot); they
    // are removed from the camera folder once stored, or when the window closes without them.
    void AddCameraPictures(const QStringList &files);
    void OpenCamera();
    void CopyCurrentRow();
    void RemoveCurrentRow();
    void ClearUnsentRows();
    void StartUpload();

signals:
    void loaded();
    void uploaded();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void LoadFileRows();
    void ChooseFiles();
    int currentTableRow() const;
    UploadRow rowAt(int row) const;
    void appendRow(const UploadRow &r);
    void setBusy(bool busy);
    void dropCameraFiles(bool closing);

    bool m_shown = false;
    bool m_busy = false;
    QStringList m_cameraFiles;  // camera pictures not yet removed
};

// The parts the file editor and the picture import share: the grid of the rows (状态, 默认, 名称,
// 备注, 类型, 大小, 路径, 保密 over rows), a row read and appended, the yes/no question, and the
// table row of the grid's current row (-1 when none).
void SetUpUploadGrid(GridView *grid, MemTable *rows);
UploadRow UploadRowAt(const MemTable &rows, int row);
void AppendUploadRow(MemTable &rows, const UploadRow &r, int kind);
bool AskYesNo(QWidget *owner, const QString &text);
int CurrentTableRow(const GridView *grid);
// Reads the columns of the stored-file rows of condition (the columns the windows show and send,
// never the files) behind the wait window, swaps them into rows, shows the outcome in grid, focuses
// its first row and calls done, all on the GUI thread while owner lives.
void LoadUploadRows(QWidget *owner, const HttpClientPtr &http, const QString &condition, MemTable *rows,
                    GridView *grid, std::function<void()> done);

// The file manager's condition of the ticked files: " picfileid=7 or picfileid=9".
QString TickedFilesCondition(const QVector<qint64> &ids);
