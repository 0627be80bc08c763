/*
 * Runs a drop-down lookup over products, companies or staff and writes the picked row back to
 * whoever opened it. ShowLookup comes first: it stores the boxes, rebuilds the columns for the
 * table and starts the load, whose filter the condition functions build as SQL text.
 * ApplyLookupSelection then either fills a line edit, keeping the id in its tag, or writes into
 * the host's current grid line. A product pick in a grid goes to the registered filler instead,
 * which gets the frame and can write through WriteGoodsLine.
 */
#include "AA_TwoQuery.h"
#include "core/registry.h"

#include "core/amounts.h"
#include "core/request.h"
#include "core/rights.h"
#include "core/sessionsettings.h"
#include "core/texthelpers.h"
#include "celllook.h"
#include "platform/griddelegate.h"
#include "platform/gridview.h"

#include <QLineEdit>
#include <QToolButton>

namespace {

// The static inside the function is built on first use, so a registration made during another
// unit's static initialisation finds it ready. The reference lets SetGoodsLineFiller replace the
// stored function.
GoodsLineFiller &goodsLineFiller()
{
    static GoodsLineFiller filler;
    return filler;
}

const QString kGoods = QStringLiteral("v_aa_goodslist");
const QString kCompany = QStringLiteral("aa_company");
const QString kStaff = QStringLiteral("v_aa_stafflist");

struct AddRule {
    const char *editorTable;
    const char *right;
    const char16_t *refusal;
};
// Searched by EditorTable, first match wins. An editor table without an entry here makes the add
// button do nothing, so a new lookup table needs a row as well as an editor.
constexpr AddRule kAddRules[] = {
    {"aa_staff", "0100303",
     u"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->员工目录中添加【新增】权限！"},
    {"aa_company", "0100603",
     u"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->客户目录中添加【新增】权限！"},
    {"aa_goods", "0100903",
     u"操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->员工资料->产品目录中添加【新增】权限！"},
};

}  // namespace

// The test is on the text, so only exactly "0" turns grey. When the result is false, look has not
// been touched.
bool TwoQueryCellLook(const QString &field, const QString &value, CellLook &look)
{
    const bool stock = field == QStringLiteral("stock");
    if (!stock && field != QStringLiteral("price") && field != QStringLiteral("costprice"))
        return false;
    if (value == QStringLiteral("0")) {
        look.text = QColor(0x80, 0x80, 0x80);
        look.bold = false;
        return true;
    }
    const SessionSettings &s = Session();
    look.text = QColor::fromRgb(ColourToRgb(stock ? s.CellColour1 : s.CellColour2));
    look.bold = true;
    return true;
}

void SetGoodsLineFiller(GoodsLineFiller filler)
{
    SetHook(goodsLineFiller(), std::move(filler), "SetGoodsLineFiller");
}

// Only one price choice changes per pick. From {1.0, 0, 1} with disc 0.9, customerPrice 2 and
// supplierPrice 3, "c_flag=1" gives {0.9, 2, 1} and any other condition gives {0.9, 0, 3}. The
// context comes by value, so the caller has to assign the result.
CompanyContext PickedCompanyContext(CompanyContext c, const QString &hostCondition, double disc, int customerPrice,
                                    int supplierPrice)
{
    c.disc = disc;
    if (hostCondition == QStringLiteral("c_flag=1"))
        c.customerPriceChoice = customerPrice;
    else
        c.supplierPriceChoice = supplierPrice;
    return c;
}

