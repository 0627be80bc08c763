/*
 * Replays the drawing operations of a prepared report through a QPainter, so the screen, a PDF and
 * a printer share one painting routine. PaintReportPage draws a single page in 96-dpi units, and
 * paintAll opens the painter on a device, scales those units to its resolution and walks a page
 * range. The PDF and printer paths choose the device and pass a callback that sets the size of the
 * next page and then starts it. They must set the first page's size themselves before painting
 * begins. The PDF is built in memory, so its text layer can be corrected before bytes reach the
 * output.
 */
#include "reportoutput.h"

#include "pdftextlayer.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>

#include <memory>
#include <vector>

namespace {

Qt::PenStyle penStyleOf(int style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

// A width of zero or less means no outline; passed on to Qt, a zero width would give a hairline
// instead. Flat caps end a line exactly at its end point, where square caps would add half the pen
// width. The colour is read as plain RGB, so it is opaque whatever its top byte holds.
QPen penOf(const ReportDrawOp &op)
{
    if (op.penWidth <= 0)
        return Qt::NoPen;
    QPen pen(QColor(QRgb(op.color)), op.penWidth, penStyleOf(op.penStyle), Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// The fill is signed so that a negative value can mean "no fill" while 0 stays a real colour,
// black.
QBrush brushOf(const ReportDrawOp &op)
{
    return op.fill >= 0 ? QBrush(QColor(QRgb(quint32(op.fill)))) : QBrush(Qt::NoBrush);
}

// Turns 96-dpi pixels into millimetres: 794 pixels * 25.4 / 96 gives about 210 mm. ExactMatch
// keeps Qt from replacing the size with a standard one that is merely close.
QPageSize pageSizeOf(const PreparedPage &page)
{
    return QPageSize(QSizeF(page.size.width() * 25.4 / 96.0, page.size.height() * 25.4 / 96.0), QPageSize::Millimeter,
                     QString(), QPageSize::ExactMatch);
}

// Paints the 0-based pages from .. to, both included. The callback is not asked for the first
// page, because beginning the painter already opens one. If a later page cannot be started,
// painting ends there and the caller gets false.
bool paintAll(const PreparedReport &report, QPaintDevice *device, int resolution, int from, int to,
              const std::function<bool(int page)> &beginPage, QString *error)
{
    QPainter painter;
    if (!painter.begin(device)) {
        if (error)
            *error = QStringLiteral("cannot start painting");
        return false;
    }
    // Report units are 96 per inch, so a device of 600 dpi gets a scale of 6.25.
    const double scale = resolution / 96.0;
    for (int i = from; i <= to; ++i) {
        if (i > from && !beginPage(i)) {
            if (error)
                *error = QStringLiteral("cannot start page %1").arg(i + 1);
            painter.end();
            return false;
        }
        // PaintReportPage restores the transform it was given, so the scale is still set when the
        // next page comes. Without the reset it would multiply, 6.25 * 6.25 on the second page.
        painter.resetTransform();
        painter.scale(scale, scale);
        PaintReportPage(painter, report, i);
    }
    painter.end();
    return true;
}

}  // namespace

void PaintReportPage(QPainter &painter, const PreparedReport &report, int page)
{
    if (page < 0 || page >= report.pages.size())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    int currentFont = -1;
    // One slot for each font index, filled when a text first needs that font's metrics, so fonts
    // the page does not use cost nothing.
    std::vector<std::unique_ptr<QFontMetricsF>> metrics(size_t(report.fonts.size()));
    // pen and brush are set only when they change
    qint64 penKey = -2, brushKey = -2;
    auto usePen = [&](const ReportDrawOp &op) {
        // Packs what defines a pen into one number: colour in the low 24 bits, style from bit 24,
        // width in hundredths from bit 32. A width of 1.5 is stored as 150. Operations without an
        // outline share the key -1, and the starting value -2 makes the first operation set its
        // pen.
        const qint64 key = op.penWidth <= 0 ? -1
                                            : (qint64(op.color) | qint64(op.penStyle) << 24 |
                                               qint64(qRound(op.penWidth * 100)) << 32);
        if (key != penKey) {
            painter.setPen(penOf(op));
            penKey = key;
        }
    };
    auto useBrush = [&](const ReportDrawOp &op) {
        if (op.fill != brushKey) {
            painter.setBrush(brushOf(op));
            brushKey = op.fill;
        }
    };
    for (const ReportDrawOp &op : report.pages[page].ops) {
        switch (op.type) {
        case ReportDrawOp::Type::Text: {
            // A font index outside the list leaves the font set last in place. Until a valid one
            // has been seen, currentFont stays -1 and the quick single-line path below is not
            // taken.
            if (op.font >= 0 && op.font < report.fonts.size() && op.font != currentFont) {
                painter.setFont(report.fonts[op.font]);
                currentFont = op.font;
            }
            const qint64 textPen = qint64(op.color) | (qint64(1) << 40);
            if (penKey != textPen) {
                painter.setPen(QColor(QRgb(op.color)));
                penKey = textPen;
            }
            if (op.rotation != 0) {
                painter.save();
                const QPointF c = op.rect.center();
                painter.translate(c);
                // Qt turns clockwise for positive angles, so the minus makes op.rotation count
                // counter-clockwise. The box is moved to the origin first, which makes the text
                // turn about its own centre.
                painter.rotate(-op.rotation);
                QRectF r = op.rect.translated(-c);
                // The text is laid out in the turned axes, so width and height trade places. A box
                // 100 wide and 20 high turned by 90 degrees becomes 20 by 100, from (-10, -50).
                if (op.rotation % 180 != 0)
                    r = QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width());
                painter.drawText(r, op.flags, op.text);
                painter.restore();
                penKey = -2;
                break;
            }
            // a single line that fits is placed here: no text layout per item
            if (currentFont >= 0 && !(op.flags & Qt::AlignJustify) && !op.text.contains(QLatin1Char('\n'))) {
                auto &fm = metrics[size_t(currentFont)];
                if (!fm)
                    fm = std::make_unique<QFontMetricsF>(report.fonts[currentFont]);
                const double w = fm->horizontalAdvance(op.text);
                // Half a pixel of tolerance keeps rounding in the measured width from sending a
                // fitting line to the full layout: 80.4 still fits a box of 80. Wider text falls
                // through to drawText below, which handles wrapping, line breaks and justification
                // according to the flags.
                if (w <= op.rect.width() + 0.5) {
                    double x = op.rect.left();
                    if (op.flags & Qt::AlignRight)
                        x = op.rect.right() - w;
                    else if (op.flags & Qt::AlignHCenter)
                        x = op.rect.left() + (op.rect.width() - w) / 2;
                    // Drawing at a point takes the baseline, not the top of the text, hence the
                    // ascent. Centred in a box 20 high, a font of height 14 and ascent 11 puts the
                    // baseline 3 + 11 = 14 below the top.
                    double y = op.rect.top() + fm->ascent();
                    if (op.flags & Qt::AlignBottom)
                        y = op.rect.bottom() - fm->descent();
                    else if (op.flags & Qt::AlignVCenter)
                        y = op.rect.top() + (op.rect.height() - fm->height()) / 2 + fm->ascent();
                    painter.drawText(QPointF(x, y), op.text);
                    break;
                }
            }
            painter.drawText(op.rect, op.flags, op.text);
            break;
        }
        case ReportDrawOp::Type::Line:
            usePen(op);
            // The rect serves as two end points: height 0 gives a horizontal line, and a negative
            // height one that rises to the right.
            painter.drawLine(op.rect.topLeft(), op.rect.bottomRight());
            break;
        case ReportDrawOp::Type::Rect:
            // fillRect uses neither the painter's pen nor its brush, so penKey and brushKey still
            // describe what is set.
            if (op.penWidth <= 0 && op.fill >= 0) {
                painter.fillRect(op.rect, QColor(QRgb(quint32(op.fill))));
            } else {
                usePen(op);
                useBrush(op);
                painter.drawRect(op.rect);
            }
            break;
        case ReportDrawOp::Type::RoundRect:
            usePen(op);
            useBrush(op);
            painter.drawRoundedRect(op.rect, 8, 8);
            break;
        case ReportDrawOp::Type::Ellipse:
            usePen(op);
            useBrush(op);
            painter.drawEllipse(op.rect);
            break;
        case ReportDrawOp::Type::Triangle:
        case ReportDrawOp::Type::Diamond: {
            usePen(op);
            useBrush(op);
            const QRectF &r = op.rect;
            QPolygonF poly;
            if (op.type == ReportDrawOp::Type::Triangle)
                poly << QPointF(r.center().x(), r.top()) << r.bottomRight() << r.bottomLeft();
            else
                poly << QPointF(r.center().x(), r.top()) << QPointF(r.right(), r.center().y())
                     << QPointF(r.center().x(), r.bottom()) << QPointF(r.left(), r.center().y());
            painter.drawPolygon(poly);
            break;
        }
        case ReportDrawOp::Type::Image:
            if (op.image >= 0 && op.image < report.images.size()) {
                const QImage &img = report.images[op.image];
                QRectF r = op.rect;
                // Bit 0 of the flags asks to keep the picture's proportions, centred in the box: a
                // 200 x 100 image in a 100 x 100 box is drawn 100 x 50, starting 25 below the top.
                // Without the bit it is stretched to the box.
                if (op.flags & 1 && !img.isNull()) {
                    const QSizeF s = QSizeF(img.size()).scaled(r.size(), Qt::KeepAspectRatio);
                    r = QRectF(r.left() + (r.width() - s.width()) / 2, r.top() + (r.height() - s.height()) / 2,
                               s.width(), s.height());
                }
                painter.drawImage(r, img);
            }
            break;
        }
    }
    painter.restore();
}

// Painting goes to memory, so when it fails the device has received nothing. An empty report is
// turned away first because the size of page 0 is read below.
bool WriteReportPdf(const PreparedReport &report, QIODevice *device, const ReportPdfInfo &info, QString *error)
{
    if (report.pages.isEmpty()) {
        if (error)
            *error = QStringLiteral("the report has no page");
        return false;
    }
    // written whole first: the text layer is mended before the file is given out
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setResolution(info.resolution);
        pdf.setTitle(info.title);
        pdf.setCreator(info.creator);
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setPageSize(pageSizeOf(report.pages[0]));
        if (!paintAll(report, &pdf, info.resolution, 0, int(report.pages.size()) - 1,
                      [&](int page) {
                          // A new size takes effect with the page started after it, so it must be
                          // set before newPage.
                          pdf.setPageSize(pageSizeOf(report.pages[page]));
                          return pdf.newPage();
                      },
                      error))
            return false;
    }
    PdfTextCorrections drawn;
    drawn.addReport(report);
    const QByteArray bytes = MendPdfTextLayer(buffer.data(), drawn);
    // A short write counts as failure, not just a negative result.
    if (device->write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("cannot write the PDF: ") + device->errorString();
        return false;
    }
    return true;
}

// Opening empties a file that already exists, and a failed write removes it, so after such a
// failure there is no old content to fall back on.
bool WriteReportPdf(const PreparedReport &report, const QString &path, const ReportPdfInfo &info, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const bool ok = WriteReportPdf(report, &file, info, error);
    file.close();
    if (!ok)
        file.remove();
    return ok;
}

bool PrintReport(const PreparedReport &report, QPrinter &printer, QString *error, int fromPage, int toPage)
{
    if (report.pages.isEmpty()) {
        if (error)
            *error = QStringLiteral("the report has no page");
        return false;
    }
    const int last = int(report.pages.size()) - 1;
    // Page numbers come in 1-based, and 0 or less leaves that end open. With 10 pages, 3 to 20
    // becomes indexes 2 to 9; a reversed range such as 5 to 2 prints page 5 alone, because the
    // lower bound of "to" is "from".
    const int from = fromPage > 0 ? qBound(0, fromPage - 1, last) : 0;
    const int to = toPage > 0 ? qBound(from, toPage - 1, last) : last;
    // Page coordinates start at the corner of the paper, so the printer's own margins must not
    // shift the origin.
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setPageSize(pageSizeOf(report.pages[from]));
    const int res = printer.resolution();
    return paintAll(report, &printer, res, from, to,
                    [&](int page) {
                        printer.setPageSize(pageSizeOf(report.pages[page]));
                        return printer.newPage();
                    },
                    error);
}
