/*
 * Holds the SQL of the production window's own reads: the model search, the visible parameters of
 * a model ordered by ORDEM with the model's TIPO, a query row by its id and the full model row.
 * Each statement has an Oracle text and a Sqlite text that differ only in writing USER as USER().
 * inUserModels repeats the search's three-table join as an IN filter, so every statement here
 * except psqDocumento, and most in the query statement file, show a model's rows only when the
 * search lists it. qryParametros skips parameters whose PARAMETRO_INTERNO is set. all() and the
 * static registration give the four statements to the SQL catalogue.
 */
#include "U_ImprimeDocumento_sql.h"

using sql::Dialect;

namespace U_ImprimeDocumento_sql {

// Returns a fragment that opens with "   AND", to be appended after an existing WHERE. column is
// pasted in as text, not bound, so it must be a column expression written in code. For example,
// ("Q.ID_MODELO_DOCUMENTO", Dialect::Sqlite) gives "   AND Q.ID_MODELO_DOCUMENTO IN (SELECT
// MODELO.ID_MODELO_DOCUMENTO ... AND GRUPO.USUARIO = TRIM(USER()))".
QString inUserModels(const QString& column, Dialect dialect)
{
    // Only Sqlite gets the call form, the same split as psqDocumento's two texts. Oracle and
    // Postgres both get the bare USER.
    const QString user = dialect == Dialect::Sqlite ? QStringLiteral("USER()") : QStringLiteral("USER");
    // A two-argument arg() replaces %1 and %2 in one pass, so a "%" inside column is not read
    // again as a placeholder.
    return QStringLiteral("   AND %1 IN (SELECT MODELO.ID_MODELO_DOCUMENTO\n"
                          "         FROM ZEKTA.MODELO_DOCUMENTO MODELO,\n"
                          "              ZEKTA.GRUPO_DOCUMENTO_PASTA PASTA,\n"
                          "              ZEKTA.GRUPO_DOCUMENTO_USUARIO GRUPO\n"
                          "        WHERE MODELO.ID_GRUPO_DOCUMENTO_PASTA = PASTA.ID_GRUPO_DOCUMENTO_PASTA\n"
                          "          AND PASTA.ID_GRUPO_DOCUMENTO = GRUPO.ID_GRUPO_DOCUMENTO\n"
                          "          AND GRUPO.USUARIO = TRIM(%2))")
        .arg(column, user);
}

// The models of the connected user's document groups. Group members are matched by name exactly,
// so that "_" and "%" in a user name are no wildcards.
const sql::Statement psqDocumento{
    "U_ImprimeDocumento", "psqDocumento",
    QStringLiteral("SELECT /*PRG #7730*/ MODELO.ID_MODELO_DOCUMENTO \"Código\", MODELO.DESCRICAO \"Descrição\"\n"
                   "  FROM ZEKTA.MODELO_DOCUMENTO MODELO,\n"
                   "       ZEKTA.GRUPO_DOCUMENTO_PASTA PASTA,\n"
                   "       ZEKTA.GRUPO_DOCUMENTO_USUARIO GRUPO\n"
                   " WHERE MODELO.ID_GRUPO_DOCUMENTO_PASTA = PASTA.ID_GRUPO_DOCUMENTO_PASTA\n"
                   "   AND PASTA.ID_GRUPO_DOCUMENTO = GRUPO.ID_GRUPO_DOCUMENTO\n"
                   "   AND GRUPO.USUARIO = TRIM(USER)"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ MODELO.ID_MODELO_DOCUMENTO \"Código\", MODELO.DESCRICAO \"Descrição\"\n"
                     "  FROM ZEKTA.MODELO_DOCUMENTO MODELO,\n"
                     "       ZEKTA.GRUPO_DOCUMENTO_PASTA PASTA,\n"
                     "       ZEKTA.GRUPO_DOCUMENTO_USUARIO GRUPO\n"
                     " WHERE MODELO.ID_GRUPO_DOCUMENTO_PASTA = PASTA.ID_GRUPO_DOCUMENTO_PASTA\n"
                     "   AND PASTA.ID_GRUPO_DOCUMENTO = GRUPO.ID_GRUPO_DOCUMENTO\n"
                     "   AND GRUPO.USUARIO = TRIM(USER())")}}};

