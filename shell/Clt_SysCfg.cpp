/*
 * Edits two server tables in one dialog: function settings on the first tab and bill numbering
 * rules on the second. Each table is loaded by its own operation into a MemTable that a grid
 * displays, and a listener on each table corrects a row as soon as one of its cells changes.
 * Saving posts open edits, clones both tables and sends their changes in a single request, so the
 * operation never works on the tables the grids use. While m_saving is set the dialog can't be
 * dismissed, and closing it empties both tables.
 */
#include "Clt_SysCfg.h"

#include "Main.h"
#include "core/WaitLoading1.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "gridkit.h"
#include "platform/screenplace.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/worker.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Serves both as the choices of the combo box and as the valid values in CorrectBillNumberRule. A
// new entry also needs its own branch in BillNumberExample, otherwise its example has no date.
QStringList BillCodeTypes()
{
    return {QStringLiteral("年"), QStringLiteral("年月"), QStringLiteral("月年"), QStringLiteral("年月日"),
            QStringLiteral("月日年"), QStringLiteral("自定义")};
}

// The empty entry means no separator. The list only feeds the combo box; CorrectBillNumberRule
// does not look at the separator.
QStringList BillSeparators()
{
    return {QString(), QStringLiteral("-"), QStringLiteral(".")};
}

// Kept as texts because the leading zeros matter: "01" and "001" are different choices.
QStringList BillStartNos()
{
    return {QStringLiteral("01"),     QStringLiteral("001"),     QStringLiteral("0001"),    QStringLiteral("00001"),
            QStringLiteral("000001"), QStringLiteral("0000001"), QStringLiteral("00000001")};
}

// For a row whose remark marks it as a switch, anything other than "0" or "1" turns into "1", an
// empty value included. Values of other rows pass unchanged.
QString PostedSettingValue(const QString &remark, const QString &value)
{
    if (remark == QStringView(kSwitchRemark) && value != u"0" && value != u"1")
        return QStringLiteral("1");
    return value;
}

// Changes the rule in place. An unknown or empty codetype becomes 自定义, which has no date part; an
// unknown startno becomes "0001".
void CorrectBillNumberRule(BillNumberRule &rule)
{
    if (!BillCodeTypes().contains(rule.codetype))
        rule.codetype = QStringLiteral("自定义");
    if (!BillStartNos().contains(rule.startno))
        rule.startno = QStringLiteral("0001");
}

// Joins mark, date and start number with the separator, which also goes inside the date when
// dateseparator is set. With mark "XS", separator "-", start "0001", type 年月, year 2031 and month
// 07 this gives "XS-2031-07-0001", or "XS-203107-0001" without dateseparator.
QString BillNumberExample(const BillNumberRule &rule, const QDate &today)
{
    const QString y = today.toString(u"yyyy");
    const QString m = today.toString(u"MM");
    const QString t = today.toString(u"dd");
    const QString &s = rule.separator;
    const QString j = rule.dateseparator ? s : QString();
    QString date;
    if (rule.codetype == u"年")
        date = y;
    else if (rule.codetype == u"年月")
        date = y + j + m;
    else if (rule.codetype == u"月年")
        date = m + j + y;
    else if (rule.codetype == u"年月日")
        date = y + j + m + j + t;
    else if (rule.codetype == u"月日年")
        date = m + j + t + j + y;
    // 自定义 matches no branch above, so the date and one separator drop out: "XS-0001".
    if (date.isEmpty())
        return rule.billmark + s + rule.startno;
    return rule.billmark + s + date + s + rule.startno;
}

namespace {

// A field the table lacks reads as empty text, so callers need no check of their own.
QString TextOf(const MemTable &t, int row, QStringView field)
{
    const int f = t.fieldIndex(field);
    return f < 0 ? QString() : t.text(row, f);
}

// An equal value is not written, so a check that finds nothing to correct leaves the row
// untouched. A missing field is skipped.
void WriteText(MemTable &t, int row, QStringView field, const QString &value)
{
    const int f = t.fieldIndex(field);
    if (f >= 0 && t.text(row, f) != value)
        t.setValue(row, f, value);
}

}  // namespace

