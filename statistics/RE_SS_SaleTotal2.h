#pragma once
// The stock summary by product (库存汇总统计): opening, in, out and closing stock of each product
// for a period on the document or audit date, in a banded grid; products without movement can
// be hidden without a new read; category subtotals.

#include "statkind.h"
#include "statshell.h"

#include <memory>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QTabWidget;
class TPickBox;
struct BandSlot;

class TFrm_RE_SS_SaleTotal2 : public TStatShell {
    Q_OBJECT
public:
    explicit TFrm_RE_SS_SaleTotal2(QWidget *parent = nullptr);
    ~TFrm_RE_SS_SaleTotal2() override;

    QString PeriodFrom, PeriodTo;
    QString ProductCondition, DocumentCondition;
    StatReportRequest LastRequest;  // of the last read

    QTabWidget *PageControl1 = nullptr;
    QWidget *GridPanel1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;       // period row, always on
    QToolButton *SpdSelDate = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QDateEdit *DateTimePicker2 = nullptr;
    QCheckBox *CheckBox6 = nullptr;       // product text
    QLineEdit *Edit3 = nullptr;
    QCheckBox *CheckBox2 = nullptr;       // warehouse
    TPickBox *Box_Store = nullptr;
    QGroupBox *RadioGroup1 = nullptr;     // 日期类型
    QButtonGroup *DateKinds = nullptr;
    QToolButton *SpeedButton3 = nullptr;  // 统计
    QCheckBox *CB_Filter = nullptr;
    QMenu *PM_SelDate = nullptr;

    // The rows of FDM_Master1 (every row of the last read) with some movement: with CB_Filter
    // ticked the grid shows only these.
    QVector<int> MovingRows;

    int dateKind() const;
    void StatClick();
    void QuickPeriod(const QString &caption);
    void DateKindClick(int index);
    void ApplyNoMovementFilter();

protected:
    void configureColumns(GridBuildOptions &options) override;
    void columnsBuilt() override;
    StatReader prepareRead() override;
    void afterRead() override;
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<QList<BandSlot>> m_bands;
    std::shared_ptr<QVector<int>> m_pendingMoving;
    bool m_shown = false;
};
