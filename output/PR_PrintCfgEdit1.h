#pragma once
// "打印资料": creates (mode 0) or edits (mode 1) one print style row.

#include "printcfgstore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TFrm_PR_PrintCfgEdit1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_PR_PrintCfgEdit1(QWidget *parent = nullptr);

    // Set before the dialog is shown.
    int Mode = 0;  // 0 new style, 1 edit Row
    int flag1 = 0, flag2 = 3;
    QString SourcePath;      // 导入样式: the chosen file; "" = the type's sample
    QString PresetName;      // 导入样式: the file's name
    PrintCfgRow Row;         // mode 1: the current row; after a save: the row as stored

    QComboBox *cxCBStyleType = nullptr;
    QLineEdit *cxTEStyleName = nullptr;
    QLineEdit *cxTEMyName = nullptr;
    QLineEdit *cxTERemark = nullptr;
    QLineEdit *cxTEPrintFile = nullptr;
    QCheckBox *cxCBDefault = nullptr;
    QPushButton *BtSave = nullptr;
    QPushButton *BtCancel = nullptr;

    void SaveClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_shown = false;
};
