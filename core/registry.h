#pragma once
// The start-up registry of window factories and hooks: every unit registers its windows and
// hooks once, before the main window exists. A second registration under the same name is a
// fault of the wiring, never a silent replacement: it is recorded, and the program refuses to
// start while any is recorded (RegistrationErrors).

#include <QString>
#include <QStringList>

#include <utility>

// Records that what (a hook or a registry) got a second registration under name.
void NoteDuplicateRegistration(const QString &what, const QString &name = QString());
// The duplicate registrations recorded so far ("SetCommandWindow: B_S_RKCX").
QStringList RegistrationErrors();
void ClearRegistrationErrors();

// Fills one hook: setting it while it is set is a duplicate (recorded); an empty function
// clears it (tests put their own in and take it out).
template <typename Fn>
void SetHook(Fn &slot, Fn fn, const char *what)
{
    if (fn && slot)
        NoteDuplicateRegistration(QString::fromLatin1(what));
    slot = std::move(fn);
}

// The same for a hook keyed by a name or a number (command, kind, table).
template <typename Map, typename Key, typename Fn>
void SetKeyedHook(Map &map, const Key &key, Fn fn, const char *what, const QString &keyText)
{
    if (fn && map.value(key))
        NoteDuplicateRegistration(QString::fromLatin1(what), keyText);
    if (fn)
        map.insert(key, std::move(fn));
    else
        map.remove(key);
}
