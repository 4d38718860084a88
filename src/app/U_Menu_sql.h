/*
 * Declares the menu's company statement and all(), which lists it.
 */
#pragma once

#include "platform/sql/Statement.h"

namespace U_Menu_sql {

extern const sql::Statement SetEmpresa;

QList<const sql::Statement*> all();

} // namespace U_Menu_sql
