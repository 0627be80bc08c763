/*
 * Edits one company record, which can be a customer, a supplier or both. The constructor lays out
 * the boxes on panels shared with the base class, showRecord fills them from presets or from the
 * loaded row, and typedCompany reads them back for both validateRecord and prepareSave.
 * prepareSave returns the work of an insert or an update as a function that holds copies of its
 * data. A new field therefore needs a box, a place in the enter chain, a line in typedCompany and
 * one in each half of showRecord.
 */
#include "AA_CompanyEdit1.h"

#include "core/amounts.h"
#include "platform/gridview.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/numberedit.h"
#include "platform/popupbox.h"
#include "platform/worker.h"
#include "shell/AA_OneQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

const QString kView = QStringLiteral("v_aa_companylist");

// The position in this list is what a record stores as its price choice: 0 is 单价1, 5 is 单价6 and 6
// is 最新历史价. Inserting or reordering entries would change the meaning of records already saved.
QStringList basePrices()
{
    QStringList l;
    for (int i = 1; i <= 6; ++i)
        l << QStringLiteral("单价") + QString::number(i);
    l << QStringLiteral("最新历史价");
    return l;
}

}  // namespace

// The shared prices take 0 to 6, so these two are stored as 7 and 8.
QStringList CustomerPriceNames()
{
    return basePrices() << QStringLiteral("客户产品价格") << QStringLiteral("客户最新历史价");
}

// The same numbers mean other prices here: 7 and 8 are the supplier's own, and 9 is the cost
// price.
QStringList SupplierPriceNames()
{
    return basePrices() << QStringLiteral("厂商产品价格") << QStringLiteral("厂商最新历史价") << QStringLiteral("成本价");
}

TFrm_AA_CompanyEdit1::TFrm_AA_CompanyEdit1(QWidget *owner) : TPagedRecordEditor(owner)
{
    setWindowTitle(QStringLiteral("客户资料"));
    setSpec({QStringLiteral("companyid"), kView, QStringLiteral("aa_companytype"), QStringLiteral("companytypeid"),
             QStringLiteral("客户目录主项"), QStringLiteral("0100603"), QStringLiteral("0100604"), true});

    auto *root = new QVBoxLayout(this);

    // The panels come first, since the boxes after them take GridPanel1 or GridPanel2 as parent.
    QGridLayout *g1 = createHeadPanel(QStringLiteral("客户"), false);
    Edit4 = TextBox(GridPanel1, 100);
    g1->addWidget(FieldLabel(QStringLiteral("联系电话："), GridPanel1), 1, 2);
    g1->addWidget(Edit4, 1, 3);
    root->addWidget(GridPanel1);

    QGridLayout *g2 = createInfoPage();
    createCategoryBox(GridPanel2);
    Edit5 = TextBox(GridPanel2, 50);
    Edit6 = TextBox(GridPanel2, 50);
    Edit7 = TextBox(GridPanel2, 10);
    Edit8 = TextBox(GridPanel2, 100);
    Edit9 = TextBox(GridPanel2, 50);
    Edit10 = TextBox(GridPanel2, 50);
    Edit11 = TextBox(GridPanel2, 50);
    Box_Carea = new PopupBox(GridPanel2);
    // The region cannot be typed: it comes from the drop-down, and a double click empties it.
    Box_Carea->setReadOnly(true);
    Box_Carea->setClearOnDoubleClick(true);
    Box_Carea->setPlaceholderText(QStringLiteral("下拉选择或双击删除"));
    Edit12 = new NumberEdit(GridPanel2);
    ApplyNumberFormatToCurrencyEdit(NumberKindRatio, Edit12);
    Box_C_Useprice = new QComboBox(GridPanel2);
    Box_P_Useprice = new QComboBox(GridPanel2);
    Edit13 = TextBox(GridPanel2, 50);
    Edit14 = TextBox(GridPanel2, 50);
    Edit15 = TextBox(GridPanel2, 50);
    Edit16 = TextBox(GridPanel2, 100);
    Memo1 = RemarkBox(GridPanel2, 500, 70);
    // The pairs stand in the order in which the enter chain below walks the page, with the remark
    // last; a box moved here should move there too.
    const QList<QPair<QString, QWidget *>> cells = {
        {QStringLiteral("类别："), Box_Goodstype}, {QStringLiteral("联系人："), Edit5},
        {QStringLiteral("微信："), Edit6},         {QStringLiteral("邮编："), Edit7},
        {QStringLiteral("地址："), Edit8},         {QStringLiteral("网址："), Edit9},
        {QStringLiteral("邮箱："), Edit10},        {QStringLiteral("QQ："), Edit11},
        {QStringLiteral("所属区域："), Box_Carea}, {QStringLiteral("客户折扣："), Edit12},
        {QStringLiteral("客户价格："), Box_C_Useprice}, {QStringLiteral("厂商价格："), Box_P_Useprice},
        {QStringLiteral("传真："), Edit13},        {QStringLiteral("税号："), Edit14},
        {QStringLiteral("开户帐号："), Edit15},    {QStringLiteral("开户行："), Edit16},
    };
    LayCells(g2, GridPanel2, cells, 2, Memo1);
    root->addWidget(PageControl1, 1);

    auto *flags = new QHBoxLayout;
    CB_KH = new QCheckBox(QStringLiteral("客户标志"), this);
    CB_CS = new QCheckBox(QStringLiteral("厂商标志"), this);
    for (QCheckBox *b : {CB_KH, CB_CS})
        b->setStyleSheet(QStringLiteral("QCheckBox { color: red; font-weight: bold; }"));
    createStopAndLog();
    flags->addWidget(CB_KH);
    flags->addWidget(CB_CS);
    flags->addWidget(CheckBox1);
    flags->addStretch(1);
    flags->addWidget(LB_UpdateLog);
    flags->addWidget(AID_Tree);
    flags->addWidget(AID_Label);
    AID_Tree->setFixedSize(20, 20);
    AID_Label->setFixedSize(20, 20);
    root->addLayout(flags);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn3);
    root->addLayout(buttons);

    // The region's drop-down: the one-column lookup over aa_carea.
    createOneQueryPanel();
    Box_Carea->setPanel(PL_OneQuery);
    // The lookup gets its table, key and target when the drop-down is opened, not while the window
    // is being built.
    Box_Carea->setPopupInit([this](PopupBox *) {
        Frm_AA_OneQuery1->ShowLookup({.dropPanel = PL_OneQuery, .targetEdit = Box_Carea,
            .table = QStringLiteral("aa_carea"), .key = QStringLiteral("careaid"), .fields = QStringLiteral("*")});
    });
    // This Edit1 belongs to the lookup frame, not to the window. It gets the focus once the
    // drop-down is shown, so the operator can type a search at once.
    connect(Box_Carea, &PopupBox::popupShown, this, [this] { Frm_AA_OneQuery1->Edit1->setFocus(); });
    // The lookup only reports that it is finished; the popup around it has to be closed from here.
    connect(Frm_AA_OneQuery1, &TLookupFrame::dropDownClosed, Box_Carea, &PopupBox::closePopup);

    setEnterChain({Edit1, Edit2, Edit3, Edit4, Box_Goodstype, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11,
                   Box_Carea, Edit12, Box_C_Useprice, Box_P_Useprice, Edit13, Edit14, Edit15, Edit16, Memo1});
    setNameBoxes(Edit1, Edit2, true);
    setAfterCategory(Edit5);
    setCaptionPanels({GridPanel1, GridPanel2});
    setFixedSize(640, 560);
}

