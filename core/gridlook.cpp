/*
 * Gives grids their shared colours, font and empty-grid text, and paints the row numbers of the
 * indicator column. The style builders return plain values taken from the application palette at
 * the time of the call, and the Apply functions hand them to a view. ShowRowNumbers installs a
 * painter that forwards each indicator cell to DrawRowNumberIndicator.
 */
#include "gridlook.h"

#include "request.h"
#include "sessionsettings.h"

#include "platform/gridview.h"
#include "platform/textruns.h"

#include <QApplication>
#include <QPainter>
#include <qdrawutil.h>

namespace {
const QColor kMaroon(128, 0, 0);
const QColor kFuchsia(255, 0, 255);
}  // namespace

void DrawRowNumberIndicator(GridView *view, QPainter *canvas, const GridIndicatorCell &cell, bool &done)
{
    // Leaves done untouched, so the painter installed by ShowRowNumbers reports the cell as not
    // drawn.
    if (!view || !canvas)
        return;
    QString text;
    QFont font = canvas->font();
    QColor colour = QApplication::palette().color(QPalette::WindowText);
    font.setBold(false);
    switch (cell.kind) {
    case GridIndicatorCell::Header:
        text = QStringLiteral("序号");
        break;
    case GridIndicatorCell::Row:
        // A non-negative number wins over the row index, and both count from 0: number -1 with row
        // 4 shows 5, number 0 shows 1.
        text = QString::number((cell.number >= 0 ? cell.number : cell.row) + 1);
        if (view->rowCount() > 0 && cell.selected) {
            colour = kMaroon;
            font.setBold(true);
        }
        break;
    case GridIndicatorCell::Footer:
        break;
    }
    const QPalette pal = QApplication::palette();
    // Background first, then the raised one-pixel frame, then the text in the rectangle inside
    // that frame; another order would paint over earlier parts.
    canvas->fillRect(cell.rect, pal.brush(QPalette::Button));
    qDrawShadePanel(canvas, cell.rect, pal, false, 1);
    const QRect inner = cell.rect.adjusted(1, 1, -1, -1);
    canvas->setFont(font);
    canvas->setPen(colour);
    canvas->setBrush(Qt::NoBrush);
    TextRuns::instance().drawLine(canvas, inner, Qt::AlignCenter | Qt::TextSingleLine, text, font);
    done = true;
}

void ShowRowNumbers(GridView *view, int width)
{
    if (!view)
        return;
    view->setIndicatorVisible(true);
    view->setIndicatorWidth(width);
    // Captures the bare view pointer, so this painter must not be used after the view is gone.
    view->setIndicatorPainter([view](QPainter *painter, const GridIndicatorCell &cell) {
        bool done = false;
        DrawRowNumberIndicator(view, painter, cell, done);
        return done;
    });
}

// banded changes the footer text alone: the palette's text colour when true, red when false. A
// default-constructed QColor is invalid, meaning that the style names no colour of its own there.
GridStyles SharedGridStyles(bool banded)
{
    const QPalette pal = QApplication::palette();
    const QColor window = pal.color(QPalette::Base);
    const QColor windowText = pal.color(QPalette::Text);
    const QColor infoBk = pal.color(QPalette::ToolTipBase);
    GridStyles s;
    s.font = QFont(QStringLiteral("Tahoma"));
    s.font.setPixelSize(15);
    s.background = {window, QColor(), false};
    s.content = {window, windowText, false};
    s.contentEven = {QColor(), windowText, false};
    s.contentOdd = {infoBk, windowText, false};
    s.selection = {QColor(Qt::yellow), kMaroon, true};
    s.header = {QColor(), windowText, false};  // Style_Header and Style_Header_Band look alike
    s.footer = banded ? GridCellStyle{window, windowText, true} : GridCellStyle{window, QColor(Qt::red), true};
    s.group = {window, QColor(Qt::blue), true};
    s.groupSummary = {QColor(255, 255, 128), kFuchsia, true};
    // Copies the background style, so it has to follow that assignment.
    s.preview = s.background;
    return s;
}

GridCellStyle SharedBandLook(int number)
{
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    switch (number) {
    case 1: return {QColor(ColourToRgb(16762250)), windowText, true};
    case 2: return {QColor(ColourToRgb(11327231)), windowText, true};
    case 4: return {QColor(ColourToRgb(16769505)), windowText, true};
    // Any other number, 3 included, gets no background colour of its own.
    default: return {QColor(), windowText, true};
    }
}

void ApplySharedGridStyles(GridView *view)
{
    if (!view)
        return;
    view->setStyles(SharedGridStyles(false));
    view->setEmptyText(Tr(Session().NoDataText));
}

void ApplySharedBandedGridStyles(GridView *view)
{
    if (!view)
        return;
    view->setStyles(SharedGridStyles(true));
    view->setEmptyText(Tr(Session().NoDataText));
}

