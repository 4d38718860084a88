#pragma once

#include "platform/sql/Statement.h"

namespace U_ModeloDocumento_sql {

extern const sql::Statement Main_QRY;
// The folder among those of the connected user's groups (exact name, as the list matches).
extern const sql::Statement Q_GrupoDocumentoPasta;

QList<const sql::Statement*> all();

} // namespace U_ModeloDocumento_sql
