/*
 * Puts a frameless, always-on-top wait panel in front of a form, blocks that form's input while
 * work runs elsewhere, and gives the input back at the end. ShowWait reuses one process-wide panel
 * that is hidden between waits, while ShowDialogWait builds a panel owned by the dialog and
 * destroys it again. RunOperation drives either one: its worker hops to the GUI thread for the
 * "on" step, does the work, hops back for the "off" step and then calls the follow-up.
 */
#include "WaitLoading1.h"

#include "platform/activityindicator.h"
#include "platform/inputblock.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

TFrm_WaitLoading1 *Frm_WaitLoading1 = nullptr;

TFrm_WaitLoading1::TFrm_WaitLoading1(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Frm_WaitLoading1"));
    // The window it stands in front of stays the active one: taking the activation and giving it
    // back would repaint that whole window twice (its views draw the inactive colours meanwhile).
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    const QColor background(78, 124, 181);  // 11893838 in BGR
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowOpacity(234.0 / 255.0);
    setFixedSize(450, 180);

    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    auto *layout = new QGridLayout(GridPanel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretches add up to 100, so they act as percentages of the 450 pixel width: a quarter
    // for the indicator, the rest for the text, which spans columns 1 to 3.
    layout->setColumnStretch(0, 25);
    layout->setColumnStretch(1, 28);
    layout->setColumnStretch(2, 28);
    layout->setColumnStretch(3, 19);
    layout->setRowStretch(0, 100);

    ActivityIndicator1 = new ActivityIndicator(GridPanel1);
    ActivityIndicator1->setObjectName(QStringLiteral("ActivityIndicator1"));
    ActivityIndicator1->setColor(Qt::white);
    ActivityIndicator1->setFixedSize(48, 48);
    layout->addWidget(ActivityIndicator1, 0, 0, Qt::AlignCenter);

    LB_Content = new QLabel(QStringLiteral("正在加载数据，请稍候......"), GridPanel1);
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setWordWrap(true);
    LB_Content->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With Ignored the text's own size has no say in the layout, so a long message wraps inside
    // its cell and cannot squeeze the indicator.
    LB_Content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    font.setBold(true);
    LB_Content->setFont(font);
    LB_Content->setPalette(pal);
    LB_Content->setAutoFillBackground(true);
    layout->addWidget(LB_Content, 0, 1, 1, 3);

    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(GridPanel1, 0, 0);

    Timer_Run = new QTimer(this);
    Timer_Run->setObjectName(QStringLiteral("Timer_Run"));

    // The animation runs from construction on, which is why ShowDialogWait never starts it itself.
    StartWaitAnimation(this);
}

void TFrm_WaitLoading1::closeEvent(QCloseEvent *event)
{
    // Only close requests are refused. hide() and delete do not pass through here, so the code can
    // still take the panel away.
    event->ignore();
}

void TFrm_WaitLoading1::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void TFrm_WaitLoading1::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TFrm_WaitLoading1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    CenterOnScreen(this);
}

TFrm_WaitLoading1 *CreateSharedWaitWindow()
{
    if (!Frm_WaitLoading1)
        Frm_WaitLoading1 = new TFrm_WaitLoading1(nullptr);
    return Frm_WaitLoading1;
}

void StartWaitAnimation(TFrm_WaitLoading1 *window)
{
    if (window)
        window->ActivityIndicator1->setAnimate(true);
}

void StopWaitAnimation(TFrm_WaitLoading1 *window)
{
    if (!window)
        return;
    window->LB_Content->setText(QString());
    window->ActivityIndicator1->setAnimate(false);
}

// Accepts null for a form that has closed. setEnabled(true) is unconditional, so a form that was
// disabled before the wait comes back enabled.
static void enableAndFocus(QWidget *form)
{
    if (!form)
        return;
    BlockInput(form, false);
    form->setEnabled(true);
    form->activateWindow();
    form->setFocus(Qt::OtherFocusReason);
}

void ShowWait(QWidget *form, bool on, const QString &text)
{
    TFrm_WaitLoading1 *w = CreateSharedWaitWindow();
    if (on) {
        StartWaitAnimation(w);
        w->LB_Content->setText(text);
        SetStandInFor(w, form);
        w->show();
        w->raise();
        // repaint() draws at once instead of queueing a paint event, so the message is visible
        // even if the GUI thread is busy next.
        w->repaint();
        BlockInput(form, true);
    } else {
        // Calls are not counted: one "off" hides the shared window however many "on" calls came
        // before it.
        StopWaitAnimation(w);
        w->hide();
        enableAndFocus(form);
    }
}

void ShowDialogWait(QWidget *dialog, bool on, const QString &text, QPointer<QWidget> &slot)
{
    if (on) {
        delete slot.data();  // on and off alternate; a window left from an unmatched on goes
        auto *w = new TFrm_WaitLoading1(dialog);
        SetStandInFor(w, dialog);
        slot = w;
        w->LB_Content->setText(text);
        w->show();
        w->raise();
        w->repaint();
        BlockInput(dialog, true);
    } else {
        // The panel is a child of the dialog, so a destroyed dialog has already freed it. The
        // QPointer then reads null, which prevents a second delete.
        if (QWidget *w = slot.data()) {
            w->hide();
            delete w;
        }
        slot = nullptr;
        enableAndFocus(dialog);
    }
}

void RunOperation(QWidget *form, const QString &waitText, std::function<void()> work, std::function<void()> after,
                  WaitStep step)
{
    QPointer<QWidget> guard(form);
    startWorker(form, [guard, waitText, work = std::move(work), after = std::move(after), step = std::move(step)] {
        // Captured by reference and read right after onMain returns, so this relies on onMain
        // waiting until the step has run.
        bool started = false;
        try {
            onMain([&] {
                if (QWidget *f = guard.data()) {
                    // Set before the step is called, so a step that throws halfway is still
                    // followed by its "off" step.
                    started = true;
                    step(f, true, waitText);
                }
            });
            if (!started)
                return;
            if (work)
                work();
        } catch (...) {
            // failures are reported by the operation's own result handling
        }
        if (!started)
            return;
        try {
            onMain([&] { step(guard.data(), false, QString()); });
        } catch (...) {
        }
        // Reached even when work threw, so after must judge success from the data it shares with
        // work, not from being called.
        if (after)
            after();
    });
}

#include "moc_WaitLoading1.cpp"
