/*
 * Paints the cells of a grid and supplies their editors. A text cell is set up from one read of
 * its value and drawn from cached character advances, with the style's own drawing as the
 * fallback; check boxes, pictures and progress bars go over a cell the style has drawn empty.
 * Pictures are decoded by at most two workers sharing a locked queue, then land in a cache on the
 * GUI thread, which repaints the views. Editing runs from createEditor through setEditorData to
 * setModelData, where the column's editor kind and the table's field kind decide the widget and
 * the type written back.
 */
#include "griddelegate.h"

#include "panelpopup.h"

#include "gridgroup.h"

#include "gridmodel.h"
#include "gridview.h"
#include "memtable.h"
#include "textruns.h"
#include "worker.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Decimals a mask shows after its point, -1 when it has no point.
int maskDecimals(const QString &mask)
{
    // Just the part before the first semicolon counts: "#,##0.0#;-0.000" gives 2, for the 0 and
    // the # after the point.
    const QString section = mask.section(QLatin1Char(';'), 0, 0);
    const int dot = int(section.indexOf(QLatin1Char('.')));
    if (dot < 0)
        return -1;
    int n = 0;
    for (int i = dot + 1; i < section.size(); ++i)
        if (section[i] == QLatin1Char('0') || section[i] == QLatin1Char('#'))
            ++n;
    return n;
}

// The first setting that applies wins: editDecimals, then decimals (Currency columns alone), then
// the display mask. A Calc column with decimals 2 and the mask "0.0" therefore gets 1.
int numberDecimals(const GridColumn &c)
{
    if (c.editDecimals >= 0)
        return c.editDecimals;
    if (c.editor == GridEditorKind::Currency && c.decimals >= 0)
        return c.decimals;
    const int d = maskDecimals(c.displayFormat);
    // A mask without a point, such as "#,##0", does not limit the editor: ten decimals are taken,
    // so digits that the display rounds off still show up when the cell is edited.
    return d >= 0 ? d : 10;
}

// Looks the field up through the column model, since grid columns and table fields have separate
// indexes. Without a table or a bound field *known stays false, and the WideText returned is a
// mere filler; callers must test known before they rely on the kind.
FieldKind fieldKindOf(const GridView *grid, int column, bool *known)
{
    *known = false;
    const MemTable *t = grid->dataTable();
    const int s = grid->columnModel()->sourceColumn(column);
    if (!t || s < 0 || s >= t->fieldCount())
        return FieldKind::WideText;
    *known = true;
    return t->field(s).kind;
}

QString plainNumberText(const QVariant &v, int decimals)
{
    // A null stays an empty text, so that it can be told from a real 0 in the editor.
    if (!v.isValid())
        return {};
    const double d = v.toDouble();
    QString s = QString::number(d, 'f', qBound(0, decimals, 10));
    // Zeros are cut just behind a point, or 100 with no decimals would shrink to 1. With two
    // decimals 1.5 goes "1.50" to "1.5", and 2 goes "2.00", "2.", "2".
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A small negative number can round to nothing: -0.001 with two decimals becomes "-0.00", then
    // "-0", and is shown as "0".
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// Kinds whose cells show a drawing in place of text. The image combo box is not among them: it
// shows a description and takes the text path.
bool isSpecialEditor(GridEditorKind kind)
{
    return kind == GridEditorKind::CheckBox || kind == GridEditorKind::Image || kind == GridEditorKind::ProgressBar;
}

// Characters drawn from their advances alone: no control characters, no combining marks, no
// scripts shaped in context or written right to left.
bool isPlainChar(char16_t c)
{
    // Surrogates (0xD800 to 0xDFFF) lie outside these ranges, so text with characters above U+FFFF
    // is left to full shaping. The gap from 0x2028 to 0x202F keeps out line separators and
    // direction controls. A wrong "yes" here gives wrong widths; a wrong "no" costs just speed.
    return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300) || (c >= 0x370 && c < 0x483)
           || (c >= 0x48A && c < 0x530) || (c >= 0x2010 && c < 0x2028) || (c >= 0x2030 && c < 0x205F)
           || (c >= 0x20A0 && c < 0x20D0) || (c >= 0x2100 && c < 0x27C0) || (c >= 0x2E80 && c < 0xA000)
           || (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF01 && c < 0xFFF0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
GridPopupEdit::GridPopupEdit(GridView *grid, const GridColumn &column, const QModelIndex &index, QWidget *parent)
    : QWidget(parent), m_grid(grid), m_index(index), m_init(column.popupInit), m_panel(column.popupPanel),
      m_popup(new PanelPopup(this))
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setAccessibleName(column.caption);
    m_button = new QToolButton(this);
    m_button->setArrowType(Qt::DownArrow);
    // Clicking the button must not pull the focus out of the line edit, where the typing goes on.
    m_button->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(m_edit, 1);
    lay->addWidget(m_button);
    // Focus given to the editor as a whole lands in the line edit. The event filter set next sees
    // the keys before the line edit does.
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_button, &QToolButton::clicked, this, &GridPopupEdit::showPopup);
    connect(m_popup, &PanelPopup::closed, this, [this] {
        emit popupClosed();
        // The focus comes back from the list; where a pick has moved it on, it stays there.
        QWidget *focus = QApplication::focusWidget();
        const bool inList = focus && m_popup->window() && m_popup->window()->isAncestorOf(focus);
        if (m_edit && isVisible() && (!focus || inList || focus == m_edit))
            m_edit->setFocus();
    });
}

