/*
 * Leads the user through importing a workbook on three tab pages, of which one is visible at a
 * time. Choosing a file lists its sheets, Next reads the chosen sheet into m_sheet and fills the
 * mapping editor from it, and a second Next hands sheet, mapping, clients and ledger to RunImport.
 * Reading and importing run on a worker that reaches the widgets through onMain, while m_busy
 * holds back the step buttons. InputFlag selects the kind and has to be set before the window is
 * first shown, since FormShow builds the kind list from it.
 */
#include "Clt_InputData1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/clicklabel.h"
#include "platform/screenplace.h"
#include "platform/worker.h"
#include "shell/commandtable.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

ImportFileOpener &fileOpener()
{
    // Built on the first call and shared from then on; it is returned by reference so that
    // SetImportFileOpener can replace it in place.
    static ImportFileOpener opener = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

QTreeWidget *resultList(const QString &column)
{
    auto *list = new QTreeWidget;
    list->setColumnCount(1);
    list->setHeaderLabels({column});
    list->setColumnWidth(0, 270);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setToolTip(QStringLiteral("单击右键操作更多......"));
    // Without this policy customContextMenuRequested is not emitted, and the constructor hangs the
    // export menu on that signal.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

// The texts come in the order the results were added, which is also the order of the exported
// file.
QStringList listTexts(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.append(list->topLevelItem(i)->text(0));
    return out;
}

// The template of the kind in the data folder; a template missing there is copied from the
// ones shipped with the program.
QString templatePath(int kind)
{
    const QString folder = Session().ExeDir + QStringLiteral("/Template");
    QString path = FindImportTemplate(folder, kind);
    if (!path.isEmpty())
        return path;
    const QString shipped = FindImportTemplate(QStringLiteral(":/shipped/Template"), kind);
    if (shipped.isEmpty())
        return {};
    QDir().mkpath(folder);
    path = QDir(folder).filePath(QFileInfo(shipped).fileName());
    // QFile::copy does not overwrite, so a file of that name already in the folder makes it fail
    // and the result is empty.
    if (!QFile::copy(shipped, path))
        return {};
    // Files copied out of Qt resources arrive read-only; the owner gets write access so that the
    // template can be filled in and saved.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return path;
}

}  // namespace

void SetImportFileOpener(ImportFileOpener opener)
{
    fileOpener() = std::move(opener);
}

QString ImportFileNotOpenedText(const QString &path)
{
    // The path stands on a line of its own with the platform's separators, so on Windows
    // C:/a/b.xls reads C:\a\b.xls.
    return Tr(QStringLiteral("没有找到可以打开此文件的程序，文件位置：")) + QStringLiteral("\n") + QDir::toNativeSeparators(path);
}

bool OpenImportFile(const QString &path)
{
    // An empty std::function throws when called, so it is tested first; an empty opener then ends
    // in the message like one that returns false.
    if (fileOpener() && fileOpener()(path))
        return true;
    ShowInfo(ImportFileNotOpenedText(path));
    return false;
}

// Only builds and connects the widgets. InputFlag is still 0 here because callers set it
// afterwards, so whatever depends on the kind belongs in FormShow.
TFrm_Clt_InputData1::TFrm_Clt_InputData1(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Frm_Clt_InputData1"));
    resize(840, 402);
    // The clients are held by shared pointers because a running import keeps its own copies, which
    // stay valid when the window goes.
    NHP_Edit1 = std::make_shared<HttpClient>();
    NHP_Query = std::make_shared<HttpClient>();
    NHP_Detail1 = HttpClient::makeLongRunning();
    // Made once per window and not per run, so a second run after going back to step 2 gets the
    // same ledger.
    m_ledger = std::make_shared<ImportLedger>();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto *top = new QLabel(QStringLiteral("    说明：通过Excel文件数据快速导入到系统中！"));
    // A label does not paint its own background by default; the white palette colour below shows
    // only with this on.
    top->setAutoFillBackground(true);
    QPalette pal = top->palette();
    pal.setColor(QPalette::Window, Qt::white);
    top->setPalette(pal);
    top->setFixedHeight(70);
    QFont bold = top->font();
    bold.setBold(true);
    top->setFont(bold);
    root->addWidget(top);

    PageControl1 = new QTabWidget;
    root->addWidget(PageControl1, 1);

    // step 1
    auto *page1 = new QWidget;
    auto *g1 = new QGridLayout(page1);
    g1->addWidget(new QLabel(QStringLiteral("1、请选择导入类别：")), 0, 0, 1, 2);
    Box_InputFlag = new QComboBox;
    g1->addWidget(Box_InputFlag, 1, 0, 1, 2);
    g1->addWidget(new QLabel(QStringLiteral("2、请选择文件：")), 2, 0);
    Label5 = new ClickLabel(QStringLiteral("查看导入模板"));
    Label5->setToolTip(QStringLiteral("查看导入模板"));
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setStyleSheet(QStringLiteral("color: blue; font-weight: bold; text-decoration: underline;"));
    g1->addWidget(Label5, 2, 1, Qt::AlignRight);
    Edit1 = new QLineEdit;
    // The path cannot be typed, so a new file comes in through chooseWorkbook, which reloads the
    // sheet names with it.
    Edit1->setReadOnly(true);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setText(QStringLiteral("选择文件"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(SpeedButton1);
    g1->addLayout(fileRow, 3, 0, 1, 2);
    g1->addWidget(new QLabel(QStringLiteral("3、请选择工作表：")), 4, 0, 1, 2);
    Box_Sheet = new QComboBox;
    g1->addWidget(Box_Sheet, 5, 0, 1, 2);
    g1->setRowStretch(6, 1);
    PageControl1->addTab(page1, QStringLiteral("请操作......"));

    // step 2
    auto *page2 = new QWidget;
    auto *v2 = new QVBoxLayout(page2);
    auto *caption2 = new QHBoxLayout;
    caption2->addWidget(new QLabel(QStringLiteral("请选择系统和文件字段进行匹配：")));
    auto *required = new QLabel(QStringLiteral("(带*号的为必选字段)"));
    required->setStyleSheet(QStringLiteral("color: red;"));
    caption2->addWidget(required);
    caption2->addStretch(1);
    v2->addLayout(caption2);
    ValueListEditor1 = new QTableWidget(0, 2);
    ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("系统字段"), QStringLiteral("文件字段")});
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->verticalHeader()->setDefaultSectionSize(20);
    ValueListEditor1->setColumnWidth(0, 160);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table and each combo box in it are watched, because Backspace and Delete go to whichever
    // of them has the focus.
    ValueListEditor1->installEventFilter(this);
    v2->addWidget(ValueListEditor1);
    PageControl1->addTab(page2, QStringLiteral("请操作......"));

    // step 3
    auto *page3 = new QWidget;
    auto *h3 = new QHBoxLayout(page3);
    auto *left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("以下成功导入的单据：")));
    ListView3 = resultList(QStringLiteral("成功信息"));
    left->addWidget(ListView3);
    auto *right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("以下由于错误未成功导入的单据：")));
    ListView2 = resultList(QStringLiteral("错误信息"));
    right->addWidget(ListView2);
    auto *third = new QVBoxLayout;
    third->addWidget(new QLabel(QStringLiteral("以下结果未知、可能已经导入的单据：")));
    ListView4 = resultList(QStringLiteral("未知信息"));
    third->addWidget(ListView4);
    h3->addLayout(left);
    h3->addLayout(right);
    h3->addLayout(third);
    PageControl1->addTab(page3, QStringLiteral("请操作......"));

    PopupMenu1 = new QMenu(this);
    QAction *n1 = PopupMenu1->addAction(QStringLiteral("导出成功信息(Txt)"));
    n1->setObjectName(QStringLiteral("N1"));
    PopupMenu1->addSeparator();
    QAction *n2 = PopupMenu1->addAction(QStringLiteral("导出错误信息(Txt)"));
    n2->setObjectName(QStringLiteral("N2"));
    QAction *n3 = PopupMenu1->addAction(QStringLiteral("导出未知信息(Txt)"));
    n3->setObjectName(QStringLiteral("N3"));
    connect(n1, &QAction::triggered, this, [this] { exportResults(ListView3); });
    connect(n2, &QAction::triggered, this, [this] { exportResults(ListView2); });
    connect(n3, &QAction::triggered, this, [this] { exportResults(ListView4); });
    // The three lists share one menu, and each action exports its own fixed list, whichever list
    // was clicked. The position arrives in viewport coordinates, hence the mapping through the
    // viewport.
    for (QTreeWidget *list : {ListView3, ListView2, ListView4})
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint &p) { PopupMenu1->popup(list->viewport()->mapToGlobal(p)); });

    // bottom band
    auto *bottom = new QWidget;
    bottom->setFixedHeight(50);
    auto *hb = new QHBoxLayout(bottom);
    LB_OfficialURL = new ClickLabel(Session().MakerWebBase);
    LB_OfficialURL->setCursor(Qt::PointingHandCursor);
    LB_OfficialURL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    LB_OfficialURL->onClick = [] { OpenWebAddress(QUrl(Session().MakerWebBase)); };
    hb->addWidget(LB_OfficialURL);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->hide();
    hb->addWidget(ProgressBar1, 1);
    BitBtn1 = new QPushButton(QStringLiteral("上一步(&P)"));
    BitBtn1->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("下一步(&N)"));
    BitBtn4 = new QPushButton(QStringLiteral("退出(&C)"));
    hb->addWidget(BitBtn1);
    hb->addWidget(BitBtn2);
    hb->addWidget(BitBtn4);
    root->addWidget(bottom);

    // The combo box reports index -1 when it is emptied; skipping that keeps the last kind in
    // InputFlag.
    connect(Box_InputFlag, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0)
            InputFlag = Box_InputFlag->itemData(i).toInt();
    });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    Label5->onClick = [this] { Label5Click(); };
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_InputData1::~TFrm_Clt_InputData1() = default;

