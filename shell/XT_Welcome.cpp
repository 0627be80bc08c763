/*
 * Builds the start page from a template and three server tables, writes it to disk and shows it in
 * a text browser whose links drive the main window. A worker fetches the tables and hands them to
 * the GUI thread, which swaps them into the window, fills the placeholders, saves the file and
 * loads it. On that load the browser cuts the marquee out of the HTML and scrolls its list in a
 * child box. Clicks in page and box end in one dispatcher. Loading and style synchronisation
 * exclude each other through m_busy.
 */
#include "XT_Welcome.h"

#include "Main.h"
#include "commandtable.h"

#include "core/WaitLoading1.h"
#include "core/printsync.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/activityindicator.h"
#include "platform/localdb.h"
#include "platform/worker.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kCaption = QStringLiteral("导航窗口");
// Name of the spacer image that loadResource writes in place of the marquee, answers with a blank
// picture, and placeNoticeBox searches for; the name has no ".png", so NavigatorThemeImage passes
// it by.
const QString kNoticeBoxImage = QStringLiteral("wh-noticebox");
const QString kNoticeLinkPrefix = QStringLiteral("ShowForm_NBGG");
// Height in pixels of the spacer, of the box over it and of the blank margins around the list; the
// scroll range depends on the three being equal.
constexpr int kNoticeBoxHeight = 160;
constexpr int kNoticeStepMs = 60;  // a marquee's shortest scroll delay

// Style 23 gives yyyy-mm-dd, so comparing the texts compares the days and ignores the time: a
// notice still shows on its end date. A null start or end date fails the comparison and drops the
// row.
const QString kNoticeCondition = QStringLiteral(
    "convert(nvarchar(20),startdate,23)<=convert(nvarchar(20),getdate(),23) and "
    "convert(nvarchar(20),enddate,23)>=convert(nvarchar(20),getdate(),23)");

// The static is created on first use, so installing a viewer does not depend on the order in which
// units are initialised.
NoticeViewerFn &noticeViewer()
{
    static NoticeViewerFn viewer;
    return viewer;
}

// Function links and the ribbon commands they run.
const QHash<QString, QString> &functionLinks()
{
    // Keys match case-sensitively. NavigatorThemeImage rebuilds a key from an upper-cased file
    // name, so a key needs capitals after "ShowForm_" for its picture to be found.
    static const QHash<QString, QString> links = {
        {QStringLiteral("ShowForm_KHML"), QStringLiteral("B_B_CustomerList")},
        {QStringLiteral("ShowForm_CPML"), QStringLiteral("B_B_GoodsList")},
        {QStringLiteral("ShowForm_RKKD"), QStringLiteral("B_S_RKKD")},
        {QStringLiteral("ShowForm_SKCX"), QStringLiteral("B_Z_SKCX")},
        {QStringLiteral("ShowForm_DSKCKD"), QStringLiteral("B_Z_DSKCKD")},
        {QStringLiteral("ShowForm_RKCX"), QStringLiteral("B_S_RKCX")},
        {QStringLiteral("ShowForm_CKMXTJ"), QStringLiteral("B_R_CKMXTJ")},
        {QStringLiteral("ShowForm_CKCX"), QStringLiteral("B_S_CKCX")},
        {QStringLiteral("ShowForm_DFKRKD"), QStringLiteral("B_Z_DFKRKD")},
        {QStringLiteral("ShowForm_FKCX"), QStringLiteral("B_Z_FKCX")},
        {QStringLiteral("ShowForm_CKKD"), QStringLiteral("B_S_CKKD")},
        {QStringLiteral("ShowForm_XTSZ"), QStringLiteral("B_S_SysSet")},
        {QStringLiteral("ShowForm_WDSZ"), QStringLiteral("B_T_Wdsz")},
        {QStringLiteral("ShowForm_DYPZ"), QStringLiteral("B_O_Dypz")},
    };
    return links;
}

