#pragma once
// The code-and-name lookup frame: companies, staff and products.
#include "AA_OneQuery.h"
#include "celllook.h"

#include <QColor>

class TFrm_AA_TwoQuery;

// The company context of an open document: its company's discount and the price choice of each
// side. The document holds it; the lookups and pick dialogs are given it.
struct CompanyContext {
    double disc = 1.0;
    int customerPriceChoice = 0;
    int supplierPriceChoice = 1;
    bool operator==(const CompanyContext &) const = default;
};
// The context after a pick of a company row: its discount (0 when the list has none) and, for a
// customer list (hostCondition "c_flag=1"), the customer price choice, else the supplier's.
CompanyContext PickedCompanyContext(CompanyContext before, const QString &hostCondition, double disc,
                                    int customerPrice, int supplierPrice);

// The goods-line rule of the product subsystem: takes over a product pick in a line grid (row of
// the frame's product list). It runs its price queries and then writes the line through
// frame.WriteGoodsLine. Until it is registered a product pick in a line grid writes nothing.
using GoodsLineFiller = std::function<void(TFrm_AA_TwoQuery &frame, const MemTable &products, int row)>;
void SetGoodsLineFiller(GoodsLineFiller filler);

// The search condition of table for text (" 1=1" when empty).
QString TwoQuerySearchCondition(const QString &table, const QString &text);

// The scope a load adds for the operator (GUI thread: reads the session).
struct TwoQueryScope {
    QString departmentCondition;  // OwnDepartmentCondition("")
    QString staffCondition;       // OwnStaffCondition()
    QString departmentText;       // the document's department box
};
QString TwoQueryLoadCondition(const QString &queryCondition, const QString &table, const QString &hostCondition,
                              const TwoQueryScope &scope);

// The look of a cell of the list by its field and its value as text: stock, price and cost price
// in CellColour1 / CellColour2 and bold, grey when "0". False for a cell drawn as usual.
bool TwoQueryCellLook(const QString &field, const QString &value, CellLook &look);

// The boxes a company pick fills beside its own (popup-edit mode); in grid mode contactOrKind is
// the kind carrier of a product pick.
struct TwoQueryBoxes {
    QWidget *contactOrKind = nullptr;
    QLineEdit *phone = nullptr;
    QLineEdit *address = nullptr;
    QLineEdit *department = nullptr;
};

class TFrm_AA_TwoQuery : public TLookupFrame {
    Q_OBJECT
public:
    explicit TFrm_AA_TwoQuery(QWidget *parent = nullptr);

    // Called by a host's popup initialisation.
    void ShowLookup(const LookupRequest &request, const TwoQueryBoxes &boxes = {});

    void ApplyLookupSelection() override;
    void SpBtAddClick() override;
    // The write of a product pick: the host's current line goes into edit (a line is appended
    // when there is none), fill writes it (false: the line is given up unchanged), then the
    // line is posted and the editor moves on.
    void WriteGoodsLine(const std::function<bool(MemTable &line)> &fill);
    // One read-only column of width 100, header centred.
    void AddLookupColumn(GridView *view, const QString &field, const QString &caption, int width = 100,
                         int numberKind = -1);

    QPointer<QWidget> ContactBox;  // popup-edit mode; in grid mode the same parameter is KindCarrier
    QPointer<QWidget> KindCarrier;
    QPointer<QLineEdit> PhoneBox;
    QPointer<QLineEdit> AddressBox;
    QPointer<QLineEdit> DepartmentBox;
    int LineKind = 0;
    int LineTypeFlag = 0;  // typeflag of the line a product pick fills (set by the opener)
    // The opener's company context: the product lookup hands it to the goods-line rule; a company
    // pick updates it (the opener reads it back after the pick).
    CompanyContext Company;

protected:
    QString loadCondition() const override;
    QString searchCondition(const QString &text) const override;
};
