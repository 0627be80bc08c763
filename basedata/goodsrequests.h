#pragma once
// The product editor's checks and its one AA_EditMulit/ save (the product with its customer
// prices, supplier prices and storage warehouses), built from the boxes' values and the detail
// tables without a window.

#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/json.h"

#include <QDateTime>
#include <QString>

class DetailChangeEncoder;
class MemTable;

// What the boxes hold (texts as typed, ids from the boxes' tags, list positions).
struct GoodsInput {
    QString name, namecode, tablecode;
    int goodsflag = 0;
    int z_unitid = 0;
    QString z_unitname;  // the base unit box's text
    int f_unit1id = 0;
    double f_unit1rate = 1;
    int f_unit2id = 0;
    double f_unit2rate = 1;
    QString goodsmodal, providerno;
    int goodstypeid = 0;
    QString texture_name, parea_name, brand_name, color_name, packingtype_name, approvalno_name;
    QString pdays;
    double price[6] = {0, 0, 0, 0, 0, 0};  // price, price2 .. price6
    double costprice = 0;
    QString barcode;
    int r_unitflag = 0;
    int c_unitflag = 0;
    QString suserdef[6];
    QString remark;
    bool useflag = false;
};

// The value corrections of the save buttons: a negative price becomes 0 unless negative amounts
// are allowed, an unreadable one (NaN) 0; a rate of 0 or less, or unreadable, becomes 1.
double NormalisePrice(double value, bool amtMinus);
double NormaliseRate(double value);

// The labels whose captions the check messages quote ("产品名称：").
struct GoodsCaptions {
    QString name = QStringLiteral("产品名称：");
    QString code = QStringLiteral("产品编号：");
    QString unit = QStringLiteral("基本单位：");
};

// The checks of both save buttons, in order; in is corrected (prices, rates) once the name, code
// and unit checks have passed. Empty message: the save may start.
struct GoodsCheck {
    enum Focus { None, Name, Code, Unit };
    QString message;
    Focus focus = None;
    bool normalised = false;  // in now holds the corrected numbers
};
GoodsCheck CheckGoods(GoodsInput &in, int saveAction, const GoodsCaptions &captions, bool amtMinus,
                      const MemTable &customerPrices, const MemTable &supplierPrices, const MemTable &stores);

// "请删除第(n)行，存放仓库重复！" for the first warehouse named twice, else "".
QString RepeatedStoreMessage(const MemTable &stores);

// The master part of the request: the insert form (new product) or the update form.
using GoodsMaster = MultiTableMaster;
GoodsMaster BuildGoodsInsert(const GoodsInput &in, const QDateTime &now, const QString &operatorName);
// Only the columns whose box differs from loaded (its current row, else row 0), then updatetime
// and updateop.
GoodsMaster BuildGoodsUpdate(const GoodsInput &in, const MemTable &loaded, int goodsId, const QDateTime &now,
                             const QString &operatorName);

// The detail tables of the request: 0 customer prices, 1 supplier prices, 2 storage warehouses
// (a null or closed table sends no changes).
struct GoodsDetails {
    const MemTable *customerPrices = nullptr;
    const MemTable *supplierPrices = nullptr;
    const MemTable *stores = nullptr;
};

// The whole AA_EditMulit/ request, head first. saveAction 0 and 1 insert, 2 updates. The encoder
// numbers the detail entries; the caller resets it afterwards.
JsonObject BuildGoodsSaveRequest(const GoodsInput &in, int saveAction, const MemTable &loaded, int goodsId,
                                 const GoodsDetails &details, DetailChangeEncoder &encoder, const QDateTime &now,
                                 const QString &operatorName);

struct GoodsSaveResult {
    WriteResult write;  // the reply's outcome, text "" saved, or "保存失败！"
    int goodsId = 0;    // the product's id after the save (a new one from the reply's tbid)
};

// Posts the request, reads the reply and, when the product's id is known, reloads it from
// v_aa_goodslist into reloaded (also after a failed save of an existing product, so that the
// next save compares with the server's row). Worker thread; never throws.
GoodsSaveResult SaveGoods(const HttpClient &client, const JsonObject &request, bool isNew, int goodsId,
                          MemTable &reloaded);

// The product's row of v_aa_goodslist into table (all rows, "goodsid=" id).
void LoadGoodsRecord(MemTable &table, const HttpClient &client, int goodsId);

// The three detail tables of product goodsId (0: empty tables with their fields), each through
// its own client; every field made writable.
void LoadGoodsDetails(MemTable &customerPrices, MemTable &supplierPrices, MemTable &stores,
                      const HttpClient &c1, const HttpClient &c2, const HttpClient &c3, int goodsId);

// The fields of the product list row that the copy from the editor leaves alone.
QStringList GoodsListKeptFields();