// Done in this body because the base class deletes the child widgets, m_popup among them, after it
// has run.
GridPopupEdit::~GridPopupEdit()
{
    closePopup();  // the host's panel goes back to the host
}

QString GridPopupEdit::text() const { return m_edit->text(); }
void GridPopupEdit::setText(const QString &text) { m_edit->setText(text); }

bool GridPopupEdit::isPopupVisible() const { return m_popup->isVisible(); }

void GridPopupEdit::showPopup()
{
    // A second call while the panel is up does nothing, so the init handler is not run again over
    // a list in use. On a fresh opening it runs before the panel is shown and can fill it for the
    // current cell.
    if (isPopupVisible())
        return;
    if (m_init)
        m_init(this);
    m_popup->show(m_panel);
}

void GridPopupEdit::closePopup()
{
    m_popup->close();  // gives the panel back
}

bool GridPopupEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_F4 || (ke->key() == Qt::Key_Down && (ke->modifiers() & Qt::AltModifier))) {
            showPopup();
            return true;
        }
        // Tab belongs to the editor as a whole (the view moves on to the next cell).
        if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
            // The focus is in the inner line edit, while the view's delegate filters the events of
            // the outer editor. The key is therefore sent again to the outer widget and kept from
            // the line edit, where it could simply move the focus to another widget. sendEvent
            // delivers before it returns, so the copy may live on the stack.
            QKeyEvent copy(ke->type(), ke->key(), ke->modifiers(), ke->text());
            QCoreApplication::sendEvent(this, &copy);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Pictures of the cells waiting to be decoded, and the workers that decode them.
struct GridItemDelegate::Decoder {
    // The workers hold this struct through a shared pointer, so it can outlive the delegate. One
    // lock covers both the queue and the count, as the two are decided on together.
    QMutex lock;
    QList<Thumb> waiting;  // guarded by lock
    int running = 0;       // guarded by lock
    // Keeps repaints from queueing the same picture again while it is on its way. It needs no
    // lock, because the workers do not touch it.
    QSet<Thumb> asked;     // GUI thread: waiting or being decoded
};

namespace {
// Workers that decode a grid's pictures at once.
constexpr int kDecoders = 2;

// The picture in bytes decoded at size, keeping its shape (smaller pictures are kept as they are:
// the paint scales them).
QImage decodedThumb(const QByteArray &bytes, const QSize &size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size usually comes from the header, before the pixels are decoded, so the reader can
    // scale while it reads and a large photo need not be held at full size.
    const QSize full = reader.size();
    // A 4000x3000 picture for a 100x30 cell is read at 40x30. For a 5000x10 strip in the same cell
    // the height would come out as 0, so each side is held to at least 1.
    if (full.isValid() && (full.width() > size.width() || full.height() > size.height()))
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    // Bytes that are no readable picture give a null image, which is passed on like a result.
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > size.width() || image.height() > size.height()))
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);  // the size was not in the header
    return image;
}
}  // namespace

size_t qHash(const GridItemDelegate::Thumb &t, size_t seed)
{
    // The size is part of the key, so the same bytes shown in two cell sizes are two entries.
    return qHashMulti(seed, t.bytes, t.size.width(), t.size.height());
}

