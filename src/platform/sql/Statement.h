#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace sql {

// The SQL dialect a connection speaks. Oracle is the text the program is written in.
enum class Dialect { Oracle, Sqlite, Postgres };

// One statement of a unit's catalogue: its Oracle text, exactly as the program sends it to an
// Oracle server, and the equivalents of backends that cannot run that text as written.
// Run-time words (a sequence name, a setting) are written %1, %2, ... and filled by render().
struct Statement {
    const char* unit;
    const char* name;
    QString oracle;
    QMap<Dialect, QString> equivalents = {};
    // The argument (1-based) that is a secret, 0 for none. A dialect whose text does not hold its
    // marker gets it outside the statement text (Backend::handOver), so that no statement log
    // holds it.
    int secretArgument = 0;
    // The role whose password the secret is, if it is one: a backend that can prove the password
    // without sending it hands over the proof instead.
    const char* secretRole = nullptr;

    // The text for a dialect. Arguments must be plain SQL words (letters, digits, _ $ # .);
    // anything else raises sql::Error, so an argument can never change what a statement does.
    // The secret argument may hold any usable secret: between quotes ('%1') it is written with
    // its quotes doubled, bare it is written as a quoted identifier unless it is a plain word.
    QString render(Dialect dialect, const QStringList& args = {}) const;
    int argumentCount() const;
};

// True when a secret (a password) can be written into a statement or handed to any server:
// not empty and without control characters.
bool isUsableSecret(const QString& secret);

// Every registered unit's catalogue, ordered by unit, for the test that runs them all on each
// backend.
QList<const Statement*> allStatements();

// A unit's catalogue adds itself to the list that allStatements() returns:
//   static const sql::CatalogueEntry registration(&all);   // in the unit's *_sql.cpp
struct CatalogueEntry {
    explicit CatalogueEntry(QList<const Statement*> (*all)());
};

} // namespace sql
