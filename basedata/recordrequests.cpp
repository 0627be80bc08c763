/*
 * Quotes text for SQL, so code K'1 is tested as tablecode='K''1', and flags inserts with empty
 * codes.
 */
#include "recordrequests.h"

#include "core/texthelpers.h"

QString SqlQuoted(const QString &text)
{
    return QStringLiteral("'") + QuotedSQLText(text) + QStringLiteral("'");
}

QString CodeCondition(const QString &code)
{
    return QStringLiteral("tablecode=") + SqlQuoted(code);
}

int CodeBillflag(const QString &code)
{
    return code.isEmpty() ? 1 : 0;
}
