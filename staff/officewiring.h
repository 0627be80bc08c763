#pragma once
// Registers the office windows (部门目录, 内部公告, 记事本, 系统日志) with the main window's
// commands, and the department editor with the department lookup's add button.
void RegisterOfficeWindows();
