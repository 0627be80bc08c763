#pragma once
// What the connection and login dialogs share: the borderless 680 x 518 frame with the picture
// on the left and the control panel on the right, the links under the controls, and the drag by
// mouse press.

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

// The product's short and long notice texts (settings of the build).
QString ShortNoticeText();
QString LongNoticeText();

// The help file beside the executable ("" when there is none).
QString sessionHelpFile();

// A press of the left button starts moving the window; true when the press was taken.
bool dragWindowOnPress(QWidget *window, QMouseEvent *event);
