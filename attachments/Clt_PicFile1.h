#pragma once
// "图文管理": the files attached to one product or staff record as a grid of thumbnails; opens
// pictures in "原始图片", PDF files in "浏览PDF文件" and saves any other file where the operator
// chooses; deletes the ticked files.

#include "filepanels.h"
#include "picfiles.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QImage>
#include <QStyledItemDelegate>

#include <memory>

class QAction;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QStatusBar;
class QToolButton;
class QWidget;

// The thumbnails: one item per shown file, its record in RecordRole, a tick (Qt::CheckStateRole),
// the picture (Qt::DecorationRole, a QImage), the name text (Qt::DisplayRole) and the remark.
class PicFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1, RemarkRole };
    struct Item {
        StoredFileRecord record;
        QImage image;
        bool checked = false;
    };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setItems(QVector<Item> items);
    void clear() { setItems({}); }
    void setAllChecked(bool checked);
    QVector<int> checkedRows() const;
    const Item &item(int row) const { return m_items[row]; }
    void removeRecords(const QVector<qint64> &picfileids);

private:
    QVector<Item> m_items;
};

// Draws a thumbnail: the tick, the picture fitted into 256 x 256, the name and the red remark;
// a click on the tick toggles it.
class PicFileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kSide = 256;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    static QRect tickRect(const QRect &itemRect);
};

class TFrm_Clt_PicFile1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_PicFile1(QWidget *parent = nullptr);
    ~TFrm_Clt_PicFile1() override;

    int ReferBillType = 0;
    int ReferMasterId = 0;
    int ReferDetailId = 0;
    QString LoadCondition;

    QToolButton *SpBtAdd = nullptr;     // 新增
    QToolButton *SpBtEdit = nullptr;    // 修改
    QToolButton *SpBtDelete = nullptr;  // 删除
    QToolButton *SpBtClose = nullptr;   // 退出
    QListView *ImageEnMView1 = nullptr;
    PicFileModel *Thumbnails = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N_Refresh = nullptr;
    QAction *N_SelectAll = nullptr;
    QAction *N_ClearAll = nullptr;
    QAction *N_Export = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *LB_Total = nullptr;
    QLabel *LB_Current = nullptr;
    QWidget *PL_Progress = nullptr;
    QProgressBar *PB_Progress = nullptr;
    FailureNote *LB_Failure = nullptr;  // why the file or list could not be shown

    HttpClientPtr NHP_Master1;
    HttpClientPtr NHP_File1;

    // The records of the list read, in list order (also those without a thumbnail).
    const QVector<StoredFileRecord> &records() const { return m_records; }
    bool isBusy() const { return m_busy; }

    void LoadFileList();
    void DeleteCheckedFiles();
    void OpenEditor(int mode);  // 新增 (0) and 修改 (1): the file editor, then the list again when it stored a file
    void OpenThumbnail(const QModelIndex &index);
    void ExportSelected();

signals:
    void loaded();      // the list and its thumbnails are shown
    void deleted();     // a delete run ended
    void downloaded();  // a download ended (saved or not)

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void LoadThumbnails(QVector<StoredFileRecord> records);
    void ShowCounts();
    void AskDownload(const StoredFileRecord &r, const QString &question);
    void DownloadFile(const StoredFileRecord &r);
    bool checkRight(const QString &product, const QString &staff, const QString &operation);
    void setBusy(bool busy);

    QVector<StoredFileRecord> m_records;
    std::shared_ptr<std::atomic_bool> m_stop;
    bool m_shown = false;
    bool m_busy = false;
};

// Makes this window the one OpenPictureFiles opens.
void RegisterPictureFilesWindow();