// The picture cache holds up to 8 MiB (8 << 20 = 8388608), as landImage gives the cost of a
// picture in bytes.
GridItemDelegate::GridItemDelegate(GridView *grid)
    : QStyledItemDelegate(grid), m_grid(grid), m_images(8 << 20), m_decoder(std::make_shared<Decoder>())
{
}

// Null for an invalid index or a column past the grid's own; the callers then fall back to the
// base class or do nothing special. The pointer refers to the grid's column, so it should not be
// kept.
const GridColumn *GridItemDelegate::columnOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= m_grid->columnCount())
        return nullptr;
    return &m_grid->column(index.column());
}

// True for data rows alone: group rows and group footers have their own look and go through the
// base class, whatever editor the column has.
bool GridItemDelegate::isTextCell(const QModelIndex &index) const
{
    const GridColumn *col = columnOf(index);
    return col && !isSpecialEditor(col->editor)
           && index.data(GridGroupModel::RowKindRole).toInt() == GridGroupModel::DataRow;
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white: the sRGB channels are
// made linear first, then weighted by how bright the eye sees them.
double relativeLuminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// Runs from 1 for equal colours to 21 for black on white, (1 + 0.05) / (0 + 0.05). The order of
// the two colours does not matter.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Keeps the text colour if it reaches a contrast of 3, else tries the fallback, else takes black
// or white, whichever stands out more. White on pure yellow has a contrast of about 1.07; with no
// usable fallback it becomes black, at about 19.6. One of black and white reaches at least 4.5 on
// an opaque background, so the last step has a readable answer. Without a valid background there
// is nothing to compare, and the text is returned as it is.
QColor ReadableSelectedText(const QColor &text, const QColor &background, const QColor &fallback)
{
    constexpr double kReadable = 3.0;
    if (!background.isValid() || (text.isValid() && contrastRatio(text, background) >= kReadable))
        return text;
    if (fallback.isValid() && contrastRatio(fallback, background) >= kReadable)
        return fallback;
    return contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background) ? QColor(Qt::black) : QColor(Qt::white);
}

// Call it after initStyleOption, which puts the grid's selection colours into the palette that is
// checked here. The three colour groups are corrected together because the drawing code picks its
// group later, from the enabled and active state.
void GridItemDelegate::keepSelectedTextReadable(QStyleOptionViewItem *opt) const
{
    if (!(opt->state & QStyle::State_Selected))
        return;
    const QColor fallback = m_grid->styles().selection.text;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        opt->palette.setColor(g, QPalette::HighlightedText,
                              ReadableSelectedText(opt->palette.color(g, QPalette::HighlightedText),
                                                   opt->palette.color(g, QPalette::Highlight), fallback));
}

void GridItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    int rowKind = GridGroupModel::DataRow;
    if (isTextCell(index)) {
        // A text cell reads its value once: the column model gives nothing else but its text and
        // alignment.
        const QVariant value = index.data(GridColumnModel::ValueRole);
        const GridColumnModel *columns = m_grid->columnModel();
        option->index = index;
        option->text = columns->displayText(index.column(), value);
        option->displayAlignment = columns->alignment(index.column(), value);
        option->features |= QStyleOptionViewItem::HasDisplay;
        // The base class is skipped on this path, so a brush that came in with the option has to
        // be cleared here, or it would be painted if no row style sets one.
        option->backgroundBrush = QBrush();
    } else {
        QStyledItemDelegate::initStyleOption(option, index);
        rowKind = index.data(GridGroupModel::RowKindRole).toInt();
    }
    const GridStyles &st = m_grid->styles();
    option->font = st.font;
    if (rowKind != GridGroupModel::DataRow) {
        // Group rows and group footers: their own look, never the selection's.
        const GridCellStyle &gs = rowKind == GridGroupModel::GroupRow ? st.group : st.groupSummary;
        option->state &= ~QStyle::State_Selected;
        if (gs.background.isValid())
            option->backgroundBrush = gs.background;
        if (gs.text.isValid())
            option->palette.setColor(QPalette::Text, gs.text);
        option->font.setBold(gs.bold);
        // The metrics belong to the old font until they are rebuilt; a change to bold alters the
        // widths.
        option->fontMetrics = QFontMetrics(option->font);
        return;
    }
    const bool selected = option->state & QStyle::State_Selected;
    // Set first as the general colour; an even or odd row style with a valid text colour replaces
    // it further down.
    if (st.content.text.isValid())
        option->palette.setColor(QPalette::Text, st.content.text);
    // A selected row ignores the even and odd styles, bold included: the highlight covers the
    // background, and selection.bold alone decides the weight.
    if (selected) {
        if (st.selection.background.isValid())
            option->palette.setColor(QPalette::Highlight, st.selection.background);
        if (st.selection.text.isValid())
            option->palette.setColor(QPalette::HighlightedText, st.selection.text);
        option->font.setBold(st.selection.bold);
    } else {
        // Rows count from 0, so the first row takes contentEven. A row style without a background
        // falls back to the content's; if that is invalid too, no brush is set and what the view
        // has painted shows through.
        const GridCellStyle &rowStyle = (index.row() % 2) ? st.contentOdd : st.contentEven;
        const QColor bg = rowStyle.background.isValid() ? rowStyle.background : st.content.background;
        if (bg.isValid())
            option->backgroundBrush = bg;
        if (rowStyle.text.isValid())
            option->palette.setColor(QPalette::Text, rowStyle.text);
        option->font.setBold(rowStyle.bold || st.content.bold);
    }
    option->fontMetrics = QFontMetrics(option->font);
}

