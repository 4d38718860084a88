/*
 * Hashes and checks passwords with PBKDF2-HMAC-SHA256 through OpenSSL. hashPassword draws a fresh
 * random salt and stores "pbkdf2-sha256$iterations$salt$key", with salt and key in base64.
 * verifyPassword parses that form, derives the key again with the stored salt and iteration count,
 * and compares the results.
 */
#include "PasswordHash.h"

#include <QRandomGenerator>
#include <QStringList>

#include <openssl/evp.h>

#include <stdexcept>

namespace sql {

QByteArray pbkdf2Sha256(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    // 32 bytes is the size of a SHA-256 digest.
    QByteArray key(32, Qt::Uninitialized);
    // OpenSSL returns 1 on success; any other result throws.
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed in OpenSSL");
    return key;
}

QString hashPassword(const QString& password, int iterations)
{
    QByteArray salt(16, Qt::Uninitialized);
    // Each hash gets 16 new random bytes from the system generator, so hashing the same password
    // twice gives different strings.
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(pbkdf2Sha256(password, salt, iterations).toBase64()));
}

bool verifyPassword(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(u'$');
    // Malformed input gives false rather than throwing. It needs exactly four fields, the scheme
    // tag, and a positive integer count.
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = pbkdf2Sha256(password, QByteArray::fromBase64(parts[2].toLatin1()), iterations);
    // An empty or wrong-length expected key is rejected.
    if (expected.size() != actual.size() || expected.isEmpty())
        return false;
    // Every byte is compared without stopping early, and the OR of all differences is zero only
    // when the keys match.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

} // namespace sql
