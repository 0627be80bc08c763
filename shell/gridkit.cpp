/*
 * Writes a grid to a file the operator picks, and does small jobs on grids and controls: focus,
 * load messages, context menu, configuration codes, cell painting. An export checks for rows, asks
 * for a name, settles the extension, asks before overwriting, then hands a sheet taken from the
 * grid to the writer; the file type travels along as a 1-based filter number. The menu helpers
 * keep no pointers and find their objects again by name among the children.
 */
#include "gridkit.h"

#include "activityindicator.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "Main.h"
#include "platform/screenplace.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace {


// The name the operator chose, with blanks around the file name removed.
QString trimmedPath(const QString &chosen)
{
    // "C:/out/ a.txt" has 13 characters and its file name " a.txt" has 6, so cut is 7 and the
    // result is "C:/out/a.txt". A path ending in a separator has no name to clean.
    const QString t = chosen.trimmed();
    const QFileInfo fi(t);
    const QString name = fi.fileName().trimmed();
    if (name.isEmpty())
        return t;
    const int cut = int(t.size()) - int(fi.fileName().size());
    return t.left(cut) + name;
}

bool confirmOverwrite(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, Tr(QStringLiteral("询问")), Tr(QStringLiteral("文件名已存在，是否覆盖？")),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void exportGrid(QWidget *owner, GridView *grid)
{
    if (!grid)
        return;
    if (grid->rowCount() == 0) {
        ShowInfo(Tr(QStringLiteral("当前无数据！")));
        return;
    }
    // With tick boxes only the ticked rows are written: none ticked, no file of nothing.
    const QList<int> ticked = grid->isCheckBoxSelection() ? grid->selectedRows() : QList<int>();
    if (grid->isCheckBoxSelection()
        && std::none_of(ticked.cbegin(), ticked.cend(), [grid](int row) { return grid->isDataRow(row); })) {
        ShowInfo(Tr(QStringLiteral("当前无勾选的数据！")));
        return;
    }
    const QString proposed = ExportDefaultFileName(owner, grid, QDateTime::currentDateTime());
    QWidget *parent = owner ? owner : grid->window();
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog would test the name as typed, before the extension is added below;
    // confirmOverwrite asks about the final path instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(ExportFileFilters());
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // indexOf gives -1 for a text not in the list, so filter becomes 0 and qMax(1, filter) below
    // falls back to the first type.
    const int filter = int(ExportFileFilters().indexOf(dialog.selectedNameFilter())) + 1;
    QString chosen = dialog.selectedFiles().constFirst();
    // No extension typed: the one of the chosen file type, as the system dialog does.
    const QString suffix = QFileInfo(chosen.trimmed()).suffix();
    bool known = false;
    for (int i = 1; i <= 5; ++i)
        known = known || suffix.compare(ExportFilterExtension(i), Qt::CaseInsensitive) == 0;
    // An unknown suffix counts as part of the name: with filter 3, "stock.v2" becomes
    // "stock.v2.TXT", while "stock.html" stays as typed. With filter 0 it is left alone.
    if (suffix.isEmpty() || (!known && filter >= 1))
        chosen = chosen.trimmed() + QLatin1Char('.') + ExportFilterExtension(qMax(1, filter));
    const QString path = trimmedPath(chosen);
    if (QFileInfo::exists(path) && !confirmOverwrite(parent))
        return;

    // Override cursors stack, so this one needs its restore on every way out; the catch blocks
    // turn exceptions into error text so that the restore is reached.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    bool ok = false;
    try {
        ExportSheet sheet = grid->exportSheet(grid->isCheckBoxSelection());
        sheet.title = QFileInfo(path).completeBaseName();
        ok = writeExport(ExportFormatOfFilter(qMax(1, filter)), sheet, path, &error);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    QApplication::restoreOverrideCursor();
    if (ok)
        ShowInfo(Tr(QStringLiteral("导出成功！已保存到本机电脑上：")) + chosen);
    else
        ShowInfo(Tr(QStringLiteral("导出失败：")) + error + QStringLiteral("！"));
}

} // namespace

// --- export ----------------------------------------------------------------------------------
QStringList ExportFileFilters()
{
    // Position plus one is the filter number. A new type or another order must also go into
    // ExportFilterExtension, ExportFormatOfFilter and the limit of 5 in exportGrid's loop.
    return {QStringLiteral("Excel2007 文件(*.xlsx)"), QStringLiteral("Excel2003 文件(*.xls)"),
            QStringLiteral("文本文件(*.txt)"), QStringLiteral("HTML文件(*.html)"), QStringLiteral("XML文件(*.xml)")};
}

QString ExportFilterExtension(int filterIndex)
{
    static const char *ext[] = {"XLSX", "XLS", "TXT", "html", "xml"};
    return filterIndex >= 1 && filterIndex <= 5 ? QString::fromLatin1(ext[filterIndex - 1]) : QString();
}

ExportFormat ExportFormatOfFilter(int filterIndex)
{
    switch (filterIndex) {
    case 2: return ExportFormat::Xls;
    case 3: return ExportFormat::Text;
    case 4: return ExportFormat::Html;
    case 5: return ExportFormat::Xml;
    default: return ExportFormat::Xlsx;
    }
}

// Caption "Stock" and tab "Detail" give "Stock_Detail_" and the fourteen digits of the time.
// Without an owner the name begins with the underscore.
QString ExportDefaultFileName(const QWidget *owner, const GridView *grid, const QDateTime &now)
{
    QString name = owner ? owner->windowTitle() : QString();
    if (grid) {
        // The grid is the tab page itself, or the only thing laid out on it.
        QWidget *page = grid->parentWidget();
        // QTabWidget keeps its pages in an inner QStackedWidget, so a grid whose parent is a stack
        // is taken as the page itself.
        if (qobject_cast<QStackedWidget *>(page))
            page = const_cast<GridView *>(grid);
        QWidget *stack = page ? page->parentWidget() : nullptr;
        // Tabs are looked for at exactly this depth; a grid nested one container deeper gets no
        // tab part in its name.
        auto *tabs = stack && qobject_cast<QStackedWidget *>(stack) ? qobject_cast<QTabWidget *>(stack->parentWidget())
                                                                    : nullptr;
        if (tabs && tabs->indexOf(page) >= 0)
            name += QLatin1Char('_') + tabs->tabText(tabs->indexOf(page));
    }
    return name + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddHHmmss"));
}

void ExportGridToFile(QWidget *owner, GridView *grid) { exportGrid(owner, grid); }
void ExportBandedGridToFile(QWidget *owner, GridView *grid) { exportGrid(owner, grid); }

// --- sorting, indicator, focus ---------------------------------------------------------------
void ClearGridSort(GridView *view)
{
    if (view)
        view->clearSort();
}

void ClearBandedGridSort(GridView *view) { ClearGridSort(view); }

void FocusFirstGridRow(GridView *grid)
{
    if (grid)
        grid->focusFirstRow();
}

void FocusFirstBandedGridRow(GridView *grid) { FocusFirstGridRow(grid); }

// --- load outcome ----------------------------------------------------------------------------
QString GridLoadFailedText(const QString &why)
{
    QString text = Tr(QStringLiteral("提示：数据加载失败！"));
    if (!why.trimmed().isEmpty())
        text += Tr(QStringLiteral("原因：")) + why.trimmed();
    return text;
}

void ShowGridLoadOutcome(GridView *view, const QString &failure)
{
    // The raw text is tested, so a failure made of blanks still shows as a failure, just without a
    // reason.
    if (view)
        view->setEmptyText(failure.isEmpty() ? Tr(Session().NoDataText) : GridLoadFailedText(failure));
}

void ShowGridLoadOutcome(GridView *view, const PageInfo &page)
{
    ShowGridLoadOutcome(view, page.error);
}

// --- context menu ----------------------------------------------------------------------------
namespace {
const char kGridMenuName[] = "GridContextMenu";
const char kColumnConfigName[] = "GridColumnConfigAction";
}

// The first call creates the menu and later ones return it, so the signal is connected once per
// grid. The grid, as parent, deletes the menu.
QMenu *GridContextMenu(GridView *grid)
{
    if (!grid)
        return nullptr;
    if (auto *menu = grid->findChild<QMenu *>(QLatin1String(kGridMenuName), Qt::FindDirectChildrenOnly))
        return menu;
    auto *menu = new QMenu(grid);
    menu->setObjectName(QLatin1String(kGridMenuName));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->tableView()->setContextMenuPolicy(Qt::NoContextMenu);  // handed on to the grid
    // The position arrives in grid coordinates, while popup wants screen ones. With menu as the
    // context object the connection ends when the menu is deleted, before the captured pointer
    // could dangle.
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint &pos) { menu->popup(grid->mapToGlobal(pos)); });
    return menu;
}

