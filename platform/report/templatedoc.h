#pragma once
// A report template as the template editor edits it: the element tree read from the file with
// where each element and attribute stands in the text, so that saving writes back only what was
// changed: an edited attribute value in place, a new attribute at the end of its tag, a removed
// element with the blank before it, a new element at the end of its parent. Everything else,
// including what the engine does not know (scripts, events, unknown objects), stays byte for byte.
// Scripts and event properties are kept as text and never evaluated.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

class TemplateDoc;

class TemplateNode {
public:
    QString name() const { return m_name; }
    TemplateNode *parent() const { return m_parent; }
    int childCount() const;  // live children
    TemplateNode *child(int index) const;
    int indexInParent() const;  // among the live children, -1 for the root
    const QList<QPair<QString, QString>> &attributes() const { return m_attrs; }
    QString attr(const QString &key, const QString &fallback = {}) const;
    bool hasAttr(const QString &key) const;

private:
    friend class TemplateDoc;
    struct AttrSpan {
        QString key;
        QString original;   // the value as read
        int spanStart = 0;  // the blank before the name
        int valueStart = 0, valueEnd = 0;  // inside the quotes
        QChar quote;
    };
    QString m_name;
    QList<QPair<QString, QString>> m_attrs;  // current values in order
    std::vector<AttrSpan> m_spans;           // the attributes as read
    std::vector<std::unique_ptr<TemplateNode>> m_children;  // in text order, new ones at the end
    TemplateNode *m_parent = nullptr;
    bool m_fromSource = false, m_deleted = false, m_selfClosing = false;
    int m_tagStart = 0, m_nameEnd = 0, m_tagEnd = 0;   // "<name ... >" (m_tagEnd after '>')
    int m_closeStart = 0, m_end = 0;                   // "</name>" (both = m_tagEnd when self-closing)
};

class TemplateDoc {
public:
    TemplateDoc();
    ~TemplateDoc();

    // Reads a template (UTF-8 XML, no DTD). False with *error when it is not well-formed.
    bool load(const QByteArray &bytes, QString *error = nullptr);
    bool isLoaded() const { return m_root != nullptr; }
    void clear();
    // The text with the changes made; the file as read when nothing changed.
    QByteArray save() const;
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    TemplateNode *root() const { return m_root.get(); }

    // Sets (or adds) an attribute; an empty value with remove = true removes it.
    void setAttr(TemplateNode *node, const QString &key, const QString &value);
    void removeAttr(TemplateNode *node, const QString &key);
    // A new element as the last child of parent (or at index among the live children).
    TemplateNode *addChild(TemplateNode *parent, const QString &name, const QList<QPair<QString, QString>> &attrs,
                           int index = -1);
    // Removes a live element; restoreChild puts it back where it was (undo).
    void removeChild(TemplateNode *node);
    void restoreChild(TemplateNode *node);

    // A path of live child indexes from the root, and back.
    QList<int> pathOf(const TemplateNode *node) const;
    TemplateNode *nodeAt(const QList<int> &path) const;

    // A name not used by any element ("Memo" -> "Memo12").
    QString freeName(const QString &prefix) const;

private:
    void writeNode(const TemplateNode &node, QString &out) const;
    void writeNew(const TemplateNode &node, QString &out, const QString &indent) const;
    QString m_text;     // the file as read, decoded
    QByteArray m_bytes; // the file as read
    bool m_modified = false;
    std::unique_ptr<TemplateNode> m_root;
};

// The XML escaping of an attribute value in the given quote.
QString TemplateEscape(const QString &value, QChar quote = QLatin1Char('"'));
