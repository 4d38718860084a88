#pragma once

#include "platform/dataset/Field.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>

namespace data {
class DataSet;
class Param;
}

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

// The field type of a model parameter's kind ("Caracter", "Numérico", "Data"); Unknown for any
// other.
data::FieldType ParameterKindType(const QString& kind);

// A trial value for a statement parameter from the first of a model's parameter rows (NOME,
// TIPO, VALOR_DEFAULT) whose name begins with the parameter's, without regard to case: the row's
// default when it has one, else one space for a text, numberWhenEmpty for a number, today for a
// date and null for any other kind; the parameter takes the kind's type. False, and the
// parameter unchanged, when no row matches.
bool SetTrialValue(data::Param& param, const data::DataSet& rows, double numberWhenEmpty);

// Runs work with the shared connection read-only: nothing it runs can change the database.
// Raises what work raises.
void RunReadOnly(const std::function<void()>& work);
