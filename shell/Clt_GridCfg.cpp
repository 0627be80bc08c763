/*
 * Lets an operator edit, save, reset and copy the column configuration of one grid. Free functions
 * turn the rows of a table into requests and give back a message, where empty or "no" means
 * success. The dialog's methods take copies of what they need, run the request through
 * RunOperation and return to the dialog through onMain with a guarded pointer, so the dialog may
 * be gone by then. Loaded rows are swapped into FDM_Master1, which the grid shows directly.
 * ShowGridColumnConfig opens the dialog and returns its Changed flag, which tells the caller
 * whether to act on a new configuration.
 */
#include "Clt_GridCfg.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "gridcfg.h"
#include "gridkit.h"
#include "platform/gridview.h"
#include "platform/worker.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>

namespace {

GridCfgStaffPicker &Picker()
{
    static GridCfgStaffPicker picker;
    return picker;
}

// staffid and gridname are left out because GridCfgValueLists and ColCfgRequest put them in front
// themselves; taken from the rows as well, they would appear twice. The comparison ignores case.
bool IsSkippedField(const QString &name)
{
    return name.compare(u"recid", Qt::CaseInsensitive) == 0 || name.compare(u"stafflvcfgid", Qt::CaseInsensitive) == 0 ||
           name.compare(u"staffid", Qt::CaseInsensitive) == 0 || name.compare(u"gridname", Qt::CaseInsensitive) == 0;
}

// Both the field names and the values of a save are built from this list, which keeps them in the
// same order and number. Change the selection only here, or values end up under the wrong names.
QList<int> SavedFieldIndexes(const MemTable &rows)
{
    QList<int> out;
    // Starts at 1, so the field at index 0 is not saved whatever its name.
    for (int f = 1; f < rows.fieldCount(); ++f) {
        const QString name = rows.field(f).name;
        // Names are sent bare in a comma-separated list, so one that is not a plain field name is
        // dropped together with its values.
        if (!IsSkippedField(name) && IsPlainFieldName(name))
            out << f;
    }
    return out;
}

QString Quoted(const QString &text)
{
    return QLatin1Char('\'') + QuotedSQLText(text) + QLatin1Char('\'');
}

// A failed call and a reply without "msg" both give the failure text. An empty "msg" is passed on
// as empty, which IsDone takes as success.
QString PostForMsg(const HttpClient &client, const QString &command, const JsonObject &request, const QString &failure)
{
    const CommandReply reply = PostCommand(client, command, request);
    QString msg;
    if (!reply.ok() || !reply.readText("msg", msg))
        return failure;
    return msg;
}

// Paints the cells of one column in a fixed style and refuses to open an editor for them, whatever
// the view allows.
class SystemCaptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        painter->fillRect(o.rect, o.palette.color(QPalette::Button));
        // The background has just been filled by hand; a brush left in the option would let the
        // style paint over it.
        o.backgroundBrush = Qt::NoBrush;
        o.font.setBold(true);
        o.palette.setColor(QPalette::Text, QColor(255, 0, 0));
        // Selected cells take their text colour from this role, so without it the red would be
        // lost on selection.
        o.palette.setColor(QPalette::HighlightedText, QColor(255, 0, 0));
        const QWidget *w = o.widget;
        (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &o, painter, w);
    }
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override { return nullptr; }
};

// Anything but an empty message or "no" is an error text meant for the operator.
bool IsDone(const QString &msg)
{
    return msg.isEmpty() || msg == QLatin1String("no");
}

}  // namespace

void SetGridCfgStaffPicker(GridCfgStaffPicker picker)
{
    Picker() = std::move(picker);
}

GridCfgStaffPicker GridCfgStaffPickerFn()
{
    return Picker();
}

