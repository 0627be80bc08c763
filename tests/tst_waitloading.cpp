// The wait window, the ShowWait steps and the road of one operation.
#include "core/WaitLoading1.h"
#include "platform/activityindicator.h"
#include "platform/inputblock.h"
#include "core/request.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QAction>
#include <QLineEdit>
#include <QSemaphore>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <stdexcept>

namespace {

// A form with one input and one result label, as a window that runs workers has.
class Form : public QWidget {
public:
    // The layout and both fields have the form as parent, so Qt frees them with it. The raw
    // pointers below own nothing and are valid only while the form lives.
    Form()
    {
        auto *l = new QVBoxLayout(this);
        input = new QLineEdit(this);
        result = new QLabel(this);
        l->addWidget(input);
        l->addWidget(result);
    }
    QLineEdit *input;
    QLabel *result;
};

// The pointer is tested first, so a shared window that is still null counts as not shown and the
// helper can be called before any ShowWait.
bool waitShown()
{
    return Frm_WaitLoading1 && Frm_WaitLoading1->isVisible();
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Tests share one piece of state, the window behind
// Frm_WaitLoading1, so each must leave it hidden for the next.
class TestWaitLoading : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and after every data row. Workers are waited
    // for first, up to 10 seconds, because one still running could turn the shared window on or
    // off during the next test.
    void cleanup()
    {
        QVERIFY(waitForWorkers(10000));
        if (Frm_WaitLoading1)
            Frm_WaitLoading1->hide();
    }

    void windowLooksAsSpecified()
    {
        TFrm_WaitLoading1 w;
        QCOMPARE(w.size(), QSize(450, 180));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowSystemMenuHint));
        // Qt reports opacity as a fraction from 0 to 1. Scaling by 255 and rounding gives back the
        // integer step, here 234 for about 0.918, so no floating-point values are compared.
        QCOMPARE(qRound(w.windowOpacity() * 255), 234);
        QCOMPARE(w.palette().color(QPalette::Window), QColor(78, 124, 181));
        QCOMPARE(w.LB_Content->text(), QString("正在加载数据，请稍候......"));
        QVERIFY(w.LB_Content->wordWrap());
        QVERIFY(w.LB_Content->alignment() & Qt::AlignVCenter);
        QVERIFY(w.LB_Content->font().bold());
        QCOMPARE(w.LB_Content->font().pixelSize(), 16);
        QCOMPARE(w.LB_Content->palette().color(QPalette::WindowText), QColor(Qt::white));
        QVERIFY(w.ActivityIndicator1->animate());  // creation starts the animation
        QVERIFY(!w.Timer_Run->isActive());
        QVERIFY(w.findChild<QWidget *>("GridPanel1"));

