/*
 * Builds what several windows share: HTTP clients, in-memory tables, grid styles, status pictures,
 * report functions and the pools of the local databases. The constructor works from the session
 * settings, so the program folder, pool names, client version and download base must be in the
 * session before the module is created. Its order matters: the pools are defined before the
 * print-style database is opened, and the global pointer is set last. Grids and reports then look
 * up styles and functions by name, while the pictures wait for their first request. On the way out
 * the print query goes before the connection it runs on.
 */
#include "Clt_DM2.h"

#include "core/PC_UpdateVer.h"
#include "core/amounts.h"
#include "core/gridlook.h"
#include "core/sessionsettings.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QPalette>
#include <QTranslator>

#include <stdexcept>

// Set as the constructor's last step, so it stays null while the module is being built and also
// when construction throws.
TClt_DM1 *Clt_DM1 = nullptr;

namespace {

// Gives a new client on each call; what the callers share is the timeouts, not a connection
// object.
HttpClientPtr sharedClient()
{
    auto client = std::make_shared<HttpClient>();
    client->connectTimeoutMs = 5000;
    client->responseTimeoutMs = 30000;
    return client;
}

// Draws a round badge with one white glyph. The circle keeps one pixel free at the edges so that
// its smoothed rim is not cut; for side 24 it is 22 across and the glyph is 24 * 5 / 8 = 15 pixels
// high.
QPixmap badge(int side, const QColor &fill, const QString &glyph)
{
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    QFont f = p.font();
    f.setPixelSize(side * 5 / 8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph);
    return pm;
}

// Draws one tree picture. A leaf returns early as a page with two text lines, so the open flag has
// no effect on it; otherwise a folder tab is drawn first and the open or closed body over it. The
// half coordinates put a one-pixel pen on whole pixels, which keeps the lines sharp under
// antialiasing.
QPixmap treeNode(bool open, bool leaf)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (leaf) {
        p.setPen(QColor(90, 90, 90));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 5.5));
        p.drawLine(QPointF(5.5, 8.5), QPointF(10.5, 8.5));
        return pm;
    }
    p.setPen(QColor(170, 120, 20));
    p.setBrush(QColor(250, 205, 90));
    p.drawRect(QRectF(1.5, 3.5, 6, 3));
    if (open) {
        QPolygonF body;
        body << QPointF(1.5, 5.5) << QPointF(4.5, 13.5) << QPointF(15, 13.5) << QPointF(12, 5.5);
        p.drawPolygon(body);
    } else {
        p.drawRect(QRectF(1.5, 5.5, 13, 8));
    }
    return pm;
}

}  // namespace

TClt_DM1::TClt_DM1(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Clt_DM1"));
    NHP_GridCfg = sharedClient();
    NHP_LabelCfg = sharedClient();
    NHP_Treeview = sharedClient();
    NHP_GoodsPrice = sharedClient();
    NHP_Print = sharedClient();
    NHP_File1 = sharedClient();
    buildStyles();

    SessionSettings &s = Session();
    s.UpgraderBlocked = true;  // no downloaded upgrader may be started yet
    s.UpgraderPath = s.ExeDir + QStringLiteral("/OrvelUpgrader.exe");
    // Stale upgraders of an earlier run, at the old place and in the private upgrade folder;
    // failing to delete is ignored.
    for (const QString &stale : {s.UpgraderPath, UpgraderFilePath()})
        if (QFile::exists(stale))
            QFile::remove(stale);
    s.LocalUpdateNo = 30;
    if (s.MakerWebBase.isEmpty()) {
        s.UpdatePackageUrl.clear();  // no download area configured
        s.UpdateInfoUrl.clear();
    } else {
        // The package and its information file share one folder named after the client version, so
        // both addresses always speak of the same version.
        const QString area = s.MakerWebBase + QStringLiteral("/down/upload/soft/x86/") + VersionText(s.ClientVersion)
            + QStringLiteral("/c/");
        s.UpdatePackageUrl = area + QStringLiteral("cltupdate.exe");
        s.UpdateInfoUrl = area + QStringLiteral("clt.ini");
    }

    // Must come before the print connection is opened below, because LocalConnection is given just
    // the pool name.
    RegisterLocalConnections();

    m_conPrint = std::make_unique<LocalConnection>(s.PoolPrintCfg);
    QString error;
    if (!m_conPrint->open(&error)) {
        m_conPrint.reset();
        // A throw here means the destructor will not run; the members clean up after themselves,
        // and neither the translator nor the global pointer has been set yet.
        throw std::runtime_error(error.toStdString());
    }
    // The query is tied to the open connection, which is why it is created after it and released
    // before it.
    m_queryPrint = std::make_unique<QSqlQuery>(m_conPrint->database());

    loadTranslation();
    registerReportFunctions();
    Clt_DM1 = this;
}

