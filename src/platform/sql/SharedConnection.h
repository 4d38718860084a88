#pragma once

#include "Connection.h"

namespace sql {

// The program's one shared connection (the data module's DBXConnection), set by the app at
// start-up and cleared when the data module goes; not owned.
void setSharedConnection(Connection* connection);
Connection* sharedConnection(); // nullptr when none

} // namespace sql

// The shared connection; raises std::runtime_error("O módulo de dados não foi criado.") when none.
sql::Connection& DBXConnection();
