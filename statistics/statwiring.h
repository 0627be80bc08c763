#pragma once
// Registers the statistics windows with the main window's commands.
void RegisterStatisticsWindows();
