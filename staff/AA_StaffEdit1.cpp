/*
 * Builds the form for one staff record and fills in the steps that TRecordEditor leaves to its
 * subclasses: show, check, save and reload. The plain fields go from a row of FDM_Edit1 into the
 * widgets in showRecord and come back through typedStaff, which both the check and the save use.
 * The rights take a path of their own: loadRights fetches them on a worker into FDM_Right, the
 * grid edits its own State, and prepareSave writes the changes back to the table before it builds
 * the request. startExtraLoaders must set m_mayEditRights before rights can be loaded or saved.
 * StaffId ties the two paths together and is 0 for a new record.
 */
#include "AA_StaffEdit1.h"

#include "rightsgridview.h"

#include "core/clientidentity.h"
#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/popupbox.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"
#include "shell/gridkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// Stands for "no date", because a QDateEdit cannot hold a null date. The price is that 1 January
// 1900 itself cannot be entered as a real date.
const QDate kNoDate(1900, 1, 1);

}  // namespace

StaffDateBox::StaffDateBox(QWidget *parent) : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    // The empty look rests on three settings together: Qt shows the special text only while the
    // date equals the minimum, and the text must be a blank, not an empty string, because an empty
    // one turns the feature off.
    setMinimumDate(kNoDate);
    setSpecialValueText(QStringLiteral(" "));
    setDate(kNoDate);
}

QDate StaffDateBox::value() const
{
    return date() == kNoDate ? QDate() : date();
}

void StaffDateBox::setValue(const QDate &d)
{
    // QDateEdit ignores an invalid date and would keep the old one, so a null date has to be
    // mapped to kNoDate to empty the box. Dates up to 1900-01-01 end up empty as well: 1899-12-31
    // gives a blank box, 1900-01-02 is kept.
    setDate(d.isValid() && d > kNoDate ? d : kNoDate);
}

void StaffDateBox::keyPressEvent(QKeyEvent *event)
{
    // Both keys are used up here and do not reach QDateEdit, so they empty the whole date at once
    // and not just the section under the cursor.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        setDate(kNoDate);
        return;
    }
    QDateEdit::keyPressEvent(event);
}

