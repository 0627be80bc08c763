#pragma once
// A date-and-time box that may be empty: the text "yyyy-MM-dd HH:mm:ss" with the buttons 清空
// (empty it) and 现在 (the current time).

#include <QDateTime>
#include <QWidget>

class QLineEdit;
class QToolButton;

class DateTimeBox : public QWidget {
    Q_OBJECT
public:
    explicit DateTimeBox(QWidget *parent = nullptr);

    // The shown text; "" when the box is empty or holds no valid date and time.
    QString stampText() const;
    void setStampText(const QString &text);  // any date or date-time text; "" empties it
    void setDateTime(const QDateTime &value);
    bool isEmpty() const { return stampText().isEmpty(); }

    QLineEdit *Edit = nullptr;
    QToolButton *ClearButton = nullptr;
    QToolButton *NowButton = nullptr;

private:
    void normalise();
};