void TFrm_Clt_InputData1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events can come again after the window was hidden. Without the flag each one would run
    // FormShow and throw the user back to step 1.
    if (!m_shown) {
        m_shown = true;
        FormShow();
        CenterOnOwner(this);  // sized after Qt placed it
    }
}

void TFrm_Clt_InputData1::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Keeps the window at 835 x 500 or more. The constructor's 840 x 402 becomes 840 x 500; the
    // resize raises another event, which passes the test and so ends the recursion.
    if (width() < 835 || height() < 500)
        resize(qMax(width(), 835), qMax(height(), 500));
}

void TFrm_Clt_InputData1::FormShow()
{
    const SessionSettings &s = Session();
    // Takes three quarters of the main window, dividing first in whole numbers: a width of 1366
    // gives 341 * 3 = 1023. Sizes of zero or less leave the window as it is.
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth / 4 * 3, s.MainClientHeight / 4 * 3);
    // Filling an empty combo box selects its first item, and the handler would then overwrite
    // InputFlag before findData below has used it.
    Box_InputFlag->blockSignals(true);
    Box_InputFlag->clear();
    // The second part of a pair is the text shown, the first is the kind number that the handler
    // reads back through itemData.
    for (const auto &item : ImportKindItems(InputFlag))
        Box_InputFlag->addItem(item.second, item.first);
    Box_InputFlag->setCurrentIndex(Box_InputFlag->findData(InputFlag));
    Box_InputFlag->blockSignals(false);
    setWindowTitle(ImportWindowCaption(InputFlag));
    showStep(1);
}

