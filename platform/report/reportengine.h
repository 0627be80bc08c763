#pragma once
// The report engine: lays a template out over its data sets into prepared pages, each a list of
// drawing operations (no widgets; runs on any thread while the GUI application exists, since text
// is measured with its fonts). Painting the pages is reportoutput.h's.

#include "reporttemplate.h"

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

class MemTable;

struct ReportDrawOp {
    enum class Type : quint8 { Text, Line, Rect, RoundRect, Ellipse, Triangle, Diamond, Image };
    Type type = Type::Text;
    quint8 penStyle = 0;  // ReportFrame style
    qint16 rotation = 0;
    int font = -1;        // Text: index into PreparedReport::fonts
    int image = -1;       // Image: index into PreparedReport::images
    int flags = 0;        // Text: Qt alignment and wrap flags; Image: 1 keep aspect ratio
    quint32 color = 0;    // text or pen colour 0xRRGGBB
    qint64 fill = -1;     // 0xRRGGBB, -1 none
    float penWidth = 0;   // 0 = no pen (shapes)
    QRectF rect;          // Line: from rect.topLeft() to rect.bottomRight()
    QString text;
};

struct PreparedPage {
    QSizeF size;  // 96-dpi pixels
    QVector<ReportDrawOp> ops;
};

class PreparedReport {
public:
    QVector<PreparedPage> pages;
    QVector<QFont> fonts;
    QVector<QImage> images;

    int pageCount() const { return int(pages.size()); }
    void clear();
    int fontIndex(const ReportFontSpec &font);
    // The texts of a page in drawing order (for checks).
    QStringList pageTexts(int page) const;

private:
    QHash<QString, int> m_fontKeys;
};

// The Qt font for a template font: Windows family names map to the installed CJK fonts
// (宋体 -> Noto Serif CJK SC, 黑体 / 微软雅黑 -> Noto Sans CJK SC).
QFont ReportQtFont(const ReportFontSpec &font);
QString ReportFontFamily(const QString &templateFamily);

// "不能打印：" and the parts of a template that were not printed (the engine's "not printed: "
// warnings), each once; "" when everything printed.
QString ReportNotPrintedText(const QStringList &warnings);

// Rows a data band walks.
class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;
    virtual int rowCount() const = 0;
    virtual int fieldIndex(const QString &name) const = 0;  // case-insensitive, -1 when missing
    virtual QVariant value(int row, int field) const = 0;
};

class MemTableReportSource : public ReportDataSource {
public:
    explicit MemTableReportSource(const MemTable *table) : m_table(table) {}
    int rowCount() const override;
    int fieldIndex(const QString &name) const override;
    QVariant value(int row, int field) const override;

private:
    const MemTable *m_table;
};

// Rows given as values (the command-line tool's JSON rows).
class ValueReportSource : public ReportDataSource {
public:
    QStringList fields;
    QVector<QVariantList> rows;
    int rowCount() const override { return int(rows.size()); }
    int fieldIndex(const QString &name) const override;
    QVariant value(int row, int field) const override;
};

using ReportFunctionHandler = std::function<bool(const QString &name, const QVariantList &args, QVariant &out)>;

class ReportEngine {
public:
    // Data sets by the name templates use ("frxDBDataset1"); the sources must outlive prepare().
    void setDataSet(const QString &name, const ReportDataSource *source);
    void clearDataSets();
    void setFunctionHandler(ReportFunctionHandler handler) { m_functions = std::move(handler); }
    void setVariable(const QString &name, const QVariant &value) { m_variables.insert(name.toLower(), value); }
    void setNow(const QDateTime &now) { m_now = now; }
    void setMaxPages(int pages) { m_maxPages = pages; }

    // Lays the template out. append keeps the report's pages and adds this document's after them
    // (page numbers count within the document). False, with *error, when the template cannot be
    // laid out (then nothing is added).
    bool prepare(const ReportTemplate &tpl, PreparedReport &report, bool append, QString *error = nullptr);

    // The design view of page (0-based) as one prepared page: every band where the template puts
    // it, outlined and named, its objects drawn as printed with their texts as written.
    bool prepareDesign(const ReportTemplate &tpl, int page, PreparedReport &report);

    // Expression errors and objects that were not printed, of the last prepare().
    const QStringList &warnings() const { return m_warnings; }

private:
    friend class ReportLayout;
    QHash<QString, const ReportDataSource *> m_dataSets;  // lower-case names
    QHash<QString, QVariant> m_variables;                 // lower-case names
    ReportFunctionHandler m_functions;
    QDateTime m_now;
    int m_maxPages = 5000;
    QStringList m_warnings;
};
