#pragma once

#include "platform/sql/Statement.h"

namespace U_ModeloDocumentoDetalheArquivo_sql {

// The model's production queries; the first one gives the tags.
extern const sql::Statement Q_SQL;
// The model's parameter rows, for the trial values.
extern const sql::Statement Q_Parametros;
// The model's master queries: production queries without a master, in the order stored.
extern const sql::Statement Q_SQLMestre;
// The model's detail queries with their masters, in the order stored.
extern const sql::Statement Q_SQLDetalhe;

QList<const sql::Statement*> all();

} // namespace U_ModeloDocumentoDetalheArquivo_sql
