/*
 * Edits one note: title and content come from the titled text base class, and this class adds the
 * check box for a private note. The base class's hooks fill, check and save the record, while
 * typedNote gathers the three values for either kind of save. OpenNoteEditor sets the mode and the
 * list before running the dialog.
 */
#include "Clt_NoteEdit1.h"

#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/memtable.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

// Saves name the table, while the view is what the spec and the reload after a save use; both
// requests need the two names in the right places.
const QString kTable = QStringLiteral("oa_note");
const QString kView = QStringLiteral("v_oa_note");
const QString kKey = QStringLiteral("noteid");

}  // namespace

TFrm_Clt_NoteEdit1::TFrm_Clt_NoteEdit1(QWidget *owner) : TTitledTextEditor(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_NoteEdit1"));
    setWindowTitle(QStringLiteral("记事本资料"));
    RecordEditorSpec cfg;
    cfg.keyField = kKey;
    cfg.view = kView;
    cfg.addRight = QStringLiteral("0103103");
    cfg.editRight = QStringLiteral("0103104");
    cfg.aliasView = false;
    setSpec(cfg);
    CheckBox1 = new QCheckBox(QStringLiteral("私有"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    layBoxes({}, {Edit1}, CheckBox1);
    resize(600, 420);
}

NoteInput TFrm_Clt_NoteEdit1::typedNote() const
{
    return {titleText(), contentText(), CheckBox1->isChecked()};
}

void TFrm_Clt_NoteEdit1::showRecord(bool existing)
{
    showTitledText(existing);
    // A new note starts private; an existing one shows the state held in the loaded row.
    CheckBox1->setChecked(existing ? NoteIsPrivate(FDM_Edit1) : true);
}

bool TFrm_Clt_NoteEdit1::validateRecord()
{
    return checkTitledText({});
}

TRecordEditor::SaveWork TFrm_Clt_NoteEdit1::prepareSave()
{
    const NoteInput in = typedNote();
    // The time is taken once for each save and passed on with the operator's id, on the insert
    // path as on the update path.
    const QDateTime now = QDateTime::currentDateTime();
    const int op = Session().OperatorId;
    const HttpClientPtr client = NHP_Edit1;
    // SaveAction 2 updates; any other value inserts, with a duplicate condition built from the
    // title.
    if (SaveAction != 2)
        return InsertWork(client,
                          {1, kTable, QString::fromLatin1(kNoteFields), NoteInsertValues(in, now, op), TitleDuplicateCondition(in.title),
                           QStringLiteral("标题"), kKey, 0, 0, 0, kView},
                          true);
    const RecordUpdate u = BuildNoteUpdate(in, FDM_Edit1, RecordId, now, op);
    return UpdateWork(client, ReloadingUpdate(u, kTable, kView, kKey), u.unchanged(), true);
}

void OpenNoteEditor(QWidget *owner, GridView *listView, int editMode)
{
    auto *editor = new TFrm_Clt_NoteEdit1(owner);
    editor->EditMode = editMode;
    editor->ListView = listView;
    editor->exec();
    delete editor;
}
