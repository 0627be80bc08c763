/*
 * Imports many picked files in one go through a table of upload rows. The first show fills the
 * choices and loads the table's columns, picked files are appended as rows, and the save button
 * copies the rows and sends them one after the other in a background operation. That operation
 * works on its copies and reaches the dialog only through onMain, where it writes each row's new
 * status and the progress. The flag m_busy ties the parts together: while a load or an import
 * runs, the rows cannot be added, removed or sent again and the dialog cannot be closed.
 */
#include "Clt_InputFile1.h"

#include "Clt_PicFile3.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TFrm_Clt_InputFile1::TFrm_Clt_InputFile1(QWidget *owner)
    : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>()), NHP_File1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_Clt_InputFile1"));
    resize(953, 527);
    auto *v = new QVBoxLayout(this);
    auto *bandWidget = new QWidget(this);
    bandWidget->setAutoFillBackground(true);
    QPalette white = bandWidget->palette();
    white.setColor(QPalette::Window, Qt::white);
    bandWidget->setPalette(white);
    bandWidget->setFixedHeight(70);
    auto *band = new QHBoxLayout(bandWidget);
    Label1 = new QLabel(bandWidget);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    AID_Tree = new ActivityIndicator(bandWidget);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->hide();
    ProgressBar1 = new QProgressBar(bandWidget);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    band->addWidget(Label1, 1);
    band->addWidget(AID_Tree);
    band->addWidget(ProgressBar1);
    v->addWidget(bandWidget);

    auto *buttons = new QHBoxLayout;
    auto tool = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        buttons->addWidget(b);
        return b;
    };
    SpBtAdd = tool("SpBtAdd", QStringLiteral("选择图文"));
    SpeedButton2 = tool("SpeedButton2", QStringLiteral("删除"));
    SpeedButton4 = tool("SpeedButton4", QStringLiteral("清空"));
    buttons->addStretch(1);
    buttons->addWidget(new QLabel(QStringLiteral("匹配方式："), this));
    BoxPrintStyle1 = new QComboBox(this);
    BoxPrintStyle1->setObjectName(QStringLiteral("BoxPrintStyle1"));
    BoxPrintStyle1->setFixedWidth(120);
    BoxPrintStyle1->setMaxVisibleItems(20);
    buttons->addWidget(BoxPrintStyle1);
    buttons->addWidget(new QLabel(QStringLiteral("分隔符："), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(100);
    buttons->addWidget(Edit1);
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    buttons->addWidget(Label3);
    BoxPrintStyle2 = new QComboBox(this);
    BoxPrintStyle2->setObjectName(QStringLiteral("BoxPrintStyle2"));
    BoxPrintStyle2->setFixedWidth(100);
    buttons->addWidget(BoxPrintStyle2);
    v->addLayout(buttons);

    cxGDBTV_M = new GridView(this);
    // The grid works on FDM_Master1 through its address, so rows appended to or deleted from the
    // table later need no copying into the grid.
    SetUpUploadGrid(cxGDBTV_M, &FDM_Master1);
    v->addWidget(cxGDBTV_M, 1);

    auto *bottom = new QHBoxLayout;
    BitBtn4 = new QPushButton(QStringLiteral("保存(&O)"), this);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the separator
    // field could press one of them and start the import or close the dialog.
    BitBtn4->setAutoDefault(false);
    BitBtn1 = new QPushButton(QStringLiteral("退出(&C)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAutoDefault(false);
    bottom->addStretch(1);
    bottom->addWidget(BitBtn4);
    bottom->addWidget(BitBtn1);
    v->addLayout(bottom);

    connect(SpBtAdd, &QToolButton::clicked, this, &TFrm_Clt_InputFile1::ChooseFiles);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFrm_Clt_InputFile1::RemoveCurrentRow);
    connect(SpeedButton4, &QToolButton::clicked, this, &TFrm_Clt_InputFile1::ClearUnsentRows);
    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_Clt_InputFile1::StartPictureImport);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_InputFile1::~TFrm_Clt_InputFile1()
{
    // The operations run on behalf of this dialog, so its destructor waits for them, for 30000 ms
    // at most.
    waitForWorkers(this, 30000);
}

void TFrm_Clt_InputFile1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog gets further show events, for example after being hidden. Without this guard they
    // would reset the chosen matching way and load the rows again.
    if (m_shown)
        return;
    m_shown = true;
    ObjectWord = QStringLiteral("产品");
    setWindowTitle(Tr(QStringLiteral("导入") + ObjectWord + QStringLiteral("图文")));
    BoxPrintStyle1->clear();
    BoxPrintStyle1->addItems(MatchWayTexts(ObjectWord));
    BoxPrintStyle1->setCurrentIndex(0);
    Label1->setText(Tr(QStringLiteral("    说明：通过文件数据快速导入到系统中！如匹配成功，则添加到相应的") + ObjectWord
                       + QStringLiteral("中；如匹配不成功，则自动新增") + ObjectWord + QStringLiteral("！")));
    Label3->setText(Tr(QStringLiteral("新增") + ObjectWord + QStringLiteral("时图片名称作为：")));
    BoxPrintStyle2->clear();
    BoxPrintStyle2->addItems({Tr(ObjectWord + QStringLiteral("编号")), Tr(ObjectWord + QStringLiteral("名称"))});
    // Index 1 is the name and 0 the code. StartPictureImport passes this index on and not the
    // text, so the order of the two entries matters.
    BoxPrintStyle2->setCurrentIndex(1);
    SizeToMainClient(this);
    LoadCondition = QStringLiteral("picfileid=0");
    LoadFileRows();
}

void TFrm_Clt_InputFile1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_Clt_InputFile1::done(int result)
{
    // Escape, the exit button and the window's close box all end here through reject, so this one
    // test keeps the dialog open. It holds during the first load too, because LoadFileRows also
    // sets m_busy.
    if (m_busy)
        return;  // an import runs: its rows' outcome must be known first
    FDM_Master1.close();
    QDialog::done(result);
}

void TFrm_Clt_InputFile1::setBusy(bool busy)
{
    m_busy = busy;
    // The two combo boxes and the separator field stay enabled. That does not disturb a running
    // import, which took their values before it started.
    for (QWidget *w : std::initializer_list<QWidget *>{SpBtAdd, SpeedButton2, SpeedButton4, BitBtn4, BitBtn1})
        w->setEnabled(!busy);
}

void TFrm_Clt_InputFile1::LoadFileRows()
{
    setBusy(true);
    LoadUploadRows(this, NHP_Master1, LoadCondition, &FDM_Master1, cxGDBTV_M, [this] {
        setBusy(false);
        // setBusy has just enabled the save button; it is switched off again when the load did not
        // open the table, as there is then nothing to save into.
        BitBtn4->setEnabled(FDM_Master1.isOpen());
        emit loaded();
    });
}

void TFrm_Clt_InputFile1::ChooseFiles()
{
    if (m_busy)
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() == QDialog::Accepted)
        AppendFiles(dialog.selectedFiles());
}

