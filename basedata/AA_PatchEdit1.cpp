/*
 * Lets the user pick one value for a batch update and leaves it in public members for the caller.
 * PatchKindInfo turns PatchKind into a caption plus either a fixed list or the table and fields of
 * a dictionary. The first show fills the combo box from that, at once for a fixed list or through
 * a worker read for a dictionary. accept() then copies the choice to PatchValue and PatchName and
 * sets PatchConfirmed. PatchKind has to be set before the first show, because the box is filled
 * only then.
 */
#include "AA_PatchEdit1.h"

#include "AA_CompanyEdit1.h"

#include "core/WaitLoading1.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/screenplace.h"
#include "platform/worker.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

// The stored value of a name is its position in the list: three names get 0, 1 and 2. Reordering
// the names therefore changes what a batch update writes.
QList<QPair<QString, int>> numbered(const QStringList &names)
{
    QList<QPair<QString, int>> l;
    for (int i = 0; i < names.size(); ++i)
        l.append({names[i], i});
    return l;
}

// Leaves table empty, which is what makes lookup() false and marks the kind as a fixed list.
PatchKindSpec fixedList(const QString &caption, const QList<QPair<QString, int>> &entries, int preselected)
{
    PatchKindSpec s;
    s.caption = caption;
    s.entries = entries;
    s.preselected = preselected;
    return s;
}

}  // namespace

bool PatchKindInfo(int kind, PatchKindSpec &s)
{
    // Clears what an earlier call left in s, so an unknown kind returns an empty spec along with
    // false.
    s = PatchKindSpec();
    const QList<QPair<QString, int>> stop = {{QStringLiteral("启用"), 0}, {QStringLiteral("停用"), 1}};
    switch (kind) {
    // The last argument is an index into the entries, not a value; here index 1 preselects 停用.
    case -10: s = fixedList(QStringLiteral("更新产品停用标志为："), stop, 1); return true;
    case -11: s = fixedList(QStringLiteral("更新客户停用标志为："), stop, 1); return true;
    case -12: s = fixedList(QStringLiteral("更新客户使用价格为："), numbered(CustomerPriceNames()), 0); return true;
    case -13: s = fixedList(QStringLiteral("更新厂商使用价格为："), numbered(SupplierPriceNames()), 1); return true;
    case -14:
        s = fixedList(QStringLiteral("更新产品属性为："), {{QStringLiteral("成品"), 0}, {QStringLiteral("材料"), 1}}, 0);
        return true;
    default: break;
    }
    struct Lookup {
        int kind;
        const char *table, *key, *name;
        const char16_t *caption;
    };
    // One dictionary can serve several kinds: 2, 8 and 9 all read aa_unit and differ only in
    // caption. A kind found neither here nor in the switch, such as 5, is unknown.
    static const Lookup lookups[] = {
        {0, "aa_texture", "textureid", "texture_name", u"更新产品材质为："},
        {1, "aa_parea", "pareaid", "parea_name", u"更新产品产地为："},
        {2, "aa_unit", "unitid", "unit_name", u"更新基础单位为："},
        {3, "aa_brand", "brandid", "brand_name", u"更新产品品牌为："},
        {4, "aa_color", "colorid", "color_name", u"更新产品颜色为："},
        {6, "aa_packingtype", "packingtypeid", "packingtype_name", u"更新包装方式为："},
        {7, "aa_approvalno", "approvalnoid", "approvalno_name", u"更新批准文号为："},
        {8, "aa_unit", "unitid", "unit_name", u"更新辅助单位1为："},
        {9, "aa_unit", "unitid", "unit_name", u"更新辅助单位2为："},
        {10, "aa_store", "storeid", "store_name", u"批量添加存放仓库为："},
        {11, "aa_store", "storeid", "store_name", u"批量删除存放仓库为："},
        {100, "aa_carea", "careaid", "carea_name", u"更新所属区域为："},
    };
    for (const Lookup &l : lookups) {
        if (l.kind != kind)
            continue;
        s.caption = QString::fromUtf16(l.caption);
        s.table = QLatin1String(l.table);
        s.keyField = QLatin1String(l.key);
        s.nameField = QLatin1String(l.name);
        return true;
    }
    return false;
}

QString PatchEmptyEntryRefusal(int kind)
{
    // These kinds explain why the blank entry is refused; for other lookup kinds accept() just
    // stays open without a message.
    if (kind == 2)
        return QStringLiteral("基础单位不能为空！");
    if (kind == 10 || kind == 11)
        return QStringLiteral("存放仓库不能为空！");
    return QString();
}

