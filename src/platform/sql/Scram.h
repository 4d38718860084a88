#pragma once

#include <QByteArray>
#include <QString>

namespace sql {

// The SCRAM-SHA-256 keys of a password (RFC 5802, RFC 7677), computed on the client so that the
// password never reaches a server. The password is taken as its UTF-8 bytes.
struct ScramKeys {
    QByteArray clientKey; // HMAC(SaltedPassword, "Client Key")
    QByteArray storedKey; // SHA-256(ClientKey)
    QByteArray serverKey; // HMAC(SaltedPassword, "Server Key")
};

ScramKeys scramKeys(const QString& password, const QByteArray& salt, int iterations);

// A verifier in PostgreSQL's form, "SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>"
// (base64), with a new random salt of 16 bytes.
QString scramVerifier(const QString& password, int iterations = 4096);

// The iterations and salt of such a verifier, or of its "<iterations>:<salt>" part. False when
// the text is neither.
bool scramParameters(const QString& text, int* iterations, QByteArray* salt);

} // namespace sql
