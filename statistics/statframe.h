#pragma once
// The statistics window frame: tick-box filter rows on their pages (built from the kind's rows),
// 全勾/全清/统计, the statistics type, the grouping box, the caption worker, the report condition
// and, in the summaries, the server grouping by the chosen expression. The stock-in/out and
// receipt/payment detail and summary windows are this frame with their StatWindowKind.

#include "statkind.h"
#include "statshell.h"

#include <QHash>

class ActivityIndicator;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QGridLayout;
class QLineEdit;
class QTabWidget;
class TPickBox;

class TStatFrame : public TStatShell {
    Q_OBJECT
public:
    TStatFrame(const StatWindowKind &kind, int direction, QWidget *parent = nullptr);
    ~TStatFrame() override;

    const StatWindowKind &Kind;
    const int Direction;
    QString FilterCondition;
    QString ReportCondition;  // of the last read (also the print condition)
    QString CaptionKey;

    QTabWidget *PageControl1 = nullptr;
    QList<QWidget *> GridPanels;
    ActivityIndicator *AID_Label = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QButtonGroup *RadioButtons = nullptr;
    QToolButton *SpeedButton26 = nullptr;  // 全勾
    QToolButton *SpeedButton27 = nullptr;  // 全清
    QToolButton *SpeedButton3 = nullptr;   // 统计
    QComboBox *Box_Billtype = nullptr;     // document kinds (stock windows)
    QMenu *PM_Print = nullptr;

    // Widgets by their names ("CheckBox1", "DateTimePicker1", "Edit2", "Box_KDR", "Label3").
    template <class T> T *part(const QString &name) const { return qobject_cast<T *>(m_parts.value(name)); }

    int typeIndex() const;
    void setTypeIndex(int index);
    QStringList checkedKinds() const;
    void setKindChecked(int index, bool checked);

    void StatClick();       // 统计
    void SetAllChecks(bool on);
    void PrintClick();
    // The rows' values as the panel holds them now.
    QList<StatRowValue> rowValues() const;

protected:
    void configureColumns(GridBuildOptions &options) override;
    StatReader prepareRead() override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPanel();
    void addRow(const StatFilterRow &row, QGridLayout *grid, int &line);
    void dropDown(const StatFilterRow &row);
    void startCaptionWorker();
    void printStyle(int styleId);
    QHash<QString, QWidget *> m_parts;
    QList<TPickBox *> m_boxes;
    int m_groupedType = 0;  // the type of the last column build (detail windows)
    bool m_shown = false;
};