int TFrm_Clt_InputData1::step() const
{
    // The step is not stored apart: it is the tab index plus one, so the order in which the
    // constructor adds the pages matters.
    return PageControl1->currentIndex() + 1;
}

// Hiding the other tabs keeps the user from jumping between steps past the checks in BitBtn2Click.
// Hiding the current tab can make Qt select another, so the index is set last.
void TFrm_Clt_InputData1::showStep(int step)
{
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, i == step - 1);
    PageControl1->setCurrentIndex(step - 1);
}

void TFrm_Clt_InputData1::setBusy(bool busy, const QString &text)
{
    // The flag is what BitBtn1Click and BitBtn2Click test, so each setBusy(true) needs its
    // setBusy(false) or the wizard stays on its page.
    m_busy = busy;
    ShowWait(this, busy, text);
}

void TFrm_Clt_InputData1::SpeedButton1Click()
{
    const QString path = QFileDialog::getOpenFileName(this, QString(), QFileInfo(Edit1->text()).path(),
                                                      QStringLiteral("Excel文件(*.xls,*.xlsx) (*.xls *.xlsx)"),
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    // A cancelled dialog gives an empty path; the file and sheets chosen before stay.
    if (path.isEmpty())
        return;
    chooseWorkbook(path);
}

void TFrm_Clt_InputData1::chooseWorkbook(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        ShowInfo(Tr(QStringLiteral("您要导入的文件不存在，请重新选择！")));
        Edit1->setFocus();
        return;
    }
    Edit1->setText(path);
    // The old names go before the worker starts. If the new file cannot be read the box stays
    // empty, and step 1 refuses to go on.
    Box_Sheet->clear();
    Box_Sheet->setEditText(QString());
    setBusy(true, Session().WaitLoadText);
    // Turns null when the window is deleted, so the worker holds this and a copy of the path in
    // place of a bare pointer to the window.
    QPointer<TFrm_Clt_InputData1> self(this);
    startWorker(this, [self, path] {
        WorkbookReader reader;
        QString error;
        QStringList names;
        const bool ok = reader.open(path, &error);
        if (ok)
            names = reader.sheetNames();
        // The lambda uses the worker's locals by reference, so they must still exist while it
        // runs.
        onMain(self, [&](TFrm_Clt_InputData1 *w) {
            w->setBusy(false, QString());
            // Backquotes are dropped from the shown name only. The sheet is later read by its
            // position in this box, so the items must keep the order of sheetNames().
            for (QString n : names)
                w->Box_Sheet->addItem(n.remove(QChar(0x60)));
            if (w->Box_Sheet->count() > 0)
                w->Box_Sheet->setCurrentIndex(0);
            w->Box_Sheet->setFocus();
            if (!ok)
                ShowInfo(Tr(QStringLiteral("您要导入的文件错误，请重新选择！详细信息：")) + error);
            else if (names.isEmpty())  // a damaged workbook may list no sheet at all
                ShowInfo(Tr(QStringLiteral("您要导入的文件错误，请重新选择！详细信息：")) + QStringLiteral("工作簿中没有工作表"));
        });
    });
}

