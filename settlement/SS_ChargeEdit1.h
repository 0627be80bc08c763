#pragma once
// 收款单 / 付款单: the modal editor of one receipt or payment. A new one settles the stock
// documents of its settle condition (one line each); an existing one is read from v_ss_charge and
// v_ss_chargedetail. The save is the documents' AA_EditBill/ road; the window closes after it.
#include "chargecalc.h"

#include "stockdocs/saveoutcome.h"

#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <memory>

class ActivityIndicator;
class GridView;
class NumberEdit;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class TFrm_AA_OneQuery;
class TFrm_AA_TwoQuery;
class TPickBox;

class TFrm_SS_ChargeEdit1 : public QDialog, private MemTable::Listener {
    Q_OBJECT
public:
    explicit TFrm_SS_ChargeEdit1(QWidget *owner = nullptr);
    ~TFrm_SS_ChargeEdit1() override;

    // Set by the opener before the window is shown.
    int BillID = 0;
    int EditMode = 0;  // 0 new, 1 existing
    int ViewOnly = 0;
    int BillType = 0;  // 0 receipt, 1 payment
    QString SettleCondition;
    // Read by the opener afterwards.
    int Saved = 0;
    int PassFlag = 0;
    bool HeaderReady = false;
    QString HeaderLabelKey, LineGridKey;
    double TotalAmt = 0, RealAmt = 0;

    const ChargeKind &Kind() const { return ChargeKindOf(BillType); }

    // Components, made when the window is first shown (after its reads went out).
    QLabel *LB_BillTitle = nullptr;
    QLabel *LB_Date = nullptr, *LB_Code = nullptr, *LB_Company = nullptr, *LB_Payer = nullptr, *LB_Due = nullptr,
           *LB_Real = nullptr, *LB_Method = nullptr;
    QWidget *Panel1 = nullptr;  // header
    QWidget *Panel5 = nullptr;  // amounts
    ActivityIndicator *AID_Label = nullptr, *AID_Cmmon = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QLineEdit *Edit1 = nullptr, *EditOP = nullptr;
    TPickBox *Box_Company = nullptr;
    QLineEdit *Edit5 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;
    TPickBox *Box_ZG = nullptr, *Box_KJ = nullptr, *Box_SKR = nullptr, *Box_YWY = nullptr, *Box_Department = nullptr;
    QComboBox *Edit2 = nullptr;
    NumberEdit *Edit12 = nullptr, *Edit7 = nullptr, *Edit11 = nullptr, *Edit6 = nullptr;
    TPickBox *Box_SKFS = nullptr, *Box_Invoice = nullptr;
    QLineEdit *Edit14 = nullptr;
    GridView *cxGrid2 = nullptr;  // the line view cxGDBTV_D1
    QMenu *DetailPop1 = nullptr;
    QAction *N_View = nullptr, *N_DeleteLine = nullptr, *N_DeleteAll = nullptr, *N_Export = nullptr, *N_Clipboard = nullptr;
    QLabel *Label29 = nullptr;
    QComboBox *BoxPrintStyle = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *BitBtn4 = nullptr;  // 全收(&A)
    QPushButton *BitBtn1 = nullptr;  // 保存(&S)
    QPushButton *BitBtn3 = nullptr;  // 退出(&C)
    // The hidden lookup panels, made at the first drop-down.
    QWidget *PL_OneQuery = nullptr, *PL_TwoQuery = nullptr;
    TFrm_AA_OneQuery *Frm_AA_OneQuery1 = nullptr;
    TFrm_AA_TwoQuery *Frm_AA_TwoQuery1 = nullptr;

    MemTable FDM_Master1, FDM_Detail1;
    HttpClientPtr NHP_Master1, NHP_Detail1, NHP_DefaultData, NHP_Edit1;

    void InitBill();
    void FillBillHeader();
    void SetNewBillDefaults();
    void CalcBillTotals();
    void SettleAllClick();     // 全收(&A)
    void SaveClick();          // 保存(&S)
    void ViewLineClick();      // 查看送货单
    void DeleteLineClick(bool all);
    QString ClipboardText() const;
    // The header as shown, for the save.
    ChargeHeader HeaderSnapshot() const;

    void setVisible(bool visible) override;

    bool isLoading() const { return m_loads > 0; }
    bool isSaving() const { return m_saving; }
    bool linesLocked() const { return m_locked; }

signals:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void setModeTexts();
    void startHeaderLoad();
    void startLinesLoad();
    void linesArrived(const std::shared_ptr<MemTable> &lines, const std::shared_ptr<MemTable> &docs);
    void applyArrived();
    void applyLines(MemTable &lines, MemTable &docs);
    void loadDone();
    void lockDocument();
    void copyCompany();
    void buildLookups();
    void dropDown(TPickBox *box);
    void sendSave();
    void checkThenSave();
    void takeServerDocument(ServerDocument &d, const EditBillSnapshot &sent);
    void bindLines();
    void applySaveResult(const EditBillResult &r);
    QList<QWidget *> enterOrder() const;
    void focusNext(QWidget *from);

    void cellsChanged(int row, int firstField, int lastField) override;
    void rowsRemoved(int first, int last) override;
    void tableReset() override;
    void tableDestroyed() override {}

    QHash<QString, QString> m_loaded;  // the header row as the request would write it
    int m_loads = 0;
    int m_bulk = 0;      // lines written in a run: the totals follow once at its end
    bool m_started = false;       // the reads went out
    bool m_shown = false;
    bool m_linesLoading = false;
    bool m_waitShown = false;     // the wait window over the lines read
    bool m_painted = false;
    std::function<void()> m_arrived;  // the lines read, until the window has painted
    static constexpr int kPaintWaitMs = 250;  // longest wait for that first paint
    bool m_saving = false;
    bool m_locked = false;
    UnknownSave m_unknown;   // the last save got no usable reply: the next one asks the server first
    MemTable m_loadedLines;  // an existing document's lines as read
};
