#pragma once

#include "Backend.h"

#include <QObject>
#include <QMap>

#include <functional>
#include <memory>

namespace sql {

// The program's database connection. Parameters (DATABASE, USER_NAME, PASSWORD and entries of
// the program's own such as "DEFAULT COMPANY") are named without regard to case.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    QString param(const QString& name) const;
    void setParam(const QString& name, const QString& value);

    // Opens with the current parameters, then runs afterConnect. Raises sql::Error on failure;
    // a failed preparation closes the connection again.
    void open();
    void close();
    bool connected() const;

    Dialect dialect() const;
    Backend& backend() const;
    // The backend for the next statement. A connection the server has lost is opened again and
    // prepared (afterConnect) first, outside a transaction; raises sql::Error saying so when that
    // is not possible.
    Backend& backendForStatement();
    // The message of a statement that failed because the connection was lost: the server's words
    // and what the user does next.
    QString lostMessage(const QString& serverText) const;

    // The time limit of one statement on the server, in milliseconds (0: none), kept for every
    // later open.
    void setStatementTimeout(int ms);
    int statementTimeout() const { return m_statementTimeoutMs; }
    // Runs one call to the server under the backend's watch; raises sql::Error when the server
    // did not answer in time.
    bool watched(Backend& backend, const std::function<bool()>& call);
    // True when the last watched call was cut off for outlasting the time limit.
    bool cutOff() const { return m_cutOff; }

    // Transactions on the connection (read committed where the server has levels).
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }
    // A savepoint in the transaction, so that a refused statement is undone alone (PostgreSQL
    // refuses every later statement of a transaction in which one failed).
    void savepoint(const QString& name);
    void rollbackToSavepoint(const QString& name);
    void releaseSavepoint(const QString& name);

    // Runs work with the session unable to change anything: a read-only transaction (a read-only
    // savepoint inside an open one) on servers, query_only on the embedded server. A statement
    // that writes raises the server's refusal. Nested calls share the outer one.
    void runReadOnly(const std::function<void()>& work);
    // runReadOnly, with every read of the work seeing the database as the first one found it
    // (a query run twice gives the same rows): a repeatable-read transaction on servers, one read
    // transaction on the embedded server. Inside a transaction or a read-only run already open,
    // the work runs as runReadOnly runs it there.
    void runSnapshot(const std::function<void()>& work);

    // Runs every time the connection has just opened.
    std::function<void(Connection&)> afterConnect;

signals:
    // Emitted before the connection closes; statements and data sets attached to it close.
    void closing();
    // Emitted after a statement ran: "unit.name" for a catalogue statement, the text otherwise.
    void executed(const QString& statement);

private:
    void reconnect();
    // work read-only in a transaction of its own, committed when it ends and rolled back when it
    // raises. setting: the statement that makes a server's transaction so; none on the embedded
    // server, where work runs as runReadOnly runs it.
    void inReadTransaction(const QString& setting, const std::function<void()>& work);

    QMap<QString, QString> m_params; // upper-case names
    std::unique_ptr<Backend> m_backend;
    bool m_inTransaction = false;
    bool m_readTransaction = false; // the open transaction is runReadOnly's own
    int m_readOnlyDepth = 0;
    int m_statementTimeoutMs = 0;
    bool m_cutOff = false;
};

} // namespace sql
