#pragma once
// A temporary main window: after the start-up login the client stays in it until the operator
// leaves the program. It is replaced by the ribbon main window.

#include <QWidget>

class QLabel;
class QPushButton;

class TFrm_StandInMain : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_StandInMain(QWidget *parent = nullptr);

    QLabel *LB_Session = nullptr;
    QPushButton *B_Exit = nullptr;  // 退出系统

public slots:
    // The closing road: asks "是否确定退出系统？"; yes ends the program through ExitProgram.
    void FormClose();

protected:
    void closeEvent(QCloseEvent *event) override;
};
