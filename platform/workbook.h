#pragma once
// Reads the sheets of an .xls (OLE2, BIFF5/BIFF8) or .xlsx/.xlsm (ZIP) workbook, every cell as
// text. The format is told by the first bytes, never by the file name. No widgets; safe on a
// worker thread (one reader per thread).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Caps checked before memory is taken for the file, an unpacked part or the cells.
struct WorkbookLimits {
    qint64 maxFileBytes = qint64(256) << 20;      // the workbook file
    qint64 maxUnpackedBytes = qint64(512) << 20;  // the parts of a ZIP workbook, together
    qint64 maxCells = 20'000'000;                 // rows x columns of one sheet
};

// One sheet: row 1 names the columns; rows holds sheet rows 2 to the last non-empty row (blank
// rows inside kept), each with columns.size() texts.
struct WorkbookSheet {
    QString name;
    QStringList columns;
    QVector<QStringList> rows;
};

// The text shown in front of every reason why a workbook cannot be read.
QString WorkbookErrorText(const QString &reason);

// The text of a number cell: integer values without ".0", others with up to 15 significant digits,
// always as a plain decimal ("1234567.5", "0.000001234", never an exponent); empty for a value
// that is not finite.
QString WorkbookNumberText(double value);
// The text of a date serial of the 1900 or the 1904 date system: "yyyy-mm-dd", with " hh:mm:ss"
// when it has a time of day; empty when out of range.
QString WorkbookDateText(double serial, bool date1904);
// Whether a number format code shows a date or time (y, m, d, h or s outside quotes and brackets).
bool IsDateFormatCode(const QString &code);

class WorkbookReader {
public:
    explicit WorkbookReader(WorkbookLimits limits = {});
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader &) = delete;
    WorkbookReader &operator=(const WorkbookReader &) = delete;

    // Opens the file and lists its sheets in workbook order. False with the reason in *error.
    bool open(const QString &path, QString *error);
    // The same over bytes in memory.
    bool openData(const QByteArray &data, QString *error);
    void close();

    QStringList sheetNames() const;
    // Reads one sheet whole. False with the reason in *error.
    bool readSheet(int index, WorkbookSheet &out, QString *error);
    bool readSheet(const QString &name, WorkbookSheet &out, QString *error);

private:
    struct Impl;
    Impl *d;
};
