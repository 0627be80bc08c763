/*
 * Edits one report template on a canvas, in a property table or as raw XML. Three forms of it are
 * kept in step: m_doc is the editable tree, m_bytes its serialized text, and m_tpl the report
 * engine's model, which gives the canvas its geometry. A change made through edit alters m_doc,
 * becomes an undo step if the text differs, and goes through rebuild, which refreshes model and
 * views. Undo and redo load whole saved texts through restore. The selection is a path of child
 * indexes, so it can be looked up again after a reload has replaced the nodes.
 */
#include "PR_TemplateEdit.h"

#include "printcfgstore.h"
#include "printservice.h"

#include "core/Clt_DM2.h"
#include "core/WaitLoading1.h"
#include "core/errorlog.h"
#include "core/request.h"
#include "core/sessionsettings.h"
#include "platform/screenplace.h"
#include "platform/worker.h"
#include "report/reportoutput.h"
#include "report/reportpreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoCommand>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kLogCode = QStringLiteral("P_10002");
constexpr int kPathRole = Qt::UserRole + 1;

// Writes 18 as "18.00". QString::number uses a dot whatever the locale, so the template text does
// not depend on the user's settings.
QString number(double v)
{
    return QString::number(v, 'f', 2);
}

// Rounds to the nearest multiple of kGrid, halves away from zero: if kGrid were 4, 9 would give 8
// and 10 would give 12.
double snap(double v)
{
    return std::round(v / TFrm_PR_TemplateEdit::kGrid) * TFrm_PR_TemplateEdit::kGrid;
}

// The properties offered for every element, besides the ones it holds.
const QStringList &knownProperties(bool band)
{
    static const QStringList objects = {
        QStringLiteral("Name"),         QStringLiteral("Left"),        QStringLiteral("Top"),
        QStringLiteral("Width"),        QStringLiteral("Height"),      QStringLiteral("Text"),
        QStringLiteral("Font.Name"),    QStringLiteral("Font.Height"), QStringLiteral("Font.Style"),
        QStringLiteral("Font.Color"),   QStringLiteral("HAlign"),      QStringLiteral("VAlign"),
        QStringLiteral("Frame.Typ"),    QStringLiteral("Frame.Width"), QStringLiteral("Frame.Color"),
        QStringLiteral("Color"),        QStringLiteral("DisplayFormat.Kind"),
        QStringLiteral("DisplayFormat.FormatStr"), QStringLiteral("Visible")};
    static const QStringList bands = {QStringLiteral("Name"),    QStringLiteral("Left"),   QStringLiteral("Top"),
                                      QStringLiteral("Width"),   QStringLiteral("Height"), QStringLiteral("DataSet"),
                                      QStringLiteral("DataSetName"), QStringLiteral("Visible")};
    return band ? bands : objects;
}

// A band is recognised by its place, not its class: it is any direct child of a TfrxReportPage
// node. Null gives false.
bool isBandNode(const TemplateNode *n)
{
    return n && n->parent() && n->parent()->name() == u"TfrxReportPage";
}

}  // namespace

// One undo step: the file before and after the edit.
class TemplateEditCommand : public QUndoCommand {
public:
    // Both states are complete texts with the selection that belongs to each, so a step holds no
    // node pointers, which would not survive a reload.
    TemplateEditCommand(TFrm_PR_TemplateEdit *editor, const QString &text, QByteArray before, QByteArray after,
                        QList<int> selBefore, QList<int> selAfter)
        : QUndoCommand(text), m_editor(editor), m_before(std::move(before)), m_after(std::move(after)),
          m_selBefore(std::move(selBefore)), m_selAfter(std::move(selAfter))
    {
    }
    void undo() override { m_editor->restore(m_before, m_selBefore); }
    void redo() override
    {
        // QUndoStack::push calls redo as soon as the command is added, so the first call is passed
        // over and later ones reload the text.
        if (m_first) {  // the edit is already in the document
            m_first = false;
            return;
        }
        m_editor->restore(m_after, m_selAfter);
    }

private:
    TFrm_PR_TemplateEdit *m_editor;
    QByteArray m_before, m_after;
    QList<int> m_selBefore, m_selAfter;
    bool m_first = true;
};

// Shows the current page and turns mouse and keyboard input into edits. The page is a finished
// image, with the selection frame painted over it. A drag changes only m_dragRect; the template is
// edited once, on release, so one drag makes at most one undo step.
class TemplateCanvas : public QWidget {
public:
    explicit TemplateCanvas(TFrm_PR_TemplateEdit *editor) : QWidget(editor), m_editor(editor)
    {
        setObjectName(QStringLiteral("TemplateCanvas"));
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
    }

    // Lays out the current page, sizes the canvas to it and starts a new drawing. setFixedSize
    // must come before drawPage, which takes the image size from the widget. Without a page the
    // size falls back to 794 by 1123; the added pixel makes up for the fraction that int() cuts
    // off.
    void render()
    {
        ReportEngine engine;
        m_design.clear();
        const int page = m_editor->currentPage();
        if (page >= 0)
            engine.prepareDesign(m_editor->m_tpl, page, m_design);
        const QSizeF s = m_design.pages.isEmpty() ? QSizeF(794, 1123) : m_design.pages[0].size;
        setFixedSize(int(s.width()) + 1, int(s.height()) + 1);
        drawPage();
        update();
    }

