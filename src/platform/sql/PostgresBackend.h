#pragma once

#include "Backend.h"
#include "platform/Watchdog.h"

#include <QList>
#include <QPair>

struct pg_conn;

namespace sql {

// Where a PostgreSQL server is, as the login window's "Banco" names it:
//   postgresql://host[:port]/database[?option=value&...]   (or postgres://)
//   service=NAME, or a bare NAME (letters, digits, _ -) that is no existing file:
//   a service of pg_service.conf
// User and password never travel in the address: they come from the login.
struct PgAddress {
    QString host;
    int port = -1;
    QString database;
    QString service;
    QList<QPair<QString, QString>> options; // further libpq settings, e.g. sslmode

    // Raises sql::Error with a clear message for an address it cannot use.
    static PgAddress parse(const QString& text);
    // The same server, another database (a URI address only).
    PgAddress withDatabase(const QString& name) const;
};

// True when the text names a PostgreSQL server rather than an embedded database file.
bool isPostgresAddress(const QString& database);

// Opens a QPSQL connection under connectionName, with the user and password as given (empty:
// libpq's own defaults) and a connect timeout of a few seconds unless the address sets one.
// Raises sql::Error with the server's or the client library's message.
QSqlDatabase openPostgres(const QString& connectionName, const PgAddress& address,
                          const QString& user, const QString& password);

// The message of a QPSQL error: the server's text without severity label or SQLSTATE.
QString postgresErrorText(const QSqlError& error);

// Hands a secret to the session as the data of a COPY into zekta.zk_entrega_segredo, which no
// statement log holds; ZEKTA.ZK_SEGREDO() reads it back once. Raises sql::Error.
void postgresHandOver(const QSqlDatabase& db, const QString& secret);

// The SCRAM-SHA-256 verifier of an account's password, as CREATE ROLE ... PASSWORD stores it
// unchanged, computed by the client library. Raises sql::Error.
QString postgresPasswordVerifier(const QSqlDatabase& db, const QString& user, const QString& password);

// The client library's connection under a QPSQL database; null when there is none.
::pg_conn* postgresHandle(const QSqlDatabase& db);

// A company database on a PostgreSQL server. The account name is upper-cased, as Oracle's are
// case-insensitive; the server checks the password. Numbers arrive as doubles.
class PostgresBackend : public Backend {
public:
    static constexpr int ConnectTimeoutSeconds = 5;

    PostgresBackend();
    ~PostgresBackend() override;

    Dialect dialect() const override { return Dialect::Postgres; }
    void open(const LoginParams& login) override;
    void close() override;
    bool isOpen() const override;
    bool lost() const override;
    QSqlDatabase database() const override;
    QVariant bindValue(const QVariant& value) const override;
    QString errorText(const QSqlError& error) const override;
    // A role's password is never sent: the proof is the SCRAM client key derived from it with
    // the salt and iterations of the role's verifier (ZEKTA.ZK_SAL_PAPEL).
    void handOver(const QString& secret, const QString& role = QString()) override;
    void setStatementTimeout(int ms) override;
    void startWatch() override;
    bool stopWatch() override;
    // The driver streams rows one at a time and drops them when another statement runs.
    bool streamsRows() const override { return false; }
    bool transactionFailed() const override;

    // How much longer than the statement time limit the client waits for a server that does not
    // answer at all (a stopped process, a dead host) before it cuts the connection.
    static constexpr int WatchMarginMs = 2000;

private:
    QString m_name;
    int m_timeoutMs = 0;
    platform::Watchdog m_watchdog;
};

} // namespace sql
