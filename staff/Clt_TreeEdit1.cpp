/*
 * Adds and edits nodes of category trees: builder functions turn name and code into SQL fragments,
 * post functions send them to the server, and the dialog ties both together. The caller sets
 * table, key field, node ids and mode, and for an edit the two texts, before showing it. The first
 * show stores these texts as the baseline against which changes are judged. SaveTreeNode then
 * picks insert or update, runs the request and moves the baseline on success. Throughout, an empty
 * result text means success and any other text is the message to show.
 */
#include "Clt_TreeEdit1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

// Returns false for any other table and leaves rights untouched, so callers must test the result
// before using them.
bool CategoryTreeRightsOf(const QString &table, CategoryTreeRights &rights)
{
    if (table == QStringLiteral("aa_goodstype")) {
        rights = {QStringLiteral("0100803"), QStringLiteral("0100804"), QStringLiteral("0100805"),
                  QStringLiteral("产品分类")};
        return true;
    }
    if (table == QStringLiteral("aa_companytype")) {
        rights = {QStringLiteral("0100503"), QStringLiteral("0100504"), QStringLiteral("0100505"),
                  QStringLiteral("客户分类")};
        return true;
    }
    return false;
}

QString CategoryTreeRefusal(const QString &module, const QString &operation)
{
    return RefusalText(QStringLiteral("员工目录"), module, operation);
}

namespace {

const QString kNoCode = QStringLiteral("orvel2020");  // no node has it

QString post(const HttpClient &client, const JsonObject &request, const char16_t *failure)
{
    // Starts out as the failure text and is replaced only by a msg from a reply that was ok. A
    // failed reply, a missing msg or an exception therefore all end in the same message, and
    // nothing is thrown to the caller.
    QString result = QString::fromUtf16(failure);
    try {
        CommandReply reply = PostCommand(client, QStringLiteral("AA_Tree1/"), request);
        QString msg;
        if (reply.ok() && reply.readText("msg", msg))
            result = msg;
        reply.wipe();
    } catch (...) {
    }
    return Tr(result);
}

}  // namespace

TreeNodeInsert BuildTreeInsert(const QString &name, const QString &code, int parentId)
{
    TreeNodeInsert v;
    const QString q = QuotedSQLText(name);
    // Holds the values for name, initials and parent in that order, the number without quotes: a
    // name under parent 3 gives 'name','initials',3.
    v.fldcontent = QStringLiteral("'") + q + QStringLiteral("','") + QuotedSQLText(PinyinInitials(name)) +
                   QStringLiteral("',") + QString::number(parentId);
    // An empty code is compared as kNoCode, so the condition finds no existing node, while tbcode
    // stays empty. A code A1 gives tablecode='A1' and tbcode A1.
    v.condition = QStringLiteral("tablecode='") + (code.isEmpty() ? kNoCode : QuotedSQLText(code)) + QStringLiteral("'");
    v.tbcode = QuotedSQLText(code);
    return v;
}

TreeNodeUpdate BuildTreeUpdate(const QString &name, const QString &code, const QString &loadedName,
                               const QString &loadedCode)
{
    TreeNodeUpdate v;
    // Only the flag is filled in this case; the other fields stay empty, so the caller must test
    // unchanged before posting.
    if (name == loadedName && code == loadedCode) {
        v.unchanged = true;
        return v;
    }
    // The initials derive from the name and are written along with it. The trailing comma is
    // always valid because the tablecode assignment below follows in every case.
    if (name != loadedName)
        v.fldcontent = QStringLiteral("name='") + QuotedSQLText(name) + QStringLiteral("',namecode='") +
                       QuotedSQLText(PinyinInitials(name)) + QStringLiteral("',");
    v.fldcontent += QStringLiteral("tablecode='") + QuotedSQLText(code) + QStringLiteral("'");
    // The code is put up for checking only when it changed. Going from B to C gives 'C'; changing
    // just the name gives kNoCode, so the node's own code is not taken for a duplicate.
    v.checkfld = QStringLiteral("'") + (code != loadedCode ? QuotedSQLText(code) : kNoCode) + QStringLiteral("'");
    return v;
}