    // The page is drawn on a worker; until it lands the one drawn before stays in view.
    void drawPage()
    {
        // Marks this request as the newest, so the image of a slower, earlier worker is recognised
        // and dropped when it arrives.
        const quint64 job = ++m_pageJob;
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // The worker draws from its own copy, since render may clear m_design while the drawing is
        // still going on.
        auto design = std::make_shared<const PreparedReport>(m_design);
        const QPointer<TemplateCanvas> self(this);
        startWorker(this, [self, job, ratio, pixels, design] {
            QImage image(pixels, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            if (!design->pages.isEmpty()) {
                QPainter painter(&image);
                PaintReportPage(painter, *design, 0);
            }
            postToMain(self, [job, image = std::move(image)](TemplateCanvas *c) {
                if (job != c->m_pageJob)
                    return;  // a newer page is on its way
                c->m_page = image;
                c->m_pageSize = c->size();
                c->m_landedJob = job;
                c->update();
            });
        });
    }
    // True when the newest requested drawing has landed and the canvas still has the size it was
    // made for. Before the first image m_pageSize is an invalid QSize, so two job numbers of 0 do
    // not count as drawn.
    bool pageDrawn() const { return m_landedJob == m_pageJob && m_pageSize == size(); }

    // Returns the node path of the element under the point. Lists are searched from the end, so
    // the later of two overlapping elements wins. The objects of all bands are tried before any
    // band, because a band's area also covers its objects. The margin of 2 lets a line of zero
    // height be hit: at y = 50 it answers from 48 to 52.
    QList<int> hit(const QPointF &pos) const
    {
        const int pi = m_editor->currentPage();
        if (pi < 0)
            return {};
        const ReportPageDef &page = m_editor->m_tpl.pages()[pi];
        for (int b = int(page.bands.size()) - 1; b >= 0; --b) {
            const ReportBand &band = page.bands[b];
            for (int o = int(band.objects.size()) - 1; o >= 0; --o) {
                const QList<int> path{page.nodeIndex, band.nodeIndex, band.objects[o].nodeIndex};
                if (m_editor->canvasRect(path).adjusted(-2, -2, 2, 2).contains(pos))
                    return path;
            }
        }
        for (int b = int(page.bands.size()) - 1; b >= 0; --b) {
            const QList<int> path{page.nodeIndex, page.bands[b].nodeIndex};
            if (m_editor->canvasRect(path).contains(pos))
                return path;
        }
        return {};
    }

    const PreparedReport &design() const { return m_design; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The page as last drawn; a drag or a new selection only paints over it.
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!m_page.isNull())
            p.drawImage(QPointF(0, 0), m_page);
        QRectF sel = m_editor->canvasRect(m_editor->m_selection);
        if (sel.isNull())
            return;
        if (m_dragging)
            sel = m_dragRect;
        p.setPen(QPen(QColor(0, 90, 220), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(sel);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 90, 220));
        p.drawRect(handle(sel));
    }

    // The resize handle is tested before hit, because it sticks out of the selected element and a
    // press on it must not select a neighbour. Any other press selects first and then drags the
    // new selection; empty space clears the selection and starts no drag.
    void mousePressEvent(QMouseEvent *e) override
    {
        setFocus();
        if (e->button() != Qt::LeftButton)
            return;
        const QPointF pos = e->position();
        const QRectF sel = m_editor->canvasRect(m_editor->m_selection);
        m_resizing = !sel.isNull() && handle(sel).adjusted(-2, -2, 2, 2).contains(pos);
        if (!m_resizing) {
            const QList<int> path = hit(pos);
            m_editor->select(path);
            if (path.isEmpty())
                return;
        }
        m_dragging = true;
        m_pressAt = pos;
        // Read after the selection is settled. m_dragRect starts equal to m_startRect, so a click
        // without movement changes nothing.
        m_startRect = m_dragRect = m_editor->canvasRect(m_editor->m_selection);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_dragging)
            return;
        const QPointF d = e->position() - m_pressAt;
        // Resizing snaps the resulting size, while moving snaps only the distance, so a moved
        // element keeps its offset from the grid. If kGrid were 4, a width of 10 dragged by 3
        // would become 12, but a left edge of 10 dragged by 3 would become 14.
        if (m_resizing)
            m_dragRect = QRectF(m_startRect.topLeft(),
                                QSizeF(qMax(0.0, snap(m_startRect.width() + d.x())), qMax(0.0, snap(m_startRect.height() + d.y()))));
        else
            m_dragRect = m_startRect.translated(snap(d.x()), snap(d.y()));
        update();
    }

    // Only differences go to the editor, which adds them to the stored attributes. The canvas
    // rectangle also contains the page margins and the band position, so it cannot be written back
    // as it is.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (!m_dragging || e->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        const QRectF to = m_dragRect;
        if (m_resizing)
            m_editor->resizeSelection(to.width() - m_startRect.width(), to.height() - m_startRect.height());
        else if (to.topLeft() != m_startRect.topLeft())
            m_editor->moveSelection(to.left() - m_startRect.left(), to.top() - m_startRect.top());
        update();
    }

    // Arrow keys move the selection by kGrid, or by 1 with Ctrl; with Shift they change its size.
    // The result is not snapped, and each press that changes something is its own undo step.
    void keyPressEvent(QKeyEvent *e) override
    {
        const double step = e->modifiers() & Qt::ControlModifier ? 1 : TFrm_PR_TemplateEdit::kGrid;
        double dx = 0, dy = 0;
        switch (e->key()) {
        case Qt::Key_Left: dx = -step; break;
        case Qt::Key_Right: dx = step; break;
        case Qt::Key_Up: dy = -step; break;
        case Qt::Key_Down: dy = step; break;
        case Qt::Key_Delete:
            m_editor->deleteSelection();
            return;
        default:
            QWidget::keyPressEvent(e);
            return;
        }
        if (e->modifiers() & Qt::ShiftModifier)
            m_editor->resizeSelection(dx, dy);
        else
            m_editor->moveSelection(dx, dy);
    }

