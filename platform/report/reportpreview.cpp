/*
 * Shows a prepared report page by page in a dialog, with paging, zoom, printing and PDF export.
 * The dialog owns the report, and the page widget inside the scroll area only points at it.
 * Buttons, keys and the zoom box go through setPage or setZoom, which clamp the value and call
 * updateState to bring the page widget, label, buttons and zoom box in line. The widget paints
 * with the same routine that printing and PDF export use.
 */
#include "reportpreview.h"

#include "reportoutput.h"

#include "platform/screenplace.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Draws one page on white paper with a grey border of 10 pixels around it. It keeps a bare pointer
// to the report, which must stay in place as long as the widget is shown or painted.
class ReportPageView : public QWidget {
public:
    explicit ReportPageView(const PreparedReport *report) : m_report(report) {}
    // Takes the place of QWidget::show() for this class: it picks page and zoom and resizes the
    // widget, which gives the scroll area its range. A 794-pixel page at 150 % is 1191 + 20 = 1211
    // wide. A report without pages gets the size of an A4 sheet and stays grey.
    void show(int page, double zoom)
    {
        m_pageIndex = page;
        m_zoom = zoom;
        const QSizeF s = page < m_report->pages.size() ? m_report->pages[page].size : QSizeF(794, 1123);
        setFixedSize(int(s.width() * zoom) + 20, int(s.height() * zoom) + 20);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        if (m_pageIndex >= m_report->pages.size())
            return;
        const QSizeF s = m_report->pages[m_pageIndex].size * m_zoom;
        const QRectF paper(10, 10, s.width(), s.height());
        p.fillRect(paper, Qt::white);
        // Moving before scaling keeps the border at 10 screen pixels at whatever zoom.
        p.translate(paper.topLeft());
        p.scale(m_zoom, m_zoom);
        PaintReportPage(p, *m_report, m_pageIndex);
    }

private:
    const PreparedReport *m_report;
    int m_pageIndex = 0;
    double m_zoom = 1;
};

ReportPreview::ReportPreview(PreparedReport report, QWidget *parent, int zoomPercent)
    : QDialog(parent), m_report(std::move(report)), m_zoom(qBound(10, zoomPercent, 400) / 100.0)
{
    setWindowTitle(QStringLiteral("打印预览"));
    auto *bar = new QHBoxLayout;
    // Adds a tool button to the bar and returns it, so the caller can name it or keep it for
    // enabling and disabling.
    auto button = [&](const QString &text, auto slot) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("打印"), [this] { printWithDialog(); })->setObjectName(QStringLiteral("printButton"));
    button(QStringLiteral("保存PDF"), [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存PDF"), QString(),
                                                          QStringLiteral("PDF (*.pdf)"));
        // An empty path means the file dialog was cancelled. The ending is added only when missing
        // in either case: "a" becomes "a.pdf", "a.PDF" stays.
        if (!path.isEmpty())
            saveAsPdf(path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".pdf"));
    })->setObjectName(QStringLiteral("pdfButton"));
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    for (int z : {50, 75, 100, 125, 150, 200})
        m_zoomBox->addItem(QString::number(z) + QLatin1Char('%'), z);
    // Adding 0.5 rounds to the nearest percent: 1.15 * 100 comes out just under 115 and would be
    // cut to 114. A zoom that is not in the list, such as 110, leaves the box without a selection.
    m_zoomBox->setCurrentIndex(m_zoomBox->findData(int(m_zoom * 100 + 0.5)));
    // activated is sent for a user's choice, not for setCurrentIndex, so updateState can move the
    // box without calling back here.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int i) { setZoom(m_zoomBox->itemData(i).toInt() / 100.0); });
    bar->addWidget(m_zoomBox);
    m_first = button(QStringLiteral("首页"), [this] { setPage(0); });
    m_prev = button(QStringLiteral("上一页"), [this] { setPage(m_page - 1); });
    m_pageLabel = new QLabel(this);
    bar->addWidget(m_pageLabel);
    m_next = button(QStringLiteral("下一页"), [this] { setPage(m_page + 1); });
    m_last = button(QStringLiteral("尾页"), [this] { setPage(pageCount() - 1); });
    bar->addStretch();
    button(QStringLiteral("关闭"), [this] { accept(); });

    // Made without a parent, because setWidget hands it over to the scroll area.
    m_view = new ReportPageView(&m_report);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setWordWrap(true);
    m_status->hide();
    layout->addWidget(m_status);
    // Needs the widgets made above, and gives the page widget the size that the window size below
    // is worked out from.
    updateState();
    // The page whole at the chosen zoom, as far as the screen allows.
    ResizeWithinScreen(this, QSize(std::max(m_view->width() + 60, 900), std::max(m_view->height() + 110, 700)));
}

void ReportPreview::setStatusText(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

QString ReportPreview::statusText() const
{
    return m_status->text();
}

// Clamping here lets the buttons and keys pass m_page - 1 or m_page + 1 unchecked. For an empty
// report the upper limit would be -1, and the inner qMax holds it at 0.
void ReportPreview::setPage(int page)
{
    m_page = qBound(0, page, qMax(0, pageCount() - 1));
    updateState();
}

void ReportPreview::setZoom(double zoom)
{
    m_zoom = qBound(0.1, zoom, 4.0);
    updateState();
}

void ReportPreview::updateState()
{
    m_view->show(m_page, m_zoom);
    m_pageLabel->setText(QStringLiteral("第 %1 页 / 共 %2 页").arg(pageCount() ? m_page + 1 : 0).arg(pageCount()));
    m_first->setEnabled(m_page > 0);
    m_prev->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < pageCount());
    m_last->setEnabled(m_page + 1 < pageCount());
    // A zoom the list does not offer leaves the box at its former entry.
    const int zi = m_zoomBox->findData(int(m_zoom * 100 + 0.5));
    if (zi >= 0)
        m_zoomBox->setCurrentIndex(zi);
}

void ReportPreview::printWithDialog()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, qMax(1, pageCount()));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Zeros stand for the whole report in PrintReport. The dialog counts pages from 1 as
    // PrintReport does, while m_page is 0-based and needs the + 1.
    int from = 0, to = 0;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage();
        to = printer.toPage();
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_page + 1;
    }
    QString error;
    if (!PrintReport(m_report, printer, &error, from, to))
        QMessageBox::warning(this, windowTitle(), QStringLiteral("打印失败！") + error);
}

bool ReportPreview::saveAsPdf(const QString &path)
{
    QString error;
    // Only the title is given; creator and resolution keep their defaults.
    if (WriteReportPdf(m_report, path, {windowTitle()}, &error))
        return true;
    QMessageBox::warning(this, windowTitle(), QStringLiteral("保存失败！") + error);
    return false;
}

// Home and End page only together with Ctrl; without it they go on to QDialog like other keys.
void ReportPreview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown: setPage(m_page + 1); return;
    case Qt::Key_PageUp: setPage(m_page - 1); return;
    case Qt::Key_Home: if (event->modifiers() & Qt::ControlModifier) { setPage(0); return; } break;
    case Qt::Key_End: if (event->modifiers() & Qt::ControlModifier) { setPage(pageCount() - 1); return; } break;
    default: break;
    }
    QDialog::keyPressEvent(event);
}
