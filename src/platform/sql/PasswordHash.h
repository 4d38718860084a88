#pragma once

#include <QString>

#include <QByteArray>

namespace sql {

// PBKDF2 with HMAC-SHA-256, 32 bytes (OpenSSL's: Qt's allocates anew for each round).
QByteArray pbkdf2Sha256(const QString& password, const QByteArray& salt, int iterations);

// Salted, slow password hashes: "pbkdf2-sha256$<iterations>$<salt>$<key>" (base64 parts).
QString hashPassword(const QString& password, int iterations = 120000);
bool verifyPassword(const QString& password, const QString& stored);

} // namespace sql
