/*
 * Lets the operator tick staff members and hands their ids back to the code that opened the
 * dialog. A department click or keyword search updates the search text and department id,
 * StaffCondition joins these with the mode's restrictions, and LoadStaffChoices reads the rows on
 * a worker and passes them to fillList. SelectMode must be set before the dialog is shown, because
 * the first show picks the title, prepares the source box and starts the first read from it. One
 * counter covers the department, source and staff loads. Confirming sets a flag, and the ticks are
 * read from the list items afterwards, while the dialog still exists.
 */
#include "Clt_StaffSelect1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/AA_TwoQuery.h"
#include "shell/Clt_GridCfg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kStaffView = QStringLiteral("v_aa_stafflist");
// The parentheses keep the two flags together once this is joined to other conditions. In SQL
// "and" binds tighter than "or", so without them a row with loginflag_p=1 would pass whatever
// department or useflag condition follows.
const QString kOperatorPart = QStringLiteral(" and (loginflag_p=1 or loginflag_m=1)");

// Texts compared by character code with ASCII letters folded.
int CompareTexts(const QString &a, const QString &b)
{
    // Works on UTF-16 code units, so Chinese text sorts by code and digits sort as text: "10"
    // comes before "9" because '1' is less than '9'.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Reached when one text is the beginning of the other; the shorter one sorts first, so "A1"
    // against "a10" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString RowText(const MemTable &t, int row, QStringView field)
{
    // A column that the reply did not contain reads as empty text, which the callers' toInt()
    // turns into 0.
    const int f = t.fieldIndex(field);
    return f >= 0 ? t.text(row, f) : QString();
}

}  // namespace

TFrm_Clt_StaffSelect1::TFrm_Clt_StaffSelect1(QWidget *parent) : QDialog(parent)
{
    setMinimumSize(480, 500);
    resize(642, 544);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    SpeedButton1 = new QPushButton(Tr(QStringLiteral("查询")), this);
    LB_Source = new QLabel(Tr(QStringLiteral("源操作员：")), this);
    CB_Source = new QComboBox(this);
    CB_Source->setObjectName(QStringLiteral("CB_Source"));
    CB_Source->setPlaceholderText(Tr(QStringLiteral("下拉选择")));
    CB_Source->setMinimumWidth(120);
    BitBtn1 = new QPushButton(Tr(QStringLiteral("确定")), this);
    BitBtn2 = new QPushButton(Tr(QStringLiteral("退出")), this);
    // Push buttons in a QDialog are auto-default, so Enter in the keyword box would press one of
    // them as well as start the search through returnPressed.
    for (QPushButton *b : {SpeedButton1, BitBtn1, BitBtn2})
        b->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(Tr(QStringLiteral("关键词：")), this));
    top->addWidget(Edit1);
    top->addWidget(SpeedButton1);
    top->addStretch();
    top->addWidget(LB_Source);
    top->addWidget(CB_Source);
    top->addWidget(BitBtn1);
    top->addWidget(BitBtn2);

    auto *pages = new QTabWidget(this);
    TreeView1 = new QTreeWidget(pages);
    TreeView1->setHeaderHidden(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pages->addTab(TreeView1, Tr(QStringLiteral("部门")));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setToolTip(Tr(QStringLiteral("请勾选您要选择的员工")));
    ListView1->setHeaderLabels({Tr(QStringLiteral("工号")), Tr(QStringLiteral("姓名")), Tr(QStringLiteral("部门")),
                                Tr(QStringLiteral("助记码")), QStringLiteral("staffid"), QStringLiteral("tablecode")});
    for (int c = 0; c < 4; ++c)
        ListView1->setColumnWidth(c, 110);
    ListView1->setColumnHidden(4, true);
    ListView1->setColumnHidden(5, true);
    ListView1->header()->setSectionsClickable(true);
    ListView1->setSortingEnabled(false);

    auto *splitter = new QSplitter(this);
    splitter->addWidget(pages);
    splitter->addWidget(ListView1);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    connect(SpeedButton1, &QPushButton::clicked, this, &TFrm_Clt_StaffSelect1::SearchClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TFrm_Clt_StaffSelect1::SearchClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_StaffSelect1::ConfirmClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &TFrm_Clt_StaffSelect1::SortByColumn);
    // Ticking a row arrives here as itemChanged. paintRows changes the items too, so it blocks the
    // list's signals to keep this from calling itself.
    connect(ListView1, &QTreeWidget::itemChanged, this, [this] { paintRows(); });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { paintRows(); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (!item)
            return;
        // The root "全部" has no parent and gives -1, which StaffCondition takes as no department
        // filter. A click also drops the keyword condition, whereas a keyword search keeps the
        // chosen department.
        m_selectedDepartment = item->parent() ? item->data(0, Qt::UserRole).toInt() : -1;
        SearchCondition = QStringLiteral("1=1");
        LoadStaffChoices();
    });

    loadDepartments();
}