// Lays out the top strip, the two tab pages and the side column, then wires the department
// drop-down. No record is read here; showRecord fills the widgets later.
TFrm_AA_StaffEdit1::TFrm_AA_StaffEdit1(QWidget *owner) : TRecordEditor(owner), NHP_Right(std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_AA_StaffEdit1"));
    setWindowTitle(QStringLiteral("员工资料"));
    setSpec({QStringLiteral("staffid"), QStringLiteral("v_aa_stafflist"), QString(), QString(),
             QStringLiteral("员工目录主项"), QStringLiteral("0100303"), QStringLiteral("0100304"), false});

    auto *root = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    root->addLayout(left, 1);

    GridPanel1 = new QWidget(this);
    GridPanel1->setAutoFillBackground(true);
    QPalette white = GridPanel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    GridPanel1->setPalette(white);
    auto *g1 = new QGridLayout(GridPanel1);
    Label1 = FieldLabel(QStringLiteral("员工姓名："), GridPanel1, true);
    Edit1 = TextBox(GridPanel1, 200);
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { color: red; }"));
    Edit2 = TextBox(GridPanel1, 200);
    Label3 = FieldLabel(QStringLiteral("员工编号："), GridPanel1, true);
    Edit3 = TextBox(GridPanel1, 50);
    Edit3->setStyleSheet(QStringLiteral("QLineEdit { color: red; }"));
    Edit3->setPlaceholderText(QStringLiteral("员工编号为空，保存新增时系统自动编号"));
    Edit4 = TextBox(GridPanel1, 100);
    g1->addWidget(Label1, 0, 0);
    g1->addWidget(Edit1, 0, 1);
    g1->addWidget(FieldLabel(QStringLiteral("助记码："), GridPanel1), 0, 2);
    g1->addWidget(Edit2, 0, 3);
    g1->addWidget(Label3, 1, 0);
    g1->addWidget(Edit3, 1, 1);
    g1->addWidget(FieldLabel(QStringLiteral("联系电话："), GridPanel1), 1, 2);
    g1->addWidget(Edit4, 1, 3);
    left->addWidget(GridPanel1);

    PageControl1 = new QTabWidget(this);
    // The page has no parent yet; addTab takes it over, and with it the widgets created on it.
    GridPanel2 = new QWidget;
    PageControl1->addTab(GridPanel2, QStringLiteral("基本信息"));
    auto *g2 = new QGridLayout(GridPanel2);
    Date_Birthday = new StaffDateBox(GridPanel2);
    Box_Sex = new QComboBox(GridPanel2);
    Box_Sex->setEditable(true);
    Box_Sex->addItems(StaffSexItems());
    Edit_Place = TextBox(GridPanel2, 50);
    Box_Education = new QComboBox(GridPanel2);
    Box_Education->setEditable(true);
    Edit_Professional = TextBox(GridPanel2, 50);
    Edit_School = TextBox(GridPanel2, 50);
    Edit_Job = TextBox(GridPanel2, 50);
    Box_Department = new PopupBox(GridPanel2);
    Box_Department->setObjectName(QStringLiteral("Box_Department"));
    Box_Department->setReadOnly(true);
    Box_Department->setPlaceholderText(QStringLiteral("下拉选择"));
    // The tag of this box holds the department's id and its text only the name. Typing is blocked
    // so that the two change together; 0 means no department.
    SetEditTag(Box_Department, 0);
    Date_Entry = new StaffDateBox(GridPanel2);
    Date_Leave = new StaffDateBox(GridPanel2);
    Edit_IdCard = TextBox(GridPanel2, 50);
    Edit_Zip = TextBox(GridPanel2, 50);
    Edit_Adr = TextBox(GridPanel2, 50);
    Edit_Wx = TextBox(GridPanel2, 50);
    Edit_Mail = TextBox(GridPanel2, 50);
    Edit_QQ = TextBox(GridPanel2, 50);
    Memo1 = RemarkBox(GridPanel2, 500, 70);
    const QList<QPair<QString, QWidget *>> cells = {
        {QStringLiteral("出生日期："), Date_Birthday}, {QStringLiteral("性别："), Box_Sex},
        {QStringLiteral("籍贯："), Edit_Place},        {QStringLiteral("学历："), Box_Education},
        {QStringLiteral("专业："), Edit_Professional}, {QStringLiteral("毕业院校："), Edit_School},
        {QStringLiteral("职务："), Edit_Job},          {QStringLiteral("部门："), Box_Department},
        {QStringLiteral("入职日期："), Date_Entry},    {QStringLiteral("离职日期："), Date_Leave},
        {QStringLiteral("身份证号："), Edit_IdCard},   {QStringLiteral("邮编："), Edit_Zip},
        {QStringLiteral("地址："), Edit_Adr},          {QStringLiteral("微信："), Edit_Wx},
        {QStringLiteral("邮箱："), Edit_Mail},         {QStringLiteral("QQ："), Edit_QQ},
    };
    LayCells(g2, GridPanel2, cells, 2, Memo1);
    auto *flags = new QGridLayout;
    CB_Gly = new QCheckBox(QStringLiteral("管理员标志"), GridPanel2);
    CB_Zg = new QCheckBox(QStringLiteral("主管标志"), GridPanel2);
    CB_Kj = new QCheckBox(QStringLiteral("会计标志"), GridPanel2);
    CB_Sk = new QCheckBox(QStringLiteral("收款人标志"), GridPanel2);
    CB_Fk = new QCheckBox(QStringLiteral("付款人标志"), GridPanel2);
    CB_Ywy = new QCheckBox(QStringLiteral("业务员标志"), GridPanel2);
    CB_Use = new QCheckBox(QStringLiteral("离职标志"), GridPanel2);
    const QList<QCheckBox *> boxes = {CB_Gly, CB_Zg, CB_Kj, CB_Sk, CB_Fk, CB_Ywy, CB_Use};
    for (int i = 0; i < boxes.size(); ++i)
        flags->addWidget(boxes[i], 0, i);
    g2->addLayout(flags, g2->rowCount(), 0, 1, 4);
    LB_UpdateLog = new QLabel(GridPanel2);
    LB_UpdateLog->hide();
    g2->addWidget(LB_UpdateLog, g2->rowCount(), 0, 1, 4);

    RightPage = new QWidget;
    auto *rightLayout = new QVBoxLayout(RightPage);
    StringGrid1 = new TRightsGrid(RightPage);
    rightLayout->addWidget(StringGrid1);
    // The indicator is a child of the grid and in no layout, so it floats over the top left corner
    // while the rights load.
    AID_Right = new ActivityIndicator(StringGrid1);
    AID_Right->setFixedSize(24, 24);
    AID_Right->move(8, 8);
    AID_Right->hide();
    PageControl1->addTab(RightPage, QStringLiteral("权限设置"));
    left->addWidget(PageControl1, 1);

    auto *side = new QVBoxLayout;
    CB_LoginP = new QCheckBox(QStringLiteral("电脑登陆标志"), this);
    CB_LoginM = new QCheckBox(QStringLiteral("手机登陆标志"), this);
    for (QCheckBox *b : {CB_LoginP, CB_LoginM}) {
        b->setStyleSheet(QStringLiteral("QCheckBox { color: red; font-weight: bold; }"));
        side->addWidget(b);
    }
    side->addStretch(1);
    // AID_Label, AID_Tree and the three buttons are not created in this constructor. They belong
    // to the base class and must exist by the time its constructor has run; here they only get
    // their place and size.
    side->addWidget(AID_Label);
    AID_Label->setFixedSize(20, 20);
    AID_Tree->setFixedSize(1, 1);
    for (QPushButton *b : {BitBtn1, BitBtn2, BitBtn3})
        side->addWidget(b);
    root->addLayout(side);

    // The department's drop-down: the one-column lookup over aa_department.
    PL_OneQuery = new QWidget(this);
    // The panel serves as the drop-down of Box_Department, so it has a size of its own and is not
    // added to the form's layouts.
    PL_OneQuery->resize(400, 260);
    (new QVBoxLayout(PL_OneQuery))->addWidget(Frm_AA_OneQuery1 = new TFrm_AA_OneQuery(PL_OneQuery));
    PL_OneQuery->layout()->setContentsMargins(0, 0, 0, 0);
    Box_Department->setPanel(PL_OneQuery);
    // The lookup gets its table, key and target box here, each time the init function runs. The
    // target is the box itself, whose tag typedStaff later reads as the department id.
    Box_Department->setPopupInit([this](PopupBox *) {
        Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = Box_Department,
            .table = QStringLiteral("aa_department"), .key = QStringLiteral("departmentid"),
            .fields = QStringLiteral("*")});
    });
    connect(Box_Department, &PopupBox::popupShown, this, [this] { Frm_AA_OneQuery1->Edit1->setFocus(); });
    // Without this an emptied box would keep the old id in its tag, and the save would still store
    // that department.
    connect(Box_Department, &PopupBox::cleared, this, [this] { SetEditTag(Box_Department, 0); });
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, Box_Department, &PopupBox::closePopup);

    // Lets eventFilter notice when the ID card box loses the focus, which is what fills in the
    // birth date.
    Edit_IdCard->installEventFilter(this);
    setEnterChain({Edit1, Edit2, Edit3, Edit4, Date_Birthday, Box_Sex, Edit_Place, Box_Education, Edit_Professional,
                   Edit_School, Edit_Job, Box_Department, Date_Entry, Date_Leave, Edit_IdCard, Edit_Zip, Edit_Adr,
                   Edit_Wx, Edit_Mail, Edit_QQ, Memo1});
    setNameBoxes(Edit1, Edit2);
    setCaptionPanels({GridPanel1, GridPanel2});
    setFixedSize(844, 521);
}

