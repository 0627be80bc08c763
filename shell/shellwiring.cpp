#include "commandtable.h"

// One line per unit that registers the windows of its commands.
void RegisterShellCommands()
{
}