// Gives the time to the minute. A missing column (-1) or a null gives an empty text; a text cell
// is parsed first and returned as it stands when no format fits.
QString noticeTimeText(const MemTable &t, int row, int field)
{
    if (field < 0 || t.isNull(row, field))
        return QString();
    if (isDateTimeKind(t.field(field).kind))
        return t.toDateTime(row, field).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString text = t.text(row, field);
    // fromString has to match the whole text, so the order of the formats does not change the
    // result. A date alone comes out with 00:00; a text with fractions of a second fits none of
    // them.
    for (const QString &format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime stamp = QDateTime::fromString(text, format);
        if (stamp.isValid())
            return stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return text;
}

// A server text as page text: markup escaped, and "$" written as an entity so that a text holding
// a placeholder is not filled in by the later steps of the build.
QString pageText(const QString &text)
{
    // The escaping has to come first: the other way round the "&" of "&#36;" would itself be
    // escaped and the page would show the entity's characters.
    return text.toHtmlEscaped().replace(QLatin1Char('$'), QStringLiteral("&#36;"));
}

// A file that cannot be opened gives the same empty text as an empty file, so callers cannot tell
// the two apart.
QString readTextFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// ---- page building ------------------------------------------------------------------------

QString NavigatorTemplate()
{
    return readTextFile(QStringLiteral(":/navigator/template.html"));
}

QString NavigatorNoticeItems(const MemTable &notices)
{
    // The link of this item carries the id 0, which NoticeIdOf refuses, so clicking it opens
    // nothing.
    if (!notices.isOpen() || notices.rowCount() == 0)
        return QStringLiteral("<li><a href=\"ShowForm_NBGG0\" title=\"暂无内部公告\">暂无内部公告！</a></li>");
    const int fTitle = notices.fieldIndex(u"title");
    const int fBy = notices.fieldIndex(u"by_op");
    const int fDate = notices.fieldIndex(u"opdate");
    const int fId = notices.fieldIndex(u"callboardid");
    QString items;
    for (int row = 0; row < notices.rowCount(); ++row) {
        // Without an id column the link gets 0 and is as dead as the one of the empty list.
        const qint64 id = fId < 0 ? 0 : notices.toInt(row, fId);
        const QString title = fTitle < 0 ? QString() : notices.text(row, fTitle);
        const QString by = fBy < 0 ? QString() : notices.text(row, fBy);
        // A first row with id 57 becomes a link to ShowForm_NBGG57 whose text starts with "1、";
        // the dispatcher later cuts the 57 off again.
        items += QStringLiteral("<li><a href=\"") + kNoticeLinkPrefix + QString::number(id)
                 + QStringLiteral("\" title=\"点击查看详细内容\">") + QString::number(row + 1) + QStringLiteral("、")
                 + pageText(title) + QStringLiteral("(") + pageText(by) + QStringLiteral(" 发布于 ")
                 + pageText(noticeTimeText(notices, row, fDate)) + QStringLiteral(")</a></li>");
    }
    return items;
}

bool FillNavigatorPage(QString &html, const MemTable &notices, int stylesToUpdate, const MemTable &figures,
                       const NumberSettings &numbers)
{
    // The notices go in before the figures, so the later replacements also run over their texts;
    // the "$" entity from pageText keeps those texts unchanged.
    html.replace(QStringLiteral("$nbgg$"), NavigatorNoticeItems(notices));
    html.replace(QStringLiteral("$xt_warn1$"), QLatin1Char(' ') + QString::number(stylesToUpdate) + QLatin1Char(' '));

    struct Figure {
        int placeholder;
        const char16_t *column;
        bool amount;
    };
    // Number 1 is the style count filled above. Entries marked true are amounts and fill two
    // placeholders, the others are whole counts and fill one.
    static const Figure kFigures[] = {
        {2, u"rk_todayamt", true}, {3, u"rk_billcnt", false}, {4, u"fk_todayamt", true}, {5, u"fk_billcnt", false},
        {6, u"cs_pyeamt", true},   {7, u"ck_todayamt", true}, {8, u"ck_billcnt", false}, {9, u"sk_todayamt", true},
        {10, u"sk_billcnt", false}, {11, u"kh_rveamt", true},
    };
    const bool haveRow = figures.isOpen() && figures.rowCount() > 0;
    // Stops at the first column that is missing, not just on an empty table. The placeholders
    // before it are then already filled, so on false the caller must discard html.
    for (const Figure &f : kFigures) {
        const int field = haveRow ? figures.fieldIndex(f.column) : -1;
        if (field < 0)
            return false;
        const QString name = QStringLiteral("$xt_warn") + QString::number(f.placeholder);
        if (f.amount) {
            const double value = figures.toDouble(0, field);
            // The closing "$" belongs to the search text: it keeps $xt_warn2$ apart from
            // $xt_warn2_01$, which takes the second part of the same amount. The spaces stand
            // before the first part and after the second.
            html.replace(name + QLatin1Char('$'),
                         QLatin1Char(' ') + FormatNumberText(0, NumberKindAmt, value, numbers));
            html.replace(name + QStringLiteral("_01$"),
                         FormatNumberText(1, NumberKindAmt, value, numbers) + QLatin1Char(' '));
        } else {
            html.replace(name + QLatin1Char('$'),
                         QLatin1Char(' ') + QString::number(figures.toInt(0, field)) + QLatin1Char(' '));
        }
    }
    return true;
}

// Looks up each server row by its PrintFile in the local table. An empty server table, a missing
// PrintFile column or a local database that does not open counts as 0.
int CountStylesToUpdate(const MemTable &serverStyles)
{
    if (!serverStyles.isOpen() || serverStyles.rowCount() == 0)
        return 0;
    const int fFile = serverStyles.fieldIndex(u"PrintFile");
    const int fStamp = serverStyles.fieldIndex(u"postdatetime");
    if (fFile < 0)
        return 0;
    LocalConnection con(Session().PoolPrintCfg);
    if (!con.open())
        return 0;
    int count = 0;
    {
        // The query lives in a block of its own so that it is gone before the connection it uses
        // is closed.
        QSqlQuery q(con.database());
        for (int row = 0; row < serverStyles.rowCount(); ++row) {
            // A failing prepare or exec ends the loop, and the rows counted up to there are the
            // result.
            if (!q.prepare(QStringLiteral("select postdatetime from printcfg where PrintFile=?")))
                break;
            q.addBindValue(serverStyles.text(row, fFile));
            if (!q.exec())
                break;
            if (!q.next()) {
                ++count;
            } else {
                const QDateTime local = PrintStampOf(q.value(0));
                const QDateTime server = fStamp < 0 ? QDateTime() : PrintStampOf(serverStyles.value(row, fStamp));
                // A local row without a readable stamp counts as outdated. With a readable one it
                // counts only if the server's stamp is valid and later; equal stamps, or a server
                // row without a stamp, do not count.
                if (!local.isValid() || (server.isValid() && local < server))
                    ++count;
            }
            q.finish();
        }
    }
    return count;
}

// The page's links are relative, so ShowForm_KHML arrives resolved as a path like
// .../Navigator/ShowForm_KHML. Trailing slashes are cut first, as the last component would
// otherwise be empty. A path without a slash is returned whole, because lastIndexOf gives -1 and
// the cut starts at 0.
QString NavigatorLinkName(const QUrl &target)
{
    QString path = target.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString NavigatorCommandOf(const QString &linkName)
{
    return functionLinks().value(linkName);
}

// Leaves id at 0 whenever it returns false. Leading zeros are accepted: "007" gives 7, while "000"
// is refused as 0.
bool NoticeIdOf(const QString &text, qint64 &id)
{
    id = 0;
    // The largest qint64 has 19 digits, so a text of up to 18 digits cannot overflow in
    // toLongLong.
    if (text.isEmpty() || text.size() > 18)
        return false;
    // Checked by hand because toLongLong would also take a sign or surrounding spaces.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    id = text.toLongLong();
    return id > 0;
}

// Replaces the viewer installed before; an empty function switches notice links off, since the
// dispatcher tests it before the call.
void SetNoticeViewer(NoticeViewerFn viewer)
{
    noticeViewer() = std::move(viewer);
}

// ---- the browser ----------------------------------------------------------------------------

NavigatorBrowser::NavigatorBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("CppWebBrowser1"));
    // With links closed a click only emits anchorClicked, so the browser does not leave the page
    // by itself and the window decides what happens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // A child of the viewport, so the box is clipped to the page area and placed in viewport
    // coordinates.
    NoticeBox = new QTextBrowser(viewport());
    NoticeBox->setObjectName(QStringLiteral("NoticeBox"));
    NoticeBox->setOpenLinks(false);
    NoticeBox->setFrameShape(QFrame::NoFrame);
    // The bar is hidden but still keeps the range and position that stepNotices moves.
    NoticeBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NoticeBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    NoticeBox->viewport()->setAutoFillBackground(false);
    NoticeBox->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    NoticeBox->hide();

    NoticeTimer = new QTimer(this);
    NoticeTimer->setInterval(kNoticeStepMs);
    connect(NoticeTimer, &QTimer::timeout, this, &NavigatorBrowser::stepNotices);

    connect(this, &QTextBrowser::anchorClicked, this, &NavigatorBrowser::linkActivated);
    connect(NoticeBox, &QTextBrowser::anchorClicked, this, &NavigatorBrowser::linkActivated);
    connect(this, qOverload<const QUrl &>(&QTextBrowser::highlighted), this, &NavigatorBrowser::hoverLink);
    // The box is a widget and not part of the document, so it has to be moved along when the page
    // scrolls.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &NavigatorBrowser::placeNoticeBox);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &NavigatorBrowser::placeNoticeBox);
    // Placed one turn of the event loop later, so that the layout is not queried from inside its
    // own change signal.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { QTimer::singleShot(0, this, &NavigatorBrowser::placeNoticeBox); });
}

