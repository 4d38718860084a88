/*
 * Gathers every SQL statement declared by the listed modules into one list.
 */
#include "Rotinas_sql.h"
#include "app/U_ConexaoEmpresa_sql.h"
#include "app/U_Global_Library_sql.h"
#include "app/U_Menu_sql.h"
#include "framework/C_EntryGrid7_sql.h"
#include "groups/U_GrupoDocumentoDetalhe_sql.h"
#include "groups/U_GrupoDocumento_sql.h"
#include "production/U_ImprimeDocumento_Merge_sql.h"
#include "production/U_ImprimeDocumento_Query_sql.h"
#include "production/U_ImprimeDocumento_sql.h"

namespace sql {

QList<const Statement*> allStatements()
{
    // Lists are concatenated in the order written here, and each module's own order is kept.
    return U_Global_Library_sql::all() + U_ConexaoEmpresa_sql::all() + U_Menu_sql::all()
        + Rotinas_sql::all() + C_EntryGrid7_sql::all() + U_ImprimeDocumento_Query_sql::all()
        + U_ImprimeDocumento_sql::all()
        + U_ImprimeDocumento_Merge_sql::all() + U_GrupoDocumento_sql::all() + U_GrupoDocumentoDetalhe_sql::all();
}

} // namespace sql
