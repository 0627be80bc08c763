/*
 * Keeps the duplicate-registration messages in one function-local list, built on first use so that
 * a registration made during static initialisation finds it ready; its mutex guards recording,
 * copying and clearing alike.
 */
#include "registry.h"

#include <QMutex>

namespace {

struct Errors {
    QMutex lock;
    QStringList list;
};

Errors &errors()
{
    static Errors e;
    return e;
}

}  // namespace

void NoteDuplicateRegistration(const QString &what, const QString &name)
{
    Errors &e = errors();
    QMutexLocker hold(&e.lock);
    e.list << (name.isEmpty() ? what : what + QStringLiteral(": ") + name);
}

QStringList RegistrationErrors()
{
    Errors &e = errors();
    QMutexLocker hold(&e.lock);
    return e.list;
}

void ClearRegistrationErrors()
{
    Errors &e = errors();
    QMutexLocker hold(&e.lock);
    e.list.clear();
}
