#pragma once
// The Excel import: the kinds and their system fields, the column pre-selection, the result lines
// and the run that sends a sheet to the server row by row (products, customers) or document by
// document (stock-in, stock-out). Plain functions; the run blocks on its (worker) thread.

#include "core/amounts.h"
#include "core/request.h"
#include "platform/httpclient.h"
#include "platform/json.h"
#include "platform/workbook.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// The import kinds (InputFlag).
enum ImportKind {
    kImportGoods1 = 0,
    kImportGoods2 = 1,
    kImportCustomers = 2,
    kImportStockIn1 = 3,
    kImportStockIn2 = 4,
    kImportStockOut1 = 5,
    kImportStockOut2 = 6,
};

inline bool IsDocumentImport(int kind) { return kind >= kImportStockIn1 && kind <= kImportStockOut2; }
inline bool IsStockInImport(int kind) { return kind == kImportStockIn1 || kind == kImportStockIn2; }
inline bool IsItemImport(int kind) { return kind == kImportStockIn2 || kind == kImportStockOut2; }

// The system fields of a kind, in order; a leading "*" marks a required field.
QStringList ImportFieldList(int kind);
// The kinds the kind box offers to a wizard opened with kind (its family), with their items.
QVector<QPair<int, QString>> ImportKindItems(int kind);
QString ImportWindowCaption(int kind);
// The template file of a kind, as named (".xls").
QString ImportTemplateFile(int kind);
// The template file that exists in folder for the kind: the name as given, else the same name
// with ".xlsx"; empty when neither exists.
QString FindImportTemplate(const QString &folder, int kind);

// The column (index into columns) pre-selected for the caption, -1 when none qualifies.
int PreselectColumn(const QString &caption, const QStringList &columns);

// One row of the mapping: the caption and the chosen column (-1 = unmapped).
struct ImportField {
    QString caption;
    int column = -1;
};
using ImportMapping = QVector<ImportField>;

// The mapping of a kind's fields as the wizard pre-selects it over the sheet's columns.
ImportMapping PreselectMapping(int kind, const QStringList &columns);

// True when every required field has a column.
bool RequiredFieldsMapped(const ImportMapping &mapping);

// How a row (kinds 0 to 2) or a document (kinds 3 to 6) ended.
enum class ImportOutcome {
    Imported,
    Refused,
    Unknown,  // no usable reply: the server may hold it
};

// "导入成功！行(n)", "导入失败！行(n)" or "结果未知！行(n)", then text.
QString ImportResultLine(ImportOutcome outcome, int number, const QString &text);
// The export file of a result list: one line per entry, each ended by CR LF, UTF-8.
QByteArray ImportResultFileText(const QStringList &lines);

// A cell read as a number: empty, not a number, or not finite gives false.
bool ImportNumber(const QString &cell, double &out);

// AA_InputData/ of one product or customer row.
JsonObject InputDataRequest(int kind, int rowIndex, const QStringList &captions, const QStringList &cells);

// What the run needs besides the sheet.
struct ImportSettings {
    int accountId = 0;
    int operatorId = 0;
    QString operatorName;
    double taxRate = 0;
    bool lower2Upper = false;
    bool amtMinus = false;
    NumberSettings numbers;
    QDate today;
    QDateTime now;
};
ImportSettings CurrentImportSettings();

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::Imported;
    int number = 0;
    QString text;  // shown after the bracket
    QString line() const { return ImportResultLine(outcome, number, text); }
};

// The texts of an unknown outcome: as it happens, and when a later run holds the record back.
QString ImportUnknownText();
QString ImportUnknownHeldText();
QString ImportImportedHeldText();

// The result of a write's reply: saved, refused with the server's text ("导入失败！" shows nothing
// after the bracket), or unknown.
ImportResult ImportReplyResult(const CommandReply &reply, int number);

// What the runs of one wizard made of its records, so that a run again sends only the refused
// ones: a record imported, or whose outcome is unknown, is never sent twice. A record is known by
// its family of kinds, its sheet rows (column names and cells) and how many records with the same
// rows came before it in the run, so a sheet read again, or rows moved, still finds it.
class ImportLedger {
public:
    void beginRun();
    // The key of the run's next record made of rows.
    QByteArray key(int kind, const QStringList &columns, const QVector<QStringList> &rows);
    // An earlier outcome that holds the record back (imported or unknown), else nullptr.
    const ImportResult *heldBack(const QByteArray &key) const;
    void settle(const QByteArray &key, const ImportResult &result);
    // The line a held-back record shows in this run, numbered as now.
    static ImportResult heldResult(const ImportResult &earlier, int number);

private:
    QHash<QByteArray, ImportResult> m_settled;
    QHash<QByteArray, int> m_seen;
};

// The steps of a run that the window shows.
struct ImportSink {
    std::function<void(int max)> started;     // progress bar from 0 to max
    std::function<void()> advanced;           // one sheet record done
    std::function<void(const ImportResult &)> result;
};

// The three HTTP clients of the run: rows, lookups and inserts, and the empty line table.
struct ImportClients {
    HttpClientPtr edit;
    HttpClientPtr query;
    HttpClientPtr detail;
};

// Runs the import of every row of sheet with the mapping; returns the lines of the records that
// did not go in (refused, then unknown), as written to the error log. With a ledger, records it
// holds back are reported, not sent.
QStringList RunImport(int kind, const ImportMapping &mapping, const WorkbookSheet &sheet, const ImportClients &clients,
                      const ImportSettings &settings, const ImportSink &sink, ImportLedger *ledger = nullptr);
