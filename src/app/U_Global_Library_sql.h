/*
 * Declares the three statements run after each connection opens, and all(), which lists them.
 */
#pragma once

#include "platform/sql/Statement.h"

namespace U_Global_Library_sql {

extern const sql::Statement SetRole; // %1: the role password
extern const sql::Statement SetNlsParameters;
extern const sql::Statement SetEmpresa;

QList<const sql::Statement*> all();

} // namespace U_Global_Library_sql
