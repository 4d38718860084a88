#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace db {

struct Account {
    QString name;
    QString password;
    QStringList roles; // granted directly
};

// An administrator's login to a PostgreSQL server. Empty fields leave the client library's own
// defaults: PGUSER, PGPASSWORD, ~/.pgpass, the service file.
struct AdminLogin {
    QString user;
    QString password;
};

// The demo accounts: GERENTE (administrator) and VENDEDOR (plain user).
QList<Account> demoAccounts();

// Creates a company database with every object the program relies on, the roles ZEKTA_USER
// (with the given password) and ZEKTA_ADMIN, and, with demo, demo accounts, business tables,
// groups and models. Raises std::runtime_error; on failure nothing is left behind.
//  - a file path: an embedded database there and its catalogue beside it, both created
//    owner-only (mode 0600) since they hold the data and the account hashes; never overwrites.
//  - a PostgreSQL address (sql::PgAddress): connects as the administrator, creates the database
//    when a URI names one that does not exist, and refuses one that has the objects already.
//    Roles are server-wide: existing ones, demo accounts included, are kept and get the grants.
void createDatabase(const QString& database, const QString& rolePassword, bool demo,
                    const AdminLogin& admin = {});

// Adds a user account (a salted hash of its password, or a server login role) with the given
// role grants. Refuses an account that exists.
void addUser(const QString& database, const Account& account, const AdminLogin& admin = {});

// Splits a script into statements: each ends with ";" at the end of a line; "--" lines are
// skipped; text between two "$$" (a function body) is never split.
QStringList splitScript(const QString& script);

} // namespace db