TFrm_AA_PatchEdit1::TFrm_AA_PatchEdit1(QWidget *owner) : QDialog(owner), NHP_Master1(std::make_shared<HttpClient>())
{
    setWindowTitle(QStringLiteral("批量更新"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    setFixedSize(347, 165);
    Label4 = new QLabel(QStringLiteral("名称："), this);
    Label4->setGeometry(20, 24, 300, 22);
    BoxGoodsFlag = new QComboBox(this);
    BoxGoodsFlag->setGeometry(20, 52, 210, 24);
    BoxGoodsFlag->setEditable(false);
    BoxGoodsFlag->setMaxVisibleItems(20);
    BoxGoodsFlag->installEventFilter(this);
    BitBtn2 = new QPushButton(QStringLiteral("确定(&O)"), this);
    BitBtn2->setGeometry(130, 118, 95, 30);
    BitBtn3 = new QPushButton(QStringLiteral("取消(&C)"), this);
    BitBtn3->setGeometry(235, 118, 95, 30);
    // Auto-default is on for push buttons in a dialog, so it is turned off to keep Enter from
    // pressing one that does not have the focus.
    BitBtn2->setAutoDefault(false);
    BitBtn3->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_AA_PatchEdit1::accept);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFrm_AA_PatchEdit1::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the box moves to the confirm button instead of confirming, so a second key press is
    // needed. Returning true keeps the key from the dialog.
    if (watched == BoxGoodsFlag && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BitBtn2->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_AA_PatchEdit1::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A later show keeps the entries and the current choice.
    if (m_shown)
        return;
    m_shown = true;
    CenterOnScreen(this);
    PatchKindSpec kindDef;
    // The result is not checked: an unknown kind yields the fallback caption, no entries and index
    // -1, which accept() ignores.
    PatchKindInfo(PatchKind, kindDef);
    Label4->setText(kindDef.caption.isEmpty() ? QStringLiteral("名称：") : kindDef.caption);
    BoxGoodsFlag->clear();
    if (!kindDef.lookup()) {
        for (const auto &e : kindDef.entries)
            BoxGoodsFlag->addItem(e.first, e.second);
        BoxGoodsFlag->setCurrentIndex(kindDef.entries.isEmpty() ? -1 : kindDef.preselected);
        return;
    }
    LookupTable = kindDef.table;
    LookupKeyField = kindDef.keyField;
    PatchNameField = kindDef.nameField;
    LookupCondition = QStringLiteral("useflag=0");

    // The worker gets copies and a guarded pointer, so it reads no dialog members and the client
    // outlives a closed dialog.
    QPointer<TFrm_AA_PatchEdit1> self(this);
    const HttpClientPtr client = NHP_Master1;
    const QString table = LookupTable, key = LookupKeyField, condition = LookupCondition;
    // Blocks accept() until the finishing step below clears it.
    m_loading = true;
    RunOperation(
        this, Session().WaitLoadText,
        [self, client, table, key, condition] {
            auto rows = std::make_shared<MemTable>();
            LoadPage(*rows, *client, 0, table, QStringLiteral("name,") + key, QStringLiteral(" name asc"), 1, condition);
            onMain(self, [rows](TFrm_AA_PatchEdit1 *w) {
                w->FDM_Master1.swap(*rows);
                w->FillLookupBox();
            });
        },
        [self] { onMain(self, [](TFrm_AA_PatchEdit1 *w) { w->m_loading = false; }); });
}

void TFrm_AA_PatchEdit1::FillLookupBox()
{
    BoxGoodsFlag->clear();
    // The blank entry carries 0, the value accept() takes as nothing chosen for lookup kinds.
    BoxGoodsFlag->addItem(QString(), 0);
    const int name = FDM_Master1.fieldIndex(QStringLiteral("name"));
    const int key = FDM_Master1.fieldIndex(LookupKeyField);
    // If either field is absent from the reply, the box holds just the blank entry.
    if (name >= 0 && key >= 0) {
        for (int r = 0; r < FDM_Master1.rowCount(); ++r)
            BoxGoodsFlag->addItem(FDM_Master1.text(r, name), int(FDM_Master1.toInt(r, key)));
    }
    FDM_Master1.close();
    BoxGoodsFlag->setCurrentIndex(0);
}

void TFrm_AA_PatchEdit1::accept()
{
    if (m_loading || BoxGoodsFlag->currentIndex() < 0)
        return;
    PatchValue = BoxGoodsFlag->currentData().toInt();
    PatchName = BoxGoodsFlag->currentText();
    PatchKindSpec kindDef;
    PatchKindInfo(PatchKind, kindDef);
    // Zero is refused for lookup kinds only; in a fixed list it is a real value, such as 启用.
    if (kindDef.lookup() && PatchValue == 0) {
        const QString refusal = PatchEmptyEntryRefusal(PatchKind);
        if (!refusal.isEmpty())
            ShowInfo(refusal);
        return;
    }
    PatchConfirmed = 1;
    QDialog::accept();
}