void TFrm_Clt_InputFile1::AppendFiles(const QStringList &paths)
{
    // The rows need the columns that LoadFileRows brings, so nothing is appended before the table
    // is open.
    if (!FDM_Master1.isOpen())
        return;
    QStringList refused;
    for (const QString &path : paths) {
        QString refusal;
        // A refused file is only noted and the loop goes on: with three paths and the second
        // refused, two rows are added and one message follows at the end.
        const UploadRow r = RowOfChosenFile(path, &refusal);
        if (!refusal.isEmpty()) {
            refused << refusal;
            continue;
        }
        AppendUploadRow(FDM_Master1, r, ReferBillType);
    }
    if (!refused.isEmpty())
        ShowInfo(refused.join(QStringLiteral("\r\n")));
}

void TFrm_Clt_InputFile1::RemoveCurrentRow()
{
    const int row = CurrentTableRow(cxGDBTV_M);
    // The row is tested before it is used to read the table, so no selection ends here. A row with
    // upstatus 1 is kept.
    if (m_busy || row < 0 || UploadRowAt(FDM_Master1, row).upstatus == 1)
        return;
    if (!AskYesNo(this, QStringLiteral("是否确定删除数据？")))
        return;
    FDM_Master1.setCurrentRow(row);
    FDM_Master1.deleteCurrent();
}

