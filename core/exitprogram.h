#pragma once
// The end of the client: the background exit that logs the session out and ends the process.

class QWidget;

// Returns at once. A worker shows the wait window ("正在退出系统，请稍候......"), logs the session
// out (XT_LoginUser/ with loginstatus "-1") and removes the Tmp folder, ignoring every failure;
// then the GUI thread closes the local connections, ends the message loop and starts a verified
// upgrader that waits (RunUpgrader). form is the window that the wait window covers (the main
// window), or none. A second call while the first runs does nothing.
void ExitProgram(QWidget *form = nullptr);

// True from the first ExitProgram until its last step has run.
bool ExitProgramRunning();
