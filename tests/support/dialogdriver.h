#pragma once
// Driving dialogs as an operator would.
//
// MsgBoxCatcher answers the message boxes a window shows while a test drives it: records the title and text
// of every QMessageBox that appears and presses a button of it (the next queued answer, else
// OK / Yes).

#include <QMessageBox>
#include <QObject>
#include <QRect>
#include <QQueue>
#include <QStringList>
#include <QTimer>

class GridView;
class QMenu;
class QWidget;

// Types text into widget key by key (also characters that have no key of their own).
void typeText(QWidget *widget, const QString &text);

// Right-clicks the rows of the grid and returns the menu that opened (null when none did).
QMenu *openGridMenu(GridView *grid);
// The texts of the menu's items in order, separators as "-".
QStringList menuItemTexts(const QMenu *menu);
// Opens the grid's menu and clicks the item of text; false when there is no such item (the menu
// is closed then). A modal window the item opens runs inside this call.
bool pickGridMenuItem(GridView *grid, const QString &text);

class MsgBoxCatcher : public QObject {
    Q_OBJECT
public:
    explicit MsgBoxCatcher(QObject *parent = nullptr);

    QStringList titles;
    QStringList texts;
    // Each answered box's parent and frame, as they stood when its button was pressed.
    QList<QWidget *> parents;
    QList<QRect> frames;

    // The button for the next boxes, in order; when none is queued, OK (or Yes) is pressed.
    void queueAnswer(QMessageBox::StandardButton button) { m_answers.enqueue(button); }
    void clear()
    {
        titles.clear();
        texts.clear();
        parents.clear();
        frames.clear();
        m_answers.clear();
    }
    int count() const { return int(texts.size()); }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
    // Processes events until count boxes were answered; false on time-out.
    bool waitFor(int count, int timeoutMs = 10000);

private:
    void poll();
    QTimer m_timer;
    QQueue<QMessageBox::StandardButton> m_answers;
};