TClt_DM1::~TClt_DM1()
{
    // Clears the pointer only when it still refers to this instance, so destroying another
    // instance leaves the registered one in place.
    if (Clt_DM1 == this)
        Clt_DM1 = nullptr;
    ClosePrintConnection();
    if (m_translator) {
        // The translator is taken out of the application before it is deleted; it was created
        // without a parent, so the module has to free it.
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }
}

void TClt_DM1::RegisterLocalConnections()
{
    // An empty pool name or folder still defines the pools; their users report the failure
    // when they open them.
    const SessionSettings &s = Session();
    // Dropping the earlier definitions first makes a repeated call possible. The paths are put
    // together now, so a later change of ExeDir or of a pool name has no effect until this runs
    // again.
    ClearLocalPools();
    const QString password = LocalDatabasePassword();  // SQLite does not use it
    RegisterLocalPool(s.PoolConCfg, s.ExeDir + QStringLiteral("/cltconcfg.mdb"), password);
    RegisterLocalPool(s.PoolGridCfg, s.ExeDir + QStringLiteral("/cltgridcfg.mdb"), password);
    RegisterLocalPool(s.PoolPrintCfg, s.ExeDir + QStringLiteral("/cltprintcfg.mdb"), password);
}

void TClt_DM1::ClosePrintConnection()
{
    // The query is released first because it uses the connection's database. Query_Print()
    // dereferences the pointer, so it must not be called after this, and Con_Print() returns null.
    m_queryPrint.reset();
    m_conPrint.reset();
}

void TClt_DM1::CloseConnectionPool()
{
    ClearLocalPools();
}

QList<ReportDataSet> TClt_DM1::reportDataSets() const
{
    // The report needs tables it can move through and fill, while this method is const. The
    // pointers lead to members, so they are valid as long as the module lives.
    auto *self = const_cast<TClt_DM1 *>(this);
    return {
        {QStringLiteral("frxDBDataset1"), &self->FDM_Print1}, {QStringLiteral("frxDBDataset2"), &self->FDM_Print2},
        {QStringLiteral("frxDBDataset3"), &self->FDM_Print3}, {QStringLiteral("frxDBDataset4"), &self->FDM_Print4},
        {QStringLiteral("frxDBDataset5"), &self->FDM_Print5},
    };
}

void TClt_DM1::registerReportFunctions()
{
    // The declaration is text for the designer; the call itself takes its arguments by position.
    // QList::value() gives an empty QVariant for a missing one, so AmtToCN called without
    // parameters works on 0.0 rather than reading past the list.
    m_reportFunctions = {
        {QStringLiteral("AmtToCN"), QStringLiteral("function AmtToCN(dAmt: Double): String;"),
         QStringLiteral("小写金额转大写"), QStringLiteral("小写金额转大写的函数"),
         [](const QVariantList &p) { return QVariant(AmtToCN(p.value(0).toDouble())); }},
        {QStringLiteral("NumToCN"), QStringLiteral("function NumToCN(sTmp: String): String;"),
         QStringLiteral("数字转大写"), QStringLiteral("数字转大写的函数"),
         [](const QVariantList &p) { return QVariant(NumToCN(p.value(0).toString())); }},
        {QStringLiteral("AmtToNum"), QStringLiteral("function AmtToNum(iFlag: Integer,dMoney: Double): String;"),
         QStringLiteral("金额转数字"), QStringLiteral("金额转数字的函数"),
         [](const QVariantList &p) { return QVariant(AmtToNum(p.value(0).toInt(), p.value(1).toDouble())); }},
    };
}

QVariant TClt_DM1::CallReportFunction(const QString &method, const QVariantList &params) const
{
    // The first entry whose name matches wins, so "amttocn" finds AmtToCN.
    for (const ReportFunction &f : m_reportFunctions)
        if (method.compare(f.name, Qt::CaseInsensitive) == 0)
            return f.call(params);
    return {};
}

