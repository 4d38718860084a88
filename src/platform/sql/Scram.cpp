/*
 * Derives SCRAM-SHA-256 keys from a password through PBKDF2 and HMAC, builds PostgreSQL-form
 * verifiers with a fresh salt, and parses the iterations and salt back out of a verifier or its
 * parameter part; PostgresBackend::handOver uses scramParameters and scramKeys together to get a
 * role's client key.
 */
#include "Scram.h"

#include "PasswordHash.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace sql {

namespace {

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    // Qt takes the message first and the key second.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

} // namespace

ScramKeys scramKeys(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray salted = pbkdf2Sha256(password, salt, iterations);
    ScramKeys keys;
    keys.clientKey = hmac(salted, QByteArrayLiteral("Client Key"));
    keys.storedKey = QCryptographicHash::hash(keys.clientKey, QCryptographicHash::Sha256);
    keys.serverKey = hmac(salted, QByteArrayLiteral("Server Key"));
    return keys;
}

QString scramVerifier(const QString& password, int iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    // The 16 salt bytes come from the system random generator.
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const ScramKeys keys = scramKeys(password, salt, iterations);
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(keys.storedKey.toBase64()),
             QString::fromLatin1(keys.serverKey.toBase64()));
}

bool scramParameters(const QString& text, int* iterations, QByteArray* salt)
{
    QString part = text;
    if (text.startsWith(QLatin1String("SCRAM-SHA-256$"))) {
        // A full verifier splits into three parts, the prefix, "<iterations>:<salt>" and
        // "<StoredKey>:<ServerKey>", and the middle is used; text without the prefix is taken as
        // the parameter part itself.
        const QStringList parts = text.split(u'$');
        if (parts.size() != 3)
            return false;
        part = parts[1];
    }
    const QStringList fields = part.split(u':');
    if (fields.size() != 2)
        return false;
    bool ok = false;
    *iterations = fields[0].toInt(&ok);
    const auto decoded = QByteArray::fromBase64Encoding(fields[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Iterations must lie from 1 to 10000000 and the salt must be valid, non-empty base64, so
    // "4096:" fails; *iterations may already be written when false is returned.
    if (!ok || *iterations < 1 || *iterations > 10000000 || !decoded || decoded.decoded.isEmpty())
        return false;
    *salt = decoded.decoded;
    return true;
}

} // namespace sql
