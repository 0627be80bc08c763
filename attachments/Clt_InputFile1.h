#pragma once
// "导入产品图文": many files at once, each attached to the product its file name names (by code,
// name, model or barcode, whole or before a separator) or to a new product made for it.

#include "picupload.h"

#include "platform/memtable.h"

#include <QDialog>

class ActivityIndicator;
class GridView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

class TFrm_Clt_InputFile1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_InputFile1(QWidget *owner = nullptr);
    ~TFrm_Clt_InputFile1() override;

    int ReferBillType = 0;  // 0 products
    QString ObjectWord;     // "产品", set when shown
    QString LoadCondition;  // "picfileid=0": only the columns
    QString MatchColumn;    // "tablecode=" ... from the chosen way at the last save

    QLabel *Label1 = nullptr;
    ActivityIndicator *AID_Tree = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QToolButton *SpBtAdd = nullptr;       // 选择图文
    QToolButton *SpeedButton2 = nullptr;  // 删除
    QToolButton *SpeedButton4 = nullptr;  // 清空
    QComboBox *BoxPrintStyle1 = nullptr;  // 匹配方式
    QLineEdit *Edit1 = nullptr;           // 分隔符
    QLabel *Label3 = nullptr;
    QComboBox *BoxPrintStyle2 = nullptr;  // a new product's code or name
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
    void RemoveCurrentRow();
    void ClearUnsentRows();
    void StartPictureImport();

signals:
    void loaded();
    void imported();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void LoadFileRows();
    void ChooseFiles();
    void setBusy(bool busy);

    bool m_shown = false;
    bool m_busy = false;
};

// The ribbon command 产品图文 opens the window.
void RegisterPictureImportWindow();
