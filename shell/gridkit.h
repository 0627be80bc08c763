#pragma once
// Helpers every window uses on its grids: export to a file, sorting, row numbers, focus, the
// shared look, the configuration code tables and two helpers for plain controls.

#include "core/gridlook.h"
#include "gridcolumn.h"
#include "gridview.h"
#include "export.h"

#include <QDateTime>
#include <QString>

class ActivityIndicator;
class QAction;
class QMenu;
class QPainter;
class QWidget;
struct PageInfo;

// Export of a view to a file the operator chooses; owner's caption begins the file name.
void ExportGridToFile(QWidget *owner, GridView *grid);
void ExportBandedGridToFile(QWidget *owner, GridView *grid);

// Name proposed by the export: owner caption, "_" + tab caption when the grid sits directly on a
// tab page, "_" + now as yyyyMMddHHmmss.
QString ExportDefaultFileName(const QWidget *owner, const GridView *grid, const QDateTime &now);

// The save dialog's filters, in the order of ExportFormat, and the extension each appends.
QStringList ExportFileFilters();
QString ExportFilterExtension(int filterIndex);  // 1-based
ExportFormat ExportFormatOfFilter(int filterIndex);

void ClearGridSort(GridView *view);
void ClearBandedGridSort(GridView *view);

void FocusFirstGridRow(GridView *grid);
void FocusFirstBandedGridRow(GridView *grid);


// The empty-grid text after a read: the shared "no data" text, or, when the read failed, that it
// failed and why (the request layer's failure text; empty: the read went through).
QString GridLoadFailedText(const QString &why);
void ShowGridLoadOutcome(GridView *view, const PageInfo &page);
void ShowGridLoadOutcome(GridView *view, const QString &failure);

// The grid's context menu, opened by a right click on the grid; created empty on first use.
QMenu *GridContextMenu(GridView *grid);
// The menu's "表格列配置" item, appended to the menu when first asked for (a window that wants it
// elsewhere than at the end asks for it while it fills the menu). The grid loader binds it to
// the grid's configuration and adds it, after a separator, to any grid built from one.
QAction *GridColumnConfigAction(GridView *grid);
bool HasGridColumnConfigAction(const GridView *grid);

QString GetColumnPropertiesClassName(int code);
GridEditorKind ColumnEditorKindOfClass(const QString &className);  // None for the empty text
SummaryKind MapFooterSummaryKind(int code);
SummaryPosition MapFooterSummaryPosition(int code);

// The first show of a query or pick window: three quarters of the main window's client size, at
// least 835 x 500. False (and nothing done) once shown has been set by an earlier show.
bool SizeOnFirstShow(QWidget *form, bool &shown);

void SetActivityIndicator(ActivityIndicator *indicator, bool on);
bool GridHasColumnForField(const GridView *view, const QString &fieldName);
void SetPanelChecks(QWidget *panel, bool checked);

// Draw-cell handler of the rights grid: column 0 and row 0 are the fixed headers, column 1 the
// module names, columns 2 and on the operations. fixedOrSelected: the cell's state.
void DrawGridCell(QPainter *canvas, const QRect &rect, int column, int row, const QString &text,
                  bool fixedOrSelected, const QPalette &palette);
