#pragma once
// Receipts and payments as plain functions: the texts and rights of each direction, the line
// limit, the totals, the check, the AA_EditBill/ snapshot, the clipboard text and the conditions
// of the settlement list. The windows only bind these to their widgets.

#include "core/amounts.h"
#include "stockdocs/billsave.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class MemTable;

// One direction: receipt (BillType 0, settles stock-out documents) or payment (BillType 1,
// settles stock-in documents).
struct ChargeKind {
    int billType = 0;
    QString title;          // "收款单"
    QString dateLabel;      // "收款日期："
    QString codeLabel;      // "收款单号："
    QString companyLabel;   // "客户名称："
    QString payerLabel;     // "收款人："
    QString dueLabel;       // "本次应收："
    QString realLabel;      // "本次实收："
    QString methodLabel;    // "收款方式："
    QString headerLabelKey; // "收款查询主项"
    QString lineGridKey;    // "收款查询明细1"
    QString module;         // "待收款出库单" (named by the refusals)
    QString rightNew, rightEdit, rightAudit, rightPrint;
    QString staffCondition; // receiver/payer lookup: "sk_flag=1"
    int printFlag2 = 6;     // print category
    int settledBillKind = 1;  // ModuleBillKind of the settled stock documents
    int billFlag = 2;       // AA_EditBill/ billflag
};
const ChargeKind &ChargeKindOf(int billType);  // 0 receipt, anything else payment

// The check kind of the document save (rights, texts) of a direction.
BillCheckKind ChargeCheckKind(int billType);

// The print style condition of a direction: "flag1=0 and flag2=6" (receipt) or "...=7".
QString ChargePrintCondition(int billType);

// ---- lines and totals -----------------------------------------------------------------------

// The amount a line takes for a typed amount: within [min(0, limit), max(0, limit)], where limit
// is the line's by_d_rveamt (what the line may settle).
double ChargeLineAmount(double typed, double limit);

// The line rule, run before a line of the settlement table is posted: amt limited as above and
// the digit texts f1 .. qy1 written from it. Fields the table lacks are skipped.
bool ApplyChargeLineRule(MemTable &lines, const NumberSettings &settings, QString *error = nullptr);

// The same rule bound to the fields of one table (looked up once), for many lines in a row.
class ChargeLineRule {
public:
    ChargeLineRule(const MemTable &lines, const NumberSettings &settings);
    bool apply(MemTable &lines, QString *error = nullptr);

    // The amount a line takes and its digit texts, for a loader that writes the cells itself.
    double amount(double typed, double limit) const;
    const QString &digitText(int position, double amount);
    int amtField() const { return m_amt; }
    int digitField(int position) const { return m_digits[position]; }

private:
    void cacheDigits(double amount);

    NumberSettings m_settings;
    int m_amt = -1, m_limit = -1;
    int m_digits[14];
    bool m_cached = false;
    double m_cachedAmt = 0;
    QString m_cachedDigits[14];
};

struct ChargeTotals {
    double sum = 0;   // unrounded sum of amt (TotalAmt)
    double due = 0;   // amount due, rounded to the amount decimals
    double real = 0;  // sum less the discount, rounded
};
// discount: the discount box's value.
ChargeTotals ComputeChargeTotals(const MemTable &lines, double discount, const NumberSettings &settings);

// The lines of a new settlement: one per stock document of docs (the settle read: saleid,
// billdate, billcode, op_name, ywy_name, department_name, factamt, d_rveamt), amount 0, each an
// inserted row, on the fields of lines (the empty line read), which they replace. billType is
// written as each line's referbilltype. Lines stays as it is when docs is not open or has no saleid.
void FillSettleLines(MemTable &lines, const MemTable &docs, int billType, const NumberSettings &settings);

// "全收(&A)": every line takes its by_d_rveamt and is posted (the table's before-post hook runs the
// line rule). Returns the lines changed.
int SettleAllLines(MemTable &lines);

// ---- check and save -------------------------------------------------------------------------

// The header of a receipt or payment as shown.
struct ChargeHeader {
    int BillType = 0;
    QString BillDate;  // "yyyy-mm-dd"
    QString BillCode;  // the number box
    QString OperatorName;
    int CompanyId = 0;
    QString Company, Linkman, Phone, Adr;
    QString Keeper, Accountant, Payer, SalesMan, Department;  // zg, kj, skr, ywy, department
    QString Method, InvoiceKind, InvoiceNo, Remark;           // skfs, fplb, invoiceno, m_remark
    double TotalAmt = 0;   // unrounded sum of the lines
    double Discount = 0;
    double RealAmount = 0;
    double InvoiceAmt = 0;
    QString AmtUnit;
};

// The checks after the edited line was posted: "" when it may be saved, else the text to show.
// companyLabel: the company label's caption ("客户名称：").
QString CheckCharge(const QString &companyLabel, const QString &company, int lineCount, double realAmount,
                    bool amtMinus);

// The master text: the lists of a new document, or the changed fields of an existing one
// against loaded (LoadedHeaderLiterals of its header row).
BillMasterText ChargeMasterText(const ChargeHeader &h, bool existing, const QHash<QString, QString> &loaded);

// The snapshot of the save (billflag BillType + 2 as a number, masterpk "chargeid", the lines as
// detail table "ss_chargedetail").
EditBillSnapshot ChargeBillSnapshot(const ChargeHeader &h, int editMode, int billId, int passFlag,
                                    const QHash<QString, QString> &loaded, std::shared_ptr<const MemTable> lines);

// ---- texts and conditions -------------------------------------------------------------------

// The receipt information text of "导出收款信息到粘贴板".
struct ChargeClipboardInput {
    QString regName, regTel, regAdr;  // own company
    QString payer, company, linkman, phone, adr, method, remark;
    QString realAmountText;           // the real amount box as shown
};
QString BuildChargeClipboardText(const ChargeClipboardInput &in, const MemTable &lines);

// " saleid=" + the first id, then " or saleid=" + each further one.
QString SettleCondition(const QList<int> &saleIds);

// The settlement list: the base condition ("saleid=0" before a company is clicked, "1=1" after),
// the company (0: none selected) and the direction (0 stock-in, 1 stock-out).
QString PendingListCondition(const QString &base, int companyId, int mode);
// The grouped read of the company tree.
QString PendingTreeCondition(int mode);