// The rows of a model are read only when the model search would show it to the connected user.
const sql::Statement qryParametros{
    "U_ImprimeDocumento", "qryParametros",
    QStringLiteral("SELECT /*PRG #7730*/ \n"
                   "       MODELO_DOCUMENTO.TIPO TIPO_MODELO,\n"
                   "       MODELO_DOCUMENTO_PARAMETRO.*\n"
                   "  FROM ZEKTA.MODELO_DOCUMENTO,\n"
                   "       ZEKTA.MODELO_DOCUMENTO_PARAMETRO\n"
                   " WHERE MODELO_DOCUMENTO.ID_MODELO_DOCUMENTO = MODELO_DOCUMENTO_PARAMETRO.ID_MODELO_DOCUMENTO\n"
                   "   AND NVL(MODELO_DOCUMENTO_PARAMETRO.PARAMETRO_INTERNO,0) = 0\n"
                   "   AND MODELO_DOCUMENTO.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO\n")
        + inUserModels(QStringLiteral("MODELO_DOCUMENTO.ID_MODELO_DOCUMENTO"), Dialect::Oracle)
        + QStringLiteral("\nORDER BY MODELO_DOCUMENTO_PARAMETRO.ORDEM"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ \n"
                     "       MODELO_DOCUMENTO.TIPO TIPO_MODELO,\n"
                     "       MODELO_DOCUMENTO_PARAMETRO.*\n"
                     "  FROM ZEKTA.MODELO_DOCUMENTO,\n"
                     "       ZEKTA.MODELO_DOCUMENTO_PARAMETRO\n"
                     " WHERE MODELO_DOCUMENTO.ID_MODELO_DOCUMENTO = MODELO_DOCUMENTO_PARAMETRO.ID_MODELO_DOCUMENTO\n"
                     "   AND NVL(MODELO_DOCUMENTO_PARAMETRO.PARAMETRO_INTERNO,0) = 0\n"
                     "   AND MODELO_DOCUMENTO.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO\n")
          + inUserModels(QStringLiteral("MODELO_DOCUMENTO.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)
          + QStringLiteral("\nORDER BY MODELO_DOCUMENTO_PARAMETRO.ORDEM")}}};

// Finds one query row by its own id. A row that belongs to a model outside the user's groups gives
// no result, even when the id exists.
const sql::Statement qryParametroConsulta{
    "U_ImprimeDocumento", "qryParametroConsulta",
    QStringLiteral("SELECT /*PRG #7730*/ MDQ.*\n"
                   "  FROM ZEKTA.MODELO_DOCUMENTO_QUERY MDQ\n"
                   " WHERE MDQ.ID_MODELO_DOCUMENTO_QUERY = :ID_MODELO_DOCUMENTO_QUERY\n")
        + inUserModels(QStringLiteral("MDQ.ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ MDQ.*\n"
                     "  FROM ZEKTA.MODELO_DOCUMENTO_QUERY MDQ\n"
                     " WHERE MDQ.ID_MODELO_DOCUMENTO_QUERY = :ID_MODELO_DOCUMENTO_QUERY\n")
          + inUserModels(QStringLiteral("MDQ.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

// Reads every column of the model row, including the DESCRICAO and MODELO fields that the report
// template names. A model the search would not show gives an empty result.
const sql::Statement ppQ_Reports{
    "U_ImprimeDocumento", "ppQ_Reports",
    QStringLiteral("SELECT /*PRG #7730*/ *\n"
                   "  FROM ZEKTA.MODELO_DOCUMENTO\n"
                   " WHERE ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO\n")
        + inUserModels(QStringLiteral("ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ *\n"
                     "  FROM ZEKTA.MODELO_DOCUMENTO\n"
                     " WHERE ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO\n")
          + inUserModels(QStringLiteral("ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

QList<const sql::Statement*> all()
{
    // Lists the four statements of this namespace. inUserModels is a function, not a statement, so
    // it is not in the list.
    return {&psqDocumento, &qryParametros, &qryParametroConsulta, &ppQ_Reports};
}

// Registers this file's list during static initialization, after the statements defined above it
// are built.
static const sql::CatalogueEntry registration(&all);

} // namespace U_ImprimeDocumento_sql
