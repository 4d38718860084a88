#pragma once

#include "platform/sql/Statement.h"

namespace U_GrupoDocumentoDetalhe_sql {

extern const sql::Statement Q_GrupoDocumentoPasta;
extern const sql::Statement Q_GrupoDocumentoUsuario;
// The server's accounts not yet in the group %1 (a number the program writes).
extern const sql::Statement UsuariosForaDoGrupo;

QList<const sql::Statement*> all();

} // namespace U_GrupoDocumentoDetalhe_sql