        w.show();
        // Positions are read only once the window is exposed, because the layout has not placed
        // the children before that. The label should start at 450 * 25 / 100 = 112 in integer
        // arithmetic, and 110 to 114 is accepted.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // the label spans the last three of the four columns (25/28/28/19 %)
        QVERIFY(qAbs(w.LB_Content->x() - 450 * 25 / 100) <= 2);
        QVERIFY(w.ActivityIndicator1->geometry().right() < w.LB_Content->x());
    }

    void operatorCannotCloseIt()
    {
        TFrm_WaitLoading1 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // close() returns false when the window refuses the close event. The local object is still
        // destroyed normally at the end of the test, since a destructor does not ask for
        // permission.
        QVERIFY(!w.close());
        QTest::mouseClick(&w, Qt::LeftButton);
        QTest::mouseClick(w.LB_Content, Qt::LeftButton);
        QVERIFY(w.isVisible());
    }

    void sharedOnOff()
    {
        Form form;
        form.show();
        ShowWait(&form, true, "正在保存数据，请稍候......");
        QVERIFY(waitShown());
        QCOMPARE(Frm_WaitLoading1->LB_Content->text(), QString("正在保存数据，请稍候......"));
        QVERIFY(Frm_WaitLoading1->ActivityIndicator1->animate());
        QVERIFY(IsInputBlocked(&form));
        // The block on a form has to reach its child widgets too, since typing goes to the focused
        // child and not to the form.
        QVERIFY(IsInputBlocked(form.input));

        ShowWait(&form, false, QString());
        QVERIFY(!waitShown());
        // Turning the wait off hides the shared window but keeps the object, which is why its
        // label and indicator can still be read here. The text is replaced by the empty one passed
        // in.
        QCOMPARE(Frm_WaitLoading1->LB_Content->text(), QString());
        QVERIFY(!Frm_WaitLoading1->ActivityIndicator1->animate());
        QVERIFY(form.isEnabled());
        QVERIFY(!IsInputBlocked(&form));
    }

    // A form behind the wait window takes no typing, clicks, wheel or shortcuts, and looks as before.
    void formBehindTheWaitTakesNoInput()
    {
        Form form;
        auto *button = new QPushButton(QStringLiteral("保存(&S)"), &form);
        form.layout()->addWidget(button);
        int clicked = 0, shortcut = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
        auto *act = new QAction(&form);
        act->setShortcut(QKeySequence(Qt::Key_F5));
        // A shortcut works only when its action is attached to a widget; without this line F5
        // would never fire and the zero count below would prove nothing.
        form.addAction(act);
        QObject::connect(act, &QAction::triggered, [&] { ++shortcut; });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        form.input->setFocus();
        form.input->setText(QStringLiteral("12"));

        ShowWait(&form, true, QStringLiteral("正在加载数据，请稍候......"));
        QTest::keyClicks(form.input, QStringLiteral("34"));
        QTest::keyClick(form.input, Qt::Key_Backspace);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_F5);
        // Alt+S is the mnemonic set by the "&S" in the button's caption, a way to press it that
        // uses neither the mouse nor the focus.
        QTest::keyClick(button, Qt::Key_S, Qt::AltModifier);
        // "12" is left only if both typing and Backspace were stopped. With everything let through
        // the text would be "123" ("1234" less one character), and with Backspace alone it would
        // be "1".
        QCOMPARE(form.input->text(), QStringLiteral("12"));
        QCOMPARE(clicked, 0);
        QCOMPARE(shortcut, 0);
        // drawn as before: nothing in it is disabled
        QVERIFY(form.isEnabled() && form.input->isEnabled() && button->isEnabled());

        // a message box the form owns is a window of its own and answers
        QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("x"), QMessageBox::Ok, &form);
        QVERIFY(!IsInputBlocked(&box));

        ShowWait(&form, false, QString());
        form.input->setFocus();
        // The cursor goes to the end without selecting, so the next key is appended: "12" becomes
        // "125". That exact text and the counts of 1 also show that blocked input was dropped, not
        // kept and replayed after the wait.
        form.input->end(false);
        QTest::keyClicks(form.input, QStringLiteral("5"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(&form, Qt::Key_F5);
        QCOMPARE(form.input->text(), QStringLiteral("125"));
        QCOMPARE(clicked, 1);
        QCOMPARE(shortcut, 1);
    }

    // Off is more than the reverse of on: on leaves the form enabled and blocks its input, while
    // off also enables a form that was disabled by other means.
    void offWithoutOnOnlyEnables()
    {
        Form form;
        form.show();
        form.setEnabled(false);
        ShowWait(&form, false, QString());
        QVERIFY(!waitShown());
        QVERIFY(form.isEnabled());
    }

    // No count of pending operations: the later on sets the text, the first off hides.
    void twoFormsShareOneWindow()
    {
        Form a, b;
        a.show();
        b.show();
        ShowWait(&a, true, "A");
        ShowWait(&b, true, "B");
        QCOMPARE(Frm_WaitLoading1->LB_Content->text(), QString("B"));
        ShowWait(&a, false, QString());
        QVERIFY(!waitShown());
        QVERIFY(!IsInputBlocked(&a));
        // The window is shared but the block is kept per form. The first off hides the window for
        // both, yet b takes no input until its own off arrives.
        QVERIFY(IsInputBlocked(&b));
        ShowWait(&b, false, QString());
        QVERIFY(!IsInputBlocked(&b));
    }

    void dialogOwnedWindow()
    {
        QWidget dialog;
        dialog.show();
        // The caller holds the slot, and ShowDialogWait fills it on and empties it off. The same
        // slot must be passed to both calls, as it is the link to the window that has to go.
        QPointer<QWidget> slot;
        ShowDialogWait(&dialog, true, "正在连接服务器，请稍候......", slot);
        auto *w = qobject_cast<TFrm_WaitLoading1 *>(slot.data());
        QVERIFY(w);
        QCOMPARE(w->parentWidget(), &dialog);
        QVERIFY(w->isVisible());
        QVERIFY(w->ActivityIndicator1->animate());
        QCOMPARE(w->LB_Content->text(), QString("正在连接服务器，请稍候......"));
        QVERIFY(IsInputBlocked(&dialog));
        // A QPointer turns null when its object is destroyed, so the replaced window can be
        // checked without touching the raw pointer w, which dangles after the next call.
        QPointer<QWidget> watch(w);

        ShowDialogWait(&dialog, true, "again", slot);  // an unmatched on replaces the window
        QVERIFY(watch.isNull());
        QCOMPARE(dialog.findChildren<TFrm_WaitLoading1 *>().size(), 1);
        // A null slot could mean just a cleared pointer. This second guard on the new window shows
        // that the object itself was destroyed.
        watch = slot.data();

        ShowDialogWait(&dialog, false, QString(), slot);
        QVERIFY(slot.isNull());
        QVERIFY(watch.isNull());  // freed
        QVERIFY(!IsInputBlocked(&dialog));
        QVERIFY(dialog.isEnabled());

        dialog.setEnabled(false);
        ShowDialogWait(&dialog, false, QString(), slot);  // empty slot: only enables
        QVERIFY(dialog.isEnabled());
    }

    // Rows 1 and 2 expect the same text: the wording of an exception does not reach the form,
    // which shows the failure text prepared beforehand.
    void operationRoad_data()
    {
        QTest::addColumn<int>("outcome");  // 0 success, 1 failure text, 2 exception
        QTest::addColumn<QString>("shown");
        QTest::newRow("success") << 0 << "saved:abc";
        QTest::newRow("failure text") << 1 << "保存失败！";
        QTest::newRow("exception") << 2 << "保存失败！";
    }

    void operationRoad()
    {
        QFETCH(int, outcome);
        QFETCH(QString, shown);
        Form form;
        form.show();
        form.input->setText("abc");
        QPointer<Form> self(&form);
        const QString input = form.input->text();  // copied on the GUI thread
        // Both steps copy this pointer and so share one string, which the first writes and the
        // second reads. It starts as the failure text, so a step that fails or throws need not
        // write anything; only outcome 0 replaces it, giving "saved:abc".
        auto result = std::make_shared<QString>(QStringLiteral("保存失败！"));
        // The flags are captured by reference because an atomic cannot be copied. They must
        // outlive both steps, so the test waits for the workers before reading them.
        std::atomic<bool> shownDuringWork{false};
        std::atomic<bool> blockedDuringWork{false};
        std::atomic<bool> hiddenBeforeApply{false};

        RunOperation(
            &form, "正在保存数据，请稍候......",
            [=, &shownDuringWork, &blockedDuringWork] {
                // The state has to be sampled from inside the work step, as the wait is already
                // over when the test checks its results. This comes before the throw, so the
                // exception row fills the flags too.
                onMain(self, [&](Form *f) {
                    shownDuringWork = waitShown()
                        && Frm_WaitLoading1->LB_Content->text() == QStringLiteral("正在保存数据，请稍候......");
                    blockedDuringWork = IsInputBlocked(f);
                });
                if (outcome == 2)
                    throw std::runtime_error("connection refused");
                if (outcome == 0)
                    *result = QStringLiteral("saved:") + input;
            },
            [=, &hiddenBeforeApply] {
                onMain(self, [&](Form *f) {
                    // Sampled before the label is set, this fixes the order of work, wait off,
                    // then apply. The apply step runs after an exception as well, otherwise that
                    // row would leave the label empty.
                    hiddenBeforeApply = !waitShown() && !IsInputBlocked(f);
                    f->result->setText(*result);
                });
            });
        QVERIFY(waitForWorkers(10000));
        QVERIFY(shownDuringWork);
        QVERIFY(blockedDuringWork);
        QVERIFY(hiddenBeforeApply);
        QCOMPARE(form.result->text(), shown);
        QVERIFY(!waitShown());
        QVERIFY(form.isEnabled());
    }

    // An MDI child can be closed through the tab strip while its worker runs.
    void windowClosedWhileWorkerRuns()
    {
        // The form is on the heap because WA_DeleteOnClose makes Qt delete it; a local object
        // would be destroyed twice.
        auto *form = new Form;
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        QPointer<Form> self(form);
        // The semaphore starts at 0, so the work step stops in acquire() until the test calls
        // release(). This holds the worker in progress while the form is closed.
        QSemaphore proceed;
        std::atomic<int> stepsOnForm{0};
        std::atomic<bool> customOff{false};
        RunOperation(
            form, "正在加载数据，请稍候......", [&] { proceed.acquire(); },
            [&, self] { onMain(self, [&](Form *) { ++stepsOnForm; }); },
            [&](QWidget *f, bool on, const QString &text) {
                ShowWait(f, on, text);
                if (!on)
                    customOff = f == nullptr;
            });
        QTRY_VERIFY(waitShown());
        QVERIFY(form->close());
        // Deletion on close is deferred to the event loop, so the check is retried while events
        // are processed. The worker is released only afterwards, which makes sure that its
        // remaining steps meet a form that no longer exists.
        QTRY_VERIFY(self.isNull());  // deleted on close
        proceed.release();
        QVERIFY(waitForWorkers(10000));
        QCOMPARE(stepsOnForm.load(), 0);
        QVERIFY(customOff);     // the end step ran without the form
        QVERIFY(!waitShown());  // and the shared window is hidden all the same
    }

    // A box raised while a wait window stands in front of a dialog opens centred on the dialog.
    void messageBoxCentredOnItsDialog_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("shared wait window") << true;
        QTest::newRow("dialog's own wait window") << false;
    }

    void messageBoxCentredOnItsDialog()
    {
        QFETCH(bool, shared);
        QDialog dialog;
        dialog.resize(420, 300);
        dialog.move(40, 30);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPointer<QWidget> slot;
        QWidget *wait = nullptr;
        if (shared) {
            ShowWait(&dialog, true, "正在加载数据，请稍候......");
            wait = Frm_WaitLoading1;
        } else {
            ShowDialogWait(&dialog, true, "正在连接服务器，请稍候......", slot);
            wait = slot.data();
        }
        // The wait window is made active on purpose: an owner picked simply as the active window
        // would be the wait window, not the dialog.
        wait->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), wait);
        QCOMPARE(MessageBoxOwner(), &dialog);

        QRect box;
        QTimer poll;
        poll.setInterval(10);
        // The timer has to run before ShowInfo, since the box must be found, measured and accepted
        // before the checks below. The geometry is copied first because the box may be gone once
        // accepted.
        connect(&poll, &QTimer::timeout, this, [&box] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) {
                    box = b->frameGeometry();
                    b->accept();
                }
        });
        poll.start();
        ShowInfo(QStringLiteral("保存成功！"));
        // A default QRect is invalid, so this fails if the timer never saw a box.
        QVERIFY(box.isValid());
        const QPoint offset = box.center() - dialog.frameGeometry().center();
        // The Manhattan length adds both distances: an offset of 15,-20 gives 35 and passes, while
        // 30,15 gives 45 and fails. The margin leaves room for frames and rounding.
        QVERIFY2(offset.manhattanLength() < 40, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        if (shared)
            ShowWait(&dialog, false, QString());
        else
            ShowDialogWait(&dialog, false, QString(), slot);
    }

    // A box with a short text stays wide enough for a title bar to show its title whole.
    void shortMessageKeepsRoomForItsTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("复制成功") << QStringLiteral("复制成功！");
        QTest::newRow("上传成功") << QStringLiteral("上传成功！");
        QTest::newRow("恢复成功") << QStringLiteral("恢复成功！");
    }

    void shortMessageKeepsRoomForItsTitle()
    {
        QFETCH(QString, text);
        QSize size;
        QString title, shown;
        QTimer poll;
        poll.setInterval(10);
        // Title, text and size are copied while the box is visible, so the checks do not depend on
        // its lifetime.
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) {
                    size = b->size();
                    title = b->windowTitle();
                    shown = b->text();
                    b->accept();
                }
        });
        poll.start();
        ShowInfo(text);
        QCOMPARE(shown, text);
        QCOMPARE(title, QStringLiteral("提示"));
        // The width is that of the box without its window frame. A size never filled in has width
        // -1 and would fail as well.
        QVERIFY2(size.width() >= 300, qPrintable(QString::number(size.width())));
    }
};

// This supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestWaitLoading)
#include "tst_waitloading.moc"
