#pragma once

#include "Statement.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <memory>
#include <optional>

namespace sql {

class Backend;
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
    // Binds the token at a position (0-based, in order of appearance); wins over bind().
    void bindAt(int index, const QVariant& value);
    void exec();

    bool next();
    QVariant value(const QString& column) const;
    QVariant value(int index) const;
    QSqlRecord record() const;
    // The declared type of each result column (see Backend::columnTypes).
    QList<QMetaType> columnTypes() const;
    int numRowsAffected() const;

private:
    [[noreturn]] void fail(Backend& backend);

    Connection& m_connection;
    QString m_text;
    QString m_label; // what executed() reports
    QString m_prepared;
    QMap<QString, QVariant> m_binds; // upper-case names
    QMap<int, QVariant> m_positional;
    std::unique_ptr<QSqlQuery> m_query;
    std::optional<QString> m_secret; // handed to the session before the statement runs
    QString m_secretRole; // the role whose password m_secret is, if it is one
};

} // namespace sql