// Creates the menu as well if there is none. Nothing is connected to the item here; its caller has
// to do that.
QAction *GridColumnConfigAction(GridView *grid)
{
    QMenu *menu = GridContextMenu(grid);
    if (!menu)
        return nullptr;
    if (auto *item = menu->findChild<QAction *>(QLatin1String(kColumnConfigName), Qt::FindDirectChildrenOnly))
        return item;
    auto *item = new QAction(Tr(QStringLiteral("表格列配置")), menu);
    item->setObjectName(QLatin1String(kColumnConfigName));
    menu->addAction(item);
    return item;
}

// Looks without creating anything, so asking does not leave an empty menu on the grid.
bool HasGridColumnConfigAction(const GridView *grid)
{
    const QMenu *menu =
        grid ? grid->findChild<QMenu *>(QLatin1String(kGridMenuName), Qt::FindDirectChildrenOnly) : nullptr;
    return menu && menu->findChild<QAction *>(QLatin1String(kColumnConfigName), Qt::FindDirectChildrenOnly);
}

// --- configuration code tables ---------------------------------------------------------------
namespace {
// The position is the code, 0 to 10: code 4 is "TcxCurrencyEditProperties".
// ColumnEditorKindOfClass casts the same position to GridEditorKind, so this order must match that
// enum, and a new entry moves the limit in both functions below.
const char *const kPropertiesClasses[] = {
    "TcxTextEditProperties",     "TcxImageProperties",     "TcxCheckBoxProperties", "TcxImageComboBoxProperties",
    "TcxCurrencyEditProperties", "TcxPopupEditProperties", "TcxDateEditProperties", "TcxCalcEditProperties",
    "TcxComboBoxProperties",     "TcxProgressBarProperties", "TcxBlobEditProperties",
};
}

