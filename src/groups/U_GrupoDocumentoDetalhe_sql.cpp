/*
 * Holds the detail window's three statements: the folders and the users of one group, each bound
 * by :ID_GRUPO_DOCUMENTO and ordered by its own key, and the accounts still outside the group,
 * whose %1 is filled with the group key as text. That last statement has its own wording for
 * SQLite and PostgreSQL: the SQLite text quotes the catalogue names that contain $ and #, the
 * PostgreSQL text quotes only the lower-case # columns. all() gathers the three for the static
 * catalogue entry.
 */
#include "U_GrupoDocumentoDetalhe_sql.h"

namespace U_GrupoDocumentoDetalhe_sql {

// The detail window's reopen step sets :ID_GRUPO_DOCUMENTO before each open.
const sql::Statement Q_GrupoDocumentoPasta{
    "U_GrupoDocumentoDetalhe", "Q_GrupoDocumentoPasta",
    QStringLiteral("SELECT G.* FROM ZEKTA.GRUPO_DOCUMENTO_PASTA G WHERE G.ID_GRUPO_DOCUMENTO = :ID_GRUPO_DOCUMENTO "
                   "ORDER BY G.ID_GRUPO_DOCUMENTO_PASTA")};

const sql::Statement Q_GrupoDocumentoUsuario{
    "U_GrupoDocumentoDetalhe", "Q_GrupoDocumentoUsuario",
    QStringLiteral("SELECT G.* FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO G WHERE G.ID_GRUPO_DOCUMENTO = :ID_GRUPO_DOCUMENTO "
                   "ORDER BY G.ID_GRUPO_DOCUMENTO_USUARIO")};

// Accounts that may use the program (they hold ZEKTA_USER) and are not in the group yet.
const sql::Statement UsuariosForaDoGrupo{
    "U_GrupoDocumentoDetalhe", "UsuariosForaDoGrupo",
    QStringLiteral(" SELECT TRIM(A.USERNAME)  \"Usuário\" FROM ALL_USERS A WHERE NOT EXISTS (SELECT G.USUARIO "
                   "FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO G WHERE G.USUARIO = A.username AND G.ID_GRUPO_DOCUMENTO = "
                   "%1) AND EXISTS (SELECT 1 FROM SYS.SYSAUTH$ P, SYS.USER$ R WHERE P.GRANTEE# = A.USER_ID "
                   "AND P.PRIVILEGE# = R.USER# AND R.NAME = 'ZEKTA_USER') ORDER BY 1"),
    {{sql::Dialect::Sqlite,
      QStringLiteral(" SELECT TRIM(A.USERNAME)  \"Usuário\" FROM ALL_USERS A WHERE NOT EXISTS (SELECT G.USUARIO "
                     "FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO G WHERE G.USUARIO = A.username AND G.ID_GRUPO_DOCUMENTO = "
                     "%1) AND EXISTS (SELECT 1 FROM SYS.\"SYSAUTH$\" P, SYS.\"USER$\" R WHERE P.\"GRANTEE#\" = "
                     "A.USER_ID AND P.\"PRIVILEGE#\" = R.\"USER#\" AND R.NAME = 'ZEKTA_USER') ORDER BY 1")},
     {sql::Dialect::Postgres,
      QStringLiteral(" SELECT TRIM(A.USERNAME)  \"Usuário\" FROM ALL_USERS A WHERE NOT EXISTS (SELECT G.USUARIO "
                     "FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO G WHERE G.USUARIO = A.username AND G.ID_GRUPO_DOCUMENTO = "
                     "%1) AND EXISTS (SELECT 1 FROM SYS.SYSAUTH$ P, SYS.USER$ R WHERE P.\"grantee#\" = A.USER_ID "
                     "AND P.\"privilege#\" = R.\"user#\" AND R.NAME = 'ZEKTA_USER') ORDER BY 1")}}};

QList<const sql::Statement*> all()
{
    return {&Q_GrupoDocumentoPasta, &Q_GrupoDocumentoUsuario, &UsuariosForaDoGrupo};
}

} // namespace U_GrupoDocumentoDetalhe_sql

// Built during static initialization from all(), so the entry exists before main runs.
static const sql::CatalogueEntry registration(&U_GrupoDocumentoDetalhe_sql::all);
