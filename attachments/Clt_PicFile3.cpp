/*
 * Builds a list of files to attach to a record, lets the operator edit names, remarks and flags in
 * a grid, and uploads the rows one after another. Rows come from a server query, chosen files,
 * camera pictures or a copy of another row, and all live in FDM_Master1. Loading and uploading run
 * on worker threads; m_busy locks the buttons and the closing of the window until they end.
 * upstatus carries each row's outcome and decides what may be removed and which camera files stay
 * on disk. The free functions at the top work on whatever table and grid they are given.
 */
#include "Clt_PicFile3.h"
#include "Clt_PicFile5.h"

#include "core/WaitLoading1.h"
#include "core/clientidentity.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/gridview.h"
#include "platform/worker.h"
#include "shell/Main.h"
#include "shell/gridkit.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Ids 5 and 9 give " picfileid=5 or picfileid=9"; an empty list gives an empty string. The terms
// are not bracketed, so a caller that joins them to another condition with "and" has to add the
// brackets.
QString TickedFilesCondition(const QVector<qint64> &ids)
{
    QString c;
    for (int i = 0; i < ids.size(); ++i)
        c += (i == 0 ? QStringLiteral(" picfileid=") : QStringLiteral(" or picfileid=")) + QString::number(ids[i]);
    return c;
}

namespace {

void addColumn(GridView *grid, const char *field, const QString &caption, int width, GridEditorKind editor, bool readOnly)
{
    GridColumn c;
    c.fieldName = QLatin1String(field);
    c.caption = caption;
    c.width = width;
    c.editor = editor;
    c.readOnly = readOnly;
    // These codes hold for the whole upload: 0 not sent, 1 stored, 2 failed, 3 outcome unknown.
    // The tests on upstatus further down rely on them.
    if (c.fieldName == u"upstatus")
        c.imageItems = {{0, QStringLiteral("未传"), -1}, {1, QStringLiteral("成功"), -1}, {2, QStringLiteral("失败"), -1},
                        {3, QStringLiteral("未知"), -1}};
    grid->addColumn(c);
}

}  // namespace

// Reads into a table of its own on the worker and swaps it into rows on the main thread, so the
// grid's table is not changed from another thread. rows and grid are plain pointers and must live
// as long as owner. done is also called when the table did not open, so the caller has to check
// isOpen itself.
void LoadUploadRows(QWidget *owner, const HttpClientPtr &http, const QString &condition, MemTable *rows,
                    GridView *grid, std::function<void()> done)
{
    const QPointer<QWidget> self(owner);
    auto read = std::make_shared<MemTable>();
    auto page = std::make_shared<PageInfo>();
    RunOperation(
        owner, Session().WaitLoadText,
        [http, condition, read, page] {
            LoadPage(*read, *http, 0, QStringLiteral("aa_picfile a"), QStringLiteral("picfileid,") + PicFileColumns(),
                     QStringLiteral("picfileid asc"), 1, condition, page.get());
        },
        [self, read, page, rows, grid, done] {
            onMain(self, [&](QWidget *) {
                rows->swap(*read);
                ShowGridLoadOutcome(grid, *page);
                if (rows->isOpen() && rows->rowCount() > 0)
                    grid->focusFirstRow();
                done();
            });
        });
}

// Status, type, size and path are read-only, since the program fills them in; the operator edits
// the default flag, name, remark and the bm flag. Sorting is off, so rows stay in table order.
void SetUpUploadGrid(GridView *grid, MemTable *rows)
{
    grid->setObjectName(QStringLiteral("cxGDBTV_M"));
    grid->setIndicatorVisible(true);
    grid->setIndicatorWidth(35);
    grid->setEditable(true);
    grid->setSortingEnabled(false);
    grid->setColumnMovingEnabled(false);
    addColumn(grid, "upstatus", QStringLiteral("状态"), 50, GridEditorKind::ImageComboBox, true);
    addColumn(grid, "defaultflag", QStringLiteral("默认"), 60, GridEditorKind::CheckBox, false);
    addColumn(grid, "username", QStringLiteral("名称"), 220, GridEditorKind::Text, false);
    addColumn(grid, "remark", QStringLiteral("备注"), 220, GridEditorKind::Text, false);
    addColumn(grid, "filetype", QStringLiteral("类型"), 70, GridEditorKind::Text, true);
    addColumn(grid, "filesize", QStringLiteral("大小"), 70, GridEditorKind::Text, true);
    addColumn(grid, "filepath", QStringLiteral("路径"), 220, GridEditorKind::Text, true);
    addColumn(grid, "bm", QStringLiteral("保密"), 60, GridEditorKind::CheckBox, false);
    grid->setDataTable(rows);
}

