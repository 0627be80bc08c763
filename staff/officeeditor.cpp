/*
 * Gives editors of a titled text their shared part: title, plain-text content, a live character
 * count and the last-update line. The constructor only creates these widgets; a concrete editor
 * has to call layBoxes to place them with its own rows. showTitledText fills or empties them from
 * FDM_Edit1, and checkTitledText tests them around the editor's own checks.
 */
#include "officeeditor.h"

#include "core/request.h"
#include "platform/memtable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

QString CharCountText(const QString &content)
{
    // Counts UTF-16 units: a line break is 1, a character outside the basic plane, such as most
    // emoji, is 2.
    return QStringLiteral("字符数：") + QString::number(content.size());
}

TTitledTextEditor::TTitledTextEditor(QWidget *owner) : TRecordEditor(owner)
{
    Edit1 = TextBox(this, 50);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    cxRichEdit1 = new QTextEdit(this);
    cxRichEdit1->setObjectName(QStringLiteral("cxRichEdit1"));
    // Pasted text loses its formatting, which fits contentText, where only plain text is returned.
    cxRichEdit1->setAcceptRichText(false);
    cxRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LB_CharCnt = new QLabel(CharCountText(QString()), this);
    LB_CharCnt->setObjectName(QStringLiteral("LB_CharCnt"));
    LB_CharCnt->setStyleSheet(QStringLiteral("QLabel { color: gray; }"));
    LB_UpdateLog = new QLabel(this);
    LB_UpdateLog->setObjectName(QStringLiteral("LB_UpdateLog"));
    LB_UpdateLog->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_UpdateLog->setStyleSheet(QStringLiteral("QLabel { color: maroon; }"));
    // The line is built from record data, so markup in it must show as typed and not be
    // interpreted.
    LB_UpdateLog->setTextFormat(Qt::PlainText);
    LB_UpdateLog->hide();
    // This also fires when showTitledText sets or clears the content, so the count needs no
    // separate update there.
    connect(cxRichEdit1, &QTextEdit::textChanged, this,
            [this] { LB_CharCnt->setText(CharCountText(cxRichEdit1->toPlainText())); });
    setNameBoxes(Edit1, nullptr);
}

QString TTitledTextEditor::titleText() const
{
    return Edit1->text();
}

QString TTitledTextEditor::contentText() const
{
    return cxRichEdit1->toPlainText();
}

void TTitledTextEditor::showTitledText(bool existing)
{
    if (!existing) {
        Edit1->clear();
        cxRichEdit1->clear();
        LB_UpdateLog->hide();
        return;
    }
    // A current row of -1 is raised to 0, so without a current row the first one is read.
    const RowCells t(FDM_Edit1, qMax(0, FDM_Edit1.currentRow()));
    Edit1->setText(t.text(u"title"));
    cxRichEdit1->setPlainText(t.text(u"content"));
    LB_UpdateLog->setText(t.text(u"by_updateop") + Tr(QStringLiteral("最后更新于")) + t.text(u"updatetime"));
    LB_UpdateLog->show();
}

void TTitledTextEditor::layBoxes(const QList<QPair<QString, QWidget *>> &rows, const QList<QWidget *> &enterChain,
                                 QWidget *topRight)
{
    auto *grid = new QGridLayout;
    int r = 0;
    grid->addWidget(FieldLabel(QStringLiteral("标题："), this, true), r, 0);
    grid->addWidget(Edit1, r, 1);
    if (topRight)
        grid->addWidget(topRight, r, 2);
    ++r;
    for (const auto &[caption, box] : rows) {
        grid->addWidget(FieldLabel(caption, this, true), r, 0);
        // The box spans columns 1 and 2, because column 2 exists for topRight beside the title.
        grid->addWidget(box, r++, 1, 1, 2);
    }
    auto *contentHead = new QHBoxLayout;
    contentHead->addWidget(FieldLabel(QStringLiteral("内容："), this, true));
    contentHead->addStretch(1);
    contentHead->addWidget(LB_CharCnt);
    auto *left = new QVBoxLayout;
    left->addLayout(grid);
    left->addLayout(contentHead);
    left->addWidget(cxRichEdit1, 1);
    left->addWidget(LB_UpdateLog);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch(1);
    // This becomes the dialog's own layout, and a widget takes only one, so layBoxes is meant to
    // be called once.
    auto *h = new QHBoxLayout(this);
    h->addLayout(left, 1);
    h->addLayout(buttons);

    // Enter in the content box is a line break: only the boxes before it move on.
    setEnterChain(QList<QWidget *>(enterChain) << cxRichEdit1);
    // Has to follow setEnterChain, which is given the content box as its last member. Without this
    // dialog as its filter, the box handles Enter itself.
    cxRichEdit1->removeEventFilter(this);
}

// The checks run in the order of the boxes on screen and stop at the first failure. middle may be
// empty; when it returns false nothing is shown here, so it must give its own message.
bool TTitledTextEditor::checkTitledText(const std::function<bool()> &middle)
{
    if (Edit1->text().isEmpty()) {
        ShowInfo(Tr(QStringLiteral("标题不能为空，请重新输入！")));
        focusName();
        return false;
    }
    if (middle && !middle())
        return false;
    if (cxRichEdit1->toPlainText().isEmpty()) {
        ShowInfo(Tr(QStringLiteral("内容不能为空，请重新输入！")));
        focusWidget(cxRichEdit1);
        return false;
    }
    return true;
}
