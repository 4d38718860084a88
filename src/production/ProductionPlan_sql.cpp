/*
 * Holds the SQL that reads a document model's queries and its parameters, each written for Oracle
 * with a SQLite variant, both bound to the model id as :1, narrowed by inUserModels on the same
 * column and ordered by row id so rows come back in a stable order. all() hands both statements
 * out by address, and registration passes all to a sql::CatalogueEntry when the program's static
 * objects are built.
 */
#include "ProductionPlan_sql.h"

#include "U_ImprimeDocumento_sql.h"

using sql::Dialect;
using U_ImprimeDocumento_sql::inUserModels;

namespace ProductionPlan_sql {

// Every query of a model, lookups included, in a fixed order.
const sql::Statement ModelQueries{
    "ProductionPlan", "ModelQueries",
    QStringLiteral("SELECT Q.ID_MODELO_DOCUMENTO_QUERY, Q.NOME, Q.PESQUISA, Q.COMANDO_SQL, Q.ID_QUERY_MASTER\n"
                   "  FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q\n"
                   " WHERE Q.ID_MODELO_DOCUMENTO = :1\n")
        + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Oracle)
        + QStringLiteral("\n ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT Q.ID_MODELO_DOCUMENTO_QUERY, Q.NOME, Q.PESQUISA, Q.COMANDO_SQL, Q.ID_QUERY_MASTER\n"
                     "  FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q\n"
                     " WHERE Q.ID_MODELO_DOCUMENTO = :1\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)
          + QStringLiteral("\n ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY")}}};

// Every parameter of a model, internal ones included, in a fixed order.
const sql::Statement ModelParameters{
    "ProductionPlan", "ModelParameters",
    QStringLiteral("SELECT P.ID_MODELO_DOCUMENTO_PARAMETRO, P.ID_MODELO_DOCUMENTO_QUERY, P.NOME, P.TIPO,\n"
                   "       P.VALOR_DEFAULT, P.ORDEM, P.PARAMETRO_INTERNO\n"
                   "  FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO P\n"
                   " WHERE P.ID_MODELO_DOCUMENTO = :1\n")
        + inUserModels(QStringLiteral("P.ID_MODELO_DOCUMENTO"), Dialect::Oracle)
        + QStringLiteral("\n ORDER BY P.ID_MODELO_DOCUMENTO_PARAMETRO"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT P.ID_MODELO_DOCUMENTO_PARAMETRO, P.ID_MODELO_DOCUMENTO_QUERY, P.NOME, P.TIPO,\n"
                     "       P.VALOR_DEFAULT, P.ORDEM, P.PARAMETRO_INTERNO\n"
                     "  FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO P\n"
                     " WHERE P.ID_MODELO_DOCUMENTO = :1\n")
          + inUserModels(QStringLiteral("P.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)
          + QStringLiteral("\n ORDER BY P.ID_MODELO_DOCUMENTO_PARAMETRO")}}};

// Answers the addresses of this file's namespace-scope statements, which live for the whole
// program, so callers may keep the pointers.
QList<const sql::Statement*> all()
{
    // A statement added to this file is left out of all() unless it is listed here too.
    return {&ModelQueries, &ModelParameters};
}

// Defined after both statements, so within this file they are already built when registration is
// constructed, even if it calls all() at once.
static const sql::CatalogueEntry registration(&all);

} // namespace ProductionPlan_sql