// Copies the widgets into a plain value, so the check and the save work on what the form shows at
// that moment. The department comes from the tag and not from the visible name, and blank date
// boxes give null dates. It reads widgets and therefore belongs on the GUI thread.
StaffInput TFrm_AA_StaffEdit1::typedStaff() const
{
    StaffInput in;
    in.name = Edit1->text();
    in.namecode = Edit2->text();
    in.tablecode = Edit3->text();
    in.phone = Edit4->text();
    in.birthday = Date_Birthday->value();
    in.sex = Box_Sex->currentText();
    in.place = Edit_Place->text();
    in.education = Box_Education->currentText();
    in.professional = Edit_Professional->text();
    in.school = Edit_School->text();
    in.job = Edit_Job->text();
    in.departmentid = EditTag(Box_Department);
    in.entrydate = Date_Entry->value();
    in.leavedate = Date_Leave->value();
    in.idcard = Edit_IdCard->text();
    in.zip = Edit_Zip->text();
    in.adr = Edit_Adr->text();
    in.wxcode = Edit_Wx->text();
    in.e_mail = Edit_Mail->text();
    in.qq = Edit_QQ->text();
    in.remark = Memo1->toPlainText();
    in.useflag = CB_Use->isChecked();
    in.loginflag_p = CB_LoginP->isChecked();
    in.loginflag_m = CB_LoginM->isChecked();
    in.gly_flag = CB_Gly->isChecked();
    in.zg_flag = CB_Zg->isChecked();
    in.kj_flag = CB_Kj->isChecked();
    in.sk_flag = CB_Sk->isChecked();
    in.fk_flag = CB_Fk->isChecked();
    in.ywy_flag = CB_Ywy->isChecked();
    return in;
}