void TFrm_Clt_InputData1::Label5Click()
{
    // Empty both when no template of the kind exists and when the copy into the data folder
    // failed.
    const QString path = templatePath(InputFlag);
    if (path.isEmpty()) {
        ShowInfo(QStringLiteral("导入模板不存在！"));
        return;
    }
    OpenImportFile(path);
}

void TFrm_Clt_InputData1::BitBtn2Click()
{
    if (m_busy)
        return;
    if (step() == 1) {
        if (Edit1->text().isEmpty()) {
            ShowInfo(Tr(QStringLiteral("请选择您要导入的文件！")));
            Edit1->setFocus();
            return;
        }
        // Tested again because the file may have been moved or deleted since it was chosen.
        if (!QFileInfo(Edit1->text()).isFile()) {
            ShowInfo(Tr(QStringLiteral("您要导入的文件不存在，请重新选择！")));
            Edit1->setFocus();
            return;
        }
        if (Box_Sheet->currentText().isEmpty()) {
            ShowInfo(Tr(QStringLiteral("请选择您要导入的工作表！")));
            Box_Sheet->setFocus();
            return;
        }
        // Path and sheet index are read here because widgets may be used only on the GUI thread.
        const QString path = Edit1->text();
        const int sheet = Box_Sheet->currentIndex();
        setBusy(true, Session().WaitLoadText);
        QPointer<TFrm_Clt_InputData1> self(this);
        startWorker(this, [self, path, sheet] {
            auto data = std::make_shared<WorkbookSheet>();
            WorkbookReader reader;
            QString error;
            // The sheet is read only if the workbook opened, so error holds the reason of the step
            // that failed.
            const bool ok = reader.open(path, &error) && reader.readSheet(sheet, *data, &error);
            onMain(self, [&](TFrm_Clt_InputData1 *w) {
                w->setBusy(false, QString());
                if (!ok) {
                    ShowInfo(Tr(QStringLiteral("您要导入的文件错误，请重新选择！详细信息：")) + error);
                    return;
                }
                // Replaced only after a complete read; a failure leaves the earlier sheet and step
                // 1 in place. It must be set before buildMapping, which takes the column names
                // from it.
                w->m_sheet = data;
                w->buildMapping();
                w->showStep(2);
                w->BitBtn1->setEnabled(true);
                w->BitBtn2->setEnabled(true);
            });
        });
        return;
    }
    if (step() == 2) {
        if (!RequiredFieldsMapped(mapping())) {
            ShowInfo(Tr(QStringLiteral("带*号的为必选字段，请重新选择！")));
            return;
        }
        // The lists show one run only, so the results of an earlier run are dropped before the
        // next one starts.
        ListView3->clear();
        ListView2->clear();
        ListView4->clear();
        showStep(3);
        BitBtn1->setEnabled(true);
        // Step 3 has no next page. Another run is reached by going back to step 2 and pressing
        // Next there.
        BitBtn2->setEnabled(false);
        startImport();
    }
}

