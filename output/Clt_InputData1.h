#pragma once
// The import wizard: (1) kind, workbook and sheet, (2) system fields mapped to the sheet's
// columns, (3) the run with its result lists.
#include "importrun.h"

#include <QDialog>

#include <functional>
#include <memory>

class ClickLabel;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;

// Opens a file with its associated program; tests replace it. Returns false when nothing opened.
using ImportFileOpener = std::function<bool(const QString &path)>;
void SetImportFileOpener(ImportFileOpener opener);
// Opens the file; when the desktop has no program for it, says where the file is (GUI thread).
bool OpenImportFile(const QString &path);
// The message when the file could not be opened.
QString ImportFileNotOpenedText(const QString &path);

class TFrm_Clt_InputData1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_InputData1(QWidget *owner = nullptr);
    ~TFrm_Clt_InputData1() override;

    int InputFlag = 0;

    QTabWidget *PageControl1 = nullptr;
    QComboBox *Box_InputFlag = nullptr;
    ClickLabel *Label5 = nullptr;  // 查看导入模板
    QLineEdit *Edit1 = nullptr;
    QToolButton *SpeedButton1 = nullptr;  // 选择文件
    QComboBox *Box_Sheet = nullptr;
    QTableWidget *ValueListEditor1 = nullptr;
    QTreeWidget *ListView3 = nullptr;  // imported
    QTreeWidget *ListView2 = nullptr;  // refused
    QTreeWidget *ListView4 = nullptr;  // outcome unknown: may be imported
    QMenu *PopupMenu1 = nullptr;
    ClickLabel *LB_OfficialURL = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *BitBtn1 = nullptr;  // 上一步
    QPushButton *BitBtn2 = nullptr;  // 下一步
    QPushButton *BitBtn4 = nullptr;  // 退出

    HttpClientPtr NHP_Edit1;
    HttpClientPtr NHP_Query;
    HttpClientPtr NHP_Detail1;

    // The mapping as the editor shows it.
    ImportMapping mapping() const;
    // The value (column name) of editor row i.
    QString mappedColumn(int row) const;
    int step() const;  // 1, 2 or 3
    bool isBusy() const { return m_busy; }
    // Chooses the workbook (what "选择文件" does after its file dialog).
    void chooseWorkbook(const QString &path);
    // Writes a result list to its file and opens it (N1: success list, N2: error list, N3: unknown).
    void exportResults(QTreeWidget *list);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void SpeedButton1Click();
    void Label5Click();
    void BitBtn2Click();
    void BitBtn1Click();
    void showStep(int step);
    void buildMapping();
    void startImport();
    void setBusy(bool busy, const QString &text);

    std::shared_ptr<const WorkbookSheet> m_sheet;
    // What this wizard's runs made of each record (the worker uses it while a run lasts).
    std::shared_ptr<ImportLedger> m_ledger;
    bool m_busy = false;
    bool m_shown = false;
};

void RegisterImportWindow();