// Tries the arrows by full file name, then the command icons. "rkkd_on.png" loses ".png" and
// "_on", becomes ShowForm_RKKD, then B_S_RKKD, and that command's icon is drawn in its selected
// form. A null image tells the caller to use the file instead.
QImage NavigatorThemeImage(const QString &fileName)
{
    static const QHash<QString, QString> arrows = {
        {QStringLiteral("b_arrow_left.png"), QStringLiteral("arrow-left")},
        {QStringLiteral("b_arrow_top.png"), QStringLiteral("arrow-up")},
        {QStringLiteral("g_arrow_bottom.png"), QStringLiteral("arrow-down")},
        {QStringLiteral("g_arrow_right.png"), QStringLiteral("arrow-right")},
    };
    QString stem = fileName;
    if (!stem.endsWith(QLatin1String(".png")))
        return {};
    stem.chop(4);
    const bool on = stem.endsWith(QLatin1String("_on"));
    if (on)
        stem.chop(3);
    QString iconName = arrows.value(fileName);
    int size = 32;
    if (iconName.isEmpty()) {
        iconName = CommandIconName(NavigatorCommandOf(QStringLiteral("ShowForm_") + stem.toUpper()));
        size = 64;
    }
    if (iconName.isEmpty() || !QIcon::hasThemeIcon(iconName))
        return {};
    return QIcon::fromTheme(iconName).pixmap(QSize(size, size), on ? QIcon::Selected : QIcon::Normal).toImage();
}

