#pragma once
// The entry dialog of the system dictionary: adds or changes one entry of one list.
#include "dictionary.h"
#include "recordeditor.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class GridView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFrm_AA_BaseEdit1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_BaseEdit1(QWidget *owner = nullptr);
    ~TFrm_AA_BaseEdit1() override;

    // Set by the opener before the dialog is shown.
    DictionarySpec Spec;  // without its condition
    int Mode = 0;         // 0 add, 1 change
    QPointer<GridView> TargetView;
    QString PrefillName;
    // Set by the dialog.
    qint64 RecordId = 0;
    int SaveAction = 0;  // 0 save as new and stay, 1 add and close, 2 change and close
    bool ReloadList = false;  // an entry was saved whose key the reply did not give

    QLabel *Label4 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QCheckBox *CheckBox2 = nullptr;  // defaultflag
    QCheckBox *CheckBox1 = nullptr;  // useflag
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn3 = nullptr;

    HttpClientPtr NHP_Edit1;
    MemTable FDM_Edit1;  // the entry as stored on the server

    // True while a load or save runs.
    bool isBusy() const { return m_save.busy > 0; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void save(int action);
    void fillCodeFromName();
    void clearInputs();
    void focusName();
    DictionaryEntry typedEntry() const;
    DictionaryEntry storedEntry() const;
    void copyIntoTarget();
    bool m_shown = false;
    EditorSaveState m_save;
};

// Copies the first row of entry into the data set of view: the current row (editCurrent) or a
// new one; fields by name in the data set's order, up to the first one entry lacks (the fields
// named in keep are left as they are); then posts.
void CopyEntryIntoView(GridView *view, const MemTable &entry, bool editCurrent, const QStringList &keep = {});
