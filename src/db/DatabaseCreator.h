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

// The demo accounts: GERENTE (administrator) and VENDEDOR (plain user).
QList<Account> demoAccounts();

// Creates an embedded company database at path (and its catalogue beside it) with every object
// the program relies on, the roles ZEKTA_USER (with the given password) and ZEKTA_ADMIN, and,
// with demo, demo accounts, business tables, groups and models. Refuses to overwrite; on failure
// nothing is left behind. Raises std::runtime_error.
void createDatabase(const QString& path, const QString& rolePassword, bool demo);

// Adds a user account with a salted hash of its password and the given role grants.
void addUser(const QString& path, const Account& account);

// Splits a script into statements: each ends with ";" at the end of a line; "--" lines are skipped.
QStringList splitScript(const QString& script);

} // namespace db
