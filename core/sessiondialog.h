#pragma once
// What the connection and login dialogs share: the borderless 680 x 518 frame with the picture
// on the left and the control panel on the right, the links under the controls, the drag by
// mouse press, the rounded outline and the wait window that the dialog owns.

#include <QString>

class QDialog;
class QGridLayout;
class QLabel;
class QMouseEvent;
class QWidget;

struct SessionDialogFrame {
    QWidget *picture = nullptr;  // left 388 pixels
    QWidget *panel = nullptr;    // the right part
    QLabel *logo = nullptr;      // row 0 of the panel's grid
    QGridLayout *grid = nullptr;
};
SessionDialogFrame buildSessionDialogFrame(QDialog *dialog);

struct SessionDialogLinks {
    QLabel *useDoc = nullptr;       // "使用说明", shown only when the help file exists
    QLabel *officialUrl = nullptr;  // MakerWebBase
    QLabel *copyRight = nullptr;    // short notice; a click shows the long one
};
SessionDialogLinks addSessionDialogLinks(QWidget *panel, QGridLayout *grid, int row);

// The client version with one decimal ("4.1").
QString clientVersionText();

// The help file beside the executable ("" when there is none).
QString sessionHelpFile();

// A press of the left button starts moving the window; true when the press was taken.
bool dragWindowOnPress(QWidget *window, QMouseEvent *event);
// Rounds the window's outline (a mask; the window system may ignore it).
void applyRoundedRegion(QWidget *window);

// The dialog's own wait window: on creates it (kept in LoginWaitForm), shows text and disables
// the dialog; off hides and frees it, enables the dialog and gives it the focus.
void showDialogWait(QDialog *dialog, bool on, const QString &text);