void TFrm_Clt_InputFile1::ClearUnsentRows()
{
    if (m_busy || !FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    if (!AskYesNo(this, QStringLiteral("是否确定清空数据？")))
        return;
    // Goes from the last row to the first, because a deletion moves the rows after it. With three
    // rows and upstatus 1 on the middle one, it deletes row 2, skips row 1 and deletes row 0.
    for (int row = FDM_Master1.rowCount() - 1; row >= 0; --row) {
        if (UploadRowAt(FDM_Master1, row).upstatus == 1)
            continue;
        FDM_Master1.setCurrentRow(row);
        FDM_Master1.deleteCurrent();
    }
}

void TFrm_Clt_InputFile1::StartPictureImport()
{
    if (m_busy)
        return;
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0) {
        ShowInfo(Tr(QStringLiteral("请选择图文！")));
        return;
    }
    // A cell still being edited is posted first, so that its value is among the rows copied below.
    if (FDM_Master1.state() != MemTable::State::Browse)
        FDM_Master1.post();
    const QString way = BoxPrintStyle1->currentText();
    MatchColumn = MatchColumnOf(way, ObjectWord);
    const bool separatorWay = MatchWayUsesSeparator(way);
    const QString separator = Edit1->text();
    // The separator is required only for the matching ways that use it; for the others the field
    // may stay empty.
    if (separatorWay && separator.isEmpty()) {
        ShowInfo(Tr(QStringLiteral("分隔符不能为空！")));
        Edit1->setFocus();
        return;
    }
    // Rows and match keys are copied here, before the operation starts, so the background part
    // never reads the table or the input fields. Both vectors share one index: rows[i] goes with
    // matches[i] and with table row i.
    QVector<UploadRow> rows;
    QVector<ImportMatch> matches;
    for (int i = 0; i < FDM_Master1.rowCount(); ++i) {
        rows.append(UploadRowAt(FDM_Master1, i));
        matches.append({MatchColumn, MatchKeyOf(rows.last().username, separatorWay, separator), BoxPrintStyle2->currentIndex()});
    }
    setBusy(true);
    ProgressBar1->setRange(0, int(rows.size()));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    SetActivityIndicator(AID_Tree, true);
    // The pointer becomes null when the dialog is destroyed, so the operation holds it instead of
    // a plain this. The HTTP client is held by its own shared pointer.
    const QPointer<TFrm_Clt_InputFile1> self(this);
    const HttpClientPtr http = NHP_File1;
    const int kind = ReferBillType;
    const int opid = Session().OperatorId;
    auto notes = std::make_shared<QStringList>();
    RunOperation(this, Session().WaitSaveText, [self, http, rows, matches, kind, opid, notes] {
        const auto prepare = [&](int i) { return PrepareImport(rows[i], matches[i], opid, QDateTime::currentDateTime(), kind); };
        SendRowsInTurn(int(rows.size()), prepare, [&](int i, const PreparedPost &post) {
            QString why;
            const int status = SendPrepared(*http, post, rows[i].upstatus, &why);
            // Status 3 adds a line with the row's name and the reason; the notes are shown
            // together after the last row instead of stopping the run at each one.
            if (status == 3)
                *notes << rows[i].username + QStringLiteral("：") + why;
            onMain(self, [&](TFrm_Clt_InputFile1 *w) {
                // Index i still means the same table row, since adding and deleting are blocked
                // while busy. An unchanged status is not written.
                if (i < w->FDM_Master1.rowCount() && status != rows[i].upstatus)
                    w->FDM_Master1.setValue(i, w->FDM_Master1.fieldIndex(u"upstatus"), status);
                // The index counts from zero, so after the third of ten rows i is 2 and the bar
                // shows 3.
                w->ProgressBar1->setValue(i + 1);
            });
        });
    }, [self, notes] {
        onMain(self, [&](TFrm_Clt_InputFile1 *w) {
            w->ProgressBar1->hide();
            SetActivityIndicator(w->AID_Tree, false);
            // The dialog is released before the message, and imported comes last, when status,
            // progress and buttons are already final.
            w->setBusy(false);
            if (!notes->isEmpty())
                ShowInfo(notes->join(QStringLiteral("\r\n")));
            emit w->imported();
        });
    });
}

void RegisterPictureImportWindow()
{
    SetCommandWindow(QStringLiteral("B_B_Input_GoodsPic1"), [](QWidget *owner, const OpenRequest &) -> QWidget * {
        auto *w = new TFrm_Clt_InputFile1(owner);
        w->ReferBillType = 0;
        return w;
    });
}
