/*
 * Lists the print styles of one type and runs commands on the selected one. A click in the type
 * tree sets flag1 and flag2 and starts a worker that reads the rows; fillTable then keeps them in
 * m_rows and mirrors them in Query_Print, which the grid displays. Commands get their row from
 * currentStyle and check rights through refused. Adding, editing, deleting and uploading refill
 * the table from a changed copy of m_rows instead of reading the store again. m_busy is set while
 * a load or an upload runs and holds off commands, type changes and closing.
 */
#include "PR_PrintCfgList.h"

#include "PR_PrintCfgEdit1.h"
#include "PR_TemplateEdit.h"
#include "printservice.h"

#include "basedata/listframe.h"
#include "core/WaitLoading1.h"
#include "core/gridlook.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/commandtable.h"
#include "shell/gridkit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These are field positions in Query_Print, so their order must match the addField calls in the
// constructor: cRecId is 0 for RecID and cFile is 7 for PrintFile. The grid columns are bound by
// field name and do not depend on it.
enum Col { cRecId, cName, cTitle, cRemark, cPostTime, cPostOp, cDefault, cFile };

// No is the default button, so a stray Enter does not confirm.
bool ask(QWidget *parent, const QString &text)
{
    return QMessageBox::question(parent, Tr(QStringLiteral("询问")), Tr(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// An empty result means that no file was chosen, and callers stop on it. Opening accepts an
// existing file only, while saving allows a name that does not exist yet.
QString chooseFile(QWidget *parent, bool save, const QString &proposed)
{
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("*.fr3 *.FR3"));
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

TFrm_PR_PrintCfgList::TFrm_PR_PrintCfgList(QWidget *owner) : QDialog(owner), m_http(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_PR_PrintCfgList"));
    setWindowTitle(QStringLiteral("打印配置"));

    cxTreeType = new QTreeWidget(this);
    cxTreeType->setObjectName(QStringLiteral("cxTreeType"));
    cxTreeType->setHeaderHidden(true);
    cxTreeType->setRootIsDecorated(false);
    cxTreeType->setMaximumWidth(160);

    cxGDBTV_M = new GridView(this);
    cxGDBTV_M->setObjectName(QStringLiteral("cxGDBTV_M"));
    ApplySharedGridStyles(cxGDBTV_M);
    ShowRowNumbers(cxGDBTV_M, 35);
    cxGDBTV_M->setCheckBoxSelection(true);
    Query_Print.addField(QStringLiteral("RecID"), FieldKind::Int32);
    Query_Print.addField(QStringLiteral("stylename"), FieldKind::WideText);
    Query_Print.addField(QStringLiteral("MydefineName"), FieldKind::WideText);
    Query_Print.addField(QStringLiteral("remark"), FieldKind::WideText);
    Query_Print.addField(QStringLiteral("postdatetime"), FieldKind::WideText);
    Query_Print.addField(QStringLiteral("postop"), FieldKind::WideText);
    Query_Print.addField(QStringLiteral("defaultstyle"), FieldKind::Boolean);
    Query_Print.addField(QStringLiteral("PrintFile"), FieldKind::WideText);
    struct C {
        const char *field;
        const char16_t *caption;
        int width;
    };
    for (const C &c : {C{"stylename", u"样式名称", 160}, C{"MydefineName", u"自定义抬头", 160}, C{"remark", u"说明", 160},
                       C{"postdatetime", u"更新时间", 200}, C{"postop", u"更新人", 120}, C{"defaultstyle", u"默认", 80},
                       C{"PrintFile", u"打印文件名称", 160}}) {
        GridColumn col;
        col.fieldName = QLatin1String(c.field);
        col.caption = QString::fromUtf16(c.caption);
        col.width = c.width;
        col.readOnly = true;
        if (col.fieldName == u"defaultstyle")
            col.editor = GridEditorKind::CheckBox;
        cxGDBTV_M->addColumn(col);
    }
    cxGDBTV_M->setDataTable(&Query_Print);

    auto *buttons = new QVBoxLayout;
    auto add = [&](const char *name, const char16_t *caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf16(caption));
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(100);
        buttons->addWidget(b);
        return b;
    };
    SpBtDesign = add("SpBtDesign", u"编辑样式");
    SpBtAdd = add("SpBtAdd", u"新增样式");
    SpBtTitle = add("SpBtTitle", u"修改抬头");
    SpBtImport = add("SpBtImport", u"导入样式");
    SpBtExport = add("SpBtExport", u"导出样式");
    SpBtRestore = add("SpBtRestore", u"恢复默认样式");
    SpBtDelete = add("SpBtDelete", u"删除样式");
    SpBtPreview = add("SpBtPreview", u"预览样式");
    SpBtUpload = add("SpBtUpload", u"上传样式");
    buttons->addStretch(1);
    SpBtClose = add("SpBtClose", u"退出(&C)");

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(cxTreeType);
    layout->addWidget(cxGDBTV_M, 1);
    layout->addLayout(buttons);

    connect(cxTreeType, &QTreeWidget::itemClicked, this, &TFrm_PR_PrintCfgList::typeClicked);
    connect(SpBtDesign, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::DesignClick);
    connect(SpBtAdd, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::AddClick);
    connect(SpBtTitle, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::TitleClick);
    connect(SpBtImport, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::ImportClick);
    connect(SpBtExport, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::ExportClick);
    connect(SpBtRestore, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::RestoreClick);
    connect(SpBtDelete, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::DeleteClick);
    connect(SpBtPreview, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::PreviewClick);
    connect(SpBtUpload, &QToolButton::clicked, this, &TFrm_PR_PrintCfgList::UploadClick);
    connect(SpBtClose, &QToolButton::clicked, this, &QDialog::reject);
}

// Query_Print is a member and is destroyed before the base class deletes the child widgets, so the
// grid must let go of it first or it would keep a pointer to a dead table.
TFrm_PR_PrintCfgList::~TFrm_PR_PrintCfgList()
{
    cxGDBTV_M->setDataTable(nullptr);
}

// Sets up the window on the first show only. setCurrentItem does not emit itemClicked, so the
// first list is loaded by an explicit call.
void TFrm_PR_PrintCfgList::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    cxTreeType->clear();
    for (const PrintStyleTypeInfo &t : PrintStyleTypes()) {
        auto *item = new QTreeWidgetItem(cxTreeType, {t.name});
        item->setData(0, Qt::UserRole, t.flag2);      // id
        item->setData(0, Qt::UserRole + 1, 0);        // parentid
    }
    flag1 = 0;
    flag2 = 3;
    BaseCondition = QStringLiteral(" 1=1");
    // This highlights by position while flag2 selects by id; the two agree only if the type with
    // id 3 comes fourth in PrintStyleTypes.
    cxTreeType->setCurrentItem(cxTreeType->topLevelItem(3));
    LoadStyleList();
    SizeToMainClient(this);
}

void TFrm_PR_PrintCfgList::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

// accept, reject and the window's close button all come through here, so the early return covers
// each of them.
void TFrm_PR_PrintCfgList::done(int result)
{
    if (m_busy)  // a load or an upload runs: the window stays
        return;
    Query_Print.close();
    QDialog::done(result);
}

void TFrm_PR_PrintCfgList::typeClicked()
{
    QTreeWidgetItem *item = cxTreeType->currentItem();
    if (!item || m_busy)
        return;
    flag2 = item->data(0, Qt::UserRole).toInt();
    flag1 = item->data(0, Qt::UserRole + 1).toInt();
    BaseCondition = QStringLiteral(" 1=1");
    LoadStyleList();
}

// Switches m_busy together with the wait display. The first grid row is focused only when the wait
// ends and refocus is set; an upload passes false, as fillTable then puts the cursor on the
// uploaded row.
void TFrm_PR_PrintCfgList::ShowWait(bool on, const QString &text, bool refocus)
{
    m_busy = on;
    ::ShowWait(this, on, text);
    if (!on && refocus)
        FocusFirstGridRow(cxGDBTV_M);
}

// Replaces m_rows and the table content together, because currentStyle looks up in one the id it
// reads from the other. Callers pass -1 as focusRecId when no row is to be focused. rowCount() - 1
// is the row just posted, so a match in the third row gives focus = 2.
void TFrm_PR_PrintCfgList::fillTable(const QList<PrintCfgRow> &rows, int focusRecId)
{
    m_rows = rows;
    if (Query_Print.isOpen())
        Query_Print.emptyTable();
    else
        Query_Print.open();
    int focus = -1;
    for (const PrintCfgRow &r : rows) {
        Query_Print.append();
        Query_Print.setFieldValue(cRecId, r.recId);
        Query_Print.setFieldValue(cName, r.stylename);
        Query_Print.setFieldValue(cTitle, r.mydefineName);
        Query_Print.setFieldValue(cRemark, r.remark);
        Query_Print.setFieldValue(cPostTime, r.postdatetime);
        Query_Print.setFieldValue(cPostOp, r.postop);
        Query_Print.setFieldValue(cDefault, r.defaultStyle);
        Query_Print.setFieldValue(cFile, r.printFile);
        Query_Print.post();
        if (r.recId == focusRecId)
            focus = Query_Print.rowCount() - 1;
    }
    Query_Print.commitUpdates();
    ClearGridSort(cxGDBTV_M);
    if (focus >= 0)
        cxGDBTV_M->setCurrentCell(cxGDBTV_M->viewRow(focus));
}

// Flags and account are copied first, so the worker does not read members of the window. The
// callback takes rows by reference, which requires onMain to finish before the worker's lambda
// returns. listLoaded is emitted last, when the table is filled and isBusy is false again.
void TFrm_PR_PrintCfgList::LoadStyleList()
{
    ShowWait(true, Session().WaitLoadText, false);
    const int f1 = flag1, f2 = flag2, account = Session().AccountId;
    const QPointer<TFrm_PR_PrintCfgList> self(this);
    startWorker(this, [self, f1, f2, account] {
        QList<PrintCfgRow> rows;
        LoadPrintCfgRows(f1, f2, account, rows);  // a failed read leaves the grid empty
        onMain(self, [&](TFrm_PR_PrintCfgList *w) {
            w->fillTable(rows, -1);
            w->ShowWait(false, QString(), true);
            emit w->listLoaded();
        });
    });
}

// Translates the displayed row into a table row, reads its RecID and searches m_rows for that id.
// The argument is written only when the result is true.
bool TFrm_PR_PrintCfgList::currentStyle(PrintCfgRow &row) const
{
    const int r = cxGDBTV_M->tableRow(cxGDBTV_M->currentRow());
    if (r < 0 || r >= m_rows.size())
        return false;
    const int recId = Query_Print.toInt32(r, cRecId);
    for (const PrintCfgRow &candidate : m_rows)
        if (candidate.recId == recId) {
            row = candidate;
            return true;
        }
    return false;
}

// True means the caller must stop. A busy window refuses without a message, an empty right means
// none is needed, and a missing right shows a text that names the operation.
bool TFrm_PR_PrintCfgList::refused(const QString &right, const char *operation)
{
    if (m_busy)
        return true;
    if (right.isEmpty() || HasRight(right))
        return false;
    ShowInfo(RefusalText(QStringLiteral("员工目录"), QStringLiteral("打印配置"), QString::fromUtf8(operation)));
    return true;
}

QString TFrm_PR_PrintCfgList::checkedPath(const PrintCfgRow &row)
{
    const QString path = PrintCfgTemplatePath(row.printFile);
    if (path.isEmpty())
        ShowInfo(Tr(QString::fromUtf16(kRefusedFileText)));
    return path;
}

// Mode 0 creates a style, from source if one is given; mode 1 edits the selected row. After
// accept, an edit replaces the entry with the same recId and a new style is appended at the end.
void TFrm_PR_PrintCfgList::openEditor(int mode, const QString &source, const QString &presetName)
{
    TFrm_PR_PrintCfgEdit1 dialog(this);
    dialog.Mode = mode;
    dialog.flag1 = flag1;
    dialog.flag2 = flag2;
    dialog.SourcePath = source;
    dialog.PresetName = presetName;
    if (mode == 1 && !currentStyle(dialog.Row))
        return;
    if (dialog.exec() != QDialog::Accepted)
        return;
    // the row shows at once, with the cursor on it
    QList<PrintCfgRow> rows = m_rows;
    if (mode == 1) {
        for (PrintCfgRow &r : rows)
            if (r.recId == dialog.Row.recId)
                r = dialog.Row;
    } else {
        rows.append(dialog.Row);
    }
    fillTable(rows, dialog.Row.recId);
}

void TFrm_PR_PrintCfgList::DesignClick()
{
    printStyle(true);
}

void TFrm_PR_PrintCfgList::AddClick()
{
    if (refused(QStringLiteral("0103303"), "新增"))
        return;
    openEditor(0, QString(), QString());
}

void TFrm_PR_PrintCfgList::TitleClick()
{
    PrintCfgRow row;
    if (refused(QStringLiteral("0103304"), "修改") || !currentStyle(row))
        return;
    openEditor(1, QString(), QString());
}

void TFrm_PR_PrintCfgList::ImportClick()
{
    if (refused(QStringLiteral("0103303"), "新增"))
        return;
    const QString file = chooseFile(this, false, QString());
    if (file.isEmpty())
        return;
    // completeBaseName drops only the last suffix, so a file "a.b.fr3" proposes the style name
    // "a.b".
    openEditor(0, file, QFileInfo(file).completeBaseName());
}

void TFrm_PR_PrintCfgList::ExportClick()
{
    PrintCfgRow row;
    if (refused(QStringLiteral("0103310"), "导出") || !currentStyle(row))
        return;
    // Checked before the file dialog opens, so the user is not asked for a target when the source
    // is refused.
    if (checkedPath(row).isEmpty())
        return;
    const QString target = chooseFile(this, true, row.stylename + QStringLiteral(".fr3"));
    if (target.isEmpty())
        return;
    const QString why = ExportPrintStyle(row, target);
    ShowInfo(Tr(why.isEmpty() ? QString::fromUtf16(kExportedText) : why));
}

void TFrm_PR_PrintCfgList::RestoreClick()
{
    PrintCfgRow row;
    if (refused(QStringLiteral("0103304"), "修改") || !currentStyle(row))
        return;
    // A row with a file must pass checkedPath before the question is asked. A row without one
    // skips that check, gets the question and then ends at the hint below.
    if ((!row.printFile.isEmpty() && checkedPath(row).isEmpty()) || !ask(this, QStringLiteral("是否确定恢复默认样式？")))
        return;
    if (row.printFile.isEmpty()) {
        ShowInfo(Tr(QStringLiteral("请选择您要恢复的报表！")));
        return;
    }
    ShowInfo(Tr(RestorePrintStyle(row)));
}

void TFrm_PR_PrintCfgList::DeleteClick()
{
    PrintCfgRow row;
    if (refused(QStringLiteral("0103305"), "删除") || !currentStyle(row))
        return;
    // The path check applies only when a file is named, so a row without a template can still be
    // deleted.
    if (!row.printFile.isEmpty() && checkedPath(row).isEmpty())
        return;
    if (!ask(this, QStringLiteral("是否确定删除？")))
        return;
    const QString why = DeletePrintStyle(row);
    if (!why.isEmpty()) {
        ShowInfo(Tr(why));
        return;
    }
    QList<PrintCfgRow> rows = m_rows;
    rows.removeIf([&](const PrintCfgRow &r) { return r.recId == row.recId; });
    // Read before fillTable rebuilds the rows. The cursor stays at its position or moves to the
    // new last row: with position 4 of five rows deleted, four are left and qMin(4, 3) gives 3.
    const int at = cxGDBTV_M->currentRow();
    fillTable(rows, -1);
    if (cxGDBTV_M->rowCount() > 0)
        cxGDBTV_M->setCurrentCell(qMin(at, cxGDBTV_M->rowCount() - 1));
}

void TFrm_PR_PrintCfgList::PreviewClick()
{
    printStyle(false);
}

// 编辑样式 (design) and 预览样式 through the print service, document id 0.
void TFrm_PR_PrintCfgList::printStyle(bool design)
{
    PrintCfgRow row;
    // Preview passes an empty right, so only the busy state or a missing selection stops it here;
    // designing needs the edit right.
    if (refused(design ? QStringLiteral("0103304") : QString(), "修改") || !currentStyle(row))
        return;
    if (row.printFile.isEmpty()) {
        ShowInfo(Tr(design ? QStringLiteral("请选择您要编辑的报表！") : QStringLiteral("请选择您要预览的样式！")));
        return;
    }
    const QString path = checkedPath(row);
    if (path.isEmpty())
        return;
    if (!QFileInfo(path).isFile()) {
        ShowInfo(Tr(design ? QString::fromUtf16(kReportMissingText) : QStringLiteral("样式文件不存在或丢失！")));
        return;
    }
    PrintOptions options;
    options.window = this;
    PrintDocument({.designMode = design, .styleId = row.recId}, options);
}

void TFrm_PR_PrintCfgList::UploadClick()
{
    PrintCfgRow row;
    if (m_busy || !currentStyle(row) || refused(QStringLiteral("0103306"), "审核"))
        return;
    if (checkedPath(row).isEmpty())
        return;
    if (!ask(this, QStringLiteral("是否确定上传样式？")))
        return;
    ShowWait(true, Session().WaitSaveText, false);
    const QPointer<TFrm_PR_PrintCfgList> self(this);
    const HttpClientPtr http = m_http;
    const QString op = Session().OperatorName;
    // The worker has its own copies of the row and operator name and shares ownership of the HTTP
    // client, so it needs nothing from the window while it runs.
    startWorker(this, [self, http, row, op] {
        const UploadOutcome out = UploadPrintStyle(*http, row, op);
        onMain(self, [&](TFrm_PR_PrintCfgList *w) {
            w->ShowWait(false, QString(), false);
            // An answer with an empty msg is success, a non-empty msg is the server's reason, and
            // without an answer failure holds the text to show. Only success writes the operator
            // and the returned time into the row.
            if (out.answered && out.msg.isEmpty()) {
                QList<PrintCfgRow> rows = w->m_rows;
                for (PrintCfgRow &r : rows)
                    if (r.recId == row.recId) {
                        r.postop = op;
                        r.postdatetime = out.postdatetime;
                    }
                w->fillTable(rows, row.recId);
            }
            emit w->uploadFinished();
            ShowInfo(Tr(!out.answered ? out.failure : out.msg.isEmpty() ? QString::fromUtf16(kUploadedText) : out.msg));
        });
    });
}

// Installs the template editor too, so registering this window also puts the report designer in
// place.
void RegisterPrintCfgWindow()
{
    RegisterTemplateEditor();
    SetCommandWindow(QStringLiteral("B_O_Dypz"),
                     [](QWidget *owner, const OpenRequest &) { return new TFrm_PR_PrintCfgList(owner); });
}