QString GetColumnPropertiesClassName(int code)
{
    if (code < 0 || code > 10)
        return {};
    return QString::fromLatin1(kPropertiesClasses[code]);
}

GridEditorKind ColumnEditorKindOfClass(const QString &className)
{
    for (int i = 0; i <= 10; ++i)
        if (className == QLatin1String(kPropertiesClasses[i]))
            return GridEditorKind(i);
    return GridEditorKind::None;
}

SummaryKind MapFooterSummaryKind(int code)
{
    // Code 4 has no case and gives None, like other unlisted codes.
    switch (code) {
    case 0: return SummaryKind::Average;
    case 1: return SummaryKind::Count;
    case 2: return SummaryKind::Max;
    case 3: return SummaryKind::Min;
    case 5: return SummaryKind::Sum;
    default: return SummaryKind::None;
    }
}

SummaryPosition MapFooterSummaryPosition(int code)
{
    return code == 1 ? SummaryPosition::GroupFooter : SummaryPosition::Footer;
}

// --- other helpers ---------------------------------------------------------------------------
void SetActivityIndicator(ActivityIndicator *indicator, bool on)
{
    if (!indicator)
        return;
    indicator->setVisible(on);
    indicator->setAnimate(on);
}

bool GridHasColumnForField(const GridView *view, const QString &fieldName)
{
    return view && view->hasColumnForField(fieldName);
}

void SetPanelChecks(QWidget *panel, bool checked)
{
    if (!panel)
        return;
    // Boxes in nested containers are not reached. Disabled ones keep their state, and since a
    // disabled panel disables its children, nothing changes there at all. Each box that does
    // change emits its signals.
    for (QCheckBox *box : panel->findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly))
        if (box->isEnabled())
            box->setChecked(checked);
}

// Paints in up to two passes: a header pass for row 0 or column 0, then one chosen by
// fixedOrSelected. Header cells must come with the flag true, or the second pass paints the look
// of a body cell over them. Font, pen and brush set here stay on the painter afterwards.
void DrawGridCell(QPainter *canvas, const QRect &rect, int column, int row, const QString &text,
                  bool fixedOrSelected, const QPalette &palette)
{
    if (!canvas)
        return;
    QFont font = canvas->font();
    if (row == 0 || column == 0) {
        canvas->fillRect(rect, canvas->brush().style() == Qt::NoBrush ? palette.brush(QPalette::Button) : canvas->brush());
        canvas->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    if (fixedOrSelected) {
        // With the flag set, just the operation cells are painted here; headers keep what the
        // first pass drew.
        if (row > 0 && column >= 2) {
            canvas->setBrush(palette.brush(QPalette::Base));
            font.setBold(true);
            canvas->setFont(font);
            canvas->setPen(Qt::red);
            canvas->fillRect(rect, canvas->brush());
            canvas->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        return;
    }
    if (column == 1) {
        canvas->setBrush(palette.brush(QPalette::Button));
        font.setBold(false);
        canvas->setFont(font);
        canvas->setPen(Qt::black);
        canvas->fillRect(rect, canvas->brush());
        canvas->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else {
        font.setBold(true);
        canvas->setFont(font);
        canvas->setPen(Qt::red);
        canvas->fillRect(rect, canvas->brush().style() == Qt::NoBrush ? palette.brush(QPalette::Base) : canvas->brush());
        canvas->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

bool SizeOnFirstShow(QWidget *form, bool &shown)
{
    if (shown)
        return false;
    // Set before the window is resized, so a nested call during the three steps returns at once.
    // Centring comes last because the position depends on the final size.
    shown = true;
    SizeToMainClient(form);
    EnsureMinSize(form);
    CenterOnOwner(form);
    return true;
}
