#pragma once

#include "platform/sql/Statement.h"

namespace U_ImprimeDocumento_sql {

extern const sql::Statement psqDocumento;
extern const sql::Statement qryParametros;
extern const sql::Statement qryParametroConsulta;
extern const sql::Statement ppQ_Reports;

QList<const sql::Statement*> all();

} // namespace U_ImprimeDocumento_sql
