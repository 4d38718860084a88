/*
 * Chooses a backend from the database text: a PostgreSQL address gets PostgresBackend, anything
 * else SqliteBackend.
 */
#include "Backend.h"

#include "PostgresBackend.h"
#include "SqliteBackend.h"

namespace sql {

std::unique_ptr<Backend> createBackend(const QString& database)
{
    if (isPostgresAddress(database))
        return std::make_unique<PostgresBackend>();
    // Any text that is not a PostgreSQL address is taken as an embedded database file path.
    return std::make_unique<SqliteBackend>();
}

} // namespace sql