private:
    static QRectF handle(const QRectF &r) { return QRectF(r.right() - 3, r.bottom() - 3, 6, 6); }
    TFrm_PR_TemplateEdit *m_editor;
    PreparedReport m_design;
    QImage m_page;      // m_design drawn by a worker (the last one landed)
    QSize m_pageSize;   // the canvas's size it was drawn at
    quint64 m_pageJob = 0, m_landedJob = 0;
    bool m_dragging = false, m_resizing = false;
    QPointF m_pressAt;
    QRectF m_startRect, m_dragRect;
};

// Builds the widgets, clones the data sets already loaded, then reads the template. A load error
// is kept in m_loadError and shown in the status line while construction goes on, so callers have
// to ask isLoaded before running the dialog.
TFrm_PR_TemplateEdit::TFrm_PR_TemplateEdit(const QString &templatePath, int flag1, int flag2, QWidget *parent)
    : QDialog(parent), m_path(templatePath), m_flag1(flag1), m_flag2(flag2),
      m_http(Clt_DM1 ? Clt_DM1->NHP_Print : std::make_shared<HttpClient>())
{
    setObjectName(QStringLiteral("Frm_PR_TemplateEdit"));
    setWindowTitle(QStringLiteral("编辑样式 - ") + QFileInfo(templatePath).fileName());
    m_undo = new QUndoStack(this);
    // Qt accepts a limit only while the stack is empty, so it is set before any push. Past 500
    // steps the oldest is dropped.
    m_undo->setUndoLimit(500);

    auto *bar = new QHBoxLayout;
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        bar->addWidget(b);
        return b;
    };
    BtSave = button("BtSave", QStringLiteral("保存"));
    BtUndo = button("BtUndo", QStringLiteral("撤销"));
    BtRedo = button("BtRedo", QStringLiteral("重做"));
    QToolButton *addMemo = button("BtAddMemo", QStringLiteral("文本"));
    QToolButton *addLine = button("BtAddLine", QStringLiteral("线条"));
    QToolButton *addPicture = button("BtAddPicture", QStringLiteral("图片"));
    QToolButton *addBandButton = button("BtAddBand", QStringLiteral("数据区"));
    QToolButton *remove = button("BtDelete", QStringLiteral("删除"));
    BtPreview = button("BtPreview", QStringLiteral("预览"));
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("单据ID"), this));
    DocIdBox = new QSpinBox(this);
    DocIdBox->setObjectName(QStringLiteral("DocIdBox"));
    DocIdBox->setRange(0, 2147483647);
    bar->addWidget(DocIdBox);
    QToolButton *read = button("BtReadData", QStringLiteral("读取数据"));
    QToolButton *close = button("BtClose", QStringLiteral("关闭"));

    ObjectTree = new QTreeWidget(this);
    ObjectTree->setObjectName(QStringLiteral("ObjectTree"));
    ObjectTree->setHeaderLabels({QStringLiteral("对象"), QStringLiteral("类型")});
    ObjectTree->setUniformRowHeights(true);  // one line each: no row is measured on its own
    Canvas = new TemplateCanvas(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(Canvas);
    scroll->setBackgroundRole(QPalette::Dark);
    XmlEdit = new QPlainTextEdit(this);
    XmlEdit->setObjectName(QStringLiteral("XmlEdit"));
    XmlEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *xmlPage = new QWidget(this);
    auto *xmlLayout = new QVBoxLayout(xmlPage);
    xmlLayout->addWidget(XmlEdit, 1);
    auto *applyXmlButton = new QPushButton(QStringLiteral("应用XML"), xmlPage);
    applyXmlButton->setObjectName(QStringLiteral("BtApplyXml"));
    xmlLayout->addWidget(applyXmlButton, 0, Qt::AlignRight);
    Pages = new QTabWidget(this);
    Pages->addTab(scroll, QStringLiteral("设计"));
    Pages->addTab(xmlPage, QStringLiteral("XML"));
    PropTable = new QTableWidget(0, 2, this);
    PropTable->setObjectName(QStringLiteral("PropTable"));
    PropTable->setHorizontalHeaderLabels({QStringLiteral("属性"), QStringLiteral("值")});
    PropTable->horizontalHeader()->setStretchLastSection(true);
    PropTable->verticalHeader()->hide();
    FieldTree = new QTreeWidget(this);
    FieldTree->setObjectName(QStringLiteral("FieldTree"));
    FieldTree->setHeaderLabels({QStringLiteral("数据字段")});
    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(PropTable);
    right->addWidget(FieldTree);
    auto *split = new QSplitter(this);
    split->addWidget(ObjectTree);
    split->addWidget(Pages);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 700, 300});
    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    layout->addWidget(StatusLine);

    connect(BtSave, &QToolButton::clicked, this, [this] { save(); });
    connect(BtUndo, &QToolButton::clicked, m_undo, &QUndoStack::undo);
    connect(BtRedo, &QToolButton::clicked, m_undo, &QUndoStack::redo);
    connect(addMemo, &QToolButton::clicked, this, [this] { addObject(QStringLiteral("TfrxMemoView")); });
    connect(addLine, &QToolButton::clicked, this, [this] { addObject(QStringLiteral("TfrxLineView")); });
    connect(addPicture, &QToolButton::clicked, this, [this] { addObject(QStringLiteral("TfrxPictureView")); });
    connect(addBandButton, &QToolButton::clicked, this, [this] { addBand(QStringLiteral("TfrxMasterData")); });
    connect(remove, &QToolButton::clicked, this, &TFrm_PR_TemplateEdit::deleteSelection);
    connect(BtPreview, &QToolButton::clicked, this, &TFrm_PR_TemplateEdit::PreviewClick);
    connect(read, &QToolButton::clicked, this, [this] { loadDocumentData(DocIdBox->value()); });
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(applyXmlButton, &QPushButton::clicked, this, [this] { applyXml(XmlEdit->toPlainText()); });
    connect(Pages, &QTabWidget::currentChanged, this, [this] { showXml(); });
    connect(ObjectTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        QList<int> path;
        for (const QVariant &v : item->data(0, kPathRole).toList())
            path.append(v.toInt());
        select(path);
    });
    // Filling the table emits itemChanged as well; m_filling keeps those signals from becoming
    // edits. Column 0 holds the property name, so changes there are ignored.
    connect(PropTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling || item->column() != 1)
            return;
        const QString key = PropTable->item(item->row(), 0)->text();
        setProperty(key, item->text());
    });
    connect(FieldTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item->parent())
            insertField(item->parent()->data(0, kPathRole).toInt(), item->text(0));
    });
    connect(m_undo, &QUndoStack::canUndoChanged, BtUndo, &QWidget::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, BtRedo, &QWidget::setEnabled);
    BtUndo->setEnabled(false);
    BtRedo->setEnabled(false);

    // the data sets the print service loaded for the design
    if (Clt_DM1) {
        MemTable *loaded[5] = {&Clt_DM1->FDM_Print1, &Clt_DM1->FDM_Print2, &Clt_DM1->FDM_Print3,
                               &Clt_DM1->FDM_Print4, &Clt_DM1->FDM_Print5};
        for (size_t i = 0; i < 5; ++i)
            if (loaded[i]->isOpen())
                m_sets[i] = loaded[i]->clone();
    }

    QByteArray bytes;
    QFile f(templatePath);
    // The name must be that of a print template, the file must open, and it must not exceed 16 MiB
    // (16 * 1024 * 1024 = 16777216 bytes). The content is read only after these checks; a file
    // that is too large gets the same message as a missing one.
    if (!IsPrintTemplateName(QFileInfo(templatePath).fileName()))
        m_loadError = QString::fromUtf16(kRefusedFileText);
    else if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024)
        m_loadError = QString::fromUtf16(kReportMissingText);
    else
        bytes = f.readAll();
    bool modelLoaded = false;
    if (m_loadError.isEmpty()) {
        // Both parsers must accept the text. If either refuses, m_doc is cleared, and edit and
        // save then return without doing anything.
        if (!m_doc.load(bytes, &m_loadError) || !m_tpl.load(bytes, &m_loadError))
            m_doc.clear();
        else
            modelLoaded = m_doc.save() == bytes;  // the engine's model is of the file as it stands
    }
    if (!m_loadError.isEmpty())
        StatusLine->setText(m_loadError);
    // When saving m_doc gives back exactly the bytes read, m_tpl already fits and is not parsed
    // again. Otherwise the empty bytes make rebuild serialize m_doc and load the model from that
    // text.
    rebuild(modelLoaded ? bytes : QByteArray(), modelLoaded);
    fillFields();
    // Room for the page at 100 % beside the object tree and the properties, as the screen allows.
    ObjectTree->resizeColumnToContents(0);
    // The 660 covers the side panes of 260 and 300 plus 100 more. The fallback canvas of 795 by
    // 1124 asks for 1455 by 1264; small pages still get at least 1100 by 720.
    ResizeWithinScreen(this, QSize(std::max(Canvas->width() + 660, 1100), std::max(Canvas->height() + 140, 720)));
}

