/*
 * Declares a titled text editor with one extra check box, whose overridden hooks load, check and
 * save the note, and a function that runs it modally.
 */
#pragma once
// "记事本资料": the editor of one note (oa_note).

#include "officeeditor.h"
#include "officerequests.h"

class QCheckBox;

class TFrm_Clt_NoteEdit1 : public TTitledTextEditor {
    Q_OBJECT
public:
    explicit TFrm_Clt_NoteEdit1(QWidget *owner = nullptr);

    QCheckBox *CheckBox1 = nullptr;  // 私有

    NoteInput typedNote() const;

protected:
    void showRecord(bool existing) override;
    bool validateRecord() override;
    SaveWork prepareSave() override;
};

void OpenNoteEditor(QWidget *owner, GridView *listView, int editMode);
