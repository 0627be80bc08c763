/*
 * Looks up scanned codes one after another and puts the products found into the caller's table.
 * Scan queues the code with its quantity, runNext takes one entry and queries on a worker, and
 * finish applies the result on the GUI thread and calls runNext again. m_running marks the one
 * lookup under way, and the target grid is not repainted during it. Codes can therefore be typed
 * faster than they are answered and are still handled in order.
 */
#include "Clt_ScanBarcode1.h"

#include "core/request.h"
#include "core/texthelpers.h"
#include "platform/activityindicator.h"
#include "platform/gridview.h"
#include "platform/memtable.h"
#include "platform/worker.h"
#include "shell/gridkit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

QString ScanLookupCondition(const QString &code, const QString &extraCondition)
{
    const QString c = QuotedSQLText(code);
    // The brackets matter: and binds tighter than or, so without them useflag and the extra
    // condition would restrict only the barcode half. The alias a must match the one runNext gives
    // the view.
    QString condition = QStringLiteral(" (a.tablecode='") + c + QStringLiteral("' or a.barcode='") + c
                        + QStringLiteral("') and a.useflag=0");
    if (!extraCondition.isEmpty())
        condition += QStringLiteral(" and ") + extraCondition;
    return condition;
}

QString ScanNotFoundText(int selectionBillType)
{
    // Type 0 names only the product list as the cause; other types add that the warehouse may not
    // hold the product.
    if (selectionBillType == 0)
        return QStringLiteral("该编号/条码的产品不存在，请在产品目录增加！");
    return QStringLiteral("提示：\r\n1：该编号/条码的产品不存在，请在产品目录增加！\r\n2：该仓库中产品不存在，请先入库该产品！");
}

