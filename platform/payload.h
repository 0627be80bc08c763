#pragma once
// The table payload: a memory table in the memory-table framework's JSON storage format,
// travelling as base64 text that may carry CR/LF line breaks.

#include "memtable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Loads JSON storage text (a UTF-8 BOM is skipped) into table, replacing what it held.
// On any error the table is left closed and error (when given) says why.
bool loadPayloadJson(MemTable &table, QByteArrayView json, QString *error = nullptr);
// Decodes base64 (CR/LF and other white space ignored) and loads it. 0 decoded bytes:
// the table is closed and true is returned (an empty payload is not an error).
bool loadPayloadBase64(MemTable &table, QByteArrayView base64, QString *error = nullptr);

struct PayloadWriteOptions {
    bool withChanges = true;      // row states, original values and deleted rows of the change log
    int lineLength = 0;           // base64 only: CR LF after every lineLength characters (0 = one line)
};
QByteArray savePayloadJson(const MemTable &table, const PayloadWriteOptions &options = {});
QByteArray savePayloadBase64(const MemTable &table, const PayloadWriteOptions &options = {});

// Base64 decoding that skips CR, LF, blanks and tabs; false on any other invalid character.
bool decodeBase64Lenient(QByteArrayView text, QByteArray &out);

// Base64 text of data (CR LF after every lineLength characters when lineLength > 0).
QByteArray encodeBase64Lines(QByteArrayView data, int lineLength = 0);

// The DataType name a field kind is written with, and the kind a DataType name loads as
// (unknown names load as WideText).
QString payloadTypeName(const FieldDef &field);
FieldKind payloadFieldKind(QStringView typeName, bool autoInc = false, bool fixedLen = false);

// A deterministic table of rows x 20 mixed columns (integers, texts, amounts, dates, date-times,
// booleans, some NULL), for benchmarks and load tests.
MemTable makeSamplePayloadTable(int rows);
