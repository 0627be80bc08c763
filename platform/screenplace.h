#pragma once
// Placing a top-level window on the desktop.

class QMessageBox;
class QPoint;
class QSize;
class QWidget;

// Moves window so that its frame sits in the middle of the available area of its screen (the
// primary screen when it has none yet).
void CenterOnScreen(QWidget *window);

// Moves window so that its frame sits in the middle of the window it belongs to (its parent's
// window; the screen when it has none), inside the available area of the screen.
void CenterOnOwner(QWidget *window);

// Resizes window to wanted as far as the available area of its screen allows (its owner's screen,
// else the primary one), leaving room for the window frame.
void ResizeWithinScreen(QWidget *window, const QSize &wanted);

// A message box at least this wide, so that a window manager's title bar shows its title whole
// beside its buttons, however short the text ("复制成功！").
inline constexpr int kMessageBoxMinWidth = 300;
void KeepRoomForTitle(QMessageBox &box);

// A window that stands in front of another while it works (a wait window) is never the owner of
// a message box: it names the window it stands for (null: its parent's window).
void SetStandInFor(QWidget *standIn, QWidget *owner);

// The window a message box belongs to and is centred on: the active modal window, else the
// active window, a stand-in handing on to the window it stands for (null: the screen's centre).
QWidget *MessageBoxOwner();

// Where a popup of size opens under anchor: below it, above it when there is no room below, and
// pulled left to stay on the anchor's screen.
QPoint PopupPositionUnder(const QWidget *anchor, const QSize &size);
