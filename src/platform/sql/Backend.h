#pragma once

#include "Statement.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

namespace sql {

// Login data of a connection.
struct LoginParams {
    QString database;
    QString userName;
    QString password;
};

// One kind of database server behind a Connection.
class Backend {
public:
    virtual ~Backend() = default;
    virtual Dialect dialect() const = 0;
    // Opens and authenticates; raises sql::Error with the server's message on failure.
    virtual void open(const LoginParams& login) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // True when a connection that was open no longer reaches its server (the server ended the
    // session, restarted, or the network dropped it).
    virtual bool lost() const { return !isOpen(); }
    virtual QSqlDatabase database() const = 0;
    // A value as the server's driver wants it bound.
    virtual QVariant bindValue(const QVariant& value) const { return value; }
    // The time limit of one statement on the server (0: none), for the session now and after.
    virtual void setStatementTimeout(int /*ms*/) {}
    // Watch one call to the server: a call that outlasts the statement time limit by a margin
    // is cut off and the connection is lost. stopWatch() answers true when it cut the call.
    virtual void startWatch() {}
    virtual bool stopWatch() { return false; }
    // Hands a secret to the session outside any statement text, for the next statement to read
    // (on PostgreSQL with ZEKTA.ZK_SEGREDO()). When the secret is the password of a role, a
    // server that can check a proof gets the proof instead. Raises sql::Error where the server
    // has no way.
    virtual void handOver(const QString& secret, const QString& role = QString());
    // The server's message for a failed statement; a refusal by a reference between tables is
    // explained first in the user's words.
    virtual QString errorText(const QSqlError& error) const;
    // The explanation of a refused reference, followed by the server's text.
    static QString referenceRefused(const QString& serverText);
    // The same for a write attempted where only reads run (a stored query), and for a change
    // the server's access rules do not allow the user.
    static QString writeRefused(const QString& serverText);
    static QString accessRefused(const QString& serverText);
    // The usual faults of a typed statement (a misspelt word, a table, column or function that
    // does not exist), explained in the user's words before the server's text.
    enum class StatementFault { Syntax, Incomplete, NoTable, NoColumn, NoFunction, Ambiguous, ZeroDivision,
                                TypeMismatch };
    static QString statementFault(StatementFault fault, const QString& name, const QString& serverText);
    // The declared type of each result column of a prepared statement (invalid: unknown, the
    // values decide); by default the driver's.
    virtual QList<QMetaType> columnTypes(const QString& preparedText, const QSqlRecord& record) const;
    // False when a statement must take its whole result at once, so that another statement
    // can run on the connection before all rows have been read.
    virtual bool streamsRows() const { return true; }
    // True while the session's transaction has failed and takes no statement until it ends.
    virtual bool transactionFailed() const { return false; }
    // A condition no row meets, for a statement that only asks for the column list
    // ("ROWNUM = 0" on Oracle).
    virtual QString noRowsCondition() const;
};

// The backend that serves a "Banco" text: a PostgreSQL address (see PgAddress) or else the
// path of an embedded database file.
std::unique_ptr<Backend> createBackend(const QString& database);

} // namespace sql