void TFrm_Clt_StaffSelect1::loadDepartments()
{
    TreeView1->clear();
    auto *root = new QTreeWidgetItem(TreeView1, {Tr(QStringLiteral("全部"))});
    // The worker can outlast the dialog, so it holds a QPointer, which turns null when the dialog
    // is destroyed, instead of a bare this.
    QPointer<TFrm_Clt_StaffSelect1> self(this);
    // Counts up before the worker starts and down when its result is delivered, so IsLoading() has
    // no gap in between. It is a counter because several loads can overlap.
    ++m_loading;
    startWorker(this, [self] {
        MemTable rows;
        HttpClient client;
        PageInfo page;
        LoadPage(rows, client, 0, QStringLiteral("aa_department"), QStringLiteral("departmentid,name"),
                 QStringLiteral("name asc"), 1, QStringLiteral("useflag=0"), &page);
        onMain(self, [&](TFrm_Clt_StaffSelect1 *d) {
            --d->m_loading;
            QTreeWidgetItem *top = d->TreeView1->topLevelItem(0);
            if (!top || !rows.isOpen())
                return;
            for (int r = 0; r < rows.rowCount(); ++r) {
                // Departments hang below the root; having a parent is what makes the click handler
                // read the id stored here.
                auto *item = new QTreeWidgetItem(top, {RowText(rows, r, u"name")});
                item->setData(0, Qt::UserRole, RowText(rows, r, u"departmentid").toInt());
            }
            d->TreeView1->expandAll();
        });
    });
    Q_UNUSED(root);
}

void TFrm_Clt_StaffSelect1::loadSources()
{
    QPointer<TFrm_Clt_StaffSelect1> self(this);
    // The staff lookup's rule: operators in use, within the operator's data scope.
    TwoQueryScope scope;
    scope.departmentCondition = OwnDepartmentCondition(QString());
    // Built before the worker starts and captured by value, so the worker needs neither the
    // session nor the widgets.
    const QString condition = TwoQueryLoadCondition(QStringLiteral(" 1=1"), kStaffView,
                                                    QStringLiteral("(loginflag_p=1 or loginflag_m=1)"), scope);
    ++m_loading;
    startWorker(this, [self, condition] {
        MemTable rows;
        HttpClient client;
        PageInfo page;
        LoadPage(rows, client, 0, kStaffView + QStringLiteral(" a"),
                 QStringLiteral("staffid,tablecode,name,namecode,by_department"), QStringLiteral("tablecode asc"), 1,
                 condition, &page);
        onMain(self, [&](TFrm_Clt_StaffSelect1 *d) {
            --d->m_loading;
            // The box is refilled while the operator may already have chosen someone, so id and
            // name are remembered before clear() and selected again afterwards.
            const int current = d->SourceOperatorId();
            const QString currentName = d->CB_Source->currentText();
            d->CB_Source->clear();
            if (rows.isOpen())
                for (int r = 0; r < rows.rowCount(); ++r)
                    d->CB_Source->addItem(RowText(rows, r, u"name"), RowText(rows, r, u"staffid").toInt());
            // The chosen operator may lie outside the rows just read, for example the logged-in
            // operator whom showEvent put in. He is appended so the choice survives. When nothing
            // was chosen the id is 0 and no entry is added.
            if (current != 0 && d->CB_Source->findData(current) < 0)
                d->CB_Source->addItem(currentName, current);
            d->CB_Source->setCurrentIndex(d->CB_Source->findData(current));
        });
    });
}

