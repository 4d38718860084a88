/*
 * Defines the two SQL statements the template merge runs and registers them in the statement
 * catalogue. Each statement has an Oracle text and a Sqlite variant, and both are limited through
 * inUserModels to the models of the connected user, with the model bound at :1. MergeTemplate
 * lists the model's master queries, those whose PESQUISA and ID_QUERY_MASTER are null or 0.
 * DetailQueries joins each query to its master through ID_QUERY_MASTER and answers (NOME,
 * NOME_MASTER) pairs ordered by query id.
 */
#include "U_ImprimeDocumento_Merge_sql.h"

#include "U_ImprimeDocumento_sql.h"

using sql::Dialect;
using U_ImprimeDocumento_sql::inUserModels;

namespace U_ImprimeDocumento_Merge_sql {

// Only a model the model search would show the connected user.
const sql::Statement MergeTemplate{
    "U_ImprimeDocumento_Merge", "MergeTemplate",
    QStringLiteral("SELECT /*PRG #7730*/ Q.NOME   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q  WHERE Q.ID_MODELO_DOCUMENTO = :1"
                   "    AND NVL(Q.PESQUISA,0) = 0   AND NVL(Q.ID_QUERY_MASTER,0) = 0\n")
        + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ Q.NOME   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q  WHERE Q.ID_MODELO_DOCUMENTO = :1"
                     "    AND NVL(Q.PESQUISA,0) = 0   AND NVL(Q.ID_QUERY_MASTER,0) = 0\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

// The model's detail queries with their masters, masters' details first.
const sql::Statement DetailQueries{
    "U_ImprimeDocumento_Merge", "DetailQueries",
    QStringLiteral("SELECT /*PRG #7730*/ Q.NOME, QM.NOME NOME_MASTER"
                   "   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,        ZEKTA.MODELO_DOCUMENTO_QUERY QM"
                   "  WHERE Q.ID_MODELO_DOCUMENTO = :1    AND NVL(Q.PESQUISA,0) = 0"
                   "    AND QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER\n")
        + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Oracle)
        + QStringLiteral(" ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ Q.NOME, QM.NOME NOME_MASTER"
                     "   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,        ZEKTA.MODELO_DOCUMENTO_QUERY QM"
                     "  WHERE Q.ID_MODELO_DOCUMENTO = :1    AND NVL(Q.PESQUISA,0) = 0"
                     "    AND QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)
          + QStringLiteral(" ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY")}}};

// The list the catalogue entry reads: a statement left out of it is not registered.
QList<const sql::Statement*> all()
{
    return {&MergeTemplate, &DetailQueries};
}

// Built during static initialisation, it hands all to the catalogue, so both statements are
// registered before any code of this namespace runs.
static const sql::CatalogueEntry registration(&all);

} // namespace U_ImprimeDocumento_Merge_sql
