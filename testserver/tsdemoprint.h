#pragma once
// The demo's print templates: while the data scripts run, sample_template(NAME) gives the bytes of
// the client's sample template NAME (a plain file name), NULL when there is no such file.

struct sqlite3;

void RegisterScriptFileFunctions(sqlite3 *db);
