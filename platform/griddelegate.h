#pragma once
// Cell painting and in-cell editors of a grid, by the editor kind of each column.

#include "gridcolumn.h"

#include <QCache>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <memory>
#include <vector>

class QLineEdit;
class QToolButton;
class QFrame;
class PanelPopup;
class GridView;

// The text colour of a selected cell over the selection's background: the cell's own when it
// reads there (a contrast ratio of at least 3), else fallback (the selection's text colour)
// when that reads, else black or white, whichever reads better.
QColor ReadableSelectedText(const QColor &text, const QColor &background, const QColor &fallback);

// Editor of a popup column: a line edit with a drop-down button that shows the column's panel
// (a lookup frame) under the cell. The column's init handler prepares the panel first.
class GridPopupEdit : public QWidget {
    Q_OBJECT
public:
    GridPopupEdit(GridView *grid, const GridColumn &column, const QModelIndex &index, QWidget *parent);
    ~GridPopupEdit() override;

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QWidget *panel() const { return m_panel; }
    GridView *grid() const { return m_grid; }
    QModelIndex index() const { return m_index; }  // the cell (of the grid's view model)

    void showPopup();
    void closePopup();
    bool isPopupVisible() const;

signals:
    void popupClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    GridView *m_grid;
    QPersistentModelIndex m_index;
    std::function<void(GridPopupEdit *)> m_init;
    QPointer<QWidget> m_panel;
    PanelPopup *m_popup;
    QLineEdit *m_edit;
    QToolButton *m_button;
};

class GridItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridItemDelegate(GridView *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Whether a one-line text in font is sure to fit in a cell width wide, its margins and a bold
    // look included, without laying it out (false when it cannot be told so cheaply).
    bool surelyFits(const QString &text, const QFont &font, int width) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QWidget *createEditorOf(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    const GridColumn *columnOf(const QModelIndex &index) const;
    QRect checkRect(const QStyleOptionViewItem &option) const;
    // A data cell that shows its value as one line of text.
    bool isTextCell(const QModelIndex &index) const;
    // Draws a text cell as the style's item view would; false when its text needs the style's
    // own layout (several lines, a script that is shaped in context, right to left).
    bool paintTextCell(QPainter *painter, const QStyleOptionViewItem &opt) const;
    // A selected cell whose own text colour would not read on the selection gets a colour that does.
    void keepSelectedTextReadable(QStyleOptionViewItem *opt) const;
    struct Advances {
        QFont font;
        QFontMetricsF metrics;
        QHash<char16_t, qreal> width;
    };
    Advances &advancesOf(const QFont &font) const;  // the font's metrics and the advances met so far
    // Width of a line of text, from the advances of its characters; -1 when the text needs shaping.
    qreal estimatedWidth(const QString &text, Advances &advances) const;
    // A picture cell's value scaled to size (device pixels). Null while it is decoded on a worker
    // (the cell is repainted when it lands) and for bytes that are no picture.
    QImage cellImage(const QVariant &value, const QSize &size) const;
    void landImage(const QByteArray &bytes, const QSize &size, const QImage &image);

public:
    struct Thumb {
        QByteArray bytes;
        QSize size;
        bool operator==(const Thumb &o) const { return size == o.size && bytes == o.bytes; }
    };
    struct Decoder;

private:
    GridView *m_grid;
    mutable std::vector<Advances> m_advances;
    mutable QCache<Thumb, QImage> m_images;  // scaled to their cells
    std::shared_ptr<Decoder> m_decoder;
};
size_t qHash(const GridItemDelegate::Thumb &t, size_t seed = 0);
