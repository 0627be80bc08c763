#pragma once
// Report templates (.fr3): an XML tree kept whole, so a template saved back loses nothing, and the
// model the layout reads from it (pages, bands, objects). Plain data: no fonts or pictures are
// made here, so reading needs no GUI.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>

// One XML element with its attributes in document order.
struct ReportNode {
    QString name;
    QList<QPair<QString, QString>> attrs;
    QList<ReportNode> children;
    QString text;  // character data, when the element has any

    QString attr(QStringView key, const QString &fallback = {}) const;
    bool hasAttr(QStringView key) const;
    void setAttr(const QString &key, const QString &value);
};

// Limits of the reader.
struct ReportReadLimits {
    qint64 maxFileBytes = 16 * 1024 * 1024;      // as stored (packed or not)
    qint64 maxXmlBytes = 32 * 1024 * 1024;       // after unpacking
    int maxDepth = 64;
    int maxNodes = 200000;
    qint64 maxPictureBytes = 8 * 1024 * 1024;    // one picture's data
};

enum class ReportBandKind {
    ReportTitle, ReportSummary, PageHeader, PageFooter, ColumnHeader, ColumnFooter,
    Header, Footer, MasterData, DetailData, Child, GroupHeader, GroupFooter, SubdetailData, Unsupported
};

struct ReportFontSpec {
    QString family = QStringLiteral("Arial");
    int pixelSize = 13;  // at 96 dpi
    bool bold = false, italic = false, underline = false, strikeOut = false;
    quint32 color = 0;   // 0xRRGGBB
};

struct ReportFrame {
    int sides = 0;  // 1 left, 2 right, 4 top, 8 bottom
    double width = 1;
    quint32 color = 0;
    int style = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 double
};

struct ReportObject {
    enum class Kind { Memo, Line, Shape, Picture, Barcode, Unsupported };
    Kind kind = Kind::Unsupported;
    QString className;
    QString name;
    QRectF rect;  // relative to the band, 96-dpi pixels
    bool visible = true;
    ReportFrame frame;
    qint64 fill = -1;  // 0xRRGGBB, -1 = none

    // Memo
    QString text;
    QString dataSet, dataField;
    ReportFontSpec font;
    int hAlign = 0;  // 0 left, 1 right, 2 centre, 3 block
    int vAlign = 0;  // 0 top, 1 bottom, 2 centre
    bool wordWrap = true;
    bool allowExpressions = true;
    bool allowHtml = false;  // <b>, <i>, <u>, <s>, <font color=...>, <br> are drawn
    QString openDelimiter = QStringLiteral("["), closeDelimiter = QStringLiteral("]");
    bool hideZeros = false;
    int displayKind = 0;  // 0 text, 1 numeric, 2 date-time, 3 boolean
    QString formatStr;
    QString decimalSeparator = QStringLiteral(".");
    int stretchMode = 0;  // 0 none, 1 actual height, 2 max height
    double gapX = 2, gapY = 1;
    int rotation = 0;

    // Line: diagonal from top-left to bottom-right (else the rect is a horizontal or vertical line)
    bool diagonal = false;
    // Shape: 0 rectangle, 1 rounded rectangle, 2 ellipse, 3 triangle, 4 diamond
    int shape = 0;
    // Picture: the image's bytes as stored (decoded when printed)
    QByteArray pictureData;
    bool keepAspect = true;
    bool stretchPicture = true;
    // Barcode
    QString barType;      // bcCode128, bcCode39, bcCodeEAN13, bcCodeQR ...
    QString expression;   // the barcode's value expression ("" = text)
    bool showText = true;

    int nodeIndex = -1;  // index of the element among its band's children
};

struct ReportBand {
    ReportBandKind kind = ReportBandKind::Unsupported;
    QString className;
    QString name;
    double top = 0, height = 0, left = 0, width = 0;
    bool visible = true;
    bool stretched = false;
    bool startNewPage = false;
    bool reprintOnNewPage = false;
    bool printOnFirstPage = true, printOnLastPage = true;
    QString dataSet;   // data bands: the data set's name
    int rowCount = 0;  // data band without a data set: prints this many rows
    QString childName;
    QString condition;  // group header: the expression whose change starts a group
    QList<ReportObject> objects;
    int nodeIndex = -1;  // index of the element among its page's children
};

struct ReportPageDef {
    QString name;
    double paperWidthMm = 210, paperHeightMm = 297;
    double leftMm = 10, rightMm = 10, topMm = 10, bottomMm = 10;
    bool titleBeforeHeader = true;
    QList<ReportBand> bands;
    int nodeIndex = -1;
};

class ReportTemplate {
public:
    // Reads a template (XML, or gzip-packed XML). No DTD, no entities beyond XML's own. On failure
    // the template is left empty and *error says why.
    bool load(const QByteArray &bytes, QString *error = nullptr, const ReportReadLimits &limits = {});
    bool loadFile(const QString &path, QString *error = nullptr, const ReportReadLimits &limits = {});
    // The tree as XML, with every element and attribute read (and the changes made through setText).
    QByteArray save() const;

    bool isEmpty() const { return m_pages.isEmpty(); }
    const ReportNode &root() const { return m_root; }
    const QList<ReportPageDef> &pages() const { return m_pages; }
    // Classes of elements the layout does not print (bands and objects), each once.
    const QStringList &skipped() const { return m_skipped; }
    // Script and event handlers found: they are never run.
    bool hasScript() const { return m_hasScript; }
    // The user names of the data sets the template lists.
    const QStringList &dataSetNames() const { return m_dataSets; }
    // Template variables: name and value expression.
    const QList<QPair<QString, QString>> &variables() const { return m_variables; }

    // An object by name (case-insensitive), or null.
    const ReportObject *findObject(const QString &name) const;
    // Sets a memo's text and makes it visible (model and tree). False when there is no such object.
    bool setObjectText(const QString &name, const QString &text);

private:
    void buildModel(const ReportReadLimits &limits);
    ReportNode m_root;
    QList<ReportPageDef> m_pages;
    QStringList m_skipped;
    QStringList m_dataSets;
    QList<QPair<QString, QString>> m_variables;
    bool m_hasScript = false;
};

// Millimetres to the template's 96-dpi pixels.
inline constexpr double kReportPxPerMm = 96.0 / 25.4;

// A number attribute as templates write it: "." or "," as the decimal mark.
double ReportNumber(const QString &text, double fallback = 0);
// A colour attribute (a Delphi colour number or a cl name) as 0xRRGGBB; -1 for none.
qint64 ReportColour(const QString &text, qint64 fallback = -1);