void TFrm_Clt_InputData1::BitBtn1Click()
{
    if (m_busy)
        return;
    // Going back from step 3 keeps the mapping as the user left it. Going on from step 1 reads the
    // sheet again and rebuilds the mapping, so choices made by hand are replaced by the
    // preselected ones.
    if (step() == 3) {
        showStep(2);
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(true);
    } else if (step() == 2) {
        showStep(1);
        BitBtn1->setEnabled(false);
        BitBtn2->setEnabled(true);
    }
}

void TFrm_Clt_InputData1::buildMapping()
{
    // Without a sheet the rows still appear, each with only the blank choice.
    const QStringList columns = m_sheet ? m_sheet->columns : QStringList();
    const ImportMapping preselected = PreselectMapping(InputFlag, columns);
    ValueListEditor1->clearContents();
    ValueListEditor1->setRowCount(int(preselected.size()));
    for (int r = 0; r < preselected.size(); ++r) {
        auto *key = new QTableWidgetItem(preselected.at(r).caption);
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ValueListEditor1->setItem(r, 0, key);
        auto *box = new QComboBox;
        box->setEditable(false);
        box->setMaxVisibleItems(20);
        box->addItem(QString());
        box->addItems(columns);
        // The blank entry at the top shifts the columns by one: column 2 is index 3, and column -1
        // falls on the blank. mapping() subtracts the one again.
        box->setCurrentIndex(preselected.at(r).column + 1);
        box->installEventFilter(this);
        ValueListEditor1->setCellWidget(r, 1, box);
    }
}

QString TFrm_Clt_InputData1::mappedColumn(int row) const
{
    auto *box = qobject_cast<QComboBox *>(ValueListEditor1->cellWidget(row, 1));
    // Empty for a blank choice and also for a row without a combo box.
    return box ? box->currentText() : QString();
}

ImportMapping TFrm_Clt_InputData1::mapping() const
{
    ImportMapping out;
    // Rows come out in editor order. The item in column 0 is used without a test, which holds
    // because buildMapping sets one for each row. Two rows may name the same column; nothing here
    // prevents it.
    for (int r = 0; r < ValueListEditor1->rowCount(); ++r) {
        ImportField f;
        f.caption = ValueListEditor1->item(r, 0)->text();
        auto *box = qobject_cast<QComboBox *>(ValueListEditor1->cellWidget(r, 1));
        f.column = box ? box->currentIndex() - 1 : -1;
        out.append(f);
    }
    return out;
}

