#pragma once
// config.ini: a reader/writer that keeps every line it does not change (comments, other sections,
// other keys, their order and spelling). Sections and keys are matched without regard to case,
// as Windows ini files are. Reads UTF-8 (a BOM is dropped); a file that is not valid UTF-8 was
// written on Windows and is read as GB18030. Writes UTF-8, keeping the file's line ending.

#include <QString>
#include <QStringList>

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(const QString &path);  // reads the file when it exists

    bool load(const QString &path);  // false when it exists but cannot be read (the file stays empty)
    void loadBytes(const QByteArray &bytes);  // the content of a file read elsewhere (no path)
    bool save(QString *error = nullptr) const;  // to the path it was loaded from (atomic replace)
    bool saveAs(const QString &path, QString *error = nullptr) const;
    QString path() const { return m_path; }

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    int intValue(const QString &section, const QString &key, int fallback = 0) const;
    // False, and nothing changes, when a name or the value would break the line or not read
    // back: CR, LF or NUL anywhere; '=' in the key or '[', ';', '#' at its start; '[' or ']' in
    // the section; an empty name or one with blanks around it.
    bool setValue(const QString &section, const QString &key, const QString &value);
    bool setInt(const QString &section, const QString &key, int value);
    void remove(const QString &section, const QString &key);

    QString text() const;  // the file as it would be written

private:
    struct Line {
        QString raw;      // the line as read or written (without its line ending)
        QString section;  // the section it belongs to ("" before the first header)
        QString key;      // "" for headers, comments, blank and other lines
        QString value;
    };
    int find(const QString &section, const QString &key) const;
    void parse(const QString &text);

    QString m_path;
    QList<Line> m_lines;
    QString m_eol = QStringLiteral("\n");
};

// The text of an ini file's bytes: UTF-8 (BOM dropped), or GB18030 when not valid UTF-8.
QString DecodeIniText(const QByteArray &bytes);
