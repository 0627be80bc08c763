#pragma once
// The data module: what several windows share. Created once at start-up before any window
// (its global instance Clt_DM1) and freed at the end of the process.

#include "platform/httpclient.h"
#include "platform/localdb.h"
#include "platform/memtable.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QTranslator;

// A function that report templates may call; the report renderer reads the module's table.
struct ReportFunction {
    QString name;         // matched without regard to case
    QString declaration;  // as the designer shows it
    QString category;
    QString description;
    std::function<QVariant(const QVariantList &params)> call;
};

// One of the report's five data sets: the name templates use, over a table of the module.
struct ReportDataSet {
    QString userName;  // "frxDBDataset1" .. "frxDBDataset5"
    MemTable *table = nullptr;
};

// Settings of the report engine that the renderer, its preview and its exports follow.
struct ReportSetup {
    int previewZoomPercent = 100;
    QString printerName = QStringLiteral("预设");  // the system default printer
    QString templateExtension = QStringLiteral("fr3");
    int designerPaperSize = 9;  // A4
    bool designerPortrait = true;
    int jpegQuality = 100;
    int pdfQuality = 95;
    QString pdfVersion = QStringLiteral("1.7");
    bool pdfEmbedFonts = true;
    QString pdfAuthor = QStringLiteral("Orvel");
    QString pdfSubject = QStringLiteral("Orvel PDF export");
    QString pdfCreator = QStringLiteral("Orvel");
    QString pdfProducer = QStringLiteral("Orvel");
    bool openAfterExport = false;
};

// A grid style: colours left invalid keep the grid's own.
struct GridStyle {
    QString name;
    QColor color;
    QColor textColor;
    bool bold = false;
    QFont font;  // Tahoma, 15 pixels
};

class TClt_DM1 : public QObject {
    Q_OBJECT
public:
    // Runs the constructor steps; throws std::runtime_error (UTF-8 message) when the print-style
    // database cannot be opened: start-up then fails.
    explicit TClt_DM1(QObject *owner = nullptr);
    ~TClt_DM1() override;

    // Shared HTTP clients (connect 5000 ms, response 30000 ms, the protocol's headers) and tables.
    HttpClientPtr NHP_GridCfg, NHP_LabelCfg, NHP_Treeview, NHP_GoodsPrice, NHP_Print, NHP_File1;
    MemTable FDM_GridCfg;
    MemTable FDM_LabelCfg;
    MemTable FDM_Treeview;
    MemTable FDM_GoodsPrice;
    MemTable FDM_Print1, FDM_Print2, FDM_Print3, FDM_Print4, FDM_Print5;

    // Report engine
    QList<ReportDataSet> reportDataSets() const;  // the five data sets, in order
    const QList<ReportFunction> &reportFunctions() const { return m_reportFunctions; }
    // The value of a template function; an invalid value for a name that is not registered.
    QVariant CallReportFunction(const QString &method, const QVariantList &params) const;
    ReportSetup reportSetup;

    // Local databases
    void RegisterLocalConnections();    // defines the three pooled connections anew
    LocalConnection *Con_Print() const { return m_conPrint.get(); }
    QSqlQuery &Query_Print() { return *m_queryPrint; }
    void ClosePrintConnection();  // the main window's exit
    void CloseConnectionPool();   // the main window's exit

    // Styles and image lists
    const GridStyle *style(const QString &name) const;  // null when there is no such style
    const QList<GridStyle> &styles() const { return m_styles; }
    // Drawn at the first use (GUI thread): their glyphs need fonts the start does not.
    const QList<QPixmap> &cxImgs_BillStatus();   // 24 x 24: 0 待审核, 1 已审核, 2 已作废
    const QList<QPixmap> &cxImgs_PrintStatus();  // 24 x 24: 0 待打印, 1 已打印
    const QList<QPixmap> &cxImgs_BillSource();   // 24 x 24: 0 电脑端, 1 手机端
    const QList<QPixmap> &cxImgs_Tree();         // 16 x 16: 0 closed node, 1 open node, 2 leaf

    // Chinese texts of Qt's standard buttons and dialogs; false when not found.
    bool translatorLoaded() const;

private:
    void registerReportFunctions();
    void buildStyles();
    void buildImages();
    void loadTranslation();

    QList<ReportFunction> m_reportFunctions;
    QList<GridStyle> m_styles;
    bool m_imagesBuilt = false;
    QList<QPixmap> m_billStatus, m_printStatus, m_billSource, m_tree;
    std::unique_ptr<LocalConnection> m_conPrint;
    std::unique_ptr<QSqlQuery> m_queryPrint;
    QTranslator *m_translator = nullptr;
};

extern TClt_DM1 *Clt_DM1;
