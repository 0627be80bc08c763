#pragma once
// The record editor of a titled text (an internal notice, a note): the title box, the content
// box with its character count and the last-update line. A concrete editor adds its own boxes.

#include "shell/recordeditor.h"

class QLabel;
class QLineEdit;
class QTextEdit;

// "字符数：" + n
QString CharCountText(const QString &content);

class TTitledTextEditor : public TRecordEditor {
    Q_OBJECT
public:
    explicit TTitledTextEditor(QWidget *owner = nullptr);

    int RecordId = 0;

    QLineEdit *Edit1 = nullptr;        // 标题
    QTextEdit *cxRichEdit1 = nullptr;  // 内容
    QLabel *LB_CharCnt = nullptr;
    QLabel *LB_UpdateLog = nullptr;

    QString titleText() const;
    QString contentText() const;

protected:
    int &recordKey() override { return RecordId; }
    // Title and content from FDM_Edit1 with the update line (existing), or emptied with the line
    // hidden (new).
    void showTitledText(bool existing);
    // Lays the editor out: the rows above the content (caption, widget), the content with its
    // count and the update line, the buttons at the right. The Enter chain runs through the boxes
    // of the rows and ends in the content box.
    void layBoxes(const QList<QPair<QString, QWidget *>> &rows, const QList<QWidget *> &enterChain,
                  QWidget *topRight = nullptr);
    // The empty-title check, then the rest, then the empty-content check; the first failure shows
    // its message and takes the focus.
    bool checkTitledText(const std::function<bool()> &middle);
};