// With ticked 3, 5, 7 and source 5 the result is "3", "7". An unconfirmed pick, or one where only
// the source is ticked, gives an empty list, which the caller takes as nothing to do.
QStringList GridCfgCopyTargets(const GridCfgStaffPick &pick)
{
    QStringList out;
    if (!pick.confirmed)
        return out;
    for (int id : pick.ticked)
        if (id != pick.sourceId)
            out << QString::number(id);
    return out;
}

QStringList GridCfgSavedFields(const MemTable &rows)
{
    QStringList names;
    for (int f : SavedFieldIndexes(rows))
        names << rows.field(f).name;
    return names;
}

// Makes one comma-joined string per row, led by the operator id and the quoted grid name. Operator
// 12, grid g1 and a row with text Name, number 120 and a true flag give 12,'g1','Name',120,1.
QStringList GridCfgValueLists(const MemTable &rows, const QString &gridName, int operatorId)
{
    const QList<int> fields = SavedFieldIndexes(rows);
    QStringList lists;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList values{QString::number(operatorId), Quoted(gridName)};
        for (int f : fields) {
            const FieldKind kind = rows.field(f).kind;
            // The order of the tests matters. Text and dates are quoted without a null test, and
            // booleans come before it, so a null flag is sent as 0. The null test stands before
            // the numeric case, so a blank number becomes null and not an empty place between two
            // commas.
            if (isTextKind(kind) || isDateTimeKind(kind))
                values << Quoted(rows.text(r, f));
            else if (kind == FieldKind::Boolean)
                values << (!rows.isNull(r, f) && rows.toBool(r, f) ? QStringLiteral("1") : QStringLiteral("0"));
            else if (rows.isNull(r, f) || rows.text(r, f).trimmed().isEmpty())
                values << QStringLiteral("null");
            else if (isNumericKind(kind))
                values << rows.text(r, f);
            else
                values << Quoted(rows.text(r, f));
        }
        lists << values.join(QLatin1Char(','));
    }
    return lists;
}

// fldname has to begin with staffid,gridname because each value list begins with those two values.
// Both parts must come from the same rows, so that names and values match.
JsonObject ColCfgRequest(const MemTable &rows, const QString &gridName)
{
    const SessionSettings &s = Session();
    const QStringList lists = GridCfgValueLists(rows, gridName, s.OperatorId);
    JsonObject request = RequestHead();
    request.addText(u"gridname", gridName)
        .addNumber(u"rowcnt", lists.size())
        .addText(u"fldname", QStringLiteral("staffid,gridname,") + GridCfgSavedFields(rows).join(QLatin1Char(',')))
        .addText(u"qrcodeflag", u"0")
        .addText(u"qrcodestyle", u"0");
    // The keys run from insertdata0 to rowcnt minus 1; two rows give rowcnt 2 with insertdata0 and
    // insertdata1. Each holds an array with a single string, the whole value list of that row.
    for (int r = 0; r < lists.size(); ++r)
        request.addTextArray(QStringLiteral("insertdata") + QString::number(r), {lists[r]});
    return request;
}

// Numbered in the same way as a save, but each entry is one target id. Source 5 with targets "3"
// and "7" gives souid 5, rowcnt 2, insertdata0 "3" and insertdata1 "7".
JsonObject ColCopyRequest(const QString &gridName, int sourceId, const QStringList &targets)
{
    JsonObject request = RequestHead();
    request.addText(u"gridname", gridName).addNumber(u"souid", sourceId).addNumber(u"rowcnt", targets.size());
    for (int i = 0; i < targets.size(); ++i)
        request.addTextArray(QStringLiteral("insertdata") + QString::number(i), {targets[i]});
    return request;
}

QString SaveGridConfig(const HttpClient &client, const MemTable &rows, const QString &gridName)
{
    const QString failure = Tr(QString::fromUtf16(kSaveFailedText));
    const QString msg = PostForMsg(client, QStringLiteral("XT_ColCfg/"), ColCfgRequest(rows, gridName), failure);
    // The failure text has already been through Tr, so only a message from the reply is translated
    // here.
    return msg == failure ? msg : Tr(msg);
}

