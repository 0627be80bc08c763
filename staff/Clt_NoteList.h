#pragma once
// "记事本": the operator's own notes and the notes other operators opened to everyone.

#include "officelist.h"

OfficeListSpec NoteListSpec();

class TFrm_Clt_NoteList : public TOfficeList {
    Q_OBJECT
public:
    explicit TFrm_Clt_NoteList(QWidget *owner = nullptr);

protected:
    void prepareList() override;
};
