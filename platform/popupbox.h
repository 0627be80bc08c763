#pragma once
// A box with a drop-down panel of the form's own (a tree, a lookup frame): the panel is lent to a
// popup under the box while it is open and given back to its parent when the popup closes.

#include <QLineEdit>
#include <QPointer>

#include <functional>

class PanelPopup;

// The drop-down arrow of a box, made once (the style loads its pictures from files).
QIcon DropDownArrowIcon();

class PopupBox : public QLineEdit {
    Q_OBJECT
public:
    explicit PopupBox(QWidget *parent = nullptr);
    ~PopupBox() override;

    void setPanel(QWidget *panel);  // the panel shown under the box
    QWidget *panel() const { return m_panel; }
    // Runs before the popup shows (a lookup frame prepares its list here).
    void setPopupInit(std::function<void(PopupBox *)> init) { m_init = std::move(init); }
    // A double click empties the box and emits cleared().
    void setClearOnDoubleClick(bool on) { m_clearOnDoubleClick = on; }

    void showPopup();
    void closePopup();
    bool isPopupVisible() const;
    QWidget *popupWindow() const;  // null before the first showPopup()

signals:
    void popupShown();
    void popupClosed();
    void cleared();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPointer<QWidget> m_panel;
    PanelPopup *m_popup;
    std::function<void(PopupBox *)> m_init;
    bool m_clearOnDoubleClick = false;
};
