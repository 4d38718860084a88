#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

// A currency amount, in ten-thousandths of the unit.
struct Currency {
    qint64 tenThousandths = 0;
    double toDouble() const { return double(tenThousandths) / 10000.0; }
};
Q_DECLARE_METATYPE(Currency)

// Shared database routines; each runs one statement on the shared DBXConnection.

// The next value of a schema-qualified sequence. Any failure raises
// "Sequence <name> não existe!".
double NextSequenceValue(const QString& sequenceName);

// True when the connected user was granted the role directly (the name as stored: upper case).
bool UserHasRole(const QString& roleName);

// Deletes the value list stored under the key.
void ClearValueList(qint32 key);

// Adds one item to a value list. Accepted kinds: short, int, unsigned char, float, double and
// Currency (a number); QDateTime and QDate (a date); QString (a text). Any other kind, and an
// empty or null value, raises "Tipo de dado inválido!".
void AddValueListItem(qint32 key, const QVariant& value);
