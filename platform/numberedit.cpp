#include "numberedit.h"

#include "numbermask.h"

#include <QValidator>

#include <cmath>

namespace {

double roundTo(double v, int decimals)
{
    if (decimals < 0 || decimals > 10)
        return v;
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// What a number box takes while it is typed into: an optional leading minus, digits and
// thousands commas, at most one point, then digits. Checked by hand: every box and every
// keystroke, no pattern to compile and match.
class NumberTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        const qsizetype n = input.size();
        qsizetype i = 0;
        if (i < n && input.at(i) == u'-')
            ++i;
        while (i < n && (isAsciiDigit(input.at(i)) || input.at(i) == u','))
            ++i;
        if (i < n && input.at(i) == u'.')
            ++i;
        while (i < n && isAsciiDigit(input.at(i)))
            ++i;
        return i == n ? Acceptable : Invalid;
    }
};

}  // namespace

NumberEdit::NumberEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new NumberTextValidator(this));
    showValue();
}

double NumberEdit::value() const
{
    if (!m_editing || !isModified())
        return m_value;
    QString t = text();
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? roundTo(v, m_decimals) : 0;
}

void NumberEdit::setValue(double value)
{
    m_value = value;  // kept exact: only typed text is rounded
    showValue();
}

void NumberEdit::setDecimals(int decimals)
{
    m_decimals = decimals;
    showValue();
}

void NumberEdit::setDisplayFormat(const QString &mask)
{
    m_mask = mask;
    showValue();
}

void NumberEdit::showValue()
{
    if (m_editing)
        setText(formatGeneral(m_value));
    else
        setText(m_mask.isEmpty() ? formatGeneral(m_value) : formatMask(m_mask, m_value));
}

void NumberEdit::takeTyped()
{
    if (isModified())
        m_value = value();
    setModified(false);
}

void NumberEdit::focusInEvent(QFocusEvent *event)
{
    m_editing = true;
    showValue();
    QLineEdit::focusInEvent(event);
    selectAll();
}

void NumberEdit::focusOutEvent(QFocusEvent *event)
{
    takeTyped();
    m_editing = false;
    showValue();
    QLineEdit::focusOutEvent(event);
    emit valueEdited(m_value);
}