void CheckSettingRow(MemTable &settings, int row)
{
    if (row < 0 || row >= settings.rowCount() || settings.fieldIndex(u"cfgvalues") < 0)
        return;
    const QString value = TextOf(settings, row, u"cfgvalues");
    WriteText(settings, row, u"cfgvalues", PostedSettingValue(TextOf(settings, row, u"remark"), value));
}

// Reads the rule from the row, corrects it and writes it back. The example is built after the
// correction, so it matches the codetype and startno that stay in the row.
void CheckNumberingRow(MemTable &numbering, int row, const QDate &today)
{
    if (row < 0 || row >= numbering.rowCount())
        return;
    BillNumberRule rule;
    rule.billmark = TextOf(numbering, row, u"billmark");
    rule.codetype = TextOf(numbering, row, u"codetype");
    rule.separator = TextOf(numbering, row, u"separator");
    rule.startno = TextOf(numbering, row, u"startno");
    const int ds = numbering.fieldIndex(u"dateseparator");
    // A missing column or a null counts as no separator inside the date.
    rule.dateseparator = ds >= 0 && !numbering.isNull(row, ds) && numbering.toBool(row, ds);
    CorrectBillNumberRule(rule);
    WriteText(numbering, row, u"codetype", rule.codetype);
    WriteText(numbering, row, u"startno", rule.startno);
    WriteText(numbering, row, u"example", BillNumberExample(rule, today));
}

// Builds the request without sending it. The encoder belongs to the caller, which must keep it
// until the post is over and then reset it.
JsonObject SysCfgSaveRequest(const MemTable &settings, const MemTable &numbering, DetailChangeEncoder &encoder)
{
    JsonObject request = RequestHead();
    request.addText(u"modalflag", u"100")
        .addText(u"billflag", u"0")
        .addText(u"updateflag", u"0")
        .addText(u"tbid", u"0")
        .addText(u"masterpk", u"")
        .addText(u"masterfldname", u"")
        .addText(u"masterfldcontent", u"")
        .addText(u"passflag", u"0")
        .addText(u"tbcnt", u"2")
        .addText(u"picfilecnt", u"0")
        .addText(u"billid", u"");
    // The indexes 0 and 1 go with the tbcnt of 2 above; a further table needs the next index and a
    // higher count.
    encoder.AddDetailChangesToJson(settings, request, 0, QStringLiteral("xt_accountset"), QStringLiteral("accountsetid"));
    encoder.AddDetailChangesToJson(numbering, request, 1, QStringLiteral("xt_billconfig"), QStringLiteral("billconfigid"));
    return request;
}

// The result starts as the failure text and is replaced only when the reply is ok and holds a msg.
// An empty result is what BitBtn4Click takes as success.
QString SaveSystemSettings(const HttpClient &client, const MemTable &settings, const MemTable &numbering)
{
    DetailChangeEncoder encoder;
    QString result = Tr(QString::fromUtf16(kSaveFailedText));
    // An exception while building or posting leaves the failure text in place, and the encoder is
    // still reset afterwards.
    try {
        JsonObject request = SysCfgSaveRequest(settings, numbering, encoder);
        const CommandReply reply = PostCommand(client, QStringLiteral("AA_EditBill/"), request);
        QString msg;
        if (reply.ok() && reply.readText("msg", msg))
            result = Tr(msg);
    } catch (...) {
    }
    encoder.ResetDetailChanges();
    return result;
}

// Runs the row check of a table after each change of one of its cells: a grid posts every cell
// as soon as it is edited, so this is the moment the row is posted.
class TFrm_Clt_SysCfg::RowCheck : public MemTable::Listener {
public:
    // Registers itself for its whole lifetime and keeps a reference, so the table must outlive it.
    RowCheck(MemTable &table, std::function<void(MemTable &, int)> check) : m_table(table), m_check(std::move(check))
    {
        m_table.addListener(this);
    }
    ~RowCheck() override { m_table.removeListener(this); }

    // The changed columns don't matter: the whole row is checked, since its example depends on
    // several cells.
    void cellsChanged(int row, int, int) override
    {
        if (m_busy)
            return;  // the check's own corrections
        m_busy = true;
        m_check(m_table, row);
        m_busy = false;
    }

private:
    MemTable &m_table;
    std::function<void(MemTable &, int)> m_check;
    // Set while the check runs, because its writes to the table come back into cellsChanged and
    // would otherwise recurse.
    bool m_busy = false;
};

