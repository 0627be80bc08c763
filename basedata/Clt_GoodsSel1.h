#pragma once
// The product selection dialog (F2 of the document frames): a paged product list with the
// category tree and the search box; the ticked products become lines of the caller's table.
#include "basedata/goodsline.h"
#include "platform/httpclient.h"
#include "platform/memtable.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class GridView;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QToolButton;
class TPagedList;

// What the product editor reports once it has closed.
struct GoodsEditorResult {
    bool saved = false;       // at least one save went through
    bool reloadList = false;  // a new product was saved whose id the reply did not give: its row
                              // could not be filled, the opener reads its list page again
    int goodsId = 0;          // the product saved last (0: none, or its id is unknown)
};

// The product editor: opens it modally owned by owner, saving into list; editMode 0 adds (with
// the category preset), 1 changes the list's current row. The product list, the product
// selection and the lookups reach the editor through it.
using GoodsEditorOpener = std::function<GoodsEditorResult(QWidget *owner, GridView *list, int editMode,
                                                          int presetTypeId, const QString &presetTypeName)>;
void SetGoodsEditorOpener(GoodsEditorOpener opener);
GoodsEditorOpener GoodsEditorOpenerOf();

// The product condition of a document stored in one warehouse.
QString StockOutStoreCondition(int storeId);

// Worker: the thumbnails of the rows that name a picture file (by_filename), fetched into
// pictureField, only when a shown column (columns) is bound to it; a row whose file cannot be
// fetched stays without a picture.
void LoadGoodsThumbnails(MemTable &rows, const QStringList &columns, const HttpClient &client,
                         const QString &pictureField);

// The search condition of the box text t (quotes already doubled), for a text that is not empty.
QString GoodsSelSearchCondition(const QString &t);

// The caller sets the GoodsPickTarget members before showing.
class TFrm_Clt_GoodsSel1 : public QDialog, public GoodsPickTarget {
    Q_OBJECT
public:
    explicit TFrm_Clt_GoodsSel1(QWidget *owner = nullptr);
    ~TFrm_Clt_GoodsSel1() override;


    QString ResultMessage;

    TPagedList *List = nullptr;
    GridView *cxGDBTV_M = nullptr;
    MemTable FDM_Master1;
    HttpClientPtr NHP_File1;
    HttpClientPtr NHP_GoodsPrice;
    QToolButton *ToolButton7 = nullptr;  // 新增 (hidden)
    QToolButton *ToolButton8 = nullptr;  // 修改 (hidden)
    QToolButton *ToolButton1 = nullptr;  // 选择
    QToolButton *ToolButton4 = nullptr;  // 退出
    QLabel *Label1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;      // 连续选择
    QMenu *AutoResfreshPop1 = nullptr;
    QAction *N6 = nullptr;               // 刷新
    QAction *N3 = nullptr;               // 新增产品
    QAction *N4 = nullptr;               // 修改产品
    QAction *N1 = nullptr;               // 表格列配置

    void ToolButton1Click();  // 选择
    void N3Click();
    void N4Click();

    bool isFilling() const { return m_filling; }

signals:
    void confirmationDone();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct SelectionFill;
    // Fills the target from the fill's next products with the part's read values; returns the
    // failure text, the given one (the reads' failure with the last part) when every line went in.
    QString AppendSelectedGoods(const SelectionFill &fill, const QList<GoodsLineFetched> &part, const QString &failure);
    void TakeTickedProducts(SelectionFill &fill, qsizetype from);
    static void QueueLineWrite(const std::shared_ptr<SelectionFill> &fill);
    static void WriteReadLines(const std::shared_ptr<SelectionFill> &fill);
    bool m_shown = false;
    bool m_filling = false;
};