QString CopyGridConfig(const HttpClient &client, const QString &gridName, int sourceId, const QStringList &targets)
{
    return PostForMsg(client, QStringLiteral("XT_ColCopy/"), ColCopyRequest(gridName, sourceId, targets),
                      Tr(QStringLiteral("复制失败！")));
}

// --- the dialog ------------------------------------------------------------------------------

TFrm_Clt_GridCfg::TFrm_Clt_GridCfg(QWidget *parent) : QDialog(parent), NHP_Edit1(std::make_shared<HttpClient>())
{
    setWindowTitle(Tr(QStringLiteral("表格列配置")));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);
    setMinimumSize(835, 500);
    resize(946, 500);

    cxGrid1 = new GridView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    ApplySharedGridStyles(cxGrid1);
    cxGrid1->setEditable(true);
    cxGrid1->setSortingEnabled(false);
    cxGrid1->setColumnMovingEnabled(false);
    ShowRowNumbers(cxGrid1, 35);
    // The grid works on the dialog's own table, so a load must exchange the table's contents and
    // not the table. The destructor undoes this link.
    cxGrid1->setDataTable(&FDM_Master1);
    struct Col {
        const char16_t *caption;
        const char16_t *field;
        GridEditorKind editor;
        bool readOnly;
        int width;
        bool visible;
    };
    // d_colcaption must stay first, because the red caption delegate is set on column 0. A save
    // goes by the fields of the table and not by this list, so the two hidden columns do not drop
    // out of it.
    const Col cols[] = {
        {u"系统列名", u"d_colcaption", GridEditorKind::Text, true, 120, true},
        {u"自定义列名", u"m_colcaption", GridEditorKind::Text, false, 120, true},
        {u"自定义列宽", u"m_colwidth", GridEditorKind::Text, false, 90, true},
        {u"自定义顺序", u"m_colno", GridEditorKind::Text, false, 90, true},
        {u"显示列", u"m_showflag", GridEditorKind::CheckBox, false, 70, true},
        {u"左固定列", u"m_colfixleft", GridEditorKind::CheckBox, false, 70, false},
        {u"右固定列", u"m_colfixright", GridEditorKind::CheckBox, false, 70, false},
    };
    for (const Col &c : cols) {
        GridColumn column;
        column.caption = QString::fromUtf16(c.caption);
        column.fieldName = QString::fromUtf16(c.field);
        column.editor = c.editor;
        column.readOnly = c.readOnly;
        column.width = c.width;
        column.visible = c.visible;
        column.headerAlignment = Qt::AlignCenter;
        cxGrid1->addColumn(column);
    }
    // The system caption is drawn red and bold on the button face.
    cxGrid1->tableView()->setItemDelegateForColumn(0, new SystemCaptionDelegate(cxGrid1->tableView()));

    auto *panel1 = new QWidget(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedWidth(140);
    auto *side = new QVBoxLayout(panel1);
    SpeedButton7 = new QPushButton(Tr(QStringLiteral("恢复默认列配置")), panel1);
    SpeedButton6 = new QPushButton(Tr(QStringLiteral("复制操作员列配置")), panel1);
    for (QPushButton *b : {SpeedButton7, SpeedButton6}) {
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("color: green;"));
        // Push buttons in a QDialog are auto-default, so Enter could press one while the operator
        // is working in the grid. It is switched off here and for the two buttons below.
        b->setAutoDefault(false);
        side->addWidget(b);
    }
    side->addStretch();
    auto *panel2 = new QWidget(panel1);
    panel2->setObjectName(QStringLiteral("Panel2"));
    auto *buttons = new QVBoxLayout(panel2);
    BitBtn1 = new QPushButton(Tr(QStringLiteral("保存(&S)")), panel2);
    BitBtn3 = new QPushButton(Tr(QStringLiteral("退出(&C)")), panel2);
    BitBtn1->setAutoDefault(false);
    BitBtn3->setAutoDefault(false);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    side->addWidget(panel2);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cxGrid1, 1);
    layout->addWidget(panel1);

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_GridCfg::BitBtn1Click);
    // The dialog's result code is not used. Saves made before leaving still count, because the
    // caller reads Changed.
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    connect(SpeedButton7, &QPushButton::clicked, this, &TFrm_Clt_GridCfg::SpeedButton7Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &TFrm_Clt_GridCfg::SpeedButton6Click);
}