// Each branch wraps its whole or-chain in one outer pair of parentheses, so a condition joined on
// with "and" applies to all alternatives. For a company and "ab" it starts ((a.name like '%ab%' or
// a.namecode like '%ab%') or a.tablecode like '%ab%'.
QString TwoQuerySearchCondition(const QString &table, const QString &text)
{
    const QString s = QuotedSQLText(text);
    // A condition that is true for all rows, rather than an empty string, lets the caller append "
    // and ..." without a special case.
    if (s.isEmpty())
        return QStringLiteral(" 1=1");
    // The fields carry the prefix "a.", so the query that uses the condition must give its table
    // that alias. s has already been through QuotedSQLText.
    auto like = [&](const char *field) {
        return QStringLiteral("a.") + QLatin1String(field) + QStringLiteral(" like '%") + s + QStringLiteral("%'");
    };
    if (table == kGoods)
        return QStringLiteral(" (") + like("tablecode") + QStringLiteral(" or ") + QStringLiteral(" (") + like("name")
               + QStringLiteral(" or ") + like("namecode") + QStringLiteral(") or") + QStringLiteral(" ")
               + like("goodsmodal") + QStringLiteral("  or") + QStringLiteral(" ") + like("providerno")
               + QStringLiteral(" or") + QStringLiteral(" ") + like("barcode") + QStringLiteral(" or")
               + QStringLiteral(" ") + like("remark") + QStringLiteral(")");
    if (table == kCompany)
        return QStringLiteral(" ((") + like("name") + QStringLiteral(" or ") + like("namecode") + QStringLiteral(") or")
               + QStringLiteral(" ") + like("tablecode") + QStringLiteral(" or") + QStringLiteral(" ")
               + like("linkman") + QStringLiteral(" or") + QStringLiteral(" ") + like("phone") + QStringLiteral(" or")
               + QStringLiteral(" ") + like("adr") + QStringLiteral(")");
    // Every table other than the two above ends here, so it must have all six of these fields.
    return QStringLiteral(" ((") + like("name") + QStringLiteral(" or ") + like("namecode") + QStringLiteral(") or")
           + QStringLiteral(" ") + like("tablecode") + QStringLiteral(" or") + QStringLiteral(" ") + like("phone")
           + QStringLiteral(" or") + QStringLiteral(" ") + like("adr") + QStringLiteral(" or") + QStringLiteral(" ")
           + like("remark") + QStringLiteral(")");
}

// queryCondition must not be empty, because " and" follows it directly. For staff with " 1=1",
// "ywy_flag=1", department "Sales" and no other scope the result is " 1=1 and a.useflag=0 and
// ywy_flag=1 and (a.by_department='Sales' or a.departmentid is null)".
QString TwoQueryLoadCondition(const QString &queryCondition, const QString &table, const QString &hostCondition,
                              const TwoQueryScope &scope)
{
    QString c = queryCondition + QStringLiteral(" and a.useflag=0");
    if (!hostCondition.isEmpty())
        c += QStringLiteral(" and ") + hostCondition;
    if (table == kStaff) {
        const bool salesperson = hostCondition == QStringLiteral("ywy_flag=1");
        // The department scope narrows every staff list; the two conditions after it apply only to
        // the "ywy_flag=1" list.
        if (!scope.departmentCondition.isEmpty())
            c += QStringLiteral(" and ") + scope.departmentCondition;
        if (salesperson && !scope.staffCondition.isEmpty())
            c += QStringLiteral(" and ") + scope.staffCondition;
        // The null test keeps staff without a department in the list whatever the document's
        // department is.
        if (salesperson && !scope.departmentText.isEmpty())
            c += QStringLiteral(" and (a.by_department='") + QuotedSQLText(scope.departmentText)
                 + QStringLiteral("' or a.departmentid is null)");
    }
    return c;
}

TFrm_AA_TwoQuery::TFrm_AA_TwoQuery(QWidget *parent) : TLookupFrame(parent)
{
    // Installed once for the life of the frame. It goes by field name, so it does not depend on
    // which columns ShowLookup adds later.
    SetGridCellLook(cxGDBTV_Q, TwoQueryCellLook);
    AddLookupColumn(cxGDBTV_Q, QStringLiteral("tablecode"), QString());
    AddLookupColumn(cxGDBTV_Q, QStringLiteral("name"), QString());
}

// A negative numberKind leaves a plain column; from 0 up it selects the number format, and the
// column becomes a currency one.
void TFrm_AA_TwoQuery::AddLookupColumn(GridView *view, const QString &field, const QString &caption, int width,
                                       int numberKind)
{
    GridColumn c;
    c.fieldName = field;
    c.caption = caption;
    c.width = width;
    c.readOnly = true;
    c.headerAlignment = Qt::AlignCenter;
    if (numberKind >= 0) {
        c.editor = GridEditorKind::Currency;
        c.displayFormat = GetNumberFormat(numberKind);
    }
    view->addColumn(c);
}

