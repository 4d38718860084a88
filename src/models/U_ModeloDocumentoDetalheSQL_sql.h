#pragma once

#include "platform/sql/Statement.h"

namespace U_ModeloDocumentoDetalheSQL_sql {

extern const sql::Statement Q_ModeloDocumentoQuery;
extern const sql::Statement Q_ModeloDocumentoParametro;
extern const sql::Statement Q_Pesquisa;
extern const sql::Statement Q_QueryMaster;
// The model's stored queries, checked when the window closes.
extern const sql::Statement FormClose;

QList<const sql::Statement*> all();

} // namespace U_ModeloDocumentoDetalheSQL_sql
