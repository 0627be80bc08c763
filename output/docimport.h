#pragma once
// The import of stock-in and stock-out documents: consecutive sheet rows form one document,
// which is checked, gets its company and warehouse (found or created) and is saved with
// AA_EditBill/. Runs on the import's worker thread.

#include "importrun.h"

#include "core/detailchangeencoder.h"
#include "core/request.h"
#include "docrules/importline.h"
#include "platform/memtable.h"

#include <functional>

class DocumentImport {
public:
    using Report = std::function<void(const ImportResult &)>;
    DocumentImport(int kind, const ImportMapping &mapping, const QStringList &columns, const ImportClients &clients,
                   const ImportSettings &settings, Report report, ImportLedger *ledger = nullptr);

    // One sheet record (the cells of every column).
    void addRow(const QStringList &cells);

    int documentNumber() const { return m_number; }
    double factAmt() const { return m_factAmt; }
    const MemTable &lines() const { return m_lines; }

private:
    struct Header {
        QString fields, values, code, company, linkman, phone, adr, store;
        bool failed = false;  // a lookup or the line table could not be read
        QVector<QStringList> rows;  // the document's sheet rows, as read
    };
    void begin(const QStringList &cells);
    void readHeader(const QString &caption, const QString &cell);
    void addLine(const QString &code, const QString &name, const ImportedLineValues &v);
    void close();
    enum class Lookup { Found, Missing, Failed };
    Lookup lookUp(const QString &table, const QString &key, const QString &name, qint64 &id);
    void createCompany();
    void createStore();
    JsonObject saveRequest();

    int m_kind;
    bool m_stockIn;
    bool m_items;
    ImportMapping m_mapping;
    QStringList m_columns;
    ImportClients m_clients;
    ImportSettings m_settings;
    Report m_report;
    ImportLedger *m_ledger;

    int m_number = 0;
    int m_rowsLeft = 0;
    Header m_header;
    qint64 m_companyId = 0;
    qint64 m_storeId = 0;
    double m_totalQty = 0, m_totalTaxAmt = 0, m_totalAmt = 0, m_totalCostAmt = 0, m_totalProfit = 0;
    double m_factAmt = 0;
    MemTable m_lines;
    DetailChangeEncoder m_encoder;
};
