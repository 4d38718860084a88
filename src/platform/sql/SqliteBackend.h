#pragma once

#include "Backend.h"

#include <QStringList>

namespace sql {

// The embedded company server: a SQLite file attached as ZEKTA and its catalogue file
// (the same path plus ".sys") attached as SYS. The connection registers the functions the
// schema needs and checks the account's password when it opens.
class SqliteBackend : public Backend {
public:
    struct Session {
        QString user;
        qint64 userId = 0;
        QStringList enabledRoles;
        QVariant company;
        bool nlsSet = false;
    };

    SqliteBackend();
    ~SqliteBackend() override;

    Dialect dialect() const override { return Dialect::Sqlite; }
    void open(const LoginParams& login) override;
    void close() override;
    bool isOpen() const override;
    QSqlDatabase database() const override;
    QVariant bindValue(const QVariant& value) const override;
    QList<QMetaType> columnTypes(const QString& preparedText, const QSqlRecord& record) const override;

    const Session& session() const { return m_session; }

    static QString catalogPath(const QString& database);
    // A file: URI that opens an existing file for reading and writing, never creating it.
    static QString fileUri(const QString& path, const char* mode = "rw");
    // Registers the server's functions on a raw SQLite connection handle.
    static void registerFunctions(void* sqliteHandle, Session* session);

private:
    QString attach(const QString& path, const QString& catalog);
    void authenticate(const LoginParams& login);

    QString m_name;
    Session m_session;
};

} // namespace sql
