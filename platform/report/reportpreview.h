#pragma once
// The preview window of a prepared report: pages one at a time, zoom, paging, printing through
// the printer dialog and saving as PDF.

#include "reportengine.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;
class ReportPageView;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    explicit ReportPreview(PreparedReport report, QWidget *parent = nullptr, int zoomPercent = 100);

    int currentPage() const { return m_page; }  // 0-based
    int pageCount() const { return m_report.pageCount(); }
    double zoom() const { return m_zoom; }
    void setPage(int page);
    void setZoom(double zoom);
    const PreparedReport &report() const { return m_report; }

    // The commands of the tool bar.
    void printWithDialog();
    // A line under the pages (what the template holds that cannot be printed); hidden when empty.
    void setStatusText(const QString &text);
    QString statusText() const;
    bool saveAsPdf(const QString &path);  // also the file dialog's choice

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateState();
    PreparedReport m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    ReportPageView *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_status = nullptr;
    QComboBox *m_zoomBox = nullptr;
    QToolButton *m_first = nullptr, *m_prev = nullptr, *m_next = nullptr, *m_last = nullptr;
};
