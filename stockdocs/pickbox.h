#pragma once
// A drop-down pick box of a document header: a read-only box that shows a name, keeps the picked
// record's id in its tag and drops a lookup panel down under itself (button, Down key).

#include <QLineEdit>

class PanelPopup;

class TPickBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TPickBox(QWidget *parent = nullptr);

    int tag() const;
    void setTag(int id);
    void setValue(const QString &name, int id);

    // Shows panel under the box (the panel is lent to the drop-down and given back when it closes).
    void dropDown(QWidget *panel);
    void closeDropDown();
    bool isDroppedDown() const;

signals:
    void dropDownRequested();  // the operator asked for the list
    void droppedUp();          // the drop-down has closed

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    PanelPopup *m_popup;
};