namespace {

// One grid column as written in the constructor's lists; items is filled for the combo box
// columns.
struct Col {
    const char16_t *caption;
    const char16_t *field;
    GridEditorKind editor;
    bool readOnly;
    int width;
    QStringList items;
};

// The parent owns the grid, but the grid merely points at the table, so it has to be detached
// before the table goes; the destructor does this.
GridView *MakeGrid(QWidget *parent, const QString &name, MemTable *table, const QList<Col> &cols)
{
    auto *grid = new GridView(parent);
    grid->setObjectName(name);
    ApplySharedGridStyles(grid);
    grid->setEditable(true);
    grid->setSortingEnabled(false);
    grid->setColumnMovingEnabled(false);
    ShowRowNumbers(grid, 35);
    grid->setDataTable(table);
    for (const Col &c : cols) {
        GridColumn column;
        column.caption = QString::fromUtf16(c.caption);
        column.fieldName = QString::fromUtf16(c.field);
        column.editor = c.editor;
        column.readOnly = c.readOnly;
        column.width = c.width;
        column.headerAlignment = Qt::AlignCenter;
        column.comboItems = c.items;
        grid->addColumn(column);
    }
    grid->tableView()->setTabKeyNavigation(true);
    grid->tableView()->setWordWrap(true);
    grid->setColumnAutoWidth(true);  // every header and 示例 in sight
    return grid;
}

}  // namespace

// Builds the tabs, grids and buttons, then attaches the row checks while both tables are still
// without loaded rows. Loading waits for the first show.
TFrm_Clt_SysCfg::TFrm_Clt_SysCfg(QWidget *parent)
    : QDialog(parent),
      NHP_Master1(std::make_shared<HttpClient>()),
      NHP_Master2(std::make_shared<HttpClient>()),
      NHP_Edit1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_Clt_SysCfg"));
    setWindowTitle(Tr(QStringLiteral("系统设置")));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);
    resize(1032, 545);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, Tr(QStringLiteral("功能设置")));
    PageControl1->addTab(TabSheet2, Tr(QStringLiteral("编号设置")));

    cxGrid1 = MakeGrid(TabSheet1, QStringLiteral("cxGrid1"), &FDM_Master1,
                       {{u"功能名称", u"name", GridEditorKind::Text, true, 300, {}},
                        {u"值", u"cfgvalues", GridEditorKind::Text, false, 200, {}},
                        {u"说明", u"remark", GridEditorKind::Text, true, 400, {}}});
    cxGrid2 = MakeGrid(TabSheet2, QStringLiteral("cxGrid2"), &FDM_Master2,
                       {{u"单据类型", u"billtype", GridEditorKind::Text, true, 100, {}},
                        {u"单据单号", u"billmark", GridEditorKind::Text, false, 100, {}},
                        {u"编号方式", u"codetype", GridEditorKind::ComboBox, false, 120, BillCodeTypes()},
                        {u"分隔符", u"separator", GridEditorKind::ComboBox, false, 90, BillSeparators()},
                        {u"起始编号", u"startno", GridEditorKind::ComboBox, false, 140, BillStartNos()},
                        {u"日期包含分隔符", u"dateseparator", GridEditorKind::CheckBox, false, 100, {}},
                        {u"当日日期连续流水", u"notype", GridEditorKind::CheckBox, false, 120, {}},
                        {u"按部门生成编号", u"departmentlimit", GridEditorKind::CheckBox, false, 100, {}},
                        {u"示例", u"example", GridEditorKind::Text, true, 200, {}}});
    // The filter sits on the inner table view because that is the widget receiving the keys;
    // eventFilter compares against the same pointer.
    for (auto [tab, grid] : {std::pair{TabSheet1, cxGrid1}, std::pair{TabSheet2, cxGrid2}}) {
        auto *l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(grid);
        grid->tableView()->installEventFilter(this);
    }

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(50);
    AID_Tree = new ActivityIndicator(Panel1);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->setVisible(false);
    BitBtn4 = new QPushButton(Tr(QStringLiteral("保存(&S)")), Panel1);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn1 = new QPushButton(Tr(QStringLiteral("退出(&C)")), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Keeps Enter from pressing a button while the operator moves through the cells.
    for (QPushButton *b : {BitBtn4, BitBtn1})
        b->setAutoDefault(false);
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->addWidget(AID_Tree);
    bottom->addStretch();
    bottom->addWidget(BitBtn4);
    bottom->addWidget(BitBtn1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(Panel1);

    m_check1 = std::make_unique<RowCheck>(FDM_Master1, [](MemTable &t, int row) { CheckSettingRow(t, row); });
    // The date is read at each check, so an example made after midnight uses the new day.
    m_check2 = std::make_unique<RowCheck>(FDM_Master2,
                                          [](MemTable &t, int row) { CheckNumberingRow(t, row, QDate::currentDate()); });

    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_Clt_SysCfg::BitBtn4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_SysCfg::reject);
    Saved = 0;
}

