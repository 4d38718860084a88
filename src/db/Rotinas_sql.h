/*
 * Declares the shared routines' statements and all(), the list of them handed to the statement
 * catalogue.
 */
#pragma once

#include "platform/sql/Statement.h"

namespace Rotinas_sql {

extern const sql::Statement NextSequenceValue; // %1: the sequence name
extern const sql::Statement UserHasRole;
extern const sql::Statement ClearValueList;
extern const sql::Statement AddValueListNumero;
extern const sql::Statement AddValueListData;
extern const sql::Statement AddValueListCaracter;

QList<const sql::Statement*> all();

} // namespace Rotinas_sql
