#pragma once
// A box for one number: shown in its display format (number mask) while it has no focus, as the
// plain decimal text while it is edited.

#include <QLineEdit>

class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget *parent = nullptr);

    double value() const;
    void setValue(double value);
    void setDecimals(int decimals);  // a typed value is rounded to them
    int decimals() const { return m_decimals; }
    void setDisplayFormat(const QString &mask);
    QString displayFormat() const { return m_mask; }

signals:
    void valueEdited(double value);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void takeTyped();
    void showValue();
    double m_value = 0;
    int m_decimals = -1;
    QString m_mask;
    bool m_editing = false;
};
