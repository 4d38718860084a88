/*
 * Declares the list window's permission statement and the list it registers.
 */
#pragma once

#include "platform/sql/Statement.h"

namespace C_EntryGrid7_sql {

extern const sql::Statement Permissions;

QList<const sql::Statement*> all();

} // namespace C_EntryGrid7_sql