bool TFrm_Clt_InputData1::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first because the cast to QKeyEvent is valid only for key events.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            QComboBox *box = qobject_cast<QComboBox *>(watched);
            // With the focus on the table itself the key applies to the current row; currentRow()
            // is -1 when there is none.
            if (!box && watched == ValueListEditor1 && ValueListEditor1->currentRow() >= 0)
                box = qobject_cast<QComboBox *>(ValueListEditor1->cellWidget(ValueListEditor1->currentRow(), 1));
            if (box) {
                box->setCurrentIndex(0);
                // Index 0 is the blank entry, so the field is now unmapped. Returning true keeps
                // the key from the widget.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Clt_InputData1::startImport()
{
    // Everything the run needs is copied here on the GUI thread. The worker's lambda names no
    // member, so it does not capture this and can outlast the window.
    const int kind = InputFlag;
    const ImportMapping map = mapping();
    // Sharing the sheet keeps it alive for the whole run, even if m_sheet is replaced or the
    // window is deleted.
    const std::shared_ptr<const WorkbookSheet> sheet = m_sheet;
    const ImportClients clients{NHP_Edit1, NHP_Query, NHP_Detail1};
    const ImportSettings settings = CurrentImportSettings();
    const std::shared_ptr<ImportLedger> ledger = m_ledger;
    // The lists are not repainted for each added line; the closing onMain below must turn updates
    // on again or the results stay unseen.
    for (QTreeWidget *list : {ListView3, ListView2, ListView4})
        list->setUpdatesEnabled(false);
    setBusy(true, Session().WaitSaveText);
    QPointer<TFrm_Clt_InputData1> self(this);
    startWorker(this, [=] {
        ImportSink sink;
        sink.started = [self](int max) {
            onMain(self, [max](TFrm_Clt_InputData1 *w) {
                // Qt draws a range of 0 to 0 as a busy bar without a percentage.
                w->ProgressBar1->setRange(0, max);
                w->ProgressBar1->setValue(0);
                w->ProgressBar1->show();
            });
        };
        sink.advanced = [self] {
            onMain(self, [](TFrm_Clt_InputData1 *w) { w->ProgressBar1->setValue(w->ProgressBar1->value() + 1); });
        };
        sink.result = [self](const ImportResult &r) {
            // Line and outcome are copied out of r, so the lambda does not depend on how long the
            // result lives.
            const QString line = r.line();
            const ImportOutcome outcome = r.outcome;
            onMain(self, [line, outcome](TFrm_Clt_InputData1 *w) {
                // Whatever is neither Imported nor Refused goes to the unknown list, so a new
                // outcome value would land there too.
                QTreeWidget *list = outcome == ImportOutcome::Imported  ? w->ListView3
                                    : outcome == ImportOutcome::Refused ? w->ListView2
                                                                        : w->ListView4;
                list->addTopLevelItem(new QTreeWidgetItem(QStringList{line}));
            });
        };
        // A missing sheet skips the run, but the clean-up below still releases the window.
        if (sheet)
            RunImport(kind, map, *sheet, clients, settings, sink, ledger.get());
        onMain(self, [](TFrm_Clt_InputData1 *w) {
            w->ProgressBar1->setValue(0);
            w->ProgressBar1->hide();
            for (QTreeWidget *list : {w->ListView3, w->ListView2, w->ListView4})
                list->setUpdatesEnabled(true);
            w->setBusy(false, QString());
        });
    });
}

void TFrm_Clt_InputData1::exportResults(QTreeWidget *list)
{
    const QStringList lines = listTexts(list);
    // Nothing is written for an empty list, so a file from an earlier export stays as it was.
    if (lines.isEmpty())
        return;
    // Each list has a fixed file in the program folder and replaces its last export. A list other
    // than ListView2 and ListView4 goes to the success file.
    const QString path = Session().ExeDir + (list == ListView2   ? QStringLiteral("/InErrorInfo.txt")
                                             : list == ListView4 ? QStringLiteral("/InUnknownInfo.txt")
                                                                 : QStringLiteral("/InSuccessInfo.txt"));
    QFile f(path);
    // The write is tried only if the file opened; write() returns -1 on an error, and
    // errorString() serves both cases.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ImportResultFileText(lines)) < 0) {
        ShowInfo(Tr(QStringLiteral("保存失败！")) + f.errorString());
        return;
    }
    // Closing flushes the buffered text, so the program opened next finds the whole file.
    f.close();
    OpenImportFile(path);
}

void RegisterImportWindow()
{
    // One factory serves the four commands, which differ only in request.kind. It sets the kind
    // before returning the window, so FormShow finds it at the first show.
    const CommandWindowFactory open = [](QWidget *owner, const OpenRequest &request) -> QWidget * {
        auto *w = new TFrm_Clt_InputData1(owner);
        w->InputFlag = request.kind;
        return w;
    };
    for (const char *name : {"B_B_Input_GoodsInfo", "B_B_CustomerInput", "B_S_PLDRRKD", "B_S_PLDRCKD"})
        SetCommandWindow(QString::fromLatin1(name), open);
}