// Members are destroyed before the child widgets, so the grids must let go of the tables here. The
// row checks go first, as they unregister from the tables.
TFrm_Clt_SysCfg::~TFrm_Clt_SysCfg()
{
    m_check1.reset();
    m_check2.reset();
    cxGrid1->setDataTable(nullptr);
    cxGrid2->setDataTable(nullptr);
}

void TFrm_Clt_SysCfg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A later show must not load again, which would replace rows being edited.
    if (m_shown)
        return;
    m_shown = true;
    SizeToMainClient(this);
    EnsureMinSize(this);
    CenterOnScreen(this);
    // The two loads use separate clients and may finish in either order; holdGrid copes with their
    // overlap.
    StartSettingsLoad();
    StartNumberingLoad();
}

void TFrm_Clt_SysCfg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

void TFrm_Clt_SysCfg::closeEvent(QCloseEvent *event)
{
    if (m_saving) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Esc and the exit button arrive here. Ignoring them during a save keeps the dialog there to
// receive the result; closeEvent does the same for the window's close button.
void TFrm_Clt_SysCfg::reject()
{
    if (m_saving)
        return;
    QDialog::reject();
}

// Accept and reject both end here, so the tables are emptied either way.
void TFrm_Clt_SysCfg::done(int result)
{
    FDM_Master1.close();
    FDM_Master2.close();
    QDialog::done(result);
}

bool TFrm_Clt_SysCfg::eventFilter(QObject *watched, QEvent *event)
{
    // Enter goes to the next cell (the last cell of a row goes on to the next row).
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            for (GridView *grid : {cxGrid1, cxGrid2}) {
                if (watched != grid->tableView() || grid->rowCount() == 0)
                    continue;
                const int columns = grid->tableView()->model()->columnCount();
                int row = qMax(0, grid->currentRow());
                // Without a current cell the column is -1, so the move starts at column 0.
                int column = grid->tableView()->currentIndex().column() + 1;
                if (column >= columns) {
                    column = 0;
                    // With 9 columns, Enter in column 8 goes to column 0 of the next row. On the
                    // last row the row number is capped, so the move returns to that row's first
                    // cell.
                    row = qMin(row + 1, grid->rowCount() - 1);
                }
                grid->setCurrentCell(row, column);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Counts the holds per grid, since a wait and the numbering load can hold cxGrid2 at once: 1, 2,
// then 1, 0. Painting resumes at 0, and a surplus release is ignored.
void TFrm_Clt_SysCfg::holdGrid(int index, bool on)
{
    GridView *grid = index == 0 ? cxGrid1 : cxGrid2;
    if (on) {
        if (m_hold[index]++ == 0)
            grid->setUpdatesEnabled(false);
    } else if (m_hold[index] > 0 && --m_hold[index] == 0) {
        grid->setUpdatesEnabled(true);
    }
}

// Holds both grids before the wait display appears and releases them before it goes. Each call
// with on needs one matching call without it, or a grid stays frozen.
void TFrm_Clt_SysCfg::waitStep(QWidget *form, bool on, const QString &text)
{
    if (on) {
        holdGrid(0, true);
        holdGrid(1, true);
        ShowWait(form, true, text);
    } else {
        holdGrid(0, false);
        holdGrid(1, false);
        ShowWait(form, false, text);
    }
}

// The numbering load shows its own indicator and holds just the second grid, leaving the wait
// display to the settings load.
void TFrm_Clt_SysCfg::numberingStep(bool on)
{
    SetActivityIndicator(AID_Tree, on);
    holdGrid(1, on);
}

void TFrm_Clt_SysCfg::StartSettingsLoad()
{
    QPointer<TFrm_Clt_SysCfg> self(this);
    HttpClientPtr client = NHP_Master1;
    // The step may run after the dialog is gone, so self is tested; ShowWait is then still called,
    // with no form.
    auto step = [self](QWidget *form, bool on, const QString &text) {
        if (self)
            self->waitStep(form, on, text);
        else
            ShowWait(nullptr, on, text);
    };
    RunOperation(this, Session().WaitLoadText, [self, client] {
        auto rows = std::make_shared<MemTable>();
        PageInfo page;
        LoadPage(*rows, *client, 0, QStringLiteral("xt_accountset"), QStringLiteral("*"),
                 QStringLiteral("remark asc,cfgkey asc"), 1, QStringLiteral("typeflag=0"), &page);
        // The rows are loaded into a separate table and swapped in here. The lambda refers to rows
        // and page by reference, so it has to finish before the operation's function returns.
        onMain(self, [&](TFrm_Clt_SysCfg *d) {
            d->FDM_Master1.swap(*rows);
            ShowGridLoadOutcome(d->cxGrid1, page);
            // Commits the loaded rows before the operator edits them, so that the save encodes his
            // changes and not the load.
            d->FDM_Master1.commitUpdates();
            d->FDM_Master1.first();
            ClearGridSort(d->cxGrid1);
        });
    }, {}, step);
}

void TFrm_Clt_SysCfg::StartNumberingLoad()
{
    QPointer<TFrm_Clt_SysCfg> self(this);
    HttpClientPtr client = NHP_Master2;
    // No fallback for a destroyed dialog is needed, because the indicator and the grid go with it.
    auto step = [self](QWidget *, bool on, const QString &) {
        if (self)
            self->numberingStep(on);
    };
    RunOperation(this, QString(), [self, client] {
        auto rows = std::make_shared<MemTable>();
        PageInfo page;
        LoadPage(*rows, *client, 0, QStringLiteral("xt_billconfig"), QStringLiteral("*"), QStringLiteral("billconfigid asc"),
                 1, QString(), &page);
        onMain(self, [&](TFrm_Clt_SysCfg *d) {
            d->FDM_Master2.swap(*rows);
            ShowGridLoadOutcome(d->cxGrid2, page);
            d->FDM_Master2.commitUpdates();
            d->FDM_Master2.first();
            ClearGridSort(d->cxGrid2);
        });
    }, {}, step);
}

// Focus is cleared first because an open editor still holds its text; the tables are posted
// afterwards, so that text is included.
void TFrm_Clt_SysCfg::postPendingEdits()
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();  // an open cell editor hands its text to the table
    for (MemTable *t : {&FDM_Master1, &FDM_Master2})
        if (t->state() == MemTable::State::Edit || t->state() == MemTable::State::Insert)
            t->post();
}

void TFrm_Clt_SysCfg::BitBtn4Click()
{
    if (m_saving)
        return;
    // Has to come before the clones are taken, or the cell still being edited would be missing
    // from the request.
    postPendingEdits();
    m_saving = true;
    QPointer<TFrm_Clt_SysCfg> self(this);
    // The operation gets its own copies, so nothing done to the dialog's tables can disturb the
    // request being built.
    auto settings = std::make_shared<MemTable>(FDM_Master1.clone());
    auto numbering = std::make_shared<MemTable>(FDM_Master2.clone());
    HttpClientPtr client = NHP_Edit1;
    // A save that did not run to its reply is a failure, never a success.
    auto message = std::make_shared<QString>(Tr(QString::fromUtf16(kSaveFailedText)));
    auto step = [self](QWidget *form, bool on, const QString &text) {
        if (self)
            self->waitStep(form, on, text);
        else
            ShowWait(nullptr, on, text);
    };
    RunOperation(this, Session().WaitSaveText, [settings, numbering, client, message] {
        *message = SaveSystemSettings(*client, *settings, *numbering);
    }, [self, message] {
        onMain(self, [&](TFrm_Clt_SysCfg *d) {
            // Cleared before the outcome is examined, so after a failure the operator can close
            // the dialog or save again with his edits still in the grids.
            d->m_saving = false;
            if (!message->isEmpty()) {
                ShowInfo(*message);
                return;
            }
            // Set before accept, so the caller finds it as soon as the dialog returns.
            d->Saved = 1;
            d->accept();
        });
    }, step);
}
