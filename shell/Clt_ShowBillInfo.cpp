/*
 * Runs an operation over a list of rows, gathers one text line per failure and shows such a text
 * in a read-only dialog. RunBatch only returns the text; the caller hands it to ShowBatchFailures,
 * which opens nothing when no row failed.
 */
#include "Clt_ShowBillInfo.h"

#include "platform/screenplace.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

TFrm_Clt_ShowBillInfo::TFrm_Clt_ShowBillInfo(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("提示"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(444, 288);

    Label3 = new QLabel(QStringLiteral("以下为"), this);
    Label1 = new QLabel(QStringLiteral("失败"), this);
    Label2 = new QLabel(QStringLiteral("的记录："), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    Label3->setGeometry(10, 10, 120, 20);
    Label1->setGeometry(136, 10, 110, 20);
    Label2->setGeometry(252, 10, 180, 20);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setGeometry(10, 36, 425, 201);

    BitBtn3 = new QPushButton(QStringLiteral("退出(&C)"), this);
    // Placed 10 pixels from the right and bottom edges: x is 444 - 10 - 90 = 344 and y is 288 - 10
    // - 30 = 248. A change of the fixed size has to be repeated here.
    BitBtn3->setGeometry(444 - 10 - 90, 288 - 10 - 30, 90, 30);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the original for text() and shows a converted copy: "A\r\nB\r\n" appears as "A\nB",
// without an empty last line.
void TFrm_Clt_ShowBillInfo::setText(const QString &text)
{
    m_text = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    Memo1->setPlainText(shown);
}

void TFrm_Clt_ShowBillInfo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CenterOnScreen(this);  // on the desktop, not over the owner
    BitBtn3->setFocus();
}

void ShowBatchFailures(QWidget *owner, const QString &text)
{
    if (text.isEmpty())
        return;
    TFrm_Clt_ShowBillInfo dialog(owner);
    dialog.setText(text);
    dialog.exec();
}

// Prints the number as given, whereas RunBatch adds 1 to the 0-based position itself.
QString BatchFailureLine(int position, const QString &message)
{
    return QStringLiteral("序号") + QString::number(position) + QStringLiteral("：") + message + QStringLiteral("\r\n");
}

QString BatchExceptionLine(const QString &message)
{
    return QStringLiteral("操作失败：") + message + QStringLiteral("！\r\n");
}

QString RunBatch(const QList<BatchRow> &rows, const std::function<QString(const BatchRow &)> &operation,
                 const std::function<void(const BatchRow &)> &succeeded, const BatchLineStyle &style)
{
    auto exceptionLine = [&](const QString &message) { return style.exceptionPrefix + message + QStringLiteral("！\r\n"); };
    QString result;
    // Going backwards over a list in grid order lets succeeded remove its row without shifting the
    // rows still to come. Failure lines therefore start with the highest row.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        const BatchRow &row = rows[i];
        try {
            const QString message = operation(row);
            if (message.isEmpty()) {
                // Calling an empty std::function would throw and end the run, hence the test.
                if (succeeded)
                    succeeded(row);
            } else {
                // Position 2 with the default style gives "序号3：" and the message; with
                // UpdateLineStyle it gives "序号：3：".
                result += style.rowPrefix + QString::number(row.position + 1) + QStringLiteral("：") + message
                          + QStringLiteral("\r\n");
            }
        } catch (const std::exception &e) {
            // An exception from succeeded lands here as well. Rows handled earlier keep their
            // result, and those not yet reached are not tried.
            result += exceptionLine(QString::fromUtf8(e.what()));
            break;
        } catch (...) {
            result += exceptionLine(QString());
            break;
        }
    }
    return result;
}
