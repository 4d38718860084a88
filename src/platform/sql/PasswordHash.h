#pragma once

#include <QString>

namespace sql {

// Salted, slow password hashes: "pbkdf2-sha256$<iterations>$<salt>$<key>" (base64 parts).
QString hashPassword(const QString& password, int iterations = 120000);
bool verifyPassword(const QString& password, const QString& stored);

} // namespace sql