// Takes all boxes over into a plain struct, so the check and the save work on values and need no
// widgets.
CompanyInput TFrm_AA_CompanyEdit1::typedCompany() const
{
    CompanyInput in;
    in.name = Edit1->text();
    in.namecode = Edit2->text();
    in.tablecode = Edit3->text();
    in.phone = Edit4->text();
    in.linkman = Edit5->text();
    in.companytypeid = categoryId();
    in.wxcode = Edit6->text();
    in.zip = Edit7->text();
    in.adr = Edit8->text();
    in.url = Edit9->text();
    in.e_mail = Edit10->text();
    in.qq = Edit11->text();
    in.carea_name = Box_Carea->text();
    in.disc = Edit12->value();
    // The list position is saved, not the price's name; it is -1 when nothing is chosen.
    in.c_useprice = Box_C_Useprice->currentIndex();
    in.p_useprice = Box_P_Useprice->currentIndex();
    in.fax = Edit13->text();
    in.taxno = Edit14->text();
    in.bankno = Edit15->text();
    in.bank = Edit16->text();
    in.remark = Memo1->toPlainText();
    in.useflag = CheckBox1->isChecked();
    in.c_flag = CB_KH->isChecked();
    in.p_flag = CB_CS->isChecked();
    return in;
}

// Fills the window for a new record from the presets and defaults, or for an existing one from the
// current row of FDM_Edit1.
void TFrm_AA_CompanyEdit1::showRecord(bool existing)
{
    // The lists are emptied first because the window can be filled more than once and the entries
    // would pile up. Refilling loses the selection, so both branches set the index afterwards.
    Box_C_Useprice->clear();
    Box_C_Useprice->addItems(CustomerPriceNames());
    Box_P_Useprice->clear();
    Box_P_Useprice->addItems(SupplierPriceNames());
    if (!existing) {
        Edit1->setText(PresetName);
        // The preset name serves one new record; a further one in the same window starts with an
        // empty name. The preset category is kept.
        PresetName.clear();
        for (QLineEdit *e : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11, Edit13, Edit14,
                             Edit15, Edit16})
            e->clear();
        // QLineEdit::clear is not virtual, so the cast makes sure that the plain one, which
        // empties the text, is called.
        static_cast<QLineEdit *>(Box_Carea)->clear();
        setCategory(PresetTypeId, PresetTypeName);
        Edit12->setValue(1);
        // A new company starts with 单价1 as customer price and, one position further, 单价2 as
        // supplier price. It is marked as customer and supplier at once.
        Box_C_Useprice->setCurrentIndex(0);
        Box_P_Useprice->setCurrentIndex(1);
        CB_KH->setChecked(true);
        CB_CS->setChecked(true);
        clearStoredTail();
        return;
    }
    // Without a loaded row there is nothing to show, and the boxes keep their contents.
    if (!FDM_Edit1.isOpen() || FDM_Edit1.rowCount() == 0)
        return;
    const RowCells cells = RowCells::Current(FDM_Edit1);
    Edit1->setText(cells.text("name"));
    Edit2->setText(cells.text("namecode"));
    Edit3->setText(cells.text("tablecode"));
    Edit4->setText(cells.text("phone"));
    setCategory(int(cells.toInt("companytypeid")), cells.text("by_companytype"));
    Edit5->setText(cells.text("linkman"));
    Edit6->setText(cells.text("wxcode"));
    Edit7->setText(cells.text("zip"));
    Edit8->setText(cells.text("adr"));
    Edit9->setText(cells.text("url"));
    Edit10->setText(cells.text("e_mail"));
    Edit11->setText(cells.text("qq"));
    Box_Carea->setText(cells.text("carea_name"));
    Edit12->setValue(cells.toDouble("disc"));
    // The stored number selects by position, which is why the lists are filled at the top. A 7
    // shows 客户产品价格 in this box and 厂商产品价格 in the next.
    Box_C_Useprice->setCurrentIndex(int(cells.toInt("c_useprice")));
    Box_P_Useprice->setCurrentIndex(int(cells.toInt("p_useprice")));
    Edit13->setText(cells.text("fax"));
    Edit14->setText(cells.text("taxno"));
    Edit15->setText(cells.text("bankno"));
    Edit16->setText(cells.text("bank"));
    CB_KH->setChecked(cells.toBool("c_flag"));
    CB_CS->setChecked(cells.toBool("p_flag"));
    showStoredTail(cells);
}