TFrm_PR_TemplateEdit::~TFrm_PR_TemplateEdit() = default;

// Closing is refused while a worker of this window runs. With unsaved changes, Cancel keeps the
// window open, Yes closes it only if save succeeds, and No drops the changes. The undo stack is
// clean at the loaded or last saved state, so undoing back to it also avoids the question.
void TFrm_PR_TemplateEdit::done(int result)
{
    if (runningWorkers(this) > 0)
        return;
    if (m_doc.isLoaded() && !m_undo->isClean()) {
        const auto answer = QMessageBox::question(this, Tr(QStringLiteral("询问")), Tr(QStringLiteral("样式已修改，是否保存？")),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !save()))
            return;
    }
    QDialog::done(result);
}

// Gives an index into m_tpl.pages(), which can differ from the node index when the root has
// children that are not pages. Without a match for the selection the first page is used; -1 means
// there are no pages.
int TFrm_PR_TemplateEdit::currentPage() const
{
    if (m_tpl.pages().isEmpty())
        return -1;
    if (!m_selection.isEmpty())
        for (int i = 0; i < m_tpl.pages().size(); ++i)
            if (m_tpl.pages()[i].nodeIndex == m_selection.first())
                return i;
    return 0;
}

// Turns a node path into canvas pixels by adding up the page margins, scaled from millimetres, the
// band's position and the object's own rectangle. A path to a page, or one the model does not
// know, gives a null rectangle.
QRectF TFrm_PR_TemplateEdit::canvasRect(const QList<int> &path) const
{
    if (path.size() < 2)
        return {};
    for (const ReportPageDef &page : m_tpl.pages()) {
        if (page.nodeIndex != path[0])
            continue;
        const QPointF origin(page.leftMm * kReportPxPerMm, page.topMm * kReportPxPerMm);
        for (const ReportBand &band : page.bands) {
            if (band.nodeIndex != path[1])
                continue;
            const QPointF at = origin + QPointF(band.left, band.top);
            // A band without a width of its own spans the paper between the margins: a paper width
            // of 210 with margins of 10 and 10 gives 190 mm, then scaled to pixels.
            const double width = band.width > 0 ? band.width : (page.paperWidthMm - page.leftMm - page.rightMm) * kReportPxPerMm;
            if (path.size() == 2)
                return QRectF(at, QSizeF(width, band.height));
            for (const ReportObject &o : band.objects)
                if (o.nodeIndex == path[2])
                    return o.rect.translated(at);
        }
    }
    return {};
}

