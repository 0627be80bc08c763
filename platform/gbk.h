#pragma once
// GBK / GB18030 conversion (ICU converters) and reading text that may come from a Windows client.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Unicode -> GBK (code page 936). A character GBK cannot hold becomes '?' and clears *ok.
QByteArray toGbk(QStringView text, bool *ok = nullptr);
// GBK -> Unicode. Malformed bytes become U+FFFD and clear *ok.
QString fromGbk(QByteArrayView bytes, bool *ok = nullptr);

// The GBK code of one character (lead byte << 8 | trail byte for double-byte codes,
// the byte itself for ASCII), or -1 when GBK has no code for it.
int gbkCode(char32_t ch);

// A file written by this client is UTF-8; one written on Windows is GB18030 (a superset of GBK).
// UTF-8 (a BOM is dropped) when the bytes are valid UTF-8, else GB18030.
QString decodeLocalText(QByteArrayView bytes);
