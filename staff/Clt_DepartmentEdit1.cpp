/*
 * Builds the form for one row of aa_department and turns its boxes into an insert or an update.
 * The constructor hands the base class the key, the table and the rights, then lays out the
 * widgets. The overridden hooks fill the boxes (showRecord), check them (validateRecord) and
 * return the request to run (prepareSave). Both save paths read the widgets through
 * typedDepartment, so a new field has to be added there and in showRecord. OpenDepartmentEditor
 * sets mode, list and preset name on the object before exec().
 */
#include "Clt_DepartmentEdit1.h"

#include "core/request.h"
#include "platform/gridview.h"
#include "platform/memtable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kTable = QStringLiteral("aa_department");
const QString kKey = QStringLiteral("departmentid");

}  // namespace

TFrm_Clt_DepartmentEdit1::TFrm_Clt_DepartmentEdit1(QWidget *owner) : TRecordEditor(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_DepartmentEdit1"));
    setWindowTitle(QStringLiteral("部门资料"));
    RecordEditorSpec cfg;
    cfg.keyField = kKey;
    cfg.view = kTable;
    cfg.addRight = QStringLiteral("0100203");
    cfg.editRight = QStringLiteral("0100204");
    cfg.addOnExisting = false;
    cfg.aliasView = false;
    setSpec(cfg);

    auto *boxes = new QWidget(this);
    auto *grid = new QGridLayout(boxes);
    grid->setContentsMargins(0, 0, 0, 0);
    Edit1 = TextBox(boxes, 50);
    Edit2 = TextBox(boxes, 50);
    Edit3 = TextBox(boxes, 50);
    Edit4 = TextBox(boxes, 10);
    Edit5 = TextBox(boxes, 100);
    CheckBox1 = new QCheckBox(QStringLiteral("停用标志"), boxes);
    // One entry for each caption and box pair; the red flag is set only for the name, the one
    // field validateRecord insists on.
    const struct {
        const char16_t *caption;
        QLineEdit *box;
        bool red;
    } rows[] = {{u"名称：", Edit1, true}, {u"助记码：", Edit2, false}, {u"负责人：", Edit3, false},
                {u"单据代号：", Edit4, false}, {u"备注：", Edit5, false}};
    // r moves on only after the box is placed, so a label and its box share a row. The five
    // entries fill rows 0 to 4, the check box takes row 5, and the stretch on empty row 6 soaks up
    // the spare height.
    int r = 0;
    for (const auto &row : rows) {
        grid->addWidget(FieldLabel(QString::fromUtf16(row.caption), boxes, row.red), r, 0);
        grid->addWidget(row.box, r++, 1);
    }
    grid->addWidget(CheckBox1, r++, 1);
    grid->setRowStretch(r, 1);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    buttons->addStretch(1);
    auto *h = new QHBoxLayout(this);
    h->addWidget(boxes, 1);
    h->addLayout(buttons);

    setEnterChain({Edit1, Edit2, Edit3, Edit4, Edit5});
    setEnterChainEndsOnButtons(true);
    setNameBoxes(Edit1, Edit2);
    setFixedSize(347, 336);
}

DepartmentInput TFrm_Clt_DepartmentEdit1::typedDepartment() const
{
    DepartmentInput in;
    in.name = Edit1->text();
    in.namecode = Edit2->text();
    in.controller = Edit3->text();
    in.billmark = Edit4->text();
    in.remark = Edit5->text();
    in.stopped = CheckBox1->isChecked();
    return in;
}

void TFrm_Clt_DepartmentEdit1::showRecord(bool existing)
{
    // A blank record takes its name from PresetName, which is cleared once used, so a further
    // blank record in the same window starts without it.
    if (!existing) {
        Edit1->setText(PresetName);
        PresetName.clear();
        for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5})
            e->clear();
        CheckBox1->setChecked(false);
        return;
    }
    // With no current row (-1) qMax falls back to row 0, so the index is not negative.
    const RowCells t(FDM_Edit1, qMax(0, FDM_Edit1.currentRow()));
    Edit1->setText(t.text(u"name"));
    Edit2->setText(t.text(u"namecode"));
    Edit3->setText(t.text(u"controller"));
    Edit4->setText(t.text(u"billmark"));
    Edit5->setText(t.text(u"remark"));
    // useflag is nonzero for a stopped department, so 0 leaves the box unticked.
    CheckBox1->setChecked(t.toInt(u"useflag") != 0);
}

bool TFrm_Clt_DepartmentEdit1::validateRecord()
{
    if (!Edit1->text().isEmpty())
        return true;
    ShowInfo(Tr(QStringLiteral("名称不能为空，请重新输入！")));
    focusName();
    return false;
}

TRecordEditor::SaveWork TFrm_Clt_DepartmentEdit1::prepareSave()
{
    const DepartmentInput in = typedDepartment();
    const HttpClientPtr client = NHP_Edit1;
    // SaveAction 2 is the update; every other value inserts, with a duplicate condition built from
    // the same typed values.
    if (SaveAction != 2)
        return InsertWork(client,
                          {1, kTable, QString::fromLatin1(kDepartmentFields), DepartmentInsertValues(in), DepartmentDuplicateCondition(in),
                           QStringLiteral("名称"), kKey, 0, 0, 0, kTable},
                          false);
    // The update is built from the typed values, the loaded row and RecordId, and UpdateWork is
    // told separately whether anything changed.
    const RecordUpdate u = BuildDepartmentUpdate(in, FDM_Edit1, RecordId);
    return UpdateWork(client, ReloadingUpdate(u, kTable, kTable, kKey), u.unchanged(), false);
}

void OpenDepartmentEditor(QWidget *owner, GridView *listView, int editMode, const QString &presetName)
{
    auto *editor = new TFrm_Clt_DepartmentEdit1(owner);
    editor->EditMode = editMode;
    editor->ListView = listView;
    editor->PresetName = presetName;
    // exec() returns only when the dialog has closed, so the editor can be deleted straight after
    // it. listView has to outlive this call.
    editor->exec();
    delete editor;
}
