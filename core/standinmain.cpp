/*
 * Shows the account and operator of the session in a small window with an exit button. The button
 * and the window's own closing both lead to FormClose, which asks first and hands a yes to
 * ExitProgram.
 */
#include "standinmain.h"

#include "exitprogram.h"
#include "request.h"
#include "sessionsettings.h"
#include "startup.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TFrm_StandInMain::TFrm_StandInMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Frm_Main"));
    const SessionSettings &s = Session();
    setWindowTitle(ApplicationTitle() + QStringLiteral(" - ") + s.AccountName + QStringLiteral(" - ") + s.OperatorName);
    auto *layout = new QVBoxLayout(this);
    LB_Session = new QLabel(QStringLiteral("账套：") + s.AccountName + QStringLiteral("\n操作员：") + s.OperatorName, this);
    B_Exit = new QPushButton(QStringLiteral("退出系统"), this);
    layout->addWidget(LB_Session);
    layout->addWidget(B_Exit);
    resize(420, 160);
    connect(B_Exit, &QPushButton::clicked, this, &TFrm_StandInMain::FormClose);
}

void TFrm_StandInMain::FormClose()
{
    // A close request that comes while an exit is running stops here, so the question is not asked
    // twice.
    if (ExitProgramRunning())
        return;
    // No is the default button, so pressing Enter by habit keeps the program open.
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定退出系统？")),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes)
        ExitProgram(this);
}

void TFrm_StandInMain::closeEvent(QCloseEvent *event)
{
    // Refused before asking: after a No the window must stay open, and a Yes leaves through
    // ExitProgram, not through this event.
    event->ignore();
    FormClose();
}