// Called for the page itself and for the images in it. Pictures come from the theme, then from the
// spacer, then from the base class; a local HTML page is split here into the page and its notice
// list.
QVariant NavigatorBrowser::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource) {
        const QImage themed = NavigatorThemeImage(name.fileName());
        if (!themed.isNull())
            return themed;
    }
    if (type == QTextDocument::ImageResource && name.fileName() == kNoticeBoxImage) {
        // One transparent pixel wide but of full box height: it reserves the space in the page
        // layout that the box then covers.
        QImage spacer(1, kNoticeBoxHeight, QImage::Format_ARGB32);
        spacer.fill(Qt::transparent);
        return spacer;
    }
    if (type != QTextDocument::HtmlResource || !name.isLocalFile())
        return QTextBrowser::loadResource(type, name);

    QString html = readTextFile(name.toLocalFile());
    // The marquee's list goes into the moving box; the page keeps its place.
    QString notices;
    const int open = html.indexOf(QStringLiteral("<marquee"), 0, Qt::CaseInsensitive);
    const int close = open < 0 ? -1 : html.indexOf(QStringLiteral("</marquee>"), open, Qt::CaseInsensitive);
    const int contentStart = open < 0 ? -1 : html.indexOf(QLatin1Char('>'), open);
    // contentStart is the ">" closing the opening tag. Without a marquee or its end tag, close is
    // -1, the page stays as it is and the box gets no text.
    if (open >= 0 && close > contentStart && contentStart > 0) {
        notices = html.mid(contentStart + 1, close - contentStart - 1);
        // The 10 is the length of the closing tag. For "<marquee a>X</marquee>" open is 0,
        // contentStart 10 and close 12, so one character is taken as content and 22 are replaced.
        html.replace(open, close + 10 - open,
                     QStringLiteral("<img src=\"") + kNoticeBoxImage + QStringLiteral("\" width=\"1\" height=\"")
                         + QString::number(kNoticeBoxHeight) + QStringLiteral("\">"));
    }
    const QString css = readTextFile(QFileInfo(name.toLocalFile()).dir().filePath(QStringLiteral("navigator.css")));
    // Has to precede setHtml, because a default style sheet applies only to HTML set after it.
    NoticeBox->document()->setDefaultStyleSheet(css);
    NoticeBox->setHtml(notices);
    // Enters from below and leaves at the top, as a marquee scrolling upwards.
    QTextFrameFormat root = NoticeBox->document()->rootFrame()->frameFormat();
    // With a list 90 high the document is 160+90+160=410 and the box shows 160, so the bar runs
    // from 0 to 250: blank at 0, and blank again at 250, when the list has left at the top.
    // setHtml rebuilds the document, so the margins are set after it.
    root.setTopMargin(kNoticeBoxHeight);
    root.setBottomMargin(kNoticeBoxHeight);
    NoticeBox->document()->rootFrame()->setFrameFormat(root);
    NoticeBox->verticalScrollBar()->setValue(0);
    if (notices.isEmpty())
        NoticeTimer->stop();
    else
        NoticeTimer->start();
    m_hoverImage.clear();
    return html;
}