void TFrm_Clt_StaffSelect1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends a show event each time the dialog becomes visible again; the setup and the first
    // read belong to the first one only.
    if (m_shown)
        return;
    m_shown = true;
    static const char16_t *const captions[] = {u"选择员工", u"选择操作员", u"选择其他操作员", u"选择操其他作员"};
    // The clamp keeps the index inside the four captions: a mode of 5 would take the last one, a
    // negative mode the first.
    setWindowTitle(Tr(QString::fromUtf16(captions[std::clamp(SelectMode, 0, 3)])));
    const bool source = SelectMode == 2;
    LB_Source->setVisible(source);
    CB_Source->setVisible(source);
    if (source) {
        const SessionSettings &s = Session();
        SetSourceOperator(0);
        CB_Source->clear();
        // The logged-in operator is entered at once, before loadSources answers. The staff read
        // started below then already has a source id to leave out in mode 2.
        CB_Source->addItem(s.OperatorName, s.OperatorId);
        CB_Source->setCurrentIndex(0);
        loadSources();
    }
    SearchCondition = QStringLiteral("1=1");
    LoadStaffChoices();
    Edit1->setFocus();
}

int TFrm_Clt_StaffSelect1::SourceOperatorId() const
{
    // An empty box or one without a selection gives 0, which ConfirmClick treats as a missing
    // source.
    return CB_Source->currentIndex() >= 0 ? CB_Source->currentData().toInt() : 0;
}

void TFrm_Clt_StaffSelect1::SetSourceOperator(int staffId)
{
    const int index = CB_Source->findData(staffId);
    // 0 clears the selection. An id that is not in the box does the same, since findData returns
    // -1 for it.
    CB_Source->setCurrentIndex(staffId == 0 ? -1 : index);
}

QString TFrm_Clt_StaffSelect1::StaffCondition() const
{
    // Pieces are appended in a fixed order, each starting with " and ", so SearchCondition must
    // never be empty; "1=1" stands for no search. Mode 1 with department 7 and no keyword gives
    // "1=1 and (loginflag_p=1 or loginflag_m=1) and departmentid=7 and useflag=0".
    QString condition = SearchCondition;
    switch (SelectMode) {
    case 1: condition += kOperatorPart; break;
    case 2: condition += kOperatorPart + QStringLiteral(" and staffid<>") + QString::number(SourceOperatorId()); break;
    case 3:
        condition += kOperatorPart + QStringLiteral(" and gly_flag=0 and staffid<>") + QString::number(SourceStaffId);
        break;
    default: break;
    }
    // The test is >= 0 because -1 means no department was picked.
    if (m_selectedDepartment >= 0)
        condition += QStringLiteral(" and departmentid=") + QString::number(m_selectedDepartment);
    condition += QStringLiteral(" and useflag=0");
    return condition;
}

void TFrm_Clt_StaffSelect1::LoadStaffChoices()
{
    QPointer<TFrm_Clt_StaffSelect1> self(this);
    const QString condition = StaffCondition();
    ++m_loading;
    // The whole dialog is disabled during the read, so no second search or confirmation can start
    // from it until the rows are in.
    setEnabled(false);
    startWorker(this, [self, condition] {
        auto rows = std::make_shared<MemTable>();
        HttpClient client;
        PageInfo page;
        LoadPage(*rows, client, 0, kStaffView, QStringLiteral("tablecode,name,by_department,namecode,staffid"),
                 QStringLiteral("tablecode asc"), 1, condition, &page);
        onMain(self, [&](TFrm_Clt_StaffSelect1 *d) {
            // Focus is set after enabling, as a disabled widget cannot take it; end(false) then
            // puts the cursor behind the keyword without selecting it.
            d->fillList(*rows);
            --d->m_loading;
            d->setEnabled(true);
            d->Edit1->setFocus();
            d->Edit1->end(false);
        });
    });
}

