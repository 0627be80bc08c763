#pragma once
// The rows a bulk operation failed on, and the run that collects them.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFrm_Clt_ShowBillInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_ShowBillInfo(QWidget *owner = nullptr);

    void setText(const QString &text);  // the whole text, lines ended by "\r\n"
    QString text() const { return m_text; }

    QLabel *Label3 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *BitBtn3 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString m_text;
};

// GUI thread: shows text modally in the dialog owned by owner; nothing when text is empty.
void ShowBatchFailures(QWidget *owner, const QString &text);

// One row of a bulk run: its 0-based position in the grid and its record's key.
struct BatchRow {
    int position = 0;
    qint64 key = 0;
};

// Line of a row the server refused, and of an exception that ended the run.
QString BatchFailureLine(int position, const QString &message);
QString BatchExceptionLine(const QString &message);

// How a run writes its lines: the row line "序号" + n + "：" (the batch updates put a colon
// after 序号) and the prefix of the exception line.
struct BatchLineStyle {
    QString rowPrefix = QStringLiteral("序号");
    QString exceptionPrefix = QStringLiteral("操作失败：");
};
inline BatchLineStyle UpdateLineStyle() { return {QStringLiteral("序号："), QStringLiteral("更新失败：")}; }

// The bulk run: rows from the last to the first; operation returns the server's message ("" is
// success, then succeeded runs for the row); an exception adds its line and ends the run.
// Returns the collected text.
QString RunBatch(const QList<BatchRow> &rows, const std::function<QString(const BatchRow &)> &operation,
                 const std::function<void(const BatchRow &)> &succeeded = {}, const BatchLineStyle &style = {});