bool AskYesNo(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Question, Tr(QStringLiteral("询问")), Tr(text), QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
}

UploadRow UploadRowAt(const MemTable &t, int row)
{
    auto text = [&](const char *f) { return t.text(row, t.fieldIndex(QString::fromLatin1(f))); };
    auto number = [&](const char *f) { return t.value(row, QString::fromLatin1(f)).toLongLong(); };
    UploadRow r;
    r.picfileid = number("picfileid");
    // Covers a flag held as a number as well as one held as text: "true" is 0 as a number but true
    // as a bool.
    r.defaultflag = number("defaultflag") != 0 || t.value(row, u"defaultflag").toBool();
    r.bm = number("bm") != 0 || t.value(row, u"bm").toBool();
    r.username = text("username");
    r.filename = text("filename");
    r.remark = text("remark");
    r.filetype = text("filetype");
    r.filesize = text("filesize");
    r.filepath = text("filepath");
    r.showflag = int(number("showflag"));
    r.upstatus = int(number("upstatus"));
    return r;
}

// Adds the row as not sent, whatever r.upstatus says, so a copy of a stored row (1) starts again
// at 0. The master and detail ids are 0 here; StartUpload passes the window's own ids to
// PrepareUpload.
void AppendUploadRow(MemTable &t, const UploadRow &r, int kind)
{
    t.append();
    t.setFieldValue(u"upstatus", 0);
    t.setFieldValue(u"referbilltype", kind);
    t.setFieldValue(u"refermasterid", 0);
    t.setFieldValue(u"referdetailid", 0);
    t.setFieldValue(u"username", r.username);
    t.setFieldValue(u"filename", r.filename);
    t.setFieldValue(u"remark", r.remark);
    t.setFieldValue(u"filetype", r.filetype);
    t.setFieldValue(u"showflag", r.showflag);
    t.setFieldValue(u"defaultflag", r.defaultflag);
    t.setFieldValue(u"filesize", r.filesize);
    t.setFieldValue(u"filepath", r.filepath);
    t.setFieldValue(u"bm", r.bm);
    t.post();
}

// Translates the grid's row into the table's row; -1 means that no row is current, and callers
// must test for it before reading.
int CurrentTableRow(const GridView *grid)
{
    const int view = grid->currentRow();
    return view < 0 ? -1 : grid->tableRow(view);
}