// Fills the form either with the defaults for a new member or from the loaded row. A new field
// needs a line in both branches and in typedStaff, or it would keep the value of the record shown
// before or not be saved.
void TFrm_AA_StaffEdit1::showRecord(bool existing)
{
    // The list is filled at the first showing; the count test keeps later calls from adding the
    // entries twice.
    if (Box_Education->count() == 0)
        Box_Education->addItems(StaffEducationItems());
    if (!existing) {
        StaffId = 0;
        // The preset name is used once. It is cleared so that a further blank form, as after
        // saving and adding the next member, does not start with the same name. The preset
        // department stays and is applied again each time.
        Edit1->setText(PresetName);
        PresetName.clear();
        for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit_Place, Edit_Professional, Edit_School, Edit_Job, Edit_IdCard,
                             Edit_Zip, Edit_Adr, Edit_Wx, Edit_Mail, Edit_QQ})
            e->clear();
        // Both calls are needed for an editable combo box: if the index is already -1, setting it
        // again changes nothing and text typed by hand would remain.
        Box_Sex->setCurrentIndex(-1);
        Box_Sex->setEditText(QString());
        Box_Education->setCurrentIndex(-1);
        Box_Education->setEditText(QString());
        Memo1->clear();
        for (StaffDateBox *d : {Date_Birthday, Date_Entry, Date_Leave})
            d->setValue(QDate());
        for (QCheckBox *b : {CB_Gly, CB_Zg, CB_Kj, CB_Ywy, CB_Use, CB_LoginP, CB_LoginM})
            b->setChecked(false);
        // A new member starts with the payee and payer flags set; the other flags are cleared by
        // the loop above.
        CB_Sk->setChecked(true);
        CB_Fk->setChecked(true);
        // Name and id are set together; with id 0 the name is left out, so that the box never
        // shows a department that would not be saved.
        SetEditTag(Box_Department, PresetDepartmentId);
        Box_Department->setText(PresetDepartmentId != 0 ? PresetDepartmentName : QString());
        LB_UpdateLog->hide();
        return;
    }
    // Without an open table or a row there is nothing to show, and the widgets stay as they are.
    const MemTable &t = FDM_Edit1;
    if (!t.isOpen() || t.rowCount() == 0)
        return;
    // A table without a current row reports a negative index; the first row is taken then.
    const RowCells cells(t, t.currentRow() >= 0 ? t.currentRow() : 0);
    Edit1->setText(cells.text("name"));
    Edit2->setText(cells.text("namecode"));
    Edit3->setText(cells.text("tablecode"));
    Edit4->setText(cells.text("phone"));
    // Only the first ten characters count, so a time part is dropped: "2024-03-05 08:30:00" gives
    // 2024-03-05. Text that does not parse gives an invalid date, which setValue shows as blank.
    auto date = [&](StaffDateBox *box, const char *field) {
        const QString text = cells.text(field);
        if (!text.isEmpty())
            box->setValue(QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")));
    };
    date(Date_Birthday, "birthday");
    Box_Sex->setEditText(cells.text("sex"));
    Edit_Place->setText(cells.text("place"));
    Box_Education->setEditText(cells.text("education"));
    Edit_Professional->setText(cells.text("professional"));
    Edit_School->setText(cells.text("school"));
    Edit_Job->setText(cells.text("job"));
    // The id and the name come from two columns of the same row, departmentid and by_department.
    // The save uses only the id.
    SetEditTag(Box_Department, int(cells.toInt("departmentid")));
    Box_Department->setText(cells.text("by_department"));
    date(Date_Entry, "entrydate");
    date(Date_Leave, "leavedate");
    Edit_IdCard->setText(cells.text("idcard"));
    Edit_Zip->setText(cells.text("zip"));
    Edit_Adr->setText(cells.text("adr"));
    Edit_Wx->setText(cells.text("wxcode"));
    Edit_Mail->setText(cells.text("e_mail"));
    Edit_QQ->setText(cells.text("qq"));
    Memo1->setPlainText(cells.text("remark"));
    CB_Use->setChecked(cells.toBool("useflag"));
    CB_LoginP->setChecked(cells.toBool("loginflag_p"));
    CB_LoginM->setChecked(cells.toBool("loginflag_m"));
    CB_Gly->setChecked(cells.toBool("gly_flag"));
    CB_Zg->setChecked(cells.toBool("zg_flag"));
    CB_Kj->setChecked(cells.toBool("kj_flag"));
    CB_Sk->setChecked(cells.toBool("sk_flag"));
    CB_Fk->setChecked(cells.toBool("fk_flag"));
    CB_Ywy->setChecked(cells.toBool("ywy_flag"));
    LB_UpdateLog->setText(cells.text("by_updateop") + QStringLiteral("最后更新于") + cells.text("updatetime"));
    LB_UpdateLog->show();
}

