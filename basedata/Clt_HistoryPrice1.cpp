/*
 * Builds a dialog that lists earlier document lines of one product code in a paged grid. The
 * caller sets CompanyId, BillType, GoodsCode and LineTable before showing, because showEvent turns
 * them into captions, the grid key and the state of the check box, then starts the list's column
 * step. The condition lambda given to TPagedList looks at the check box and these fields when it
 * is called, not when it is set. HistoryLoaded keeps the check box from starting a read before the
 * list has reported its first one.
 */
#include "Clt_HistoryPrice1.h"

#include "core/request.h"
#include "core/texthelpers.h"
#include "platform/gridview.h"
#include "shell/Main.h"
#include "shell/gridkit.h"
#include "shell/pagedlist.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

QString HistoryPriceCondition(bool allCompanies, int companyId, const QString &goodsCode, int billType)
{
    // Starts with " and ", so the result has to follow another condition. For company 7, code A1
    // and billType 0 it is " and a.companyid=7 and a.tablecode='A1'" plus the stock-in part.
    const QString code = QStringLiteral(" and a.tablecode='") + QuotedSQLText(goodsCode) + QStringLiteral("'");
    QString condition = allCompanies ? code : QStringLiteral(" and a.companyid=") + QString::number(companyId) + code;
    // A billType other than 0 takes the stock-out branch.
    condition += billType == 0 ? QStringLiteral(" and a.billtype=0 and a.by_billtype='正常入库'")
                               : QStringLiteral(" and a.billtype=1 and a.by_billtype='正常出库'");
    return condition;
}

TFrm_Clt_HistoryPrice1::TFrm_Clt_HistoryPrice1(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("产品历史价格"));
    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    cxGDBTV_M->setToolTip(QStringLiteral("单击右键更多操作......"));
    cxGDBTV_M->setFooterVisible(true);
    ApplyListGridLook(cxGDBTV_M);
    cxGDBTV_M->setDataTable(&FDM_Master1);

    List = new TPagedList(this, cxGDBTV_M, &FDM_Master1);
    // An always-true search part, which gives the tail's leading " and " something to follow.
    List->SearchCondition = QStringLiteral(" 1=1");
    // CheckBox1 is still null here, so this lambda must not be called before the box is created
    // further down.
    List->ConditionTail = [this] { return HistoryPriceCondition(CheckBox1->isChecked(), CompanyId, GoodsCode, BillType); };
    List->CheckedReader = [](MemTable &rows, const HttpClient &client, const QString &condition) {
        ReportRequest r;
        r.condition1 = condition;
        r.sort = QStringLiteral("a.billdate desc,a.tablecode asc");
        return LoadReport(rows, client, r);
    };
    List->ListRead = [this] { HistoryLoaded = true; };
    GridBuildOptions &o = List->BuildOptions;
    o.summaries = true;
    o.imageItems.insert(QStringLiteral("billsource"),
                        {{0, QStringLiteral("电脑端"), 0}, {1, QStringLiteral("手机端"), 1}});
    o.imageItems.insert(QStringLiteral("billstate"),
                        {{0, QStringLiteral("待审核"), 0}, {1, QStringLiteral("已审核"), 1}, {2, QStringLiteral("已作废"), 2}});
    List->StatusBar1->hide();
    List->TreeTabs->hide();
    List->SearchEdit->hide();
    List->SearchButton->hide();

    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    LB_Msg = new QLabel(this);
    LB_Msg->setObjectName(QStringLiteral("LB_Msg"));
    LB_Msg->setAlignment(Qt::AlignCenter);
    LB_Msg->setWordWrap(true);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setText(QStringLiteral("导出"));
    SpBtClose = new QToolButton(this);
    SpBtClose->setText(QStringLiteral("退出"));
    auto *top = new QHBoxLayout;
    top->addWidget(CheckBox1);
    top->addWidget(LB_Msg, 1);
    top->addWidget(SpeedButton2);
    top->addWidget(SpBtClose);

    AutoResfreshPop1 = new QMenu(this);
    // Refresh1 and N5 are the list's own actions under a second name; the menu creates none.
    Refresh1 = List->RefreshAction;
    AutoResfreshPop1->addAction(Refresh1);
    AutoResfreshPop1->addSeparator();
    N5 = List->GridConfigAction;
    AutoResfreshPop1->addAction(N5);
    AttachGridMenu(cxGDBTV_M, AutoResfreshPop1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(top);
    layout->addWidget(cxGDBTV_M, 1);

    // setChecked in showEvent also fires this. With CompanyId 0 the box turns on, HistoryLoaded is
    // still false, and no read starts ahead of RunColumnStep.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] {
        if (!HistoryLoaded)
            return;
        List->SearchCondition = QStringLiteral(" 1=1");
        List->ReadList();
    });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { ExportGridToFile(this, cxGDBTV_M); });
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_HistoryPrice1::~TFrm_Clt_HistoryPrice1()
{
    // The member table dies before QWidget deletes the child grid, so the grid has to let go of it
    // first.
    cxGDBTV_M->setDataTable(nullptr);
}

void TFrm_Clt_HistoryPrice1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!SizeOnFirstShow(this, m_shown))
        return;
    List->SearchCondition = QStringLiteral(" 1=1");
    // CompanyId 0 gives no company to narrow to, so the list starts with all of them.
    CheckBox1->setChecked(CompanyId == 0);
    if (LineTable && LineTable->isOpen() && LineTable->currentRow() >= 0) {
        const int row = LineTable->currentRow();
        const RowCells cells(*LineTable, row);
        LB_Msg->setText(cells.text("tablecode") + QLatin1Char(' ') + cells.text("name") + QLatin1Char(' ') + cells.text("goodsmodal"));
    }
    if (BillType == 0) {
        CheckBox1->setText(QStringLiteral("显示全部厂商"));
        List->GridConfigKey = QStringLiteral("厂商历史价格主项");
    } else {
        CheckBox1->setText(QStringLiteral("显示全部客户"));
        List->GridConfigKey = QStringLiteral("客户历史价格主项");
    }
    // Comes last because the grid key and the condition's inputs must be set by then.
    List->RunColumnStep();
}

void TFrm_Clt_HistoryPrice1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