void TFrm_Clt_StaffSelect1::fillList(const MemTable &rows)
{
    ListView1->setUpdatesEnabled(false);
    // Setting flags and check states emits itemChanged for each row, and each one would repaint
    // the entire list. Signals stay blocked while filling, and one paintRows call at the end does
    // the work.
    const QSignalBlocker block(ListView1);
    // The old items are deleted together with their check states, so ticks do not carry over from
    // one search or department to the next.
    ListView1->clear();
    if (rows.isOpen()) {
        for (int r = 0; r < rows.rowCount(); ++r) {
            auto *item = new QTreeWidgetItem(ListView1, {RowText(rows, r, u"tablecode"), RowText(rows, r, u"name"),
                                                         RowText(rows, r, u"by_department"), RowText(rows, r, u"namecode"),
                                                         RowText(rows, r, u"staffid"), RowText(rows, r, u"tablecode")});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    if (ListView1->topLevelItemCount() > 0)
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
    ListView1->setUpdatesEnabled(true);
    paintRows();
}

void TFrm_Clt_StaffSelect1::paintRows()
{
    const QSignalBlocker block(ListView1);
    const QColor even = palette().color(QPalette::ToolTipBase);
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView1->topLevelItem(i);
        QBrush brush;
        // Ticked and selected rows share the highlight, which wins over the striping. Counting
        // from 0, rows 1, 3, 5 get the stripe; the others get an empty brush, which also removes
        // an earlier highlight.
        if (item->checkState(0) == Qt::Checked || item->isSelected())
            brush = QColor(0, 255, 255);
        else if (i % 2 == 1)
            brush = even;
        for (int c = 0; c < ListView1->columnCount(); ++c)
            item->setBackground(c, brush);
    }
}

void TFrm_Clt_StaffSelect1::SearchClick()
{
    const QString k = QuotedSQLText(Edit1->text());
    // The outer parentheses hold the "or" terms together for what StaffCondition appends. An empty
    // keyword turns each term into like '%%', which matches any text that is not null.
    SearchCondition = QStringLiteral(" (tablecode like '%") + k + QStringLiteral("%'") + QStringLiteral(" or name like '%") + k +
                      QStringLiteral("%'") + QStringLiteral(" or namecode like '%") + k + QStringLiteral("%'") +
                      QStringLiteral(" or by_department like '%") + k + QStringLiteral("%'") +
                      QStringLiteral(" or by_departmentcode like '%") + k + QStringLiteral("%')");
    LoadStaffChoices();
}

void TFrm_Clt_StaffSelect1::ConfirmClick()
{
    // With no rows there is nothing to confirm, so the dialog ends as cancelled and
    // SelectConfirmed stays 0.
    if (ListView1->topLevelItemCount() == 0) {
        reject();
        return;
    }
    if (SelectMode == 2 && SourceOperatorId() == 0) {
        ShowInfo(Tr(QStringLiteral("源操作员不能为空，请重新选择！")));
        return;
    }
    SelectConfirmed = 1;
    accept();
}

void TFrm_Clt_StaffSelect1::SortByColumn(int column)
{
    // The direction flips on each call, whichever column is given, so the first sort is descending
    // and the second ascending.
    m_descending = !m_descending;
    QList<QTreeWidgetItem *> items;
    // Taking the items out passes them to this method without deleting them, so they keep their
    // check states when they go back in.
    while (ListView1->topLevelItemCount() > 0)
        items << ListView1->takeTopLevelItem(0);
    const bool descending = m_descending;
    std::stable_sort(items.begin(), items.end(), [column, descending](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        const int c = CompareTexts(a->text(column), b->text(column));
        // Equal texts return false in both directions, as a strict ordering must. The stable sort
        // then leaves them in their previous order, so an earlier sort by another column still
        // shows among ties.
        return descending ? c > 0 : c < 0;
    });
    ListView1->addTopLevelItems(items);
    paintRows();
}

QList<int> TFrm_Clt_StaffSelect1::TickedStaffIds() const
{
    // Follows the current row order, so a sort changes the order of the ids. The result is empty
    // when nothing is ticked.
    QList<int> ids;
    const int staffColumn = 4;  // just after the last visible column
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListView1->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            ids << item->text(staffColumn).toInt();
    }
    return ids;
}

void RegisterStaffPickDialogs()
{
    SetGridCfgStaffPicker([](QWidget *owner) {
        GridCfgStaffPick pick;
        auto *dialog = new TFrm_Clt_StaffSelect1(owner);
        // Must come before exec(), since showEvent reads the mode to show the source box and load
        // its operators.
        dialog->SelectMode = 2;
        dialog->exec();
        pick.confirmed = dialog->SelectConfirmed == 1;
        if (pick.confirmed) {
            pick.sourceId = dialog->SourceOperatorId();
            pick.ticked = dialog->TickedStaffIds();
        }
        // The results have been copied into pick by now. Waiting for the dialog's workers comes
        // before the delete, so they get the chance to finish while it still exists.
        waitForWorkers(dialog, 30000);
        delete dialog;
        return pick;
    });
}
