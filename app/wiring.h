#pragma once
// The wiring of the client: the application settings, the icons and every window and hook the
// shell opens. Called once, after the application object exists and before WinMain.

#include <QStringList>

// Wires everything; the registrations made twice (a wiring fault) are returned, empty when none.
QStringList WireClient();