void TFrm_AA_TwoQuery::ShowLookup(const LookupRequest &request, const TwoQueryBoxes &boxes)
{
    // Has to come first: the lines below read GridMode, LookupTable and TargetEdit for the new
    // request.
    beginLookup(request);
    // The one widget goes to exactly one of the two pointers and the other is reset, so nothing is
    // left over from an earlier call in the other mode.
    ContactBox = GridMode == 0 ? boxes.contactOrKind : nullptr;
    KindCarrier = GridMode == 0 ? nullptr : boxes.contactOrKind;
    PhoneBox = boxes.phone;
    AddressBox = boxes.address;
    DepartmentBox = boxes.department;
    if (GridMode == 0)
        PickedId = EditTag(TargetEdit);
    else if (LookupTable == kCompany)
        SpBtClear->setVisible(false);

    // The table may differ from the last call, and without the clear the new columns would be
    // added behind the old ones.
    cxGDBTV_Q->clearColumns();
    int panelWidth = 400;
    if (LookupTable == kGoods) {
        panelWidth = 600;
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("tablecode"), QStringLiteral("产品编号"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("name"), QStringLiteral("产品名称"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("goodsmodal"), QStringLiteral("规格型号"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("by_zunit"), QStringLiteral("单位"));
        // A tag of 1 on the kind carrier shows price; every other tag shows costprice.
        if (EditTag(KindCarrier) == 1)
            AddLookupColumn(cxGDBTV_Q, QStringLiteral("price"), QStringLiteral("单价"), 100, 1);
        else
            AddLookupColumn(cxGDBTV_Q, QStringLiteral("costprice"), QStringLiteral("成本价"), 100, 1);
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("stock"), QStringLiteral("当前库存"), 100, 0);
    } else if (LookupTable == kCompany) {
        panelWidth = 600;
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("tablecode"), QStringLiteral("客户编号"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("name"), QStringLiteral("客户名称"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("linkman"), QStringLiteral("联系人"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("phone"), QStringLiteral("联系电话"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("adr"), QStringLiteral("地址"));
    } else {
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("tablecode"), QStringLiteral("员工编号"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("name"), QStringLiteral("员工姓名"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("namecode"), QStringLiteral("助记码"));
        AddLookupColumn(cxGDBTV_Q, QStringLiteral("by_department"), QStringLiteral("业务部门"));
    }
    if (DropPanel)
        DropPanel->resize(panelWidth, DropPanel->height());

    // loadCondition reads DepartmentBox, so the boxes must be in place before a load starts.
    startLoad();
    Loading = false;
    // Products and staff are listed under one table name and edited under another; companies use
    // the same name for both. SpBtAddClick uses this name to find the right and the editor.
    if (LookupTable == kStaff)
        EditorTable = QStringLiteral("aa_staff");
    else if (LookupTable == kGoods)
        EditorTable = QStringLiteral("aa_goods");
    else
        EditorTable = kCompany;
    SpBtAdd->setEnabled(bool(LookupRecordEditorOf(EditorTable)));
}

QString TFrm_AA_TwoQuery::searchCondition(const QString &text) const
{
    return TwoQuerySearchCondition(LookupTable, text);
}

// The department text is read at each load, so a change in the document's box counts from the next
// load on. Other tables pass an empty scope.
QString TFrm_AA_TwoQuery::loadCondition() const
{
    TwoQueryScope scope;
    if (LookupTable == kStaff) {
        scope.departmentCondition = OwnDepartmentCondition(QString());
        scope.staffCondition = OwnStaffCondition();
        if (DepartmentBox)
            scope.departmentText = DepartmentBox->text();
    }
    return TwoQueryLoadCondition(QueryCondition, LookupTable, HostCondition, scope);
}

// A negative row means there is nothing to pick. In edit mode that clears the target's text and
// id, while in grid mode the host's line stays as it is.
void TFrm_AA_TwoQuery::ApplyLookupSelection()
{
    const int row = pickRow();
    if (GridMode == 0) {
        if (row < 0) {
            PickedText.clear();
            PickedId = 0;
        } else {
            PickedText = popText(row, "name");
            if (LookupTable == kCompany) {
                PickedId = int(popInt(row, QStringLiteral("companyid")));
                // The same parameter can carry other widget types, so a box that is missing or is
                // no line edit is passed over.
                if (auto *e = qobject_cast<QLineEdit *>(ContactBox.data()))
                    e->setText(popText(row, "linkman"));
                if (PhoneBox)
                    PhoneBox->setText(popText(row, "phone"));
                if (AddressBox)
                    AddressBox->setText(popText(row, "adr"));
                const int disc = FDM_Pop.fieldIndex(QString::fromLatin1("disc"));
                Company = PickedCompanyContext(Company, HostCondition, disc < 0 ? 0.0 : FDM_Pop.toDouble(row, disc),
                                               int(popInt(row, QStringLiteral("c_useprice"))),
                                               int(popInt(row, QStringLiteral("p_useprice"))));
            } else {
                PickedId = int(popInt(row, QStringLiteral("staffid")));
                const QString department = popText(row, "by_department");
                // An empty department in the staff row leaves the document's department alone
                // instead of wiping it.
                if (DepartmentBox && !department.isEmpty() && HostCondition == QStringLiteral("ywy_flag=1"))
                    DepartmentBox->setText(department);
            }
        }
        if (auto *edit = qobject_cast<QLineEdit *>(TargetEdit.data())) {
            edit->setText(PickedText);
            SetEditTag(edit, PickedId);
            closeDropDown();
            edit->setFocus();
            edit->setCursorPosition(int(edit->text().size()));
        }
        return;
    }

    // Grid mode. An empty list changes nothing in the line.
    if (row < 0) {
        SpBtCloseClick();
        return;
    }
    // Tested before the host's line is touched, so no line is put into edit or appended for a pick
    // that nobody would write.
    if (LookupTable == kGoods && !goodsLineFiller()) {
        SpBtCloseClick();
        return;
    }
    if (LookupTable == kGoods) {
        // Must be set before the call, since the filler receives this frame. The line is not
        // posted here; that is left to WriteGoodsLine.
        LineKind = EditTag(KindCarrier);
        goodsLineFiller()(*this, FDM_Pop, row);
        return;
    }
    if (!hostRowToEdit())
        return;
    if (LookupTable == kCompany) {
        HostDataSet->setFieldValue(QStringLiteral("companyid"), popInt(row, QStringLiteral("companyid")));
        HostDataSet->setFieldValue(DisplayField, popText(row, "name"));
        // The same test as in PickedCompanyContext: 1 for the customer list, 0 for any other.
        HostDataSet->setFieldValue(QStringLiteral("typeflag"), HostCondition == QStringLiteral("c_flag=1") ? 1 : 0);
        setHostPopupText(popText(row, "name"));
    }
    HostDataSet->post();
    hostEditorOn();
}

void TFrm_AA_TwoQuery::WriteGoodsLine(const std::function<bool(MemTable &line)> &fill)
{
    if (!hostRowToEdit())
        return;
    if (!fill(*HostDataSet)) {
        // Drops whatever fill had written before it returned false, so fill may give up halfway.
        HostDataSet->cancel();
        SpBtCloseClick();
        return;
    }
    // Read back from the line because fill decides what DisplayField holds.
    setHostPopupText(HostDataSet->fieldValue(DisplayField).toString());
    HostDataSet->post();
    hostEditorOn();
}

// The button is enabled by the presence of an editor alone, so the right is checked here, at the
// click. The editor is given the text typed in Edit1.
void TFrm_AA_TwoQuery::SpBtAddClick()
{
    for (const AddRule &rule : kAddRules) {
        if (EditorTable != QLatin1String(rule.editorTable))
            continue;
        if (!HasRight(QLatin1String(rule.right))) {
            ShowInfo(QString::fromUtf16(rule.refusal));
            return;
        }
        if (const LookupRecordEditor open = LookupRecordEditorOf(EditorTable))
            open(this, cxGDBTV_Q, Edit1->text());
        return;
    }
}