TFrm_Clt_ScanBarcode1::TFrm_Clt_ScanBarcode1(QWidget *owner)
    : QDialog(owner), NHP_Barcode(std::make_shared<HttpClient>()), NHP_GoodsPrice(std::make_shared<HttpClient>())
{
    setWindowTitle(QStringLiteral("扫描编号条码"));
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("产品编号/产品条码："), this), 0, 0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(50);
    Edit1->setPlaceholderText(QStringLiteral("请扫描或输入编号/条码"));
    QFont big = Edit1->font();
    big.setPointSize(16);
    big.setBold(true);
    Edit1->setFont(big);
    Edit1->setMinimumWidth(320);
    grid->addWidget(Edit1, 0, 1);
    AID_Scan = new ActivityIndicator(this);
    AID_Scan->setColor(QColor(0, 120, 215));
    AID_Scan->setFixedSize(28, 28);
    AID_Scan->setVisible(false);
    grid->addWidget(AID_Scan, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("数量："), this), 1, 0);
    Edit2 = new QLineEdit(QStringLiteral("1"), this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    grid->addWidget(Edit2, 1, 1);
    BtnClose = new QPushButton(QStringLiteral("退出(&C)"), this);
    // In a dialog Enter would otherwise press this button, and a scanner ends each code with
    // Enter.
    BtnClose->setAutoDefault(false);
    grid->addWidget(BtnClose, 2, 1, Qt::AlignRight);

    connect(Edit1, &QLineEdit::returnPressed, this, &TFrm_Clt_ScanBarcode1::Scan);
    connect(Edit2, &QLineEdit::returnPressed, this, &TFrm_Clt_ScanBarcode1::Scan);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrm_Clt_ScanBarcode1::~TFrm_Clt_ScanBarcode1()
{
    // Closing during a lookup means finish may not run, so the caller's grid gets its updates back
    // here.
    if (m_running)
        lockTarget(false);
}

void TFrm_Clt_ScanBarcode1::lockTarget(bool on)
{
    if (TargetGrid)
        TargetGrid->setUpdatesEnabled(!on);
    SetActivityIndicator(AID_Scan, on);
}

void TFrm_Clt_ScanBarcode1::Scan()
{
    // An edit still open in the target table is posted first, even when the code box turns out to
    // be empty.
    if (TargetTable && TargetTable->state() != MemTable::State::Browse)
        TargetTable->post();
    const QString code = Edit1->text();  // as typed
    if (code.isEmpty()) {
        // An empty Enter while codes are still being handled is ignored without a message.
        if (!isScanning())
            ShowInfo(QStringLiteral("请扫描或输入编号/条码！"));
        return;
    }
    Pending scan;
    scan.code = code;
    // The quantity is fixed per code at Enter. If it is refused, the code stays in its box and the
    // quantity returns to 1, so another Enter takes it.
    if (!ParseLineQuantity(Edit2->text(), scan.quantity)) {
        ShowInfo(QStringLiteral("数量必须是大于0的数字！"));
        Edit2->setText(QStringLiteral("1"));
        return;
    }
    // The box is free at once for the next code; a code that finds nothing comes back.
    Edit1->clear();
    m_queue.enqueue(scan);
    // While a lookup runs the code just waits; finish fetches it through runNext.
    if (!m_running)
        runNext();
}

void TFrm_Clt_ScanBarcode1::runNext()
{
    if (m_queue.isEmpty()) {
        return;
    }
    const Pending scan = m_queue.dequeue();
    m_running = true;
    lockTarget(true);
    // Read on the GUI thread and later passed to finish, so the line is filled with the same
    // context its prices were fetched for.
    const GoodsLineContext context = LineContext();
    const QString condition = ScanLookupCondition(scan.code, ExtraCondition);
    const HttpClientPtr lookup = NHP_Barcode;
    const HttpClientPtr prices = NHP_GoodsPrice;
    // The lines that already hold a code are counted up without price queries.
    QStringList held;
    // Collected anew for each code, after the previous one was filled in. If A1 is scanned twice
    // quickly, the second lookup already finds A1 here and skips the prices. Without a tablecode
    // field the list stays empty and prices are fetched.
    if (TargetTable && TargetTable->isOpen()) {
        const int f = TargetTable->fieldIndex(u"tablecode");
        for (int row = 0; f >= 0 && row < TargetTable->rowCount(); ++row)
            held << TargetTable->text(row, f).toLower();
    }
    QPointer<TFrm_Clt_ScanBarcode1> self(this);
    startWorker(this, [=] {
        bool found = false;
        GoodsProduct product;
        GoodsLineFetched fetched;
        try {
            MemTable rows;
            PageInfo page;
            // At most one row comes back; when several products match, the lowest goodsid wins.
            LoadPage(rows, *lookup, 0, QStringLiteral("v_aa_goodslist a"), QStringLiteral("top 1 *"),
                     QStringLiteral("goodsid asc"), 1, condition, &page);
            found = rows.isOpen() && rows.rowCount() > 0;
            if (found) {
                product = GoodsProductOfRow(rows, 0);
                // Compares the product's own tablecode, since the typed code may be a barcode;
                // both sides are in lower case.
                if (!held.contains(product.text("tablecode").toLower()))
                    fetched = FetchGoodsLineValues(*prices, product, context);
            }
        } catch (...) {
            // A failure in either query counts as not found, even if the product was already read,
            // so no line is made without its fetched values.
            found = false;
        }
        onMain(self, [&](TFrm_Clt_ScanBarcode1 *w) { w->finish(scan, found, product, fetched, context); });
    });
}

void TFrm_Clt_ScanBarcode1::finish(const Pending &scan, bool found, const GoodsProduct &product,
                                   const GoodsLineFetched &fetched, const GoodsLineContext &context)
{
    lockTarget(false);
    // Cleared before runNext below, which sets it again only if another code waits; with an empty
    // queue the chain ends here.
    m_running = false;
    if (!found) {
        ShowInfo(ScanNotFoundText(SelectionBillType));
        // The code stays for correction unless the next one is typed already, selected with the
        // caret after it: the next scan replaces it instead of running on behind it.
        if (Edit1->text().isEmpty() && m_queue.isEmpty()) {
            Edit1->setText(scan.code);
            Edit1->selectAll();
        }
        Edit1->setFocus(Qt::OtherFocusReason);
        if (!Edit1->hasSelectedText())
            Edit1->setCursorPosition(int(Edit1->text().size()));
    } else if (TargetTable) {
        // Without a target table a product that was found is dropped, and only scanDone tells of
        // it.
        FillGoodsLine(*TargetTable, product, context, fetched, GoodsLinePolicy::Scan, scan.quantity);
        Edit1->setFocus(Qt::OtherFocusReason);
    }
    // Sent for codes that found nothing too, and before the next lookup starts.
    emit scanDone();
    runNext();
}

