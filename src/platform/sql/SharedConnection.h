#pragma once

#include "Connection.h"

namespace sql {
void setSharedConnection(Connection* connection);
Connection* sharedConnection();
}

sql::Connection& DBXConnection();
