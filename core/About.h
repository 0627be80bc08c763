#pragma once
// The About box: version text and the vendor's web site.

#include <QDialog>

class QLabel;
struct SessionSettings;

// "V4.1(Build2024011701)[A12-S5]"
QString AboutVersionText(const SessionSettings &s);

class TFrm_About : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_About(QWidget *owner = nullptr);

    QLabel *LB_Ver = nullptr;
    QLabel *LB_OfficialURL = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