// Centres a box of the style's own indicator size in the cell. An option without a widget is
// measured with the application's style.
QRect GridItemDelegate::checkRect(const QStyleOptionViewItem &option) const
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(w, h), option.rect);
}

// Finds or makes the width table of a font. Four fonts are kept, and a fifth pushes out the one
// added first. Use the returned reference before calling this again, since the next call may drop
// that entry.
GridItemDelegate::Advances &GridItemDelegate::advancesOf(const QFont &font) const
{
    for (Advances &known : m_advances)
        if (known.font == font)
            return known;
    if (m_advances.size() >= 4)
        m_advances.erase(m_advances.begin());
    m_advances.push_back({font, QFontMetricsF(font), {}});
    return m_advances.back();
}

// Adds up single character widths without shaping, measuring a character once per font. Returns -1
// at the first character that isPlainChar refuses, as a sum would then mean nothing; an empty text
// gives 0.
qreal GridItemDelegate::estimatedWidth(const QString &text, Advances &advances) const
{
    qreal width = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!isPlainChar(c))
            return -1;
        auto it = advances.width.constFind(c);
        if (it == advances.width.constEnd())
            it = advances.width.insert(c, advances.metrics.horizontalAdvance(ch));
        width += *it;
    }
    return width;
}

// Says yes only with room to spare, since the estimate ignores kerning. An estimate of 80 with a
// margin of 3 needs 80 * 1.25 + 6 + 4 = 110, so the cell must be at least 111 wide. False means
// "not certain", not "too long".
bool GridItemDelegate::surelyFits(const QString &text, const QFont &font, int width) const
{
    const qreal w = estimatedWidth(text, advancesOf(font));
    if (w < 0)
        return false;
    const QWidget *view = m_grid ? m_grid->tableView() : nullptr;
    QStyle *style = view ? view->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return w * 1.25 + 2 * margin + 4 < width;
}