TemplateNode *TFrm_PR_TemplateEdit::selectedNode() const
{
    return m_selection.isEmpty() ? nullptr : m_doc.nodeAt(m_selection);
}

// Climbs from the selected node to the band around it, so an object can be added with the band or
// one of its objects selected. With a page or nothing selected the result is null.
TemplateNode *TFrm_PR_TemplateEdit::bandOfSelection() const
{
    TemplateNode *n = selectedNode();
    while (n && !isBandNode(n))
        n = n->parent();
    return n;
}

// The path is set first, as fillProperties and the canvas read m_selection. setCurrentItem does
// not emit itemClicked, so updating the tree does not lead back here.
void TFrm_PR_TemplateEdit::select(const QList<int> &path)
{
    m_selection = path;
    fillProperties();
    for (QTreeWidgetItemIterator it(ObjectTree); *it; ++it) {
        QList<int> p;
        for (const QVariant &v : (*it)->data(0, kPathRole).toList())
            p.append(v.toInt());
        if (p == path) {
            ObjectTree->setCurrentItem(*it);
            break;
        }
    }
    Canvas->update();
}

// Takes the first match in the engine's model, ignoring case; a band is compared before its own
// objects. Page names are not searched.
bool TFrm_PR_TemplateEdit::selectByName(const QString &name)
{
    for (const ReportPageDef &page : m_tpl.pages())
        for (const ReportBand &band : page.bands) {
            if (band.name.compare(name, Qt::CaseInsensitive) == 0) {
                select({page.nodeIndex, band.nodeIndex});
                return true;
            }
            for (const ReportObject &o : band.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0) {
                    select({page.nodeIndex, band.nodeIndex, o.nodeIndex});
                    return true;
                }
        }
    return false;
}

// Runs change and records it as one undo step. change may also set m_selection, so the old
// selection is copied before it and the new one is read after it. If the serialized text stays the
// same nothing is pushed: moving an element whose Left is "0.00" further left leaves no step.
void TFrm_PR_TemplateEdit::edit(const QString &text, const std::function<void()> &change)
{
    if (!m_doc.isLoaded())
        return;
    const QByteArray before = m_bytes;
    const QList<int> selBefore = m_selection;
    change();
    const QByteArray after = m_doc.save();
    if (after == before)
        return;
    m_undo->push(new TemplateEditCommand(this, text, before, after, selBefore, m_selection));
    rebuild(after);
}

// Loading builds the tree anew, so TemplateNode pointers taken before an undo or redo must not be
// used after it. The selection comes back as a path for the same reason.
void TFrm_PR_TemplateEdit::restore(const QByteArray &bytes, const QList<int> &selection)
{
    m_doc.load(bytes);
    m_doc.setModified(true);
    m_selection = selection;
    rebuild(m_doc.save());
}

// Brings m_bytes, the engine's model and the views in line with m_doc. Empty bytes mean that m_doc
// is serialized here. modelLoaded may be true only if m_tpl was loaded from the same bytes. The
// model has to be ready before render, which lays out the page from it.
void TFrm_PR_TemplateEdit::rebuild(const QByteArray &bytes, bool modelLoaded)
{
    m_bytes = m_doc.isLoaded() ? (bytes.isEmpty() ? m_doc.save() : bytes) : QByteArray();
    if (!modelLoaded) {
        m_tpl = ReportTemplate();
        QString error;
        if (m_doc.isLoaded())
            m_tpl.load(m_bytes, &error);
    }
    // Undoing an insertion or loading other XML can leave a path to a node that is gone, so it is
    // cleared before the views look it up.
    if (!m_selection.isEmpty() && !m_doc.nodeAt(m_selection))
        m_selection.clear();
    Canvas->render();
    fillTree();
    fillProperties();
    m_xmlStale = true;
    showXml();
}

// rebuild sets m_xmlStale, and the text is written once the XML tab, index 1, is current, so
// several edits on the design tab cost one refresh. While the flag is clear the text is not
// touched, and switching tabs keeps what was typed.
void TFrm_PR_TemplateEdit::showXml()
{
    // The XML is laid out only where it is seen: on its page, when that page is shown.
    if (!m_xmlStale || Pages->currentIndex() != 1)
        return;
    m_xmlStale = false;
    XmlEdit->setPlainText(m_doc.isLoaded() ? QString::fromUtf8(m_bytes) : QString());
}

