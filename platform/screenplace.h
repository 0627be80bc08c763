#pragma once
// Placing a top-level window on the desktop.

class QWidget;

// Moves window so that its frame sits in the middle of the available area of its screen (the
// primary screen when it has none yet).
void CenterOnScreen(QWidget *window);