TFrm_Clt_GridCfg::~TFrm_Clt_GridCfg()
{
    // FDM_Master1 is destroyed right after this body, but the grid is a child widget and is
    // deleted later by the base class. Without the detach it would point at a dead table in
    // between.
    cxGrid1->setDataTable(nullptr);
}

// The load waits for the first show because GridName is set only after construction. A widget can
// be shown more than once, and a second load would replace edits not yet saved, hence the flag.
void TFrm_Clt_GridCfg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    StartLoad();
}

// When the wait ends and there are rows, the focus goes to the first one, so the operator can
// start editing at once.
void TFrm_Clt_GridCfg::waitStep(QWidget *form, bool on, const QString &text)
{
    ShowWait(form, on, text);
    if (!on && form && cxGrid1->rowCount() > 0)
        FocusFirstGridRow(cxGrid1);
}

// The order matters: clearing the focus first lets an open editor write its text to the table, and
// only then can post take it in. The other way round, the cell typed last would be missing from a
// save.
void TFrm_Clt_GridCfg::postPendingEdit()
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();  // an open cell editor hands its text to the table
    if (FDM_Master1.state() == MemTable::State::Edit || FDM_Master1.state() == MemTable::State::Insert)
        FDM_Master1.post();
}

// The worker fills a table of its own and uses only captured copies, so the grid's table is
// changed on the main side alone.
void TFrm_Clt_GridCfg::StartLoad()
{
    QPointer<TFrm_Clt_GridCfg> self(this);
    const QString grid = GridName;
    HttpClientPtr client = NHP_Edit1;
    // The dialog may be gone when a step arrives; the wait display must still be switched, then
    // without a form.
    auto step = [self](QWidget *form, bool on, const QString &text) {
        if (self)
            self->waitStep(form, on, text);
        else
            ShowWait(nullptr, on, text);
    };
    RunOperation(this, Session().WaitLoadText, [self, grid, client] {
        auto rows = std::make_shared<MemTable>();
        const QString kind = LoadGridConfig(*rows, *client, grid, false);
        // The inner lambda takes kind and rows by reference from the worker's stack, so it depends
        // on onMain not returning before it has run.
        onMain(self, [&](TFrm_Clt_GridCfg *d) {
            d->ConfigKind = kind;
            // The address the grid holds stays valid; the old rows move into the worker's table
            // and go away with it.
            d->FDM_Master1.swap(*rows);
            d->FDM_Master1.commitUpdates();
            d->FDM_Master1.first();
            d->setWindowTitle(Tr(QStringLiteral("表格列配置(当前：")) + Tr(kind) + QLatin1Char(')'));
        });
    }, {}, step);
}

void TFrm_Clt_GridCfg::BitBtn1Click()
{
    postPendingEdit();
    QPointer<TFrm_Clt_GridCfg> self(this);
    // A clone taken after the pending edit is posted: the worker sees the last typed value, and
    // later changes in the grid cannot reach it.
    auto rows = std::make_shared<MemTable>(FDM_Master1.clone());
    const QString grid = GridName;
    HttpClientPtr client = NHP_Edit1;
    auto message = std::make_shared<QString>();
    RunOperation(this, Session().WaitSaveText, [rows, grid, client, message] {
        *message = SaveGridConfig(*client, *rows, grid);
    }, [self, message] {
        onMain(self, [&](TFrm_Clt_GridCfg *d) {
            if (!IsDone(*message)) {
                ShowInfo(*message);
                return;
            }
            // Set only on success. The reload that follows replaces the edited rows with the
            // stored ones.
            d->Changed = 1;
            ShowInfo(Tr(QStringLiteral("保存成功！")));
            d->StartLoad();
        });
    });
}