void NavigatorBrowser::stepNotices()
{
    // Standing still under the mouse lets the user read and click a notice.
    if (!NoticeBox->isVisible() || NoticeBox->underMouse())
        return;
    QScrollBar *bar = NoticeBox->verticalScrollBar();
    // Jumps back to 0 at the end of the range, where the box is blank in both positions, so the
    // jump is not seen. A range of 250 takes about 15 seconds at 60 ms a step.
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 1);
}

// Finds the block holding the spacer image and lays the box over it; hides the box when the page
// has no spacer.
void NavigatorBrowser::placeNoticeBox()
{
    QTextDocument *doc = document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat() || format.toImageFormat().name() != kNoticeBoxImage)
                continue;
            const QRectF r = doc->documentLayout()->blockBoundingRect(block);
            // Turns document coordinates into viewport ones: a block at 300 with the page scrolled
            // by 120 lies at 180. The width comes from the block, as the spacer is just one pixel
            // wide.
            const QPoint at(int(r.left()) - horizontalScrollBar()->value(), int(r.top()) - verticalScrollBar()->value());
            NoticeBox->setGeometry(at.x(), at.y(), qMax(1, int(r.width())), kNoticeBoxHeight);
            NoticeBox->show();
            return;
        }
    }
    NoticeBox->hide();
}

void NavigatorBrowser::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    QTimer::singleShot(0, this, &NavigatorBrowser::placeNoticeBox);
}

// The image of a function link in its highlighted form while the mouse is over it.
void NavigatorBrowser::hoverLink(const QUrl &target)
{
    const QDir folder = QFileInfo(source().toLocalFile()).dir();
    // Puts the picture shown under the address the page uses for file, so the HTML stays
    // untouched. The theme's picture goes before the one on disk.
    auto setImage = [&](const QString &file, const QString &shown) {
        QImage image = NavigatorThemeImage(QFileInfo(shown).fileName());
        if (image.isNull())
            image = QImage(folder.filePath(shown));
        document()->addResource(QTextDocument::ImageResource, document()->baseUrl().resolved(QUrl(file)), image);
    };
    // Restores the previous link's picture first. When the mouse leaves a link the signal brings
    // an empty address, and this is then the one change made.
    if (!m_hoverImage.isEmpty())
        setImage(m_hoverImage, m_hoverImage);
    m_hoverImage.clear();
    const QString name = NavigatorLinkName(target);
    if (!NavigatorCommandOf(name).isEmpty()) {
        // The 9 is the length of "ShowForm_": ShowForm_RKKD gives images/rkkd.png and, for the
        // hover form, images/rkkd_on.png.
        m_hoverImage = QStringLiteral("images/") + name.mid(9).toLower() + QStringLiteral(".png");
        QString on = m_hoverImage;
        on.replace(QStringLiteral(".png"), QStringLiteral("_on.png"));
        // The hover file must exist on disk even if the theme supplies the picture; otherwise the
        // name is cleared so that nothing is restored later.
        if (QFile::exists(folder.filePath(on)))
            setImage(m_hoverImage, on);
        else
            m_hoverImage.clear();
    }
    // addResource does not repaint by itself.
    viewport()->update();
}

