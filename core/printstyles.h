#pragma once
// The print styles of the local catalogue (printcfg) for one print category of the logged-in
// account set, in the catalogue's order (default styles first).

#include <QList>
#include <QString>

struct PrintStyleItem {
    int recId = 0;
    QString styleName;
};

// condition: a fixed category text of the code ("flag1=0 and flag2=9"), never operator input.
// An empty list when the catalogue cannot be read.
QList<PrintStyleItem> OpenPrintStyles(const QString &condition);
