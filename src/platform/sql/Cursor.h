#pragma once

#include <QPointer>
#include <QSqlRecord>
#include <QVariant>
#include <QVector>

#include <memory>

class QSqlQuery;

namespace sql {

class Connection;
class Query;
class Backend;

// A statement whose rows are read a packet at a time, for a data set that fetches on demand.
// Where the driver streams rows the statement stays open between packets; on PostgreSQL (whose
// driver takes a whole result at once) it runs as a server cursor that hands out each packet.
// Other statements may run on the connection between packets. Errors raise sql::Error.
class Cursor {
public:
    Cursor(Connection& connection, const QString& text);
    ~Cursor();

    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Binds the token at a position (0-based, in order of appearance).
    void bindAt(int index, const QVariant& value);
    void exec();

    // Up to count rows; fewer (or none) once the result is exhausted.
    QList<QVector<QVariant>> fetch(int count);
    bool atEnd() const { return m_atEnd; }

    // The result's columns and their declared types (after exec).
    QSqlRecord record() const { return m_record; }
    QList<QMetaType> columnTypes() const { return m_types; }

private:
    QList<QVector<QVariant>> read(QSqlQuery& q, int count);
    void closeServerCursor();
    [[noreturn]] void fail(Backend& backend, const QSqlQuery& q);

    QPointer<Connection> m_connection;
    QString m_text;
    QMap<int, QVariant> m_binds;
    std::unique_ptr<Query> m_query; // the open statement (streaming drivers)
    QString m_serverCursor;         // the server cursor's name (PostgreSQL)
    QList<QVector<QVariant>> m_pending; // rows read ahead to learn the columns
    QSqlRecord m_record;
    QList<QMetaType> m_types;
    bool m_atEnd = false;
};

} // namespace sql
