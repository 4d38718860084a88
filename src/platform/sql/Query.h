#pragma once

#include "Statement.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <memory>

namespace sql {

class Connection;

// A statement run on a connection: bind by name (without regard to case; a name used twice
// gets the value at both places), execute, then walk the rows. Errors raise sql::Error.
class Query {
public:
    // A catalogue statement, rendered for the connection's dialect.
    Query(Connection& connection, const Statement& statement, const QStringList& args = {});
    // A text written by users (a model's query): sent as it is.
    Query(Connection& connection, const QString& text);
    ~Query();

    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const QString& text() const { return m_text; }
    QStringList parameterNames() const;

    void bind(const QString& name, const QVariant& value);
    void exec();

    bool next();
    QVariant value(const QString& column) const;
    QVariant value(int index) const;
    QSqlRecord record() const;
    int numRowsAffected() const;

private:
    Connection& m_connection;
    QString m_text;
    QString m_label; // what executed() reports
    QMap<QString, QVariant> m_binds; // upper-case names
    std::unique_ptr<QSqlQuery> m_query;
};

} // namespace sql
