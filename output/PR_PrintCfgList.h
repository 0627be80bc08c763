#pragma once
// "打印配置": the print styles of the logged-in account set by style type: new, from an imported
// template, title, design, restore, export, delete, preview and upload to the server.

#include "printcfgstore.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QList>

#include <functional>

class GridView;
class QToolButton;
class QTreeWidget;

class TFrm_PR_PrintCfgList : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_PR_PrintCfgList(QWidget *owner = nullptr);
    ~TFrm_PR_PrintCfgList() override;

    int flag1 = 0, flag2 = 3;
    QString BaseCondition = QStringLiteral(" 1=1");

    QTreeWidget *cxTreeType = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable Query_Print;  // the rows shown
    QToolButton *SpBtDesign = nullptr, *SpBtAdd = nullptr, *SpBtTitle = nullptr, *SpBtImport = nullptr,
                *SpBtExport = nullptr, *SpBtRestore = nullptr, *SpBtDelete = nullptr, *SpBtPreview = nullptr,
                *SpBtUpload = nullptr, *SpBtClose = nullptr;

    bool isBusy() const { return m_busy; }
    // The row under the grid's cursor; false when the list is empty.
    bool currentStyle(PrintCfgRow &row) const;

    void LoadStyleList();
    void DesignClick();
    void AddClick();
    void TitleClick();
    void ImportClick();
    void ExportClick();
    void RestoreClick();
    void DeleteClick();
    void PreviewClick();
    void UploadClick();

signals:
    void listLoaded();
    void uploadFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void typeClicked();
    void printStyle(bool design);
    void fillTable(const QList<PrintCfgRow> &rows, int focusRecId);
    void ShowWait(bool on, const QString &text, bool refocus);
    bool refused(const QString &right, const char *operation);
    void openEditor(int mode, const QString &source, const QString &presetName);
    // The row's template file, or "" with the refusal shown.
    QString checkedPath(const PrintCfgRow &row);
    QList<PrintCfgRow> m_rows;
    HttpClientPtr m_http;
    bool m_shown = false;
    bool m_busy = false;
};

void RegisterPrintCfgWindow();