// CheckStaff makes the decision; this method only maps its result to the box that should get the
// focus. The label texts are passed in so that messages can name the fields as the form does. A
// result that concerns neither name nor code has no box to focus.
bool TFrm_AA_StaffEdit1::validateRecord()
{
    const StaffCheck check = CheckStaff(typedStaff(), SaveAction, Label1->text(), Label3->text());
    QWidget *focus = check.focus == StaffCheck::Name   ? static_cast<QWidget *>(nameBox())
                     : check.focus == StaffCheck::Code ? static_cast<QWidget *>(Edit3)
                                                       : nullptr;
    return passCheck(check.message, focus);
}

// Collects everything the save needs on the GUI thread and returns a function that does the
// network part without reading a widget. An empty SaveWork means that nothing is to be sent.
TRecordEditor::SaveWork TFrm_AA_StaffEdit1::prepareSave()
{
    const StaffInput in = typedStaff();
    // Action 2 updates the record in StaffId; the other values insert a new one.
    const bool isNew = SaveAction != 2;
    // The grid keeps its edits in State, so they must be written to FDM_Right before the request
    // below is built from that table. If that fails the save stops here, because the request would
    // lack the changed rights.
    if (m_mayEditRights && StringGrid1->State.CountRightChanges() && !StringGrid1->State.ApplyRightChanges(FDM_Right)) {
        ShowInfo(QString::fromUtf16(kSaveFailedText));
        return {};
    }
    // The null pointer keeps the rights out of the request when the operator may not set them. The
    // request is held by a shared pointer so that the function below can be copied and still wipe
    // the one object.
    DetailChangeEncoder encoder;
    auto request = std::make_shared<JsonObject>(BuildStaffSaveRequest(in, SaveAction, FDM_Edit1, StaffId,
                                                                      m_mayEditRights ? &FDM_Right : nullptr, encoder,
                                                                      QDateTime::currentDateTime(), Session().OperatorId));
    encoder.ResetDetailChanges();
    const HttpClientPtr client = NHP_Edit1;
    const int id = isNew ? 0 : StaffId;
    QPointer<TFrm_AA_StaffEdit1> self(this);
    // The function captures copies, shared pointers and a guarded pointer to the form. StaffId is
    // a member of the form, so the new id goes back through onMain; the guarded pointer covers a
    // form that has been closed meanwhile.
    auto work = [client, request, isNew, id, self](MemTable &reloaded) {
        const StaffSaveResult r = SaveStaff(*client, *request, isNew, id, reloaded);
        request->wipe();
        const int newId = r.staffId;
        onMain(self, [newId](TFrm_AA_StaffEdit1 *w) { w->StaffId = newId; });
        return r.write;
    };
    // A code numbered by the server cannot be looked up before a retry.
    const QString found = isNew && !in.tablecode.isEmpty() ? BuildStaffInsert(in, QDateTime(), 0).condition : QString();
    // The third value is the condition for finding a new record again by its code. It stays empty
    // for an update and for a new member without a code; from the insert built above only the
    // condition is used.
    return {work, QStringLiteral("aa_staff"), found};
}

void TFrm_AA_StaffEdit1::serverRecordTaken()
{
    loadRights(StaffId);  // the save may have written them too
}

// The permission comes first: loadRights returns early without it, and prepareSave uses the same
// flag to decide whether rights are sent.
void TFrm_AA_StaffEdit1::startExtraLoaders()
{
    // Rights are set by the administrator or by the holder of 权限设置 新增; the administrator flag
    // only by an administrator.
    m_mayEditRights = HasRight(QStringLiteral("0103703"));
    CB_Gly->setEnabled(IsAdministrator(Session()));
    // The page is hidden and not removed, so indexOf still finds it at the next call.
    PageControl1->setTabVisible(PageControl1->indexOf(RightPage), m_mayEditRights);
    loadRights(StaffId);
}