QString PostTreeInsert(const HttpClient &client, const QString &table, const QString &keyField, int parentId,
                       const TreeNodeInsert &values)
{
    JsonObject r = RequestHead();
    // Insert, update and delete-all go to the same address and are told apart by treeflag 0, 1 and
    // 2.
    r.addText(u"treeflag", u"0")
        .addText(u"tbname", table)
        .addText(u"fldcontent", values.fldcontent)
        .addText(u"condition", values.condition)
        .addText(u"keyid", keyField)
        .addNumber(u"parentid", parentId)
        .addText(u"tbcode", values.tbcode);
    return post(client, r, kSaveFailedText);
}

QString PostTreeUpdate(const HttpClient &client, const QString &table, const QString &keyField, int nodeId,
                       int parentId, const TreeNodeUpdate &values)
{
    JsonObject r = RequestHead();
    r.addText(u"treeflag", u"1")
        .addText(u"updateflag", u"0")
        .addText(u"tbname", table)
        .addText(u"fldcontent", values.fldcontent)
        .addText(u"checkfld", values.checkfld)
        .addText(u"keyid", keyField)
        .addNumber(u"tbid", nodeId)
        .addNumber(u"parentid", parentId);
    return post(client, r, kSaveFailedText);
}

QString PostTreeDeleteAll(const HttpClient &client, const QString &table)
{
    JsonObject r = RequestHead();
    // The request names only the table, with no node id or condition that would limit it to a part
    // of the tree.
    r.addText(u"treeflag", u"2").addText(u"tbname", table);
    return post(client, r, kDeleteFailedText);
}

TFrm_Clt_TreeEdit1::TFrm_Clt_TreeEdit1(QWidget *owner) : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>())
{
    setWindowTitle(QStringLiteral("分类资料"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(347, 140);
    Label1 = new QLabel(QStringLiteral("名称："), this);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    Label1->setGeometry(10, 16, 70, 22);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(84, 16, 250, 22);
    Edit1->setMaxLength(50);
    auto *label2 = new QLabel(QStringLiteral("编号："), this);
    label2->setGeometry(10, 46, 70, 22);
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Edit2 = new QLineEdit(this);
    Edit2->setGeometry(84, 46, 250, 22);
    Edit2->setMaxLength(50);
    Edit2->setToolTip(QStringLiteral("新增时留空，系统自动编号"));
    Edit2->setPlaceholderText(QStringLiteral("新增时留空，系统自动编号"));
    BitBtn1 = new QPushButton(QStringLiteral("保存新增(&S)"), this);
    BitBtn2 = new QPushButton(QStringLiteral("保存退出(&A)"), this);
    BitBtn3 = new QPushButton(QStringLiteral("取消退出(&C)"), this);
    BitBtn1->setGeometry(10, 96, 105, 30);
    BitBtn2->setGeometry(121, 96, 105, 30);
    BitBtn3->setGeometry(232, 96, 105, 30);
    // Enter is handled in eventFilter, which moves the focus; an auto-default button would be
    // pressed by it instead.
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        b->setAutoDefault(false);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    // Passes an empty callback, so the dialog stays open after saving and the next node can be
    // entered.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { SaveTreeNode({}); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        QPointer<TFrm_Clt_TreeEdit1> self(this);
        SaveTreeNode([self](bool saved) {
            // Closes only after success; after a failure the dialog stays with the input intact.
            if (saved && self)
                self->done(QDialog::Accepted);
        });
    });
    connect(BitBtn3, &QPushButton::clicked, this, [this] {
        // Set before reject(), which then closes without asking about unsaved changes.
        EditCancelled = 1;
        reject();
    });
}

void TFrm_Clt_TreeEdit1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    CenterOnScreen(this);
    CategoryTreeRights rights;
    const bool known = CategoryTreeRightsOf(CategoryTable, rights);
    // A table without known rights leaves both save buttons enabled.
    BitBtn1->setEnabled(!known || HasRight(rights.add));
    BitBtn2->setEnabled(!known || HasRight(rights.edit));
    // Mode 2 edits a node, so the texts the caller put in are the baseline. In other modes the
    // baseline is empty, and any text already present counts as a change.
    if (NodeEditMode == 2) {
        LoadedName = Edit1->text();
        LoadedCode = Edit2->text();
    } else {
        LoadedName.clear();
        LoadedCode.clear();
    }
    EditCancelled = 0;
    focusName();
}

void TFrm_Clt_TreeEdit1::focusName()
{
    Edit1->setFocus();
    Edit1->setCursorPosition(int(Edit1->text().size()));
}

