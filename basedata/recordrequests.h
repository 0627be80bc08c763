#pragma once
// Pieces the company and product requests share.

#include <QString>

// text in single quotes, its quotes doubled.
QString SqlQuoted(const QString &text);
// The duplicate test of a new record's code ("tablecode='K1'").
QString CodeCondition(const QString &code);
// The billflag of an insert: 1 when the code is empty and the server numbers it.
int CodeBillflag(const QString &code);