void TFrm_PR_TemplateEdit::fillTree()
{
    const TemplateNode *root = m_doc.root();
    // The tree is made again only when its elements or their names changed (not for a move).
    QStringList shape;
    // Builds a fingerprint of names and levels to compare with the last one. Root children that
    // are not pages are included too, because they shift the child indexes stored in the tree
    // items.
    for (int pi = 0; root && pi < root->childCount(); ++pi) {
        const TemplateNode *page = root->child(pi);
        shape << page->name() + QLatin1Char('/') + page->attr(QStringLiteral("Name"));
        for (int bi = 0; page->name() == u"TfrxReportPage" && bi < page->childCount(); ++bi) {
            const TemplateNode *band = page->child(bi);
            shape << QStringLiteral("  ") + band->name() + QLatin1Char('/') + band->attr(QStringLiteral("Name"));
            for (int oi = 0; oi < band->childCount(); ++oi)
                shape << QStringLiteral("    ") + band->child(oi)->name() + QLatin1Char('/')
                             + band->child(oi)->attr(QStringLiteral("Name"));
        }
    }
    if (root && shape == m_treeShape && ObjectTree->topLevelItemCount() > 0)
        return;
    m_treeShape = shape;
    ObjectTree->clear();
    if (!root)
        return;
    auto pathData = [](const QList<int> &path) {
        QVariantList v;
        for (int i : path)
            v.append(i);
        return v;
    };
    QList<QTreeWidgetItem *> items;
    for (int pi = 0; pi < root->childCount(); ++pi) {
        const TemplateNode *page = root->child(pi);
        if (page->name() != u"TfrxReportPage")
            continue;
        auto *pageItem = new QTreeWidgetItem({page->attr(QStringLiteral("Name")), page->name()});
        pageItem->setData(0, kPathRole, pathData({pi}));
        for (int bi = 0; bi < page->childCount(); ++bi) {
            const TemplateNode *band = page->child(bi);
            auto *bandItem = new QTreeWidgetItem(pageItem, {band->attr(QStringLiteral("Name")), band->name()});
            bandItem->setData(0, kPathRole, pathData({pi, bi}));
            for (int oi = 0; oi < band->childCount(); ++oi) {
                const TemplateNode *o = band->child(oi);
                auto *objectItem = new QTreeWidgetItem(bandItem, {o->attr(QStringLiteral("Name")), o->name()});
                objectItem->setData(0, kPathRole, pathData({pi, bi, oi}));
            }
        }
        items.append(pageItem);
    }
    ObjectTree->addTopLevelItems(items);
    ObjectTree->expandAll();
    ObjectTree->resizeColumnToContents(0);  // names whole, not "Me…"
}

// Lists the known properties for this kind of node, then the attributes it has beyond those, so
// nothing stored in the template is left out. The first column is enabled but not editable, which
// fixes the property names.
void TFrm_PR_TemplateEdit::fillProperties()
{
    m_filling = true;
    PropTable->setRowCount(0);
    const TemplateNode *n = selectedNode();
    if (n) {
        QStringList keys = knownProperties(isBandNode(n));
        for (const auto &a : n->attributes())
            if (!keys.contains(a.first))
                keys.append(a.first);
        PropTable->setRowCount(int(keys.size()));
        for (int r = 0; r < keys.size(); ++r) {
            auto *key = new QTableWidgetItem(keys[r]);
            key->setFlags(Qt::ItemIsEnabled);
            PropTable->setItem(r, 0, key);
            PropTable->setItem(r, 1, new QTableWidgetItem(n->attr(keys[r])));
        }
    }
    m_filling = false;
}

void TFrm_PR_TemplateEdit::fillFields()
{
    FieldTree->clear();
    for (int n = 0; n < 5; ++n) {
        auto *set = new QTreeWidgetItem(FieldTree, {QStringLiteral("frxDBDataset%1").arg(n + 1)});
        // The stored number counts from 1 to match the names frxDBDataset1 to frxDBDataset5, while
        // m_sets counts from 0. insertField expects the number from 1.
        set->setData(0, kPathRole, n + 1);
        const MemTable &t = m_sets[size_t(n)];
        for (int f = 0; f < t.fieldCount(); ++f)
            new QTreeWidgetItem(set, {t.field(f).name});
    }
    FieldTree->expandAll();
}

void TFrm_PR_TemplateEdit::setProperty(const QString &key, const QString &value)
{
    TemplateNode *n = selectedNode();
    if (!n)
        return;
    edit(QStringLiteral("属性 ") + key, [&] {
        // Leaving an empty cell empty must not add an attribute the node does not have. As m_doc
        // is then unchanged, edit records no step.
        if (value.isEmpty() && !n->hasAttr(key))
            return;
        m_doc.setAttr(n, key, value);
    });
}

// Adds the distance to the stored numbers and holds the result at 0 or above: Left 3 moved by -8
// becomes "0.00". An axis without movement is not written, so its text in the file stays as it is.
// A page has a path of one index and is left alone.
void TFrm_PR_TemplateEdit::moveSelection(double dx, double dy)
{
    TemplateNode *n = selectedNode();
    if (!n || m_selection.size() < 2)
        return;
    edit(QStringLiteral("移动"), [&] {
        if (dx != 0)
            m_doc.setAttr(n, QStringLiteral("Left"), number(qMax(0.0, ReportNumber(n->attr(QStringLiteral("Left"))) + dx)));
        if (dy != 0)
            m_doc.setAttr(n, QStringLiteral("Top"), number(qMax(0.0, ReportNumber(n->attr(QStringLiteral("Top"))) + dy)));
    });
}

