#pragma once
// A window that takes no input while it works, and keeps its look: a disabled window of the
// original platform is not drawn greyed, and repainting a whole window twice (greyed, then not)
// costs more than the work it waits for.

class QWidget;

// Swallows the operator's input (mouse, wheel, keys, shortcuts, context menus, drops) to widget and
// everything inside it, up to the windows of its own (a message box it owns is not blocked).
void BlockInput(QWidget *widget, bool on);

// Whether widget, or what holds it inside its window, is blocked.
bool IsInputBlocked(const QWidget *widget);
