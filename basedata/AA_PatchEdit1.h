#pragma once
// The batch update value dialog: the one value a batch update writes into every ticked record.
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QList>
#include <QPair>

class QComboBox;
class QLabel;
class QPushButton;

// What a kind offers: a fixed list, or the entries in use of a dictionary table.
struct PatchKindSpec {
    QString caption;                       // of Label4
    QList<QPair<QString, int>> entries;    // fixed lists
    int preselected = 0;                   // index into entries
    QString table, keyField, nameField;    // lookup kinds
    bool lookup() const { return !table.isEmpty(); }
};
// False for an unknown kind.
bool PatchKindInfo(int kind, PatchKindSpec &kindDef);
// The refusal of the empty entry of a lookup kind ("" = refused without a message).
QString PatchEmptyEntryRefusal(int kind);

class TFrm_AA_PatchEdit1 : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_AA_PatchEdit1(QWidget *owner = nullptr);

    int PatchKind = 0;
    int PatchValue = 0;
    int PatchConfirmed = 0;
    QString LookupTable, LookupKeyField, LookupCondition;
    QString PatchNameField;
    QString PatchName;

    QLabel *Label4 = nullptr;
    QComboBox *BoxGoodsFlag = nullptr;
    QPushButton *BitBtn2 = nullptr;  // 确定(&O)
    QPushButton *BitBtn3 = nullptr;  // 取消(&C)
    HttpClientPtr NHP_Master1;
    MemTable FDM_Master1;

    bool isLoading() const { return m_loading; }
    void accept() override;  // 确定(&O)

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FillLookupBox();
    bool m_shown = false;
    bool m_loading = false;
};