// Loading for id 0 also replaces FDM_Right, so the rights of the member just saved do not pass
// into the next insert.
void TFrm_AA_StaffEdit1::clearAfterSaveAsNew()
{
    // The next new staff member starts without rights.
    loadRights(0);
}

// Empties the grid at once and fills it again when the worker is done. Id 0 stands for a member
// not yet stored.
void TFrm_AA_StaffEdit1::loadRights(int staffId)
{
    // The grid and the table are cleared before anything else, so rights of the previous member
    // neither show nor get saved while the new ones are on their way. Without the permission it
    // ends here, with the table closed.
    StringGrid1->InitRightGrid();
    StringGrid1->setEnabled(true);
    FDM_Right.close();
    if (!m_mayEditRights)
        return;
    m_rightsLoading = true;
    SetActivityIndicator(AID_Right, true);
    QPointer<TFrm_AA_StaffEdit1> self(this);
    const HttpClientPtr client = NHP_Right;
    startWorker(this, [self, client, staffId] {
        // The worker fills a table of its own; FDM_Right is touched only on the GUI thread, by the
        // swap below.
        auto rows = std::make_shared<MemTable>();
        try {
            LoadStaffRightRows(*rows, *client, staffId);
        } catch (...) {
            // A closed table is how a failed load is reported to the code below; there is no
            // message.
            rows->close();
        }
        onMain(self, [rows, staffId](TFrm_AA_StaffEdit1 *w) {
            w->FDM_Right.swap(*rows);
            // A new member has no stored rights to lose, so blank rows can replace a failed load.
            // With id 0 the grid becomes usable that way; with id 57 the table stays closed and
            // the grid is disabled. The rows must be in place before State reads them.
            if (!w->FDM_Right.isOpen() && staffId == 0)
                MakeEmptyRightRows(w->FDM_Right);
            w->StringGrid1->State.LoadStaffRights(w->FDM_Right);
            w->StringGrid1->ShowRightGrid();
            // Without the stored rows of an existing member a change could not be matched to them.
            w->StringGrid1->setEnabled(w->FDM_Right.isOpen());
            SetActivityIndicator(w->AID_Right, false);
            w->m_rightsLoading = false;
        });
    });
}

// Takes the birth date from the ID card number and replaces a date already entered. If the number
// yields no date, the box is left alone.
void TFrm_AA_StaffEdit1::idCardLeft()
{
    const QString date = BirthDateFromIdCard(Edit_IdCard->text().trimmed());
    if (!date.isEmpty())
        Date_Birthday->setValue(QDate::fromString(date, QStringLiteral("yyyy-MM-dd")));
}

bool TFrm_AA_StaffEdit1::eventFilter(QObject *watched, QEvent *event)
{
    // The event is not used up: it goes on to the base class and the box, which need it to finish
    // losing the focus.
    if (watched == Edit_IdCard && event->type() == QEvent::FocusOut)
        idCardLeft();
    // Down opens the department list. Returning true keeps the key from the box itself.
    if (watched == Box_Department && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        Box_Department->showPopup();
        return true;
    }
    return TRecordEditor::eventFilter(watched, event);
}

// Runs the editor as a modal dialog and returns after it is closed. Mode, list and presets have to
// be set before exec, because showRecord takes the presets while the form is being filled. The
// editor is deleted here, so no caller may keep a pointer to it.
void OpenStaffEditor(QWidget *owner, GridView *listView, int editMode, int presetDepartmentId,
                     const QString &presetDepartmentName, const QString &presetName)
{
    auto *editor = new TFrm_AA_StaffEdit1(owner);
    editor->EditMode = editMode;
    editor->ListView = listView;
    editor->PresetDepartmentId = presetDepartmentId;
    editor->PresetDepartmentName = presetDepartmentName;
    editor->PresetName = presetName;
    editor->exec();
    delete editor;
}

void RegisterStaffEditor()
{
    // The name handed over by the lookup becomes the preset name, and department id 0 leaves the
    // department blank. The lookup for aa_staff has this editor only after the registration has
    // run.
    SetLookupRecordEditor(QStringLiteral("aa_staff"), [](QWidget *owner, GridView *targetView, const QString &name) {
        OpenStaffEditor(owner, targetView, 0, 0, QString(), name);
    });
}