TFrm_Clt_PicFile3::TFrm_Clt_PicFile3(QWidget *owner)
    : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>()), NHP_File1(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_Clt_PicFile3"));
    setWindowTitle(QStringLiteral("编辑图文"));
    auto *v = new QVBoxLayout(this);
    auto *band = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("    说明：可批量新增或修改图文！"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    band->addWidget(Label1, 1);
    band->addWidget(ProgressBar1);
    v->addLayout(band);

    auto *buttons = new QHBoxLayout;
    auto tool = [&](const char *name, const QString &caption) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        buttons->addWidget(b);
        return b;
    };
    SpBtAdd = tool("SpBtAdd", QStringLiteral("选择图文"));
    SpeedButton1 = tool("SpeedButton1", QStringLiteral("图像采集"));
    SpeedButton3 = tool("SpeedButton3", QStringLiteral("复制图文"));
    SpeedButton2 = tool("SpeedButton2", QStringLiteral("删除"));
    SpeedButton4 = tool("SpeedButton4", QStringLiteral("清空"));
    buttons->addStretch(1);
    v->addLayout(buttons);

    cxGDBTV_M = new GridView(this);
    SetUpUploadGrid(cxGDBTV_M, &FDM_Master1);
    v->addWidget(cxGDBTV_M, 1);

    auto *bottom = new QHBoxLayout;
    BitBtn4 = new QPushButton(QStringLiteral("保存(&O)"), this);
    BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
    BitBtn1 = new QPushButton(QStringLiteral("退出(&C)"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bottom->addStretch(1);
    bottom->addWidget(BitBtn4);
    bottom->addWidget(BitBtn1);
    v->addLayout(bottom);

    connect(SpBtAdd, &QToolButton::clicked, this, &TFrm_Clt_PicFile3::ChooseFiles);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_Clt_PicFile3::OpenCamera);
    connect(SpeedButton3, &QToolButton::clicked, this, &TFrm_Clt_PicFile3::CopyCurrentRow);
    connect(SpeedButton2, &QToolButton::clicked, this, &TFrm_Clt_PicFile3::RemoveCurrentRow);
    connect(SpeedButton4, &QToolButton::clicked, this, &TFrm_Clt_PicFile3::ClearUnsentRows);
    connect(BitBtn4, &QPushButton::clicked, this, &TFrm_Clt_PicFile3::StartUpload);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_PicFile3::~TFrm_Clt_PicFile3()
{
    // Nothing tells a running worker to stop, so this gives it time to finish before the members
    // go.
    waitForWorkers(this, 30000);
}

void TFrm_Clt_PicFile3::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The rest needs EditMode and LoadCondition, which must be set before the window is shown. In
    // mode 1 only existing rows are edited, so the buttons that add or remove rows are hidden.
    if (!SizeOnFirstShow(this, m_shown))
        return;
    Label1->setText(Tr(Label1->text()));
    if (EditMode == 1)
        for (QToolButton *b : {SpBtAdd, SpeedButton1, SpeedButton3, SpeedButton2, SpeedButton4})
            b->hide();
    LoadFileRows();
}

void TFrm_Clt_PicFile3::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    EnsureMinSize(this);
}

// Closing by button, by Escape or from code ends here, so this one test keeps the window open
// during an upload and also while the list is loading. The camera files go before the table is
// closed, and all of them go.
void TFrm_Clt_PicFile3::done(int result)
{
    if (m_busy)
        return;  // an upload runs: its rows' outcome must be known first
    dropCameraFiles(true);
    FDM_Master1.close();
    QDialog::done(result);
}

void TFrm_Clt_PicFile3::setBusy(bool busy)
{
    m_busy = busy;
    for (QWidget *w : std::initializer_list<QWidget *>{SpBtAdd, SpeedButton1, SpeedButton3, SpeedButton2, SpeedButton4, BitBtn4, BitBtn1})
        w->setEnabled(!busy);
}

void TFrm_Clt_PicFile3::LoadFileRows()
{
    setBusy(true);
    LoadUploadRows(this, NHP_Master1, LoadCondition, &FDM_Master1, cxGDBTV_M, [this] {
        // This enables every button, so the narrower rule for saving has to come after it: without
        // an open table there is nothing to save into.
        setBusy(false);
        BitBtn4->setEnabled(FDM_Master1.isOpen());
        emit loaded();
    });
}

int TFrm_Clt_PicFile3::currentTableRow() const
{
    return CurrentTableRow(cxGDBTV_M);
}

UploadRow TFrm_Clt_PicFile3::rowAt(int row) const
{
    return UploadRowAt(FDM_Master1, row);
}

void TFrm_Clt_PicFile3::appendRow(const UploadRow &r)
{
    AppendUploadRow(FDM_Master1, r, ReferBillType);
}

void TFrm_Clt_PicFile3::ChooseFiles()
{
    if (EditMode != 0 || m_busy)
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() == QDialog::Accepted)
        AppendFiles(dialog.selectedFiles());
}