void TFrm_Clt_GridCfg::SpeedButton7Click()
{
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定恢复默认列配置？")),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Closes an open edit before StartLoad swaps the rows. The values themselves are not saved.
    postPendingEdit();
    // Set before the delete runs, so the caller is told of a change whatever message comes back.
    Changed = 1;
    QPointer<TFrm_Clt_GridCfg> self(this);
    // Both halves are needed to keep the delete to this operator and this grid. Operator 12 and
    // grid g1 give " staffid=12 and gridname='g1'".
    const QString condition = QStringLiteral(" staffid=") + QString::number(Session().OperatorId) +
                              QStringLiteral(" and gridname='") + QuotedSQLText(GridName) + QLatin1Char('\'');
    HttpClientPtr client = NHP_Edit1;
    auto message = std::make_shared<QString>();
    RunOperation(this, Tr(QStringLiteral("正在恢复默认列配置，请稍候......")), [client, condition, message] {
        *message = DeleteRecords(*client, DeleteRequest{.tbname = QStringLiteral("aa_stafflvcfg"), .condition = condition});
    }, [self, message] {
        onMain(self, [&](TFrm_Clt_GridCfg *d) {
            if (!IsDone(*message))
                ShowInfo(*message);
            else
                d->StartLoad();
        });
    });
}

void TFrm_Clt_GridCfg::SpeedButton6Click()
{
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")),
                              Tr(QStringLiteral("复制操作员列配置将删除原有操作员的列配置，是否继续？")),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Emptied first, so targets of an earlier copy cannot be used again when the picker is
    // cancelled.
    CopyTargets.clear();
    const GridCfgStaffPicker picker = GridCfgStaffPickerFn();
    if (!picker)
        return;
    const GridCfgStaffPick pick = picker(this);
    if (pick.confirmed) {
        SourceOperatorId = pick.sourceId;
        CopyTargets = GridCfgCopyTargets(pick);
    }
    if (CopyTargets.isEmpty())
        return;
    QPointer<TFrm_Clt_GridCfg> self(this);
    // The worker gets copies, as the members belong to the dialog and may change or vanish while
    // it runs.
    const QString grid = GridName;
    const int source = SourceOperatorId;
    const QStringList targets = CopyTargets;
    HttpClientPtr client = NHP_Edit1;
    auto message = std::make_shared<QString>();
    RunOperation(this, Tr(QStringLiteral("正在复制数据，请稍候......")), [client, grid, source, targets, message] {
        *message = CopyGridConfig(*client, grid, source, targets);
    }, [self, message] {
        onMain(self, [&](TFrm_Clt_GridCfg *d) {
            ShowInfo(IsDone(*message) ? Tr(QStringLiteral("复制成功！")) : *message);
            d->CopyTargets.clear();
        });
    });
}

// Returns 0 when the right is missing or nothing was changed. GridName must be set before exec,
// because the first show starts the load.
int ShowGridColumnConfig(const QString &gridName, QWidget *parent)
{
    if (!HasRight(QStringLiteral("0103503"))) {
        ShowInfo(QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->员工资料->表格列配置中添加【新增】权限！"));
        return 0;
    }
    auto *dialog = new TFrm_Clt_GridCfg(parent);
    dialog->GridName = gridName;
    dialog->exec();
    const int changed = dialog->Changed;
    // An operation may still be running when the operator leaves, so the dialog is deleted only
    // after this wait. One that outlasts the limit finds its guarded pointer null.
    waitForWorkers(dialog, 30000);
    delete dialog;
    return changed;
}
