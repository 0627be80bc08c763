#pragma once
// Secrets kept for the current user (the server verification code, a remembered password):
// encrypted with a per-user key (libsodium secretbox) and stored as "v1:" + base64(nonce + box).
// The key is a random 32-byte file, mode 0600, in a folder of mode 0700 in the user's config
// folder, made on first use. A key file that is not the user's own plain file or that others may
// read or write, or a folder that is not the user's own or that others may write, is not used.
//
// A stored value without the "v1:" prefix was written in clear by an older client: it is read
// unchanged (and protected at its next write). A "v1:" value that cannot be decrypted (another
// user's key, a damaged value, no key file) reads as empty.

#include <QString>

// "" stays "". Returns "" and sets *ok false when the key cannot be had: never the clear text.
QString ProtectSecret(const QString &clear, bool *ok = nullptr);

QString UnprotectSecret(const QString &stored);

bool IsProtectedSecret(const QString &stored);

// The key file (default: <user config folder>/orvel-client/secret.key). Tests point it elsewhere.
QString SecretKeyFilePath();
void SetSecretKeyFilePath(const QString &path);