void TFrm_PR_TemplateEdit::resizeSelection(double dw, double dh)
{
    TemplateNode *n = selectedNode();
    if (!n || m_selection.size() < 2)
        return;
    edit(QStringLiteral("大小"), [&] {
        if (dw != 0)
            m_doc.setAttr(n, QStringLiteral("Width"), number(qMax(0.0, ReportNumber(n->attr(QStringLiteral("Width"))) + dw)));
        if (dh != 0)
            m_doc.setAttr(n, QStringLiteral("Height"), number(qMax(0.0, ReportNumber(n->attr(QStringLiteral("Height"))) + dh)));
    });
}

// Adds an object at the top left corner of the band and selects it. A line starts 100 wide and 0
// high, a picture 64 by 64; a class other than these two gets the name, size and font of a text
// object.
void TFrm_PR_TemplateEdit::addObject(const QString &className)
{
    TemplateNode *band = bandOfSelection();
    if (!band)
        return;
    const QString prefix = className == u"TfrxLineView" ? QStringLiteral("Line")
                           : className == u"TfrxPictureView" ? QStringLiteral("Picture")
                                                              : QStringLiteral("Memo");
    QList<QPair<QString, QString>> attrs = {{QStringLiteral("Name"), m_doc.freeName(prefix)},
                                            {QStringLiteral("Left"), number(0)},
                                            {QStringLiteral("Top"), number(0)}};
    if (className == u"TfrxLineView")
        attrs += {{QStringLiteral("Width"), number(100)}, {QStringLiteral("Height"), number(0)},
                  {QStringLiteral("Frame.Typ"), QStringLiteral("4")}};
    else if (className == u"TfrxPictureView")
        attrs += {{QStringLiteral("Width"), number(64)}, {QStringLiteral("Height"), number(64)}};
    else
        attrs += {{QStringLiteral("Width"), number(100)}, {QStringLiteral("Height"), number(18)},
                  {QStringLiteral("Font.Name"), QStringLiteral("宋体")}, {QStringLiteral("Font.Height"), QStringLiteral("-12")},
                  {QStringLiteral("Text"), QString()}};
    edit(QStringLiteral("新增对象"), [&] {
        TemplateNode *added = m_doc.addChild(band, className, attrs);
        // Set inside the change, so edit stores it as the selection after the step and a redo
        // selects the new object again.
        m_selection = m_doc.pathOf(added);
    });
}

// Places the new band below the lowest one: if that ends at 60, the top is snap(80). The
// measurements are taken from m_tpl before edit runs, because rebuild replaces the model that page
// refers to.
void TFrm_PR_TemplateEdit::addBand(const QString &className)
{
    const int pi = currentPage();
    if (pi < 0)
        return;
    const ReportPageDef &page = m_tpl.pages()[pi];
    TemplateNode *pageNode = m_doc.root()->child(page.nodeIndex);
    double bottom = 0;
    for (const ReportBand &b : page.bands)
        bottom = qMax(bottom, b.top + b.height);
    const double width = (page.paperWidthMm - page.leftMm - page.rightMm) * kReportPxPerMm;
    edit(QStringLiteral("新增数据区"), [&] {
        TemplateNode *added = m_doc.addChild(pageNode, className,
                                             {{QStringLiteral("Name"), m_doc.freeName(QStringLiteral("MasterData"))},
                                              {QStringLiteral("Height"), number(20)},
                                              {QStringLiteral("Top"), number(snap(bottom + 20))},
                                              {QStringLiteral("Width"), number(width)}});
        m_selection = m_doc.pathOf(added);
    });
}

void TFrm_PR_TemplateEdit::deleteSelection()
{
    TemplateNode *n = selectedNode();
    if (!n || m_selection.size() < 2)  // the report and its pages stay
        return;
    edit(QStringLiteral("删除"), [&] {
        m_doc.removeChild(n);
        // Selects the parent, so a deleted object leaves its band selected and a deleted band its
        // page. The full path would now point to the next sibling, which has moved up to the freed
        // index.
        m_selection.removeLast();
    });
}

// Tries the text on throwaway objects with both parsers, so a text that either rejects leaves the
// open template alone. Unchanged text returns true without an undo step. The selection is dropped,
// because the old indexes may name other elements in the new tree.
bool TFrm_PR_TemplateEdit::applyXml(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    TemplateDoc probe;
    ReportTemplate check;
    QString error;
    if (!probe.load(bytes, &error) || !check.load(bytes, &error)) {
        ShowInfo(QStringLiteral("XML不正确，未应用：") + error);
        return false;
    }
    if (!m_doc.isLoaded())
        return false;
    const QByteArray before = m_bytes;
    if (bytes == before)
        return true;
    const QList<int> sel = m_selection;
    m_doc.load(bytes);
    m_doc.setModified(true);
    m_undo->push(new TemplateEditCommand(this, QStringLiteral("XML"), before, bytes, sel, {}));
    m_selection.clear();
    rebuild();
    return true;
}

