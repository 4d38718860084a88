#pragma once

#include "platform/sql/Statement.h"

namespace U_ImprimeDocumento_sql {

// "   AND column IN (...)": the models of the connected user's document groups, matched as the
// model search matches them. Every production read of a model's rows carries it.
QString inUserModels(const QString& column, sql::Dialect dialect);

extern const sql::Statement psqDocumento;
extern const sql::Statement qryParametros;
extern const sql::Statement qryParametroConsulta;
extern const sql::Statement ppQ_Reports;

QList<const sql::Statement*> all();

} // namespace U_ImprimeDocumento_sql
