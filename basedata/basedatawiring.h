#pragma once
// Registers the windows of the base data (company and product editors and lists) with the
// main window's commands and the lookups' add buttons.
void RegisterBaseDataWindows();
