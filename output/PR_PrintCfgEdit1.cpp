/*
 * Shows a form for one print style and writes it to the store on save. The caller sets Mode, the
 * type flags and, for an edit, Row before the dialog is shown, and the first show event copies
 * them into the widgets. SaveClick reads the widgets back, calls the store and closes with accept
 * once the store gives no refusal text. Row then holds the saved values for the caller to read.
 */
#include "PR_PrintCfgEdit1.h"

#include "printservice.h"

#include "core/request.h"
#include "core/sessionsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The limit of 50 characters also applies to setText, which cuts longer values, so it holds for
// loaded rows as well as for typing.
QLineEdit *textBox(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(50);
    return e;
}

}  // namespace

TFrm_PR_PrintCfgEdit1::TFrm_PR_PrintCfgEdit1(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_PR_PrintCfgEdit1"));
    setWindowTitle(QStringLiteral("打印资料"));
    cxCBStyleType = new QComboBox(this);
    cxCBStyleType->setObjectName(QStringLiteral("cxCBStyleType"));
    cxCBStyleType->setEnabled(false);
    cxTEStyleName = textBox(this, "cxTEStyleName");
    cxTEMyName = textBox(this, "cxTEMyName");
    cxTERemark = textBox(this, "cxTERemark");
    cxTEPrintFile = textBox(this, "cxTEPrintFile");
    cxTEPrintFile->setReadOnly(true);
    QPalette grey = cxTEPrintFile->palette();
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    cxTEPrintFile->setPalette(grey);
    cxCBDefault = new QCheckBox(QStringLiteral("默认样式"), this);
    cxCBDefault->setObjectName(QStringLiteral("cxCBDefault"));
    BtSave = new QPushButton(QStringLiteral("保存(&S)"), this);
    BtSave->setObjectName(QStringLiteral("BtSave"));
    // QDialog makes push buttons auto-default, and Enter in a field would then click one of them.
    // With that off, Enter is left to eventFilter.
    BtSave->setAutoDefault(false);
    BtCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("样式类型"), cxCBStyleType);
    form->addRow(QStringLiteral("样式名称"), cxTEStyleName);
    form->addRow(QStringLiteral("自定义抬头"), cxTEMyName);
    form->addRow(QStringLiteral("说明"), cxTERemark);
    form->addRow(QStringLiteral("打印文件名称"), cxTEPrintFile);
    form->addRow(QString(), cxCBDefault);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtSave);
    buttons->addWidget(BtCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    for (QWidget *w : {static_cast<QWidget *>(cxCBStyleType), static_cast<QWidget *>(cxTEStyleName),
                       static_cast<QWidget *>(cxTEMyName), static_cast<QWidget *>(cxTERemark),
                       static_cast<QWidget *>(cxTEPrintFile)})
        w->installEventFilter(this);
    connect(BtSave, &QPushButton::clicked, this, &TFrm_PR_PrintCfgEdit1::SaveClick);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 230);
}

// Fills the form on the first show only, since filling it again would overwrite what the user has
// typed. The order matters: flag2 picks the type and the type's name is suggested as title, then
// edit mode puts the values of Row over these.
void TFrm_PR_PrintCfgEdit1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    cxCBStyleType->clear();
    for (const PrintStyleTypeInfo &t : PrintStyleTypes())
        cxCBStyleType->addItem(t.name, t.flag2);
    cxCBStyleType->setCurrentIndex(cxCBStyleType->findData(flag2));
    cxTEMyName->setText(cxCBStyleType->currentText());
    if (Mode == 1) {
        // The stored type name may not be in the list; findText then gives -1 and the type chosen
        // by flag2 stays.
        const int byName = cxCBStyleType->findText(Row.defaultName);
        if (byName >= 0)
            cxCBStyleType->setCurrentIndex(byName);
        cxTEStyleName->setText(Row.stylename);
        cxTEMyName->setText(Row.mydefineName);
        cxTEPrintFile->setText(Row.printFile);
        cxTERemark->setText(Row.remark);
        cxCBDefault->setChecked(Row.defaultStyle);
    } else if (!PresetName.isEmpty()) {
        cxTEStyleName->setText(PresetName);
    }
    cxTEStyleName->setFocus();
    cxTEStyleName->end(false);
}

// Enter moves the focus down the form and ends at the save button. Returning true consumes the
// key, so neither the field nor the dialog handles it.
bool TFrm_PR_PrintCfgEdit1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QWidget *next = nullptr;
            if (watched == cxCBStyleType)
                next = cxTEStyleName;
            else if (watched == cxTEStyleName)
                next = cxTEMyName;
            else if (watched == cxTEMyName)
                next = cxTERemark;
            else if (watched == cxTERemark)
                next = cxTEPrintFile;
            else if (watched == cxTEPrintFile)
                next = BtSave;
            if (next) {
                next->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_PR_PrintCfgEdit1::SaveClick()
{
    const QString name = cxTEStyleName->text();
    // The text is compared before Tr, because a translated message would no longer match the
    // constants. Other refusals leave the focus where it is.
    auto refuse = [this](const QString &text) {
        ShowInfo(Tr(text));
        if (text == QString::fromUtf16(kStyleNameEmptyText) || text == QString::fromUtf16(kStyleNameTakenText))
            cxTEStyleName->setFocus();
    };
    if (name.isEmpty()) {
        refuse(QString::fromUtf16(kStyleNameEmptyText));
        return;
    }
    const int accountId = Session().AccountId;
    if (Mode == 1) {
        const QString why = UpdatePrintStyle(Row, name, cxCBDefault->isChecked(), cxTEMyName->text(), cxTERemark->text(),
                                             accountId);
        if (!why.isEmpty()) {
            refuse(why);
            return;
        }
        // Row takes the new values only after the store has accepted them, so a refused save
        // leaves it unchanged and the dialog open.
        Row.stylename = name;
        Row.defaultStyle = cxCBDefault->isChecked();
        Row.mydefineName = cxTEMyName->text();
        Row.remark = cxTERemark->text();
        accept();
        return;
    }
    NewStyle style;
    style.stylename = name;
    style.mydefineName = cxTEMyName->text();
    style.remark = cxTERemark->text();
    style.defaultStyle = cxCBDefault->isChecked();
    style.flag1 = flag1;
    style.flag2 = flag2;
    style.sourcePath = SourcePath;
    PrintCfgRow stored;
    const QString why = CreatePrintStyle(style, accountId, &stored);
    if (!why.isEmpty()) {
        refuse(why);
        return;
    }
    // The caller finds the new line in its grid by the recId in this row.
    Row = stored;
    cxTEPrintFile->setText(stored.printFile);
    accept();
}
