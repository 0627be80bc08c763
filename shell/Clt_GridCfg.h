#pragma once
// The dialog in which an operator edits the column configuration of one grid: captions, widths,
// order and visibility; restores the default layout or copies a layout to other operators.

#include "platform/httpclient.h"
#include "platform/json.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class GridView;
class QPushButton;
class QWidget;

// The staff pick of the copy: the operators chosen (in list order) and the source operator.
struct GridCfgStaffPick {
    bool confirmed = false;
    int sourceId = 0;
    QList<int> ticked;
};
// The pick dialog lives with the staff windows; their registration sets it.
using GridCfgStaffPicker = std::function<GridCfgStaffPick(QWidget *owner)>;
void SetGridCfgStaffPicker(GridCfgStaffPicker picker);
GridCfgStaffPicker GridCfgStaffPickerFn();

// The staff ids a copy goes to: the ticked ones other than the source, as decimal texts.
QStringList GridCfgCopyTargets(const GridCfgStaffPick &pick);

// The saved field names (the fields after the first, without the key and owner fields) and one
// value list per row for XT_ColCfg/.
QStringList GridCfgSavedFields(const MemTable &rows);
QStringList GridCfgValueLists(const MemTable &rows, const QString &gridName, int operatorId);
// The requests of the dialog (without sending).
JsonObject ColCfgRequest(const MemTable &rows, const QString &gridName);
JsonObject ColCopyRequest(const QString &gridName, int sourceId, const QStringList &targets);
// Posts them: "" when done, else the server's message or the failure text.
QString SaveGridConfig(const HttpClient &client, const MemTable &rows, const QString &gridName);
QString CopyGridConfig(const HttpClient &client, const QString &gridName, int sourceId, const QStringList &targets);

class TFrm_Clt_GridCfg : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_GridCfg(QWidget *parent = nullptr);
    ~TFrm_Clt_GridCfg() override;

    QString GridName;
    QString ConfigKind;
    int Changed = 0;
    int SourceOperatorId = 0;
    QStringList CopyTargets;

    GridView *cxGrid1 = nullptr;
    MemTable FDM_Master1;
    HttpClientPtr NHP_Edit1;
    QPushButton *SpeedButton7 = nullptr;  // 恢复默认列配置
    QPushButton *SpeedButton6 = nullptr;  // 复制操作员列配置
    QPushButton *BitBtn1 = nullptr;       // 保存
    QPushButton *BitBtn3 = nullptr;       // 退出

    void StartLoad();
    void BitBtn1Click();
    void SpeedButton7Click();
    void SpeedButton6Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void waitStep(QWidget *form, bool on, const QString &text);
    void postPendingEdit();
    bool m_shown = false;
};

// Opens the dialog for a grid when the operator has the right; non-zero when the configuration
// changed (the caller then loads its grid again).
int ShowGridColumnConfig(const QString &gridName, QWidget *parent = nullptr);