// Draws a plain left-to-right text cell without the style's layout work. It returns false before
// anything has been painted, so that paint can hand the same option to the style; keep new
// refusals above the first fillRect.
bool GridItemDelegate::paintTextCell(QPainter *painter, const QStyleOptionViewItem &opt) const
{
    const bool selected = opt.state & QStyle::State_Selected;
    // Refused here are layouts the code below does not handle: right-to-left cells, extra features
    // such as icons, check marks or wrapping, other ways of eliding, and selections that leave the
    // decoration out.
    if (opt.direction != Qt::LeftToRight || (opt.features & ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::Alternate))
        || opt.textElideMode != Qt::ElideRight || (selected && !opt.showDecorationSelected))
        return false;
    const QWidget *w = opt.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    // The same margin Qt's common style puts beside item text, so cells drawn on either path line
    // up.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    QString text = opt.text;
    Advances &advances = advancesOf(opt.font);
    const QFontMetricsF &fm = advances.metrics;
    qreal width = 0;
    if (!text.isEmpty()) {
        width = estimatedWidth(text, advances);
        if (width < 0)
            return false;
        // Close to the edge the shaped width decides.
        if (width > textRect.width() - 2) {
            // With 100 pixels of room, an estimate of 98.5 comes here because it is over 98.
            // elidedText measures properly and returns the text unchanged if it fits after all.
            // The width is taken again, as right and centre alignment depend on it.
            text = fm.elidedText(text, Qt::ElideRight, textRect.width());
            width = fm.horizontalAdvance(text);
        }
    }
    // The widget's enabled state counts before the option's flag, and disabled wins over inactive.
    QPalette::ColorGroup cg = (w ? w->isEnabled() : (opt.state & QStyle::State_Enabled)) ? QPalette::Normal : QPalette::Disabled;
    if (cg == QPalette::Normal && !(opt.state & QStyle::State_Active))
        cg = QPalette::Inactive;
    // the view has painted the row (alternate colours too); the cell's own background goes over it
    if (selected)
        painter->fillRect(opt.rect, opt.palette.brush(cg, QPalette::Highlight));
    else if (opt.backgroundBrush.style() != Qt::NoBrush)
        painter->fillRect(opt.rect, opt.backgroundBrush);
    if (!text.isEmpty() && textRect.width() > 0) {
        const QColor pen = opt.palette.color(cg, selected ? QPalette::HighlightedText : QPalette::Text);
        if (opt.state & QStyle::State_Editing) {
            painter->setPen(opt.palette.color(cg, QPalette::Text));
            // One pixel less on the right and at the bottom, because drawRect with a one-pixel pen
            // draws its far edges just outside the rectangle.
            painter->drawRect(textRect.adjusted(0, 0, -1, -1));
        }
        qreal x = textRect.left();
        if (opt.displayAlignment & Qt::AlignRight)
            x = textRect.left() + textRect.width() - width;
        else if (opt.displayAlignment & Qt::AlignHCenter)
            x = textRect.left() + (textRect.width() - width) / 2;
        const qreal lineHeight = fm.ascent() + fm.descent();
        // Rounded to a whole pixel, so rows of one height put their text at the same place. A row
        // 24 high with a line of 15.2 gives (24 - 16) / 2 = 4 above the text.
        const qreal top = textRect.top() + std::floor((textRect.height() - std::ceil(lineHeight)) / 2);
        painter->setFont(opt.font);
        painter->setPen(pen);
        // The point passed is on the baseline, hence the added ascent. Text wider than the cell
        // starts at the left edge, so its beginning stays visible when it is right-aligned or
        // centred.
        TextRuns::instance().draw(painter, QPointF(std::max<qreal>(x, textRect.left()), top + fm.ascent()), text,
                                  opt.font);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, w);
        // Several styles draw the focus frame just when this keyboard flag is set.
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(cg, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, w);
    }
    return true;
}

// Returns the picture if it is in the cache, else asks for it and returns a null image. It does
// not wait for decoding: the cell is painted without its picture until landImage repaints the
// view. Called on the GUI thread, like the cache and the asked set it uses.
QImage GridItemDelegate::cellImage(const QVariant &value, const QSize &size) const
{
    if (!value.isValid() || size.isEmpty())
        return {};
    Thumb key{value.toByteArray(), size};
    if (key.bytes.isEmpty())
        return {};
    // This can be a cached null image too. Bytes that failed to decode are then not tried again at
    // each repaint while the entry lasts.
    if (const QImage *known = m_images.object(key))
        return *known;
    if (m_decoder->asked.contains(key))
        return {};
    m_decoder->asked.insert(key);
    bool start = false;
    {
        QMutexLocker hold(&m_decoder->lock);
        m_decoder->waiting.append(key);
        // The worker is counted here, before it starts, and not by the worker itself. If one paint
        // asks for ten pictures, the count stops at two and the rest wait in the queue for those
        // workers.
        if (m_decoder->running < kDecoders) {
            ++m_decoder->running;
            start = true;
        }
    }
    if (!start)
        return {};
    auto *self = const_cast<GridItemDelegate *>(this);
    // The delegate may be destroyed during a decode, so the worker has a guarded pointer to it and
    // a shared hold on the queue.
    const QPointer<GridItemDelegate> target(self);
    const std::shared_ptr<Decoder> decoder = m_decoder;
    startWorker(self, [target, decoder] {
        for (;;) {
            Thumb job;
            {
                QMutexLocker hold(&decoder->lock);
                // The slot is given up under the same lock that found the queue empty. Otherwise a
                // picture appended in between could see a full count, start no worker and stay
                // undecoded.
                if (decoder->waiting.isEmpty()) {
                    --decoder->running;
                    return;
                }
                job = decoder->waiting.takeFirst();
            }
            // Decoded with the lock released, or cellImage would block painting for as long as a
            // decode takes.
            QImage image = decodedThumb(job.bytes, job.size);
            postToMain(target, [job, image = std::move(image)](GridItemDelegate *d) {
                d->landImage(job.bytes, job.size, image);
            });
        }
    });
    return {};
}

