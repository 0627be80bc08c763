#pragma once
// Lends a panel of a form to a popup under an anchor widget while it is open; the panel goes back
// to its parent (and its place) when the popup closes. Used by the drop-down boxes of forms and of
// grid cells.

#include <QObject>
#include <QPointer>
#include <QRect>

class QFrame;
class QWidget;

class PanelPopup : public QObject {
    Q_OBJECT
public:
    explicit PanelPopup(QWidget *anchor);
    ~PanelPopup() override;

    // Shows panel under the anchor (above it when there is no room below); false without a panel.
    bool show(QWidget *panel);
    void close();
    bool isVisible() const;
    QWidget *window() const;  // null before the first show()
    // The popup's least height (120 unless set); its least width is the anchor's.
    void setMinimumHeight(int height) { m_minimumHeight = height; }

signals:
    void closed();  // the panel is back with its parent

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_anchor;
    QFrame *m_popup = nullptr;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_panelParent;
    QRect m_panelGeometry;
    int m_minimumHeight = 120;
};