// ---- the window -----------------------------------------------------------------------------

TFrm_XT_Welcome::TFrm_XT_Welcome(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Frm_XT_Welcome"));
    setWindowTitle(kCaption);
    const SessionSettings &s = Session();
    // Resizing before AID_Tree exists works because a hidden widget gets its resize event when it
    // is shown, and resizeEvent needs the indicator.
    if (s.MainClientWidth > 0 && s.MainClientHeight > 0)
        resize(s.MainClientWidth, s.MainClientHeight);

    NHP_Callboard = std::make_shared<HttpClient>();
    NHP_Print = std::make_shared<HttpClient>();
    NHP_Warn = std::make_shared<HttpClient>();
    Memo_Sample = NavigatorTemplate();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CppWebBrowser1 = new NavigatorBrowser(this);
    layout->addWidget(CppWebBrowser1);
    connect(CppWebBrowser1, &NavigatorBrowser::linkActivated, this, &TFrm_XT_Welcome::CppWebBrowser1BeforeNavigate2);

    AID_Tree = new ActivityIndicator(this);
    AID_Tree->setObjectName(QStringLiteral("AID_Tree"));
    AID_Tree->setColor(QColor(0x2e, 0x7d, 0xd7));
    AID_Tree->resize(AID_Tree->sizeHint());
    AID_Tree->hide();

    // Comes last, as the load uses the clients, the template, the browser and the indicator
    // created above.
    LoadNavigatorPage();
}

TFrm_XT_Welcome::~TFrm_XT_Welcome() = default;

QString TFrm_XT_Welcome::pagePath() const
{
    return Session().ExeDir + QStringLiteral("/Navigator/index.html");
}

void TFrm_XT_Welcome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    EnsureMinSize(this);
    AID_Tree->move(width() - AID_Tree->width() - 16, 16);
}

void TFrm_XT_Welcome::LoadNavigatorPage()
{
    if (m_busy)
        return;
    // Set on the GUI thread before the worker starts, so a second click finds it set.
    m_busy = true;
    QPointer<TFrm_XT_Welcome> self(this);
    // The worker holds its own references to the clients, so they outlive a window closed during
    // the load; the window itself is reached through self.
    const HttpClientPtr callboard = NHP_Callboard, print = NHP_Print, warn = NHP_Warn;
    startWorker(this, [self, callboard, print, warn] {
        try {
            onMain(self, [](TFrm_XT_Welcome *f) {
                f->AID_Tree->show();
                f->AID_Tree->raise();
                f->AID_Tree->setAnimate(true);
            });
            MemTable notices, styles, figures;
            LoadPage(notices, *callboard, 0, QStringLiteral("v_oa_callboard"), QStringLiteral("title,by_op,opdate,callboardid"),
                     QStringLiteral("callboardid desc"), 1, kNoticeCondition);

            int toUpdate = 0;
            LoadServerPrintStyles(styles, *print);
            toUpdate = CountStylesToUpdate(styles);

            {
                const CommandReply reply = PostCommand(*warn, QStringLiteral("XT_Warn/"), RequestHead());
                // A failed reply closes the table. FillNavigatorPage then returns false and the
                // page shown before stays.
                if (!reply.ok() || !ReadTablePayload(reply, figures))
                    figures.close();
            }
            // The lambda refers to locals of the worker, so it has to run before their scope ends.
            // The window's tables change here on the GUI thread and are complete when the page is
            // built from them.
            onMain(self, [&](TFrm_XT_Welcome *f) {
                f->FDM_Callboard.swap(notices);
                f->FDM_Print.swap(styles);
                f->FDM_Warn.swap(figures);
                f->StylesToUpdate = toUpdate;
                f->BuildNavigatorPage();
            });
        } catch (...) {
        }
        // A separate try, so that the indicator stops and m_busy is cleared even after the load
        // threw. The signal comes last, which lets its receiver start another load.
        try {
            onMain(self, [](TFrm_XT_Welcome *f) {
                f->AID_Tree->setAnimate(false);
                f->AID_Tree->hide();
                f->m_busy = false;
                emit f->pageLoadFinished();
            });
        } catch (...) {
        }
    });
}

