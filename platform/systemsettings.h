#pragma once
// The system-wide settings file /etc/orvel-client/client.ini: written by the administrator, only
// read by the client. Settings that decide whom the client trusts (the upgrade public key, the
// vendor's web address) are read from here, never from the per-user config.ini; the build's
// default stands beneath each. A file that anyone but root or the current user may change is not
// read.

#include <QString>

QString SystemSettingsPath();
void SetSystemSettingsPath(const QString &path);  // tests point it elsewhere; "" = the default again

// The trimmed value of key in section; buildDefault when the file, the key or its value is absent.
QString SystemSetting(const QString &section, const QString &key, const QString &buildDefault = {});