// Hands CheckCompany the labels' current captions along with the typed values. The focus goes to
// the name or code box the check points at; for any other result no box is passed.
bool TFrm_AA_CompanyEdit1::validateRecord()
{
    const CompanyCheck check = CheckCompany(typedCompany(), SaveAction, Label1->text(), Label3->text());
    QWidget *focus = check.focus == CompanyCheck::Name   ? static_cast<QWidget *>(nameBox())
                     : check.focus == CompanyCheck::Code ? static_cast<QWidget *>(Edit3)
                                                         : nullptr;
    return passCheck(check.message, focus);
}

// Reads the widgets, the session and the loaded row now and packs the requests into the returned
// functions. These capture the client pointer and the request by value and not the window, so they
// can run on another thread without touching a widget.
TRecordEditor::SaveWork TFrm_AA_CompanyEdit1::prepareSave()
{
    const CompanyInput in = typedCompany();
    const QDateTime now = QDateTime::currentDateTime();
    const QString op = Session().OperatorName;
    const HttpClientPtr client = NHP_Edit1;
    // Only SaveAction 2 is an update; any other value inserts a new record.
    if (SaveAction != 2) {
        const CompanyInsert r = BuildCompanyInsert(in, now, op);
        InsertRequest insert{1, QStringLiteral("aa_company"), r.fldname, r.fldcontent, r.condition,
                             QStringLiteral("客户编号"), QStringLiteral("companyid"), r.billflag, 2, 0, kView};
        // A code numbered by the server cannot be looked up before a retry.
        return {[client, insert](MemTable &reloaded) { return InsertRecordResult(insert, reloaded, *client); },
                QStringLiteral("aa_company"), in.tablecode.isEmpty() ? QString() : r.condition};
    }
    // The update is built from the typed values together with the loaded row and the record's id,
    // so FDM_Edit1 must still hold the row that was opened.
    const CompanyUpdate u = BuildCompanyUpdate(in, FDM_Edit1, CompanyId, now, op);
    UpdateRequest update;
    update.reload = 1;
    update.tbname = QStringLiteral("aa_company");
    update.fldcontent = u.fldcontent;
    update.checkid = u.checkid;
    update.checkfld = u.checkfld;
    update.condition = u.condition;
    update.view = kView;
    update.keyField = QStringLiteral("companyid");
    // The two empty texts are the table and condition that an insert supplies for finding its row
    // before a retry; an update supplies neither.
    return {[client, update](MemTable &reloaded) { return UpdateRecordResult(update, reloaded, *client); }, {}, {}};
}

// The editor is deleted as soon as ExecFor returns, so nothing may keep a pointer to it or to its
// boxes beyond this call.
void OpenCompanyEditor(QWidget *owner, GridView *listView, int editMode, int presetTypeId,
                       const QString &presetTypeName, const QString &presetName)
{
    auto *editor = new TFrm_AA_CompanyEdit1(owner);
    editor->ExecFor(listView, editMode, presetTypeId, presetTypeName, presetName);
    delete editor;
}
