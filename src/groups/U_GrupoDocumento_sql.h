/*
 * Declares the group list query and the function that lists it.
 */
#pragma once

#include "platform/sql/Statement.h"

namespace U_GrupoDocumento_sql {

extern const sql::Statement Main_QRY;

QList<const sql::Statement*> all();

} // namespace U_GrupoDocumento_sql
