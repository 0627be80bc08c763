#pragma once
// Small stateless text helpers: SQL quoting, pinyin initials, sub-texts, URL path encoding, menus.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class MemTable;
class QMenu;
class QWidget;

// Every single quote doubled; the caller writes the surrounding quotes.
QString QuotedSQLText(const QString &text);

// Initials of the pinyin of the Chinese characters of text (through their GBK codes); other
// characters are copied unchanged.
QString PinyinInitials(const QString &text);

// The same on GBK bytes, up to the first zero byte.
QByteArray GB2312Initials(QByteArrayView text);

// count characters from the 1-based position start (start < 1 counts as 1).
QString SubStr(const QString &text, int start, int count);

// text without its last character.
QString DropLastChar(const QString &text);

// Sets the read-only flag of every field of the table.
void SetFieldsReadOnly(MemTable &table, bool readOnly);

// %XX escapes (UTF-8 bytes) for everything but letters, digits and "-._~".
QString UrlPathEncode(const QString &text);

// The caption of a label as the accessible name of its box: without blanks and the closing colon
// ("账   套：" gives "账套").
QString CaptionName(const QString &caption);

// Shows menu at the lower-left corner of control.
void PopupBelow(QWidget *control, QMenu *menu);
