#pragma once
// The scan dialog (F3 of the document frames): a keyboard barcode scanner types a product code
// or barcode and Enter; the product found counts up its line or becomes a new one.
#include "basedata/goodsline.h"
#include "platform/httpclient.h"

#include <QDialog>
#include <QPointer>
#include <QQueue>

class ActivityIndicator;
class GridView;
class MemTable;
class QLabel;
class QLineEdit;
class QPushButton;

// The lookup condition of a code (the product in use by code or barcode, and the caller's condition).
QString ScanLookupCondition(const QString &code, const QString &extraCondition);
// The text shown when no product has the code.
QString ScanNotFoundText(int selectionBillType);

// The caller sets the GoodsPickTarget members before showing.
class TFrm_Clt_ScanBarcode1 : public QDialog, public GoodsPickTarget {
    Q_OBJECT
public:
    explicit TFrm_Clt_ScanBarcode1(QWidget *owner = nullptr);
    ~TFrm_Clt_ScanBarcode1() override;


    QLineEdit *Edit1 = nullptr;  // code
    QLineEdit *Edit2 = nullptr;  // quantity each scan adds
    QPushButton *BtnClose = nullptr;
    ActivityIndicator *AID_Scan = nullptr;
    HttpClientPtr NHP_Barcode;
    HttpClientPtr NHP_GoodsPrice;

    // Enter in either box: takes the code typed so far (codes typed while a lookup runs wait
    // for it, in their order).
    void Scan();
    bool isScanning() const { return m_running || !m_queue.isEmpty(); }

signals:
    void scanDone();  // one code has been handled

private:
    struct Pending {
        QString code;
        double quantity = 1;
    };
    void runNext();
    void finish(const Pending &scan, bool found, const GoodsProduct &product, const GoodsLineFetched &fetched,
                const GoodsLineContext &context);
    void lockTarget(bool on);
    QQueue<Pending> m_queue;
    bool m_running = false;
};
