#pragma once
// The commands of the main window: one table (ribbon page, group, caption, right, shape, request)
// and the registry through which the units that build windows register their openers.
//
// A command is named by its ribbon component ("B_S_RKKD" for 入库开单). The main window builds its
// ribbon and application menu from CommandTable() and runs every command through RunCommand().
//
// Registering (main thread, before the main window is created; see RegisterShellCommands()):
//   - SetCommandWindow(name, factory): an MDI or modal or import command. The factory creates the
//     window with owner as parent for the request it is given (the row's CommandDef::request, with
//     the copy source of 复制单据 added); the main window has already run the right test. An open
//     MDI child that implements OpenRequestTaker gets a later request of its command (the copy) through
//     it. An MDI child is a plain
//     QWidget whose caption is final when the factory returns (the main window puts it into its
//     MDI area, shows it and adds its tab); a modal or import window is a QDialog that the main
//     window shows modally and deletes afterwards. 系统设置 (B_S_SysSet): a dialog that ends with
//     QDialog::Accepted has saved the settings, and the main window reloads them.
//   - SetCommandAction(name, action): a direct action (the tools). The right test, if the row has
//     one, runs before it.
// A command without either, that the main window does not carry out itself, stands in the ribbon
// disabled with the tooltip kNotProvidedText.

#include "core/openrequest.h"
#include "platform/ribbon.h"

#include <QString>
#include <QVector>

#include <functional>

class QWidget;
struct SessionSettings;

enum class CommandShape {
    Mdi,     // one MDI child per caption
    Modal,   // modal dialog
    Import,  // modal dialog with the idle-lock timers off
    Action,  // does something directly
};

enum class CommandRight {
    None,   // tests nothing
    Code,   // HasRight(rightCode)
    Admin,  // role text contains "管理员权限"
};

struct CommandDef {
    QString name;         // component name, e.g. "B_S_RKKD"
    QString caption;      // button caption; for MDI commands also the window caption searched for
    QString page;         // ribbon page, e.g. "仓库"; "系统" for the application menu; empty: not on the ribbon
    int group = 0;        // group index within the page (0-based), in ribbon order
    QString groupCaption; // caption of the group (may be empty)
    QString parent;       // caption of the drop-down button that holds it (导入产品), else empty
    CommandRight right = CommandRight::None;
    QString rightCode;    // seven digits, for CommandRight::Code
    QString refusalModule;  // module named by the refusal text
    CommandShape shape = CommandShape::Action;
    QString target;       // class of the window it opens (documentation and tooltip)
    OpenRequest request;  // what the window opens (kind, tree table); caption and copy are added when run
    int refreshFlag = -1; // the refresh tools: the flag of RefreshFlag, else -1
    QString shortcut;     // key sequence text ("F12"), else empty
    bool separatorBefore = false;  // application menu: a separator line before the item
};

// Tooltip of a command whose window is not there yet.
inline constexpr char16_t kNotProvidedText[] = u"尚未提供";

// Every command, ribbon pages and groups in order, then the application menu, then commands that
// are run only from code (XT_Welcome: the navigator page "导航窗口").
const QVector<CommandDef> &CommandTable();

// The row of name, or null.
const CommandDef *FindCommand(const QString &name);

// Ribbon pages in order (the application menu "系统" excluded).
QStringList RibbonPages();

// The refusal text of the command for the operator in s, or empty when he may run it.
QString CommandRefusal(const SessionSettings &s, const CommandDef &def);

// The request a run of def gives its window: the row's request with its caption and the copy.
OpenRequest CommandRequest(const CommandDef &def, const CopySource &copy = {});

// Registry.
using CommandWindowFactory = std::function<QWidget *(QWidget *owner, const OpenRequest &request)>;
using CommandAction = std::function<void(QWidget *mainWindow, const CommandDef &def)>;
void SetCommandWindow(const QString &name, CommandWindowFactory factory);
void SetCommandAction(const QString &name, CommandAction action);
CommandWindowFactory CommandWindow(const QString &name);  // empty when none is registered
CommandAction CommandActionOf(const QString &name);        // empty when none is registered
bool CommandProvided(const QString &name);                 // a window or an action is registered
QString CommandIconName(const QString &name);              // its picture in the icon theme
// The ribbon's items: every command of the table in order, with its picture.
QVector<RibbonItem> CommandRibbonItems();
void ClearCommandRegistry();  // tests

// Runs a command exactly as the ribbon button would (the navigator page's links use this).
// Does nothing when no main window is there. Main thread only.
void RunCommand(const QString &name);
// The main window installs its dispatcher here.
void SetCommandDispatcher(std::function<void(const QString &name)> dispatcher);

// Collects the registrations of the shell's windows (shell/shellwiring.cpp); the program calls it
// before it creates the main window. Each unit that builds a command's window adds one line.
void RegisterShellCommands();