// A refused file does not stop the others: of three paths with one refused, two rows are added and
// the reason is shown once at the end, together with any further ones.
void TFrm_Clt_PicFile3::AppendFiles(const QStringList &paths)
{
    if (!FDM_Master1.isOpen())
        return;
    QStringList refused;
    for (const QString &path : paths) {
        QString refusal;
        const UploadRow r = RowOfChosenFile(path, &refusal);
        if (!refusal.isEmpty()) {
            refused << refusal;
            continue;
        }
        appendRow(r);
    }
    if (!refused.isEmpty())
        ShowInfo(refused.join(QStringLiteral("\r\n")));
}

void TFrm_Clt_PicFile3::OpenCamera()
{
    if (EditMode != 0 || m_busy || !FDM_Master1.isOpen())
        return;
    TFrm_Clt_PicFile5 camera(this);
    camera.exec();
    // The pictures are taken over only when the camera window reports 1; its file list is read
    // while that window still exists.
    if (camera.CapturesSaved == 1)
        AddCameraPictures(camera.CapturedFiles);
}

void TFrm_Clt_PicFile3::AddCameraPictures(const QStringList &files)
{
    QStringList refused;
    // The first empty entry ends the list: "a.jpg", "", "b.jpg" adds only a.jpg. Entries from
    // kMaxCaptures on are ignored too.
    for (int i = 0; i < files.size() && i < kMaxCaptures && !files.at(i).isEmpty(); ++i) {
        const QString &path = files.at(i);
        if (!QFileInfo::exists(path))
            continue;
        // Noted before the checks that may refuse the file, so that a refused picture is deleted
        // from disk later as well.
        m_cameraFiles << path;
        if (!FDM_Master1.isOpen())
            continue;
        QString refusal;
        UploadRow r = RowOfChosenFile(path, &refusal);
        if (!refusal.isEmpty()) {
            refused << refusal;
            continue;
        }
        // the camera's own extension, and always a default picture
        const QString suffix = QFileInfo(path).suffix();
        // For "shot.jpg" the type becomes ".jpg", and the stored name is a new GUID text with that
        // ending, so two shots do not share a name.
        r.filetype = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
        r.filename = NewGuidText() + r.filetype;
        r.showflag = 1;
        r.defaultflag = true;
        appendRow(r);
        // appendRow has just written 0 into both ids, so the real ones can only be set afterwards,
        // on the last row.
        FDM_Master1.setValue(FDM_Master1.rowCount() - 1, FDM_Master1.fieldIndex(u"refermasterid"), ReferMasterId);
        FDM_Master1.setValue(FDM_Master1.rowCount() - 1, FDM_Master1.fieldIndex(u"referdetailid"), ReferDetailId);
    }
    if (!refused.isEmpty())
        ShowInfo(refused.join(QStringLiteral("\r\n")));
}

// Deletes camera files from disk once no row needs them. A row needs its file while it is not sent
// (0) or failed (2), because it can be sent again; with 1 or 3, or after the row was removed, the
// file goes. If two rows share a file, one that still needs it is enough to keep it. When closing,
// the rows are not looked at and each noted file is deleted.
void TFrm_Clt_PicFile3::dropCameraFiles(bool closing)
{
    QStringList kept;
    for (const QString &path : std::as_const(m_cameraFiles)) {
        bool needed = false;
        for (int row = 0; !closing && FDM_Master1.isOpen() && row < FDM_Master1.rowCount(); ++row) {
            const UploadRow r = rowAt(row);
            needed = needed || (r.filepath == path && (r.upstatus == 0 || r.upstatus == 2));
        }
        if (needed)
            kept << path;
        else
            QFile::remove(path);
    }
    m_cameraFiles = kept;
}

void TFrm_Clt_PicFile3::CopyCurrentRow()
{
    const int row = currentTableRow();
    if (EditMode != 0 || m_busy || row < 0)
        return;
    const UploadRow r = rowAt(row);
    // A copy has to be sent from disk again, so a row whose file is not on this computer is not
    // copied.
    if (!QFileInfo::exists(r.filepath))
        return;
    UploadRow copy = r;  // stored under the same name
    // Copying must not produce a second default picture.
    copy.defaultflag = false;
    appendRow(copy);
}