void TClt_DM1::buildStyles()
{
    // Without a GUI application there is no application palette to ask, so a palette built from
    // white stands in and the module can still be created.
    const QPalette pal = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                                      : QPalette(Qt::white);
    const QColor window = pal.color(QPalette::Base);
    const QColor windowText = pal.color(QPalette::Text);
    const QColor infoBackground = pal.color(QPalette::ToolTipBase);
    const QColor buttonHighlight = pal.color(QPalette::Light);
    // Left invalid on purpose: a style that carries it leaves that colour to the grid.
    const QColor none;
    auto bgr = [](int c) { return QColor(ColourToRgb(c)); };
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(15);
    auto add = [&](const char *name, QColor color, QColor text, bool bold) {
        // The font is copied into the style before its weight is set, so a bold style does not
        // change the base font for those added after it.
        GridStyle st{QString::fromLatin1(name), color, text, bold, font};
        st.font.setBold(bold);
        m_styles.append(st);
    };
    add("Style_Content", window, windowText, false);
    add("Style_Selection", QColor(Qt::yellow), QColor(0x80, 0, 0), true);
    add("Style_ContentEven", none, windowText, false);
    add("Style_ContentOdd", infoBackground, windowText, false);
    add("Style_Header", none, windowText, false);
    add("Style_Footer", window, QColor(Qt::red), true);
    add("Style_Group", window, QColor(Qt::blue), true);
    add("Style_GroupSummary", bgr(8454143), QColor(Qt::magenta), true);
    add("Style_Background", window, none, false);
    add("Style_Header_Band", none, windowText, false);
    add("Style_Footer_Band", window, windowText, true);
    add("Style_Background_Band1", SharedBandLook(1).background, windowText, true);
    add("Style_Background_Band2", SharedBandLook(2).background, windowText, true);
    add("Style_Background_Band3", SharedBandLook(4).background, QColor(Qt::red), true);
    add("Style_Background_Band4", SharedBandLook(4).background, windowText, true);
    add("Style_Fixcol_Band", QColor(Qt::cyan), windowText, true);
    add("Style_Content_ReadOnly", none, QColor(0x80, 0x80, 0x80), false);
    add("Style_Indicator", buttonHighlight, windowText, true);
}

const GridStyle *TClt_DM1::style(const QString &name) const
{
    // The name must match exactly, case included, unlike the report functions. The returned
    // pointer leads into m_styles, which is filled once during construction; adding styles later
    // could leave callers with a dangling pointer.
    for (const GridStyle &st : m_styles)
        if (st.name == name)
            return &st;
    return nullptr;
}

void TClt_DM1::buildImages()
{
    // Without a GUI the flag stays unset and the lists stay empty, so a later call tries again;
    // callers must allow for an empty list before indexing.
    if (m_imagesBuilt || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;  // pictures need the GUI
    m_imagesBuilt = true;
    // Callers pick pictures by position, so the order within these lists is part of the interface
    // and new pictures belong at the end.
    m_billStatus = {badge(24, QColor(230, 140, 20), QStringLiteral("待")),
                    badge(24, QColor(40, 160, 70), QStringLiteral("审")),
                    badge(24, QColor(140, 140, 140), QStringLiteral("废"))};
    m_printStatus = {badge(24, QColor(200, 60, 60), QStringLiteral("印")),
                     badge(24, QColor(40, 120, 200), QStringLiteral("印"))};
    m_billSource = {badge(24, QColor(50, 110, 190), QStringLiteral("电")),
                    badge(24, QColor(120, 70, 180), QStringLiteral("手"))};
    m_tree = {treeNode(false, false), treeNode(true, false), treeNode(false, true)};
}

const QList<QPixmap> &TClt_DM1::cxImgs_BillStatus()
{
    buildImages();
    return m_billStatus;
}

const QList<QPixmap> &TClt_DM1::cxImgs_PrintStatus()
{
    buildImages();
    return m_printStatus;
}

const QList<QPixmap> &TClt_DM1::cxImgs_BillSource()
{
    buildImages();
    return m_billSource;
}

const QList<QPixmap> &TClt_DM1::cxImgs_Tree()
{
    buildImages();
    return m_tree;
}

void TClt_DM1::loadTranslation()
{
    auto *translator = new QTranslator;
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QStringLiteral("/usr/share/qt6/translations")};
    // The first folder holding the file wins: Qt's own translation folder, then the usual system
    // folder. Installation and m_translator go together, so the destructor removes exactly what
    // was installed.
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
            QCoreApplication::installTranslator(translator);
            m_translator = translator;
            return;
        }
    }
    delete translator;  // the standard dialogs then show Qt's own texts
}

bool TClt_DM1::translatorLoaded() const
{
    return m_translator != nullptr;
}

#include "moc_Clt_DM2.cpp"