// Appends a reference such as [frxDBDataset2."name"] to the end of the text. Other elements than
// memos are left alone.
void TFrm_PR_TemplateEdit::insertField(int dataSet, const QString &field)
{
    TemplateNode *n = selectedNode();
    if (!n || n->name() != u"TfrxMemoView")
        return;
    const QString ref = QStringLiteral("[frxDBDataset%1.\"%2\"]").arg(dataSet).arg(field);
    edit(QStringLiteral("插入字段"), [&] { m_doc.setAttr(n, QStringLiteral("Text"), n->attr(QStringLiteral("Text")) + ref); });
}

// n must be 0 to 4 and counts from 0, so frxDBDataset1 is set with n = 0.
void TFrm_PR_TemplateEdit::setDataSet(int n, MemTable &&table)
{
    m_sets[size_t(n)] = std::move(table);
    fillFields();
}

// Reads the five sets on a worker into an array of its own and moves them into m_sets on the main
// thread, so the field tree and the preview do not meet a half-loaded set. The early return keeps
// a second load from starting while one runs.
void TFrm_PR_TemplateEdit::loadDocumentData(int documentId)
{
    if (runningWorkers(this) > 0)
        return;
    ShowWait(this, true, Session().WaitLoadText);
    const QPointer<TFrm_PR_TemplateEdit> self(this);
    const HttpClientPtr http = m_http;
    const int f1 = m_flag1, f2 = m_flag2;
    startWorker(this, [self, http, f1, f2, documentId] {
        auto sets = std::make_shared<std::array<MemTable, 5>>();
        for (int n = 0; n < 5; ++n)
            LoadPrintDataSet((*sets)[size_t(n)], *http, f1, f2, n, documentId, QString());
        onMain(self, [&](TFrm_PR_TemplateEdit *w) {
            for (int n = 0; n < 5; ++n)
                w->m_sets[size_t(n)] = std::move((*sets)[size_t(n)]);
            ShowWait(w, false, QString());
            w->fillFields();
            emit w->dataLoaded();
        });
    });
}

// Runs the engine on the current model, including unsaved edits. The sources point into m_sets and
// belong to the local vector, which must live until prepare returns. An empty template gives false
// without touching the status line; a failed prepare shows its error there.
bool TFrm_PR_TemplateEdit::preparePreview(PreparedReport &report, QStringList *warnings)
{
    if (m_tpl.isEmpty())
        return false;
    ReportEngine engine;
    std::vector<std::unique_ptr<MemTableReportSource>> sources;
    for (int n = 0; n < 5; ++n) {
        sources.push_back(std::make_unique<MemTableReportSource>(&m_sets[size_t(n)]));
        engine.setDataSet(QStringLiteral("frxDBDataset%1").arg(n + 1), sources.back().get());
    }
    engine.setFunctionHandler([](const QString &name, const QVariantList &args, QVariant &out) {
        if (!Clt_DM1)
            return false;
        out = Clt_DM1->CallReportFunction(name, args);
        return out.isValid();
    });
    QString error;
    const bool ok = engine.prepare(m_tpl, report, false, &error);
    const QString line = ReportNotPrintedText(engine.warnings());
    StatusLine->setText(ok ? line : error);
    // Compared with the text logged last, so repeated previews with the same warnings write one
    // entry, while different warnings are logged again.
    if (!line.isEmpty() && line != m_reported) {  // once per template
        m_reported = line;
        WriteErrorLog(0, 0, -1, kLogCode, QFileInfo(m_path).fileName() + QStringLiteral(": ") + line);
    }
    if (warnings)
        *warnings = engine.warnings();
    return ok;
}

void TFrm_PR_TemplateEdit::PreviewClick()
{
    PreparedReport report;
    if (!preparePreview(report) || report.pageCount() == 0)
        return;
    ReportPreview preview(std::move(report), this);
    preview.setStatusText(StatusLine->text());
    preview.exec();
}

// Before writing, the engine must be able to load the text, and the path built from the bare file
// name must be the file that was opened. Success marks the undo stack clean, which done relies on
// to decide whether to ask.
bool TFrm_PR_TemplateEdit::save()
{
    if (!m_doc.isLoaded())
        return false;
    const QByteArray bytes = m_doc.save();
    ReportTemplate check;
    QString error;
    if (!check.load(bytes, &error)) {
        ShowInfo(QStringLiteral("保存失败！") + error);
        return false;
    }
    const QString path = PrintCfgTemplatePath(QFileInfo(m_path).fileName());
    if (path.isEmpty() || QFileInfo(path).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath()) {
        ShowInfo(QString::fromUtf16(kRefusedFileText));
        return false;
    }
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the old template in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        ShowInfo(QStringLiteral("保存失败！") + f.errorString());
        return false;
    }
    m_doc.setModified(false);
    m_undo->setClean();
    return true;
}

// Makes this editor the report designer. The style's row is looked up by file name, and its flags
// later choose what loadDocumentData reads. If the template did not load, the error is shown and
// the dialog is not run.
void RegisterTemplateEditor()
{
    SetReportDesigner([](QWidget *parent, const QString &templatePath) {
        PrintCfgRow row;  // the style's type, for the data sets of a document
        FindPrintCfgRow(QFileInfo(templatePath).fileName(), Session().AccountId, row);
        TFrm_PR_TemplateEdit editor(templatePath, row.flag1, row.flag2, parent);
        if (!editor.isLoaded()) {
            ShowInfo(editor.loadError());
            return;
        }
        editor.exec();
    });
}

bool TFrm_PR_TemplateEdit::pageShown() const { return Canvas->pageDrawn(); }
