/*
 * Wrappers that bind arguments to statements from Rotinas_sql and run them on the shared
 * DBXConnection, plus helpers that read a model's parameter rows. Sequence and role lookups read
 * the first row of a query. The value list routines delete or insert CLAUSULA_IN rows grouped by
 * an integer key, and the insert statement is chosen by the value's type. RunReadOnly passes work
 * to the connection's read-only mode.
 */
#include "Rotinas.h"

#include "Rotinas_sql.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Params.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"

#include <QDate>
#include <QDateTime>

double NextSequenceValue(const QString& sequenceName)
{
    const QString name = sequenceName.trimmed();
    // Any failure below is caught and replaced by one error naming the trimmed sequence: the query
    // raising, no row, or a SEQUENCIAL that is not a number.
    try {
        // The name fills the statement's %1, so it becomes part of the SQL text, not a bound
        // value.
        sql::Query q(DBXConnection(), Rotinas_sql::NextSequenceValue, {name});
        q.exec();
        if (!q.next())
            throw sql::Error(QString());
        bool ok = false;
        const double value = q.value(QStringLiteral("SEQUENCIAL")).toDouble(&ok);
        if (!ok)
            throw sql::Error(QString());
        return value;
    } catch (const std::exception&) {
        throw sql::Error(QStringLiteral("Sequence ") + name + QStringLiteral(" não existe!"));
    }
}

bool UserHasRole(const QString& roleName)
{
    sql::Query q(DBXConnection(), Rotinas_sql::UserHasRole);
    q.bind(QStringLiteral("ROLE"), roleName);
    q.exec();
    // The query yields a row only when the connected user holds the role, so having a first row is
    // the answer.
    return q.next();
}

void ClearValueList(qint32 key)
{
    sql::Query q(DBXConnection(), Rotinas_sql::ClearValueList);
    q.bind(QStringLiteral("Chave"), key);
    q.exec();
}

void AddValueListItem(qint32 key, const QVariant& value)
{
    const sql::Statement* statement = nullptr;
    QVariant data;
    // The case picks both the statement, and so the CLAUSULA_IN column, and the converted value;
    // unlisted kinds such as qint64 or unsigned int leave statement null.
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        statement = &Rotinas_sql::AddValueListNumero;
        data = value.toDouble();
        break;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        statement = &Rotinas_sql::AddValueListData;
        data = value.toDateTime();
        break;
    case QMetaType::QString:
        statement = &Rotinas_sql::AddValueListCaracter;
        data = value.toString();
        break;
    default:
        // A user type's id is not a constant, so Currency cannot be a case label; tenThousandths
        // 12345 is stored as 1.2345.
        if (value.typeId() == qMetaTypeId<Currency>()) {
            statement = &Rotinas_sql::AddValueListNumero;
            data = value.value<Currency>().toDouble();
        }
    }
    if (!statement)
        throw sql::Error(QStringLiteral("Tipo de dado inválido!"));
    sql::Query q(DBXConnection(), *statement);
    q.bind(QStringLiteral("CHAVE"), key);
    q.bind(QStringLiteral("DADOS"), data);
    q.exec();
}

data::FieldType ParameterKindType(const QString& kind)
{
    if (kind == u"Caracter")
        return data::FieldType::String;
    if (kind == u"Numérico")
        return data::FieldType::Float;
    if (kind == u"Data")
        return data::FieldType::DateTime;
    return data::FieldType::Unknown;
}

bool SetTrialValue(data::Param& param, const data::DataSet& rows, double numberWhenEmpty)
{
    const int name = rows.fieldIndex(QStringLiteral("NOME"));
    int found = -1;
    // Stops at the first row whose NOME begins with the parameter's name, ignoring case: parameter
    // DATA matches row DATA_INICIAL. With no NOME column the loop never runs.
    for (int r = 0; name >= 0 && r < rows.recordCount() && found < 0; ++r) {
        if (rows.valueAt(r, name).toString().startsWith(param.name(), Qt::CaseInsensitive))
            found = r;
    }
    if (found < 0)
        return false;
    const data::FieldType type = ParameterKindType(rows.valueAt(found, rows.fieldIndex(QStringLiteral("TIPO"))).toString());
    const QVariant defaultValue = rows.valueAt(found, rows.fieldIndex(QStringLiteral("VALOR_DEFAULT")));
    param.setDataType(type);
    // A null default counts as empty and takes the kind's fallback.
    const QString initial = defaultValue.isNull() ? QString() : defaultValue.toString();
    if (!initial.isEmpty())
        param.setValue(initial);
    else if (type == data::FieldType::String)
        param.setValue(QStringLiteral(" "));
    else if (type == data::FieldType::Float)
        param.setValue(numberWhenEmpty);
    else if (type == data::FieldType::DateTime)
        param.setValue(QDateTime(QDate::currentDate(), QTime(0, 0)));
    else
        param.setValue(QVariant());
    return true;
}

void RunReadOnly(const std::function<void()>& work)
{
    DBXConnection().runReadOnly(work);
}
