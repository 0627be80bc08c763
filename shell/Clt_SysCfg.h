#pragma once
// The system settings dialog: the account set's function switches and number formats (rows of
// xt_accountset) and the document numbering rules (rows of xt_billconfig), edited in place in two
// grids and saved together in one AA_EditBill/ request that carries the changed rows.
// The dialog ends with QDialog::Accepted (and Saved 1) after a successful save; the main window
// then reloads the settings.

#include "platform/httpclient.h"
#include "platform/json.h"
#include "platform/memtable.h"

#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class ActivityIndicator;
class DetailChangeEncoder;
class GridView;
class QPushButton;
class QTabWidget;

// Remark of the rows whose value is a yes/no switch.
inline constexpr char16_t kSwitchRemark[] = u"1---是   0---否";

// The lists of the numbering editors.
QStringList BillCodeTypes();   // 年 .. 自定义
QStringList BillSeparators();  // "", "-", "."
QStringList BillStartNos();    // 01 .. 00000001

// The value a setting row is posted with: on a switch row anything but "0" and "1" becomes "1";
// other rows keep what was typed.
QString PostedSettingValue(const QString &remark, const QString &value);

// The fields of a numbering row that its check reads.
struct BillNumberRule {
    QString billmark;
    QString codetype;
    QString separator;
    QString startno;
    bool dateseparator = false;
};
// codetype outside its list becomes "自定义", startno outside its list "0001".
void CorrectBillNumberRule(BillNumberRule &rule);
// The example number of a corrected rule on the given day.
QString BillNumberExample(const BillNumberRule &rule, const QDate &today);

// The row checks, on a shown row of the loaded tables: the corrections are written into the row.
void CheckSettingRow(MemTable &settings, int row);
void CheckNumberingRow(MemTable &numbering, int row, const QDate &today);

// The save request with the changed rows of both tables (encoder: the one of this request).
JsonObject SysCfgSaveRequest(const MemTable &settings, const MemTable &numbering, DetailChangeEncoder &encoder);
// Posts it with an encoder of its own: "" when saved, else Tr(msg) or Tr("保存失败！"). Never throws.
QString SaveSystemSettings(const HttpClient &client, const MemTable &settings, const MemTable &numbering);

class TFrm_Clt_SysCfg : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Clt_SysCfg(QWidget *parent = nullptr);
    ~TFrm_Clt_SysCfg() override;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    GridView *cxGrid1 = nullptr;
    GridView *cxGrid2 = nullptr;
    QWidget *Panel1 = nullptr;
    ActivityIndicator *AID_Tree = nullptr;
    QPushButton *BitBtn4 = nullptr;  // 保存
    QPushButton *BitBtn1 = nullptr;  // 退出
    MemTable FDM_Master1;            // settings
    MemTable FDM_Master2;            // numbering
    HttpClientPtr NHP_Master1, NHP_Master2, NHP_Edit1;
    int Saved = 0;

    void StartSettingsLoad();
    void StartNumberingLoad();
    void BitBtn4Click();
    bool isSaving() const { return m_saving; }

public slots:
    void reject() override;  // Esc and 退出; refused while a save runs
    void done(int result) override;  // closes both tables (unsaved edits are dropped)

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class RowCheck;
    void waitStep(QWidget *form, bool on, const QString &text);
    void numberingStep(bool on);
    void holdGrid(int index, bool on);
    void postPendingEdits();

    std::unique_ptr<RowCheck> m_check1, m_check2;
    int m_hold[2] = {0, 0};
    bool m_shown = false;
    bool m_saving = false;
};
