/*
 * Holds one process-wide Connection pointer, set and read without locking; DBXConnection throws
 * when none is set.
 */
#include "SharedConnection.h"

#include <stdexcept>

namespace sql {

namespace {
Connection* shared = nullptr;
}

void setSharedConnection(Connection* connection)
{
    shared = connection;
}

Connection* sharedConnection()
{
    return shared;
}

} // namespace sql

sql::Connection& DBXConnection()
{
    if (!sql::sharedConnection())
        throw std::runtime_error("O módulo de dados não foi criado.");
    return *sql::sharedConnection();
}
