/*
 * Parses ini text into a list of lines, each holding its raw text, its section and, where it is a
 * setting, its key and value. Lookups and edits all scan that one list through the same case-blind
 * match. Edits keep raw in step with key and value, because text() joins only the raw strings and
 * saveAs() writes that result. Loading replaces the list, so unsaved edits are lost.
 */
#include "inifile.h"

#include "gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

bool isHeader(QStringView trimmed)
{
    return trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']';
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool breaksLine(QStringView text)
{
    for (const QChar c : text)
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    return false;
}

bool writable(const QString &section, const QString &key, const QString &value)
{
    // The parser trims names, so one with blanks around it could not be found again after a
    // reload.
    if (section.isEmpty() || key.isEmpty() || section.trimmed() != section || key.trimmed() != key)
        return false;
    // A line break inside a name or value would split the entry into two lines on the next load.
    if (breaksLine(section) || breaksLine(key) || breaksLine(value))
        return false;
    if (key.contains(u'=') || key.front() == u'[' || key.front() == u';' || key.front() == u'#')
        return false;  // would not read back as this key
    return !section.contains(u'[') && !section.contains(u']');
}

}  // namespace

QString DecodeIniText(const QByteArray &bytes)
{
    return decodeLocalText(bytes);
}

IniFile::IniFile(const QString &path)
{
    load(path);
}

bool IniFile::load(const QString &path)
{
    m_path = path;
    m_lines.clear();
    m_eol = QStringLiteral("\n");
    QFile file(path);
    // A missing file counts as an empty one, and since the path is already stored, a later save()
    // can create it.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(DecodeIniText(file.readAll()));
    return true;
}

void IniFile::loadBytes(const QByteArray &bytes)
{
    m_path.clear();
    m_lines.clear();
    m_eol = QStringLiteral("\n");
    parse(DecodeIniText(bytes));
}

void IniFile::parse(const QString &text)
{
    // One CRLF is enough to make CRLF the ending of the whole file, so a file with mixed endings
    // comes out uniform.
    if (text.contains(QLatin1String("\r\n")))
        m_eol = QStringLiteral("\r\n");
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList rows = t.split(QLatin1Char('\n'));
    // Splitting "a=1\n" gives "a=1" and an empty string; keeping the latter would add a blank line
    // on every load and save.
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();  // the final line ending
    QString section;
    for (const QString &raw : rows) {
        Line line;
        line.raw = raw;
        const QString trimmed = raw.trimmed();
        if (isHeader(trimmed)) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            line.section = section;
        } else {
            line.section = section;
            const int eq = raw.indexOf(QLatin1Char('='));
            // Splits at the first '=' only: "a = b = c" gives key "a" and value "b = c". A line
            // starting with '=' keeps an empty key, so lookups pass over it.
            if (eq > 0 && !trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))) {
                line.key = raw.left(eq).trimmed();
                line.value = raw.mid(eq + 1).trimmed();
            }
        }
        m_lines.append(line);
    }
}

// Returns the first match, so of duplicate keys the topmost one counts. A section whose header
// occurs twice is searched as if it were one.
int IniFile::find(const QString &section, const QString &key) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines.at(i);
        if (!l.key.isEmpty() && sameName(l.section, section) && sameName(l.key, key))
            return i;
    }
    return -1;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return find(section, key) >= 0;
}

QString IniFile::value(const QString &section, const QString &key, const QString &fallback) const
{
    const int i = find(section, key);
    return i < 0 ? fallback : m_lines.at(i).value;
}

int IniFile::intValue(const QString &section, const QString &key, int fallback) const
{
    const int i = find(section, key);
    if (i < 0)
        return fallback;
    bool ok = false;
    // The whole value must be a decimal number: "12px" yields the fallback, not 12.
    const int v = m_lines.at(i).value.toInt(&ok, 10);
    return ok ? v : fallback;
}

bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    if (!writable(section, key, value))
        return false;
    const int i = find(section, key);
    if (i >= 0) {
        Line &l = m_lines[i];
        l.value = value;
        // The key keeps the spelling it has in the file, whatever case the caller used; blanks
        // around '=' are dropped.
        l.raw = l.key + QLatin1Char('=') + value;
        return true;
    }
    Line line;
    line.section = section;
    line.key = key;
    line.value = value;
    line.raw = key + QLatin1Char('=') + value;

    // after the last key line of the section, else right after its header
    int header = -1;
    int lastKey = -1;
    for (int j = 0; j < m_lines.size(); ++j) {
        const Line &l = m_lines.at(j);
        if (!sameName(l.section, section))
            continue;
        if (l.key.isEmpty() && isHeader(l.raw.trimmed()))
            header = header < 0 ? j : header;
        else if (!l.key.isEmpty())
            lastKey = j;
    }
    // Inserting after the last key keeps blank lines that end a section below the new entry. With
    // [A], x=1, a blank line and [B], lastKey is 1 and the entry goes in at index 2.
    if (lastKey >= 0) {
        m_lines.insert(lastKey + 1, line);
    } else if (header >= 0) {
        m_lines.insert(header + 1, line);
    } else {
        // A new section is set off by one blank line, unless the list is empty or already ends in
        // one.
        if (!m_lines.isEmpty() && !m_lines.last().raw.trimmed().isEmpty()) {
            Line blank;
            blank.section = m_lines.last().section;
            m_lines.append(blank);
        }
        Line head;
        head.section = section;
        head.raw = QLatin1Char('[') + section + QLatin1Char(']');
        m_lines.append(head);
        m_lines.append(line);
    }
    return true;
}

bool IniFile::setInt(const QString &section, const QString &key, int value)
{
    return setValue(section, key, QString::number(value));
}

void IniFile::remove(const QString &section, const QString &key)
{
    // Runs backwards so that removeAt() does not shift lines still to be checked. Every duplicate
    // goes; otherwise a lower one would become the value that find() returns. The section header
    // stays.
    for (int i = m_lines.size() - 1; i >= 0; --i) {
        const Line &l = m_lines.at(i);
        if (!l.key.isEmpty() && sameName(l.section, section) && sameName(l.key, key))
            m_lines.removeAt(i);
    }
}

QString IniFile::text() const
{
    QString out;
    for (const Line &l : m_lines)
        out += l.raw + m_eol;
    return out;
}

bool IniFile::save(QString *error) const
{
    return saveAs(m_path, error);
}

bool IniFile::saveAs(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(text().toUtf8());
    // The target is replaced only here, and commit() also fails if the write before it did, so
    // this one check covers both and the old file survives a failure.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