bool TFrm_XT_Welcome::BuildNavigatorPage()
{
    // Filling uses up the placeholders, so a build starts from a fresh copy of the template.
    PageHtml = Memo_Sample;
    if (!FillNavigatorPage(PageHtml, FDM_Callboard, StylesToUpdate, FDM_Warn, CurrentNumberSettings()))
        return false;
    // QSaveFile replaces the page at commit; a failure before that leaves the old file in place.
    QSaveFile file(pagePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(PageHtml.toUtf8()) < 0 || !file.commit())
        return false;
    const QUrl url = QUrl::fromLocalFile(pagePath());
    // setSource does not read an unchanged address again, so a rewritten page needs reload.
    if (CppWebBrowser1->source() == url)
        CppWebBrowser1->reload();
    else
        CppWebBrowser1->setSource(url);
    return true;
}

// The tests run from page links over commands and notices to the special names, and the first that
// fits ends the call. A name that fits none does nothing.
void TFrm_XT_Welcome::CppWebBrowser1BeforeNavigate2(const QUrl &target)
{
    const QString name = NavigatorLinkName(target);
    if (name.contains(QStringLiteral("html"))) {
        // Only the page itself is ever shown.
        if (target.isLocalFile() && QFileInfo(target.toLocalFile()) == QFileInfo(pagePath()))
            CppWebBrowser1->reload();
        return;
    }
    const QString command = NavigatorCommandOf(name);
    if (!command.isEmpty()) {
        if (CommandProvided(command))
            RunCommand(command);
        else
            ShowInfo(Tr(QString::fromUtf16(kNotProvidedText)));  // as the ribbon's disabled command says
        return;
    }
    if (name.contains(kNoticeLinkPrefix)) {
        const QString id = name.mid(kNoticeLinkPrefix.size());
        qint64 number = 0;
        // The number only proves the id valid; the viewer gets the text. A name with the prefix
        // further inside is swallowed without opening anything.
        if (name.startsWith(kNoticeLinkPrefix) && NoticeIdOf(id, number) && noticeViewer())
            noticeViewer()(this, id);
        return;
    }
    if (name == QStringLiteral("ShowForm_DYYS")) {
        if (StylesToUpdate > 0)
            SyncPrintStyles();
        return;
    }
    if (name == QStringLiteral("ShowForm_XTTX") || name == QStringLiteral("ShowForm_GGTX"))
        LoadNavigatorPage();
}

void TFrm_XT_Welcome::SyncPrintStyles()
{
    if (m_busy)
        return;
    if (QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("是否确定同步打印样式？")),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Tested again because the question box runs its own event loop, in which a load may have
    // started.
    if (m_busy)
        return;
    m_busy = true;
    QPointer<TFrm_XT_Welcome> self(this);
    // A copy for the worker, so that it does not read FDM_Print while the GUI thread uses it.
    auto styles = std::make_shared<MemTable>(FDM_Print.clone());
    const HttpClientPtr http = NHP_Print;
    startWorker(this, [self, styles, http] {
        QString result;
        try {
            onMain(self, [](TFrm_XT_Welcome *f) { ShowWait(f, true, QStringLiteral("正在同步打印样式，请稍候......")); });
            // An empty result means success; the handlers below turn an exception into a failure
            // text.
            result = SyncPrintConfig(*styles, *http);
        } catch (const std::exception &e) {
            result = QStringLiteral("同步失败！详细信息：") + QString::fromLocal8Bit(e.what());
        } catch (...) {
            result = QStringLiteral("同步失败！详细信息：");
        }
        try {
            // Not tied to the window, so the wait display is ended even if the window is gone;
            // self.data() is then null.
            onMain([&] { ShowWait(self.data(), false, QString()); });
            // Taken before the success text overwrites result, which is what marks success.
            const bool reload = result.isEmpty();
            if (reload)
                result = QStringLiteral("同步成功！");
            onMain(self, [&](TFrm_XT_Welcome *f) {
                // Must precede the reload, because LoadNavigatorPage returns at once while m_busy
                // is set.
                f->m_busy = false;
                if (reload)
                    f->LoadNavigatorPage();
            });
            onMain([&] { ShowInfo(Tr(result)); });
            onMain(self, [&](TFrm_XT_Welcome *f) { emit f->syncFinished(result); });
        } catch (...) {
        }
    });
}