void GridItemDelegate::landImage(const QByteArray &bytes, const QSize &size, const QImage &image)
{
    Thumb key{bytes, size};
    // Taken out after a failed decode as well, so the picture can be asked for again once the
    // cache has dropped it.
    m_decoder->asked.remove(key);
    // The cache owns the copy. A null image has 0 bytes and is entered at a cost of 1, so that
    // failures count against the limit too.
    m_images.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes()));
    // the views that paint with this delegate: the grid's and a frozen band's over it
    QTableView *view = m_grid->tableView();
    view->viewport()->update();
    for (QAbstractItemView *other : view->findChildren<QAbstractItemView *>(Qt::FindDirectChildrenOnly))
        if (other->itemDelegate() == this)
            other->viewport()->update();
}

void GridItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GridColumn *col = columnOf(index);
    const QWidget *w = option.widget;
    QStyle *style = w ? w->style() : QApplication::style();
    if (isTextCell(index)) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        keepSelectedTextReadable(&opt);
        if (!paintTextCell(painter, opt))
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        return;
    }
    // The base class's paint calls the virtual initStyleOption, so group rows still get their
    // group styles here.
    if (!col || index.data(GridGroupModel::RowKindRole).toInt() != GridGroupModel::DataRow) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    keepSelectedTextReadable(&opt);
    // The value's text and the model's check mark are removed, or the style would draw them under
    // the box, picture or bar that follows. Background, selection and focus are still drawn by the
    // style.
    opt.text.clear();
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    const QVariant value = index.data(GridColumnModel::ValueRole);
    switch (col->editor) {
    case GridEditorKind::CheckBox: {
        QStyleOptionButton cb;
        cb.rect = checkRect(option);
        cb.state = QStyle::State_Enabled | (value.toBool() ? QStyle::State_On : QStyle::State_Off);
        // A null is shown as the undecided state, apart from checked and unchecked.
        if (!value.isValid())
            cb.state = QStyle::State_Enabled | QStyle::State_NoChange;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &cb, painter, w);
        break;
    }
    case GridEditorKind::Image: {
        const QRect area = option.rect.adjusted(1, 1, -1, -1);
        // Pictures are asked for in device pixels: at a ratio of 2, an area of 60x20 wants 120x40,
        // drawn back into 60x20 and therefore sharp.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QImage img = cellImage(value, (QSizeF(area.size()) * ratio).toSize());
        if (!img.isNull()) {
            // Small pictures grow here as well: one of 10x10 in a 60x20 area is drawn 20x20.
            const QSize s = img.size().scaled(area.size(), Qt::KeepAspectRatio);
            painter->drawImage(QStyle::alignedRect(option.direction, Qt::AlignCenter, s, area), img);
        }
        break;
    }
    case GridEditorKind::ProgressBar: {
        QStyleOptionProgressBar pb;
        pb.rect = option.rect.adjusted(1, 1, -1, -1);
        pb.minimum = 0;
        pb.maximum = 100;
        // Rounded first, then limited to the bar: 49.6 shows 50%, 130 shows 100%, and a null shows
        // 0%.
        pb.progress = value.isValid() ? qBound(0, int(std::lround(value.toDouble())), 100) : 0;
        pb.text = QString::number(pb.progress) + QLatin1Char('%');
        pb.textVisible = true;
        pb.state = QStyle::State_Enabled;
        style->drawControl(QStyle::CE_ProgressBar, &pb, painter, w);
        break;
    }
    default:
        break;
    }
}

