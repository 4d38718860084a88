#pragma once

#include "platform/sql/Statement.h"

namespace U_ConexaoEmpresa_sql {

extern const sql::Statement Q_SetRole; // %1: the role password
extern const sql::Statement Q_ConectaEmpresa;

QList<const sql::Statement*> all();

} // namespace U_ConexaoEmpresa_sql