bool TFrm_Clt_TreeEdit1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter leads from the name to the code and on to the first enabled button. Returning
            // true consumes the key so that QDialog does not act on it too.
            if (watched == Edit1) {
                Edit2->setFocus();
                return true;
            }
            if (watched == Edit2) {
                if (BitBtn1->isEnabled())
                    BitBtn1->setFocus();
                else if (BitBtn2->isEnabled())
                    BitBtn2->setFocus();
                else
                    BitBtn3->setFocus();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFrm_Clt_TreeEdit1::changed() const
{
    return Edit1->text() != LoadedName || Edit2->text() != LoadedCode;
}

void TFrm_Clt_TreeEdit1::SaveTreeNode(std::function<void(bool)> done)
{
    // A call during a running save is dropped, and its callback is not called at all.
    if (m_saving)
        return;
    auto finish = [done](bool saved) {
        if (done)
            done(saved);
    };
    const QString name = Edit1->text();
    const QString code = Edit2->text();
    if (name.isEmpty()) {
        ShowInfo(Tr(QStringLiteral("名称不能为空！")));
        focusName();
        finish(false);
        return;
    }
    // The work function gets copies of everything it needs, so it does not touch the dialog while
    // running; the shared pointer keeps the client alive even if the dialog goes away.
    const HttpClientPtr client = NHP_Master1;
    const QString table = CategoryTable, keyField = CategoryKeyField;
    const int parentId = ParentNodeId, nodeId = NodeId;
    const bool insert = NodeEditMode != 2;
    std::function<QString()> work;
    if (insert) {
        const TreeNodeInsert v = BuildTreeInsert(name, code, parentId);
        work = [=] { return PostTreeInsert(*client, table, keyField, parentId, v); };
    } else {
        const TreeNodeUpdate v = BuildTreeUpdate(name, code, LoadedName, LoadedCode);
        // Nothing to write counts as saved, so save-and-exit closes the dialog without a request
        // and NodeSaved keeps its value.
        if (v.unchanged) {
            finish(true);
            return;
        }
        work = [=] { return PostTreeUpdate(*client, table, keyField, nodeId, parentId, v); };
    }
    // Preset to the failure text, so a result that was never assigned cannot pass for the empty
    // text of success.
    auto result = std::make_shared<QString>(QString::fromUtf16(kSaveFailedText));
    QPointer<TFrm_Clt_TreeEdit1> self(this);
    m_saving = true;
    RunOperation(
        this, Session().WaitSaveText, [work, result] { *result = work(); },
        [self, result, insert, name, code, finish] {
            onMain(self, [&](TFrm_Clt_TreeEdit1 *w) {
                // Released before the outcome is examined, so the operator can try again after a
                // failure.
                w->m_saving = false;
                if (!result->isEmpty()) {
                    ShowInfo(*result);
                    finish(false);
                    return;
                }
                if (insert) {
                    // Ready for the next node: the name is emptied while the code stays in its
                    // box. Taking that code as the baseline keeps changed() false until something
                    // is typed.
                    w->Edit1->clear();
                    w->LoadedName.clear();
                    w->LoadedCode = code;
                    w->focusName();
                } else {
                    // The baseline moves to what was sent, not to what the boxes hold now.
                    w->LoadedName = name;
                    w->LoadedCode = code;
                }
                w->NodeSaved = 1;
                finish(true);
            });
        });
}

void TFrm_Clt_TreeEdit1::reject()
{
    // Escape and the window's close box also end up here, so the dialog cannot be dismissed this
    // way during a save.
    if (m_saving)
        return;
    const bool buttonOn = NodeEditMode == 0 ? BitBtn1->isEnabled() : BitBtn2->isEnabled();
    // The question is asked only if there are changes, the cancel button was not used, and the
    // save button for the mode is enabled. Without that right, offering to save would make no
    // sense.
    if (!changed() || EditCancelled != 0 || !buttonOn) {
        QDialog::reject();
        return;
    }
    const auto answer = QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("当前数据已更改，是否保存？")),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel matches neither branch, so the dialog simply stays open.
    if (answer == QMessageBox::No) {
        QDialog::reject();
    } else if (answer == QMessageBox::Yes) {
        QPointer<TFrm_Clt_TreeEdit1> self(this);
        // Calls the base class directly, since this override would start its checks again. The
        // dialog result is then Rejected although data was written, so NodeSaved is what tells the
        // caller about it.
        SaveTreeNode([self](bool saved) {
            if (saved && self)
                self->QDialog::reject();
        });
    }
}
