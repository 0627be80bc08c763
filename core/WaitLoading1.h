#pragma once
// The wait window, the forms' ShowWait steps and the road of one server operation.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ActivityIndicator;
class QLabel;
class QTimer;

class TFrm_WaitLoading1 : public QWidget {
    Q_OBJECT
public:
    // owner: the dialog that owns it (dialog-owned wait window), or none for the shared one.
    explicit TFrm_WaitLoading1(QWidget *owner = nullptr);

    QWidget *GridPanel1 = nullptr;
    ActivityIndicator *ActivityIndicator1 = nullptr;
    QLabel *LB_Content = nullptr;
    QTimer *Timer_Run = nullptr;  // disabled; does nothing

protected:
    void closeEvent(QCloseEvent *event) override;  // the operator cannot close it
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

// The shared wait window of the process; start-up creates it right after the main window
// (CreateSharedWaitWindow), ShowWait makes it when it does not exist yet.
extern TFrm_WaitLoading1 *Frm_WaitLoading1;
TFrm_WaitLoading1 *CreateSharedWaitWindow();

void StartWaitAnimation(TFrm_WaitLoading1 *window);
void StopWaitAnimation(TFrm_WaitLoading1 *window);  // also empties the text

// GUI thread. The form's part is skipped when form is null (its window has closed meanwhile).
// Shared window: on = animate, text, show in front, repaint now, the form takes no input (its look
// unchanged, BlockInput); off = stop, hide, the form takes input again, enabled and focused.
void ShowWait(QWidget *form, bool on, const QString &text);

// GUI thread. A dialog's own wait window, kept in slot (the session's LoginWaitForm):
// on = a new window owned by the dialog, text, show, repaint, the dialog takes no input;
// off = hide and free the window in slot, empty it, the dialog takes input, enabled and focused.
void ShowDialogWait(QWidget *dialog, bool on, const QString &text, QPointer<QWidget> &slot);

// A form's begin/end step (GUI thread); form is null when the form has closed meanwhile.
using WaitStep = std::function<void(QWidget *form, bool on, const QString &text)>;

// The road of one server operation. Call on the GUI thread after the input was checked.
// A worker runs: the wait step on with waitText; work (every exception caught and dropped);
// the wait step off, whatever happened; then after. work and after run on the worker: they reach
// controls only through onMain(QPointer, ...) steps and keep their data in values of their own
// (copies taken on the GUI thread, tables held by shared pointer), so a window closed meanwhile
// is never touched. When the form has closed before the worker began, nothing is done at all.
void RunOperation(QWidget *form, const QString &waitText, std::function<void()> work,
                  std::function<void()> after = {}, WaitStep step = ShowWait);
