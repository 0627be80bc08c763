#pragma once
// The template editor (编辑样式): the page drawn by the report engine, where objects are selected,
// moved and resized with the mouse and the arrow keys on a grid; the object tree; the property
// table of the selected element; the fields of the five data sets of a document of the style's
// type; new and deleted memos, lines, pictures and bands; the raw XML; a preview with the loaded
// data. Every edit can be undone. Saving writes back into the same file only what was changed.

#include "platform/httpclient.h"
#include "platform/memtable.h"
#include "report/reportengine.h"
#include "report/templatedoc.h"

#include <QDialog>
#include <QList>

#include <array>

class QLabel;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QUndoStack;
class TemplateCanvas;

class TFrm_PR_TemplateEdit : public QDialog {
    Q_OBJECT
public:
    // templatePath: a template inside ExeDir/Print; flag1/flag2: the style's type (the data sets).
    TFrm_PR_TemplateEdit(const QString &templatePath, int flag1, int flag2, QWidget *parent = nullptr);
    ~TFrm_PR_TemplateEdit() override;

    bool isLoaded() const { return m_doc.isLoaded(); }
    QString loadError() const { return m_loadError; }
    TemplateDoc &doc() { return m_doc; }
    const ReportTemplate &model() const { return m_tpl; }
    QUndoStack *undoStack() const { return m_undo; }

    // Selection: a path of element indexes from the root (empty = none).
    QList<int> selection() const { return m_selection; }
    void select(const QList<int> &path);
    // The selected object by its Name (case-insensitive); false when there is none.
    bool selectByName(const QString &name);
    // The canvas rectangle of an element of the current page (band or object), canvas pixels at zoom 1.
    QRectF canvasRect(const QList<int> &path) const;
    // Whether the canvas shows the page as it stands (it is drawn on a worker).
    bool pageShown() const;

    // Edits, each one undo step.
    void setProperty(const QString &key, const QString &value);
    void moveSelection(double dx, double dy);
    void resizeSelection(double dw, double dh);
    void addObject(const QString &className);  // TfrxMemoView, TfrxLineView, TfrxPictureView
    void addBand(const QString &className);    // TfrxMasterData ...
    void deleteSelection();
    bool applyXml(const QString &text);  // false (with a message) when it is no template
    void insertField(int dataSet, const QString &field);  // into the selected memo's Text

    // The loaded data sets (from the data module at opening, or read for documentId).
    void loadDocumentData(int documentId);
    const MemTable &dataSet(int n) const { return m_sets[size_t(n)]; }
    void setDataSet(int n, MemTable &&table);

    // The report with the loaded data; warnings: the engine's. What cannot be printed shows in the
    // status line and goes to the log once per template.
    bool preparePreview(PreparedReport &report, QStringList *warnings = nullptr);
    void PreviewClick();
    // Writes the template back; false (with a message) when it cannot be written.
    bool save();

    QTreeWidget *ObjectTree = nullptr;
    QTableWidget *PropTable = nullptr;
    QTreeWidget *FieldTree = nullptr;
    QSpinBox *DocIdBox = nullptr;
    QPlainTextEdit *XmlEdit = nullptr;
    QTabWidget *Pages = nullptr;
    TemplateCanvas *Canvas = nullptr;
    QLabel *StatusLine = nullptr;
    QToolButton *BtSave = nullptr, *BtUndo = nullptr, *BtRedo = nullptr, *BtPreview = nullptr;

    static constexpr double kGrid = 4;  // 96-dpi pixels

signals:
    void dataLoaded();

protected:
    void done(int result) override;

private:
    friend class TemplateCanvas;
    friend class TemplateEditCommand;
    // Runs an edit of the document as one undo step.
    void edit(const QString &text, const std::function<void()> &change);
    void restore(const QByteArray &bytes, const QList<int> &selection);
    // The engine's model, the canvas, the tree, the properties, the XML. bytes: the document as
    // saved now (empty: saved here); modelLoaded: the engine's model is of them already.
    void rebuild(const QByteArray &bytes = QByteArray(), bool modelLoaded = false);
    void showXml();
    void fillTree();
    void fillProperties();
    void fillFields();
    TemplateNode *selectedNode() const;
    TemplateNode *bandOfSelection() const;
    int currentPage() const;

    QString m_path;
    int m_flag1 = 0, m_flag2 = 0;
    QString m_loadError;
    TemplateDoc m_doc;
    ReportTemplate m_tpl;
    QUndoStack *m_undo = nullptr;
    QList<int> m_selection;
    std::array<MemTable, 5> m_sets;
    HttpClientPtr m_http;
    bool m_filling = false;
    QByteArray m_bytes;        // the document as last rebuilt
    QStringList m_treeShape;   // the elements the tree shows, with their names
    bool m_xmlStale = false;   // the XML page shows an older document
    QString m_reported;  // the template's unprintable parts, logged once
};

// The editor as the print service's report designer.
void RegisterTemplateEditor();
