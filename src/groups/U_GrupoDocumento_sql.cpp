/*
 * Holds the group list query, every group ordered by its key, and registers it through a static
 * catalogue entry.
 */
#include "U_GrupoDocumento_sql.h"

namespace U_GrupoDocumento_sql {

const sql::Statement Main_QRY{"U_GrupoDocumento", "Main_QRY",
                              QStringLiteral("SELECT G.* FROM ZEKTA.GRUPO_DOCUMENTO G ORDER BY G.ID_GRUPO_DOCUMENTO")};

QList<const sql::Statement*> all()
{
    return {&Main_QRY};
}

} // namespace U_GrupoDocumento_sql

static const sql::CatalogueEntry registration(&U_GrupoDocumento_sql::all);
