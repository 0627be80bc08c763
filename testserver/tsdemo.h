#pragma once
// The demo of the vendor's web services (scripts/run.sh): a version file newer than the client,
// an upgrader package signed with a demo key kept in the database folder (its public key, hex,
// beside it in demo-upgrade.pub) and the account name "demo" resolving to this server.

#include <QString>

class TestServer;

bool InstallDemoWeb(TestServer &server, QString *error);
// The demo's public key (hex) of the server's database folder, "" before InstallDemoWeb.
QString DemoUpgradePublicKeyHex(const QString &dbDir);
