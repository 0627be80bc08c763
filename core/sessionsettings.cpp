/*
 * Holds the single session record, composes the server's base address and converts the text rows
 * of the system settings into typed fields. ApplySystemSettings finds the two columns and hands
 * each row to ApplySystemSetting, which picks the field by key and converts the value through the
 * small parsers. The parsers leave their target alone on failure, and their callers then put in
 * the default.
 */
#include "sessionsettings.h"

#include "platform/memtable.h"

#include <cmath>

SessionSettings &Session()
{
    // Created on the first call, which C++ makes thread-safe; later access to the plain fields is
    // not locked.
    static SessionSettings instance;
    return instance;
}

QString MakeServerBaseUrl(const QString &host, const QString &portText, const QString &versionText)
{
    // The parts are inserted as given, without trimming or escaping. The closing slash lets a name
    // be appended directly.
    return QStringLiteral("http://") + host + QLatin1Char(':') + portText + QStringLiteral("/OrvelSrv/")
        + versionText + QStringLiteral("/TServerMethods1/");
}

namespace {

bool parseInt(const QString &text, int &out)
{
    bool ok = false;
    // Base 10 is fixed, so "010" is 10 and "0x10" fails, as do "2.0", an empty text and a number
    // too large for int.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

bool parseDouble(const QString &text, double &out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);  // "." as the decimal separator
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// A switch whose text is not an integer takes its default (off).
bool setSwitch(bool &field, const QString &value)
{
    int v = 0;
    const bool ok = parseInt(value, v);
    // Any integer but 0 switches on, "-1" included; "true" is not an integer and therefore gives
    // off and a false result.
    field = ok && v != 0;
    return ok;
}

void setNumber(int &field, const QString &value, int fallback)
{
    if (!parseInt(value, field))
        field = fallback;
}

}  // namespace

bool ApplySystemSetting(SessionSettings &s, const QString &key, const QString &value)
{
    // Keys are compared exactly, including case.
    if (key == u"pagesize_p")
        return true;
    if (key == u"printpreview")
        return setSwitch(s.PrintPreview, value);
    if (key == u"softname") {
        s.SoftName = value;
        return true;
    }
    if (key == u"useaccountname")
        return setSwitch(s.UseAccountName, value);
    if (key == u"printpicflag") {
        if (parseInt(value, s.PrintPicFlag))
            return true;
        s.PrintPicFlag = 0;
        return false;
    }
    if (key == u"amtminus")
        return setSwitch(s.AmtMinus, value);
    if (key == u"amtunit") {
        s.AmtUnit = value;
        return true;
    }
    if (key == u"printfixed")
        return setSwitch(s.PrintFixed, value);
    if (key == u"repeatprint")
        return setSwitch(s.RepeatPrint, value);
    if (key == u"lower2upper")
        return setSwitch(s.Lower2Upper, value);
    if (key == u"editbillcode")
        return setSwitch(s.EditBillCode, value);
    if (key == u"editbilldate")
        return setSwitch(s.EditBillDate, value);
    if (key == u"taxrate") {
        // "0.13" is stored as 0.13, while "13%" does not convert and gives 0. Unlike a bad switch,
        // this still returns true.
        if (!parseDouble(value, s.TaxRate))
            s.TaxRate = 0.0;
        return true;
    }
    if (key == u"defaultprint")
        return setSwitch(s.DefaultPrint, value);

    struct NumberKey {
        const char16_t *key;
        int SessionSettings::*field;
        int fallback;
    };
    // The last column applies only to text that does not convert: "abc" gives 2 for point_qty and
    // 1 for comma_qty. A key without a row keeps the field's present value.
    static const NumberKey numbers[] = {
        {u"point_qty", &SessionSettings::PointQty, 2},
        {u"point_price", &SessionSettings::PointPrice, 2},
        {u"point_amt", &SessionSettings::PointAmt, 2},
        {u"point_ratio", &SessionSettings::PointRatio, 2},
        {u"comma_qty", &SessionSettings::CommaQty, 1},
        {u"comma_price", &SessionSettings::CommaPrice, 1},
        {u"comma_amt", &SessionSettings::CommaAmt, 1},
    };
    for (const NumberKey &n : numbers) {
        if (key == QStringView(n.key)) {
            setNumber(s.*(n.field), value, n.fallback);
            return true;
        }
    }
    return true;  // any other key is ignored
}

bool ApplySystemSettings(SessionSettings &s, const MemTable &rows)
{
    const int keyField = rows.fieldIndex(u"cfgkey");
    const int valueField = rows.fieldIndex(u"cfgvalues");
    if (keyField < 0 || valueField < 0)
        return false;
    // The result of each row is dropped on purpose of the loop: a value that does not convert
    // takes its default and the following rows are still applied.
    for (int row = 0; row < rows.rowCount(); ++row)
        ApplySystemSetting(s, rows.text(row, keyField), rows.text(row, valueField));
    return true;
}
