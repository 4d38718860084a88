#include "Rotinas.h"

#include "Rotinas_sql.h"
#include "platform/sql/Error.h"
#include "platform/sql/Query.h"
#include "platform/sql/SharedConnection.h"

#include <QDateTime>

double NextSequenceValue(const QString& sequenceName)
{
    const QString name = sequenceName.trimmed();
    try {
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
