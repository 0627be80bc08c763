/*
 * Holds an optional date and time as text in a line edit. What is typed or set as text goes
 * through parseStamp, which accepts several shorter spellings, and comes out in kFormat, so
 * callers get either a full stamp or an empty string. Finishing the input rewrites valid text in
 * that form.
 */
#include "datetimebox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QDateTime parseStamp(const QString &text)
{
    const QString t = text.trimmed();
    // The first format that fits wins, and missing seconds become zero. "2024-3-5 8:07" fails the
    // padded forms, fits "yyyy-M-d H:mm" and ends up as "2024-03-05 08:07:00".
    for (const char *f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd H:mm:ss", "yyyy-MM-dd H:mm",
                          "yyyy-M-d H:mm:ss", "yyyy-M-d H:mm"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    // A date alone counts as midnight of that day.
    for (const char *f : {"yyyy-MM-dd", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return QDateTime();
}

}  // namespace

DateTimeBox::DateTimeBox(QWidget *parent) : QWidget(parent)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    Edit = new QLineEdit(this);
    // 19 characters is the length of a full stamp in kFormat.
    Edit->setMaxLength(19);
    // The validator limits the characters only, so half-typed text is allowed; parseStamp decides
    // whether it is a date.
    Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9: -]*")), Edit));
    Edit->setPlaceholderText(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
    ClearButton = new QToolButton(this);
    ClearButton->setText(QStringLiteral("清空"));
    NowButton = new QToolButton(this);
    NowButton->setText(QStringLiteral("现在"));
    h->addWidget(Edit, 1);
    h->addWidget(ClearButton);
    h->addWidget(NowButton);
    setFocusProxy(Edit);
    connect(ClearButton, &QToolButton::clicked, Edit, &QLineEdit::clear);
    connect(NowButton, &QToolButton::clicked, this, [this] { setDateTime(QDateTime::currentDateTime()); });
    connect(Edit, &QLineEdit::editingFinished, this, &DateTimeBox::normalise);
}

QString DateTimeBox::stampText() const
{
    const QDateTime dt = parseStamp(Edit->text());
    return dt.isValid() ? dt.toString(kFormat) : QString();
}

void DateTimeBox::setStampText(const QString &text)
{
    const QDateTime dt = parseStamp(text);
    Edit->setText(dt.isValid() ? dt.toString(kFormat) : QString());
}

void DateTimeBox::setDateTime(const QDateTime &value)
{
    Edit->setText(value.isValid() ? value.toString(kFormat) : QString());
}

void DateTimeBox::normalise()
{
    const QDateTime dt = parseStamp(Edit->text());
    // Text that does not parse stays for the user to correct, though stampText already reports it
    // as empty.
    if (dt.isValid())
        Edit->setText(dt.toString(kFormat));
}