void TFrm_Clt_PicFile3::RemoveCurrentRow()
{
    const int row = currentTableRow();
    // The test for a negative row stands before rowAt, which needs a valid one. A stored row (1)
    // stays in the list, since removing it here would not delete the file on the server.
    if (EditMode != 0 || m_busy || row < 0 || rowAt(row).upstatus == 1)
        return;
    if (!AskYesNo(this, QStringLiteral("是否确定删除数据？")))
        return;
    FDM_Master1.setCurrentRow(row);
    FDM_Master1.deleteCurrent();
}

void TFrm_Clt_PicFile3::ClearUnsentRows()
{
    if (EditMode != 0 || m_busy || !FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0)
        return;
    if (!AskYesNo(this, QStringLiteral("是否确定清空数据？")))
        return;
    // Runs from the end because a deletion moves the later rows up. With states 0, 1, 2, row 2
    // goes, row 1 stays, row 0 goes, and the stored row ends up as row 0.
    for (int row = FDM_Master1.rowCount() - 1; row >= 0; --row) {
        if (rowAt(row).upstatus == 1)
            continue;
        FDM_Master1.setCurrentRow(row);
        FDM_Master1.deleteCurrent();
    }
}

void TFrm_Clt_PicFile3::StartUpload()
{
    if (m_busy)
        return;
    if (!FDM_Master1.isOpen() || FDM_Master1.rowCount() == 0) {
        ShowInfo(Tr(QStringLiteral("请选择图文！")));
        return;
    }
    // An edit still open in the grid would otherwise be missing from the rows copied below.
    if (FDM_Master1.state() != MemTable::State::Browse)
        FDM_Master1.post();
    // The worker sends this copy and does not read the table. Index i still means the same table
    // row when a result comes back, because the busy state blocks adding and removing rows.
    QVector<UploadRow> rows;
    for (int i = 0; i < FDM_Master1.rowCount(); ++i)
        rows.append(rowAt(i));
    setBusy(true);
    ProgressBar1->setRange(0, int(rows.size()));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    const QPointer<TFrm_Clt_PicFile3> self(this);
    const HttpClientPtr http = NHP_File1;
    // Taken on the main thread, so the worker does not read the window's members.
    const int mode = EditMode, kind = ReferBillType, master = ReferMasterId, detail = ReferDetailId;
    const int opid = Session().OperatorId;
    auto notes = std::make_shared<QStringList>();
    RunOperation(this, Session().WaitSaveText, [self, http, rows, mode, kind, master, detail, opid, notes] {
        const auto prepare = [&](int i) {
            return PrepareUpload(mode, rows[i], opid, QDateTime::currentDateTime(), kind, master, detail);
        };
        SendRowsInTurn(int(rows.size()), prepare, [&](int i, const PreparedPost &post) {
            QString why;
            const int status = SendPrepared(*http, post, rows[i].upstatus, &why);
            // Only an unknown outcome is explained in the closing message; a failed row shows just
            // its state in the grid.
            if (status == 3)
                *notes << rows[i].username + QStringLiteral("：") + why;
            onMain(self, [&](TFrm_Clt_PicFile3 *w) {
                // Writes the state only if it changed, so Saved is set when a row newly becomes 1,
                // not for one that was already stored. The bar counts finished rows: after the
                // first of 4 it stands at 1.
                if (i < w->FDM_Master1.rowCount() && status != rows[i].upstatus) {
                    w->FDM_Master1.setValue(i, w->FDM_Master1.fieldIndex(u"upstatus"), status);
                    if (status == 1)
                        w->Saved = true;
                }
                w->ProgressBar1->setValue(i + 1);
            });
        });
    }, [self, notes] {
        onMain(self, [&](TFrm_Clt_PicFile3 *w) {
            w->ProgressBar1->hide();
            w->setBusy(false);
            // Runs after the last state is in the table, as the states decide which camera files
            // can go.
            w->dropCameraFiles(false);
            if (!notes->isEmpty())
                ShowInfo(notes->join(QStringLiteral("\r\n")));
            // Sent last, when m_busy is already false; done() would refuse a receiver that closes
            // the window any earlier.
            emit w->uploaded();
        });
    });
}