// Check boxes have no editor widget; a click or the space bar writes the opposite value straight
// into the model. Other columns keep the base class's behaviour.
bool GridItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    const GridColumn *col = columnOf(index);
    if (!col || col->editor != GridEditorKind::CheckBox)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const Qt::ItemFlags f = model->flags(index);
    // The model's flags decide whether the box may change; without them the event is left
    // unhandled.
    if (!(f & Qt::ItemIsUserCheckable) || !(f & Qt::ItemIsEnabled))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || !option.rect.contains(me->position().toPoint()))
            return false;
        break;
    }
    case QEvent::MouseButtonDblClick:
        // Swallowed so that the view does not take it as a wish to edit. The mouse release that
        // follows toggles the box as usual.
        return true;
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() != Qt::Key_Space && ke->key() != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    // A null reads as false, so the first toggle of an undecided box checks it.
    const bool on = index.data(GridColumnModel::ValueRole).toBool();
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

QWidget *GridItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    QWidget *editor = createEditorOf(parent, option, index);
    if (const GridColumn *col = columnOf(index); editor && col && editor->accessibleName().isEmpty())
        editor->setAccessibleName(col->caption);  // a box is named by its column
    return editor;
}

QWidget *GridItemDelegate::createEditorOf(QWidget *parent, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const GridColumn *col = columnOf(index);
    if (!col)
        return QStyledItemDelegate::createEditor(parent, option, index);
    bool known = false;
    const FieldKind kind = fieldKindOf(m_grid, index.column(), &known);
    switch (col->editor) {
    case GridEditorKind::CheckBox:
    case GridEditorKind::Image:
    case GridEditorKind::ProgressBar:
    case GridEditorKind::None:
        // Null tells the view to open no editor.
        return nullptr;
    case GridEditorKind::Currency:
    case GridEditorKind::Calc: {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const int d = numberDecimals(*col);
        // With two decimals the pattern is ^-?[0-9,]*(\.[0-9]{0,2})?$, which takes "-1,234.5".
        // Half-typed input such as "-" or an empty text passes as well, so setModelData has to
        // deal with it. With no decimals the point itself is refused.
        const QString frac = d == 0 ? QString() : QStringLiteral("(\\.[0-9]{0,%1})?").arg(d);
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("^-?[0-9,]*") + frac + QLatin1Char('$')), e));
        return e;
    }
    case GridEditorKind::Date: {
        // A field known to be something other than a pure date gets a time part. An unbound column
        // gets the plain date editor.
        if (known && kind != FieldKind::Date) {
            auto *e = new QDateTimeEdit(parent);
            e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            e->setCalendarPopup(true);
            return e;
        }
        auto *e = new QDateEdit(parent);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
        return e;
    }
    case GridEditorKind::ComboBox: {
        auto *e = new QComboBox(parent);
        e->setEditable(true);
        e->addItems(col->comboItems);
        return e;
    }
    case GridEditorKind::ImageComboBox: {
        auto *e = new QComboBox(parent);
        for (const GridImageComboItem &item : col->imageItems)
            e->addItem(item.description, item.value);
        return e;
    }
    case GridEditorKind::Popup:
        return new GridPopupEdit(m_grid, *col, index, parent);
    case GridEditorKind::Blob:
        // Raw binary data is not edited as text. The same editor kind on another field, or on an
        // unbound column, opens a multi-line box.
        if (known && kind == FieldKind::Blob)
            return nullptr;
        return new QPlainTextEdit(parent);
    case GridEditorKind::Text:
        break;
    }
    auto *e = new QLineEdit(parent);
    e->setFrame(false);
    if (known && isTextKind(kind) && m_grid->dataTable()) {
        const int s = m_grid->columnModel()->sourceColumn(index.column());
        const int size = m_grid->dataTable()->field(s).size;
        // Limits typing to the field's size, so that a longer text is stopped in the editor. Memo
        // fields and sizes of 0 or less set no limit. The field index needs no further check, as
        // known has covered its range.
        if (size > 0 && kind != FieldKind::Memo)
            e->setMaxLength(size);
    }
    return e;
}

void GridItemDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    if (qobject_cast<QPlainTextEdit *>(editor)) {
        QRect r = option.rect;
        // Multi-line text gets more room than its row: four rows high but at least 80 pixels, so a
        // 15-pixel row gives 80 and a 30-pixel row gives 120.
        r.setHeight(qMax(r.height() * 4, 80));
        editor->setGeometry(r);
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void GridItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const GridColumn *col = columnOf(index);
    const QVariant v = index.data(GridColumnModel::ValueRole);
    if (!col) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    if (auto *p = qobject_cast<GridPopupEdit *>(editor)) {
        p->setText(v.toString());
        return;
    }
    if (auto *e = qobject_cast<QPlainTextEdit *>(editor)) {
        e->setPlainText(v.toString());
        return;
    }
    if (auto *e = qobject_cast<QDateTimeEdit *>(editor)) {  // also QDateEdit
        // The stored type picks the setter; other values, text for example, are read as ISO dates.
        // A null starts the editor at today.
        if (v.metaType().id() == QMetaType::QDateTime)
            e->setDateTime(v.toDateTime());
        else if (v.metaType().id() == QMetaType::QDate)
            e->setDate(v.toDate());
        else if (v.isValid())
            e->setDateTime(QDateTime::fromString(v.toString(), Qt::ISODate));
        else
            e->setDate(QDate::currentDate());
        return;
    }
    if (auto *e = qobject_cast<QComboBox *>(editor)) {
        if (col->editor == GridEditorKind::ImageComboBox) {
            int found = -1;
            for (int i = 0; i < col->imageItems.size(); ++i)
                if (col->imageItems[i].value.toString() == v.toString()
                    || (v.isValid() && col->imageItems[i].value.toDouble() == v.toDouble()
                        && !v.toString().isEmpty()))
                    found = i;
            e->setCurrentIndex(found);
        } else {
            // The box is editable, so a value missing from its list is still shown.
            e->setCurrentText(v.toString());
        }
        return;
    }
    if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        if (col->editor == GridEditorKind::Currency || col->editor == GridEditorKind::Calc)
            e->setText(plainNumberText(v, numberDecimals(*col)));
        else
            e->setText(v.toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

// The widget decides how the input is read, and the column and field kinds decide the type stored.
// The early returns leave the model untouched; otherwise a single setData at the end writes the
// value.
void GridItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const GridColumn *col = columnOf(index);
    if (!col) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    bool known = false;
    const FieldKind kind = fieldKindOf(m_grid, index.column(), &known);
    QVariant value;
    if (auto *p = qobject_cast<GridPopupEdit *>(editor)) {
        value = p->text();
    } else if (auto *e = qobject_cast<QPlainTextEdit *>(editor)) {
        value = e->toPlainText();
    } else if (auto *e = qobject_cast<QDateTimeEdit *>(editor)) {
        // QDateEdit derives from QDateTimeEdit and passes the cast above, so it is told apart here
        // to store a date without a time.
        if (qobject_cast<QDateEdit *>(editor))
            value = e->date();
        else
            value = e->dateTime();
    } else if (auto *e = qobject_cast<QComboBox *>(editor)) {
        if (col->editor == GridEditorKind::ImageComboBox) {
            // Nothing chosen means the stored value matched no item, and it is kept rather than
            // overwritten.
            if (e->currentIndex() < 0)
                return;
            value = e->currentData();
        } else {
            value = e->currentText();
        }
    } else if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        // A plain text editor on a numeric field is read as a number too, not just the two number
        // editors.
        if (col->editor == GridEditorKind::Currency || col->editor == GridEditorKind::Calc
            || (known && isNumericKind(kind))) {
            QString t = e->text().trimmed();
            // Commas are taken as thousands separators, not as a decimal sign: "1,234.5" is
            // 1234.5, and "12,5" is 125.
            t.remove(QLatin1Char(','));
            // Clearing the cell, or leaving a lone minus sign, stores a null and not 0.
            if (t.isEmpty() || t == QLatin1String("-")) {
                value = QVariant();
            } else {
                bool ok = false;
                const double d = t.toDouble(&ok);
                if (!ok)
                    return;  // keep the old value
                // Whole-number fields get a rounded value, with halves going away from zero: 2.5
                // is stored as 3 and -2.5 as -3.
                if (known && isIntegerKind(kind))
                    value = qint64(std::llround(d));
                else
                    value = d;
            }
        } else {
            value = e->text();
        }
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    model->setData(index, value, Qt::EditRole);
}
