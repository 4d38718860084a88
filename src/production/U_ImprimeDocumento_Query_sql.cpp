/*
 * Holds the SQL that TQueryExecution runs against the model tables. It covers a model's queries
 * with their master's name, its parameters, the detail queries under a master, the query rows for
 * parameter assignment, the names to remove, a value-list parameter's lookup text and the model's
 * description. Each statement has an Oracle text plus dialect texts built the same way, with
 * inUserModels appended for that dialect. The statements that use the Oracle "(+)" join also get a
 * Postgres text. all() lists the statements, and the static registration hands that list to the
 * SQL catalogue. CreateReportDataSource reads only rows whose PESQUISA is null or 0. It sorts them
 * by NVL(ID_QUERY_MASTER,0), so a query with no master sorts ahead of any whose master id is above
 * 0.
 */
#include "U_ImprimeDocumento_Query_sql.h"

#include "U_ImprimeDocumento_sql.h"

using sql::Dialect;
using U_ImprimeDocumento_sql::inUserModels;

namespace U_ImprimeDocumento_Query_sql {

// Every statement reads the rows of a model only when the model search would show it to the
// connected user (inUserModels). The embedded server has no "(+)" outer join: a LEFT JOIN, same
// columns and order.
const sql::Statement CreateReportDataSource{
    "U_ImprimeDocumento_Query", "CreateReportDataSource",
    QStringLiteral("SELECT /*PRG #7730*/ Q.ID_MODELO_DOCUMENTO_QUERY,        Q.NOME,        Q.COMANDO_SQL,"
                   "        QM.NOME NOME_MASTER   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,"
                   "        ZEKTA.MODELO_DOCUMENTO_QUERY QM  WHERE Q.ID_MODELO_DOCUMENTO = :1"
                   "    AND NVL(Q.PESQUISA,0) = 0    AND QM.ID_MODELO_DOCUMENTO_QUERY(+) = Q.ID_QUERY_MASTER\n")
        + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Oracle)
        + QStringLiteral("\n  ORDER BY NVL(Q.ID_QUERY_MASTER,0)"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ Q.ID_MODELO_DOCUMENTO_QUERY,        Q.NOME,        Q.COMANDO_SQL,"
                     "        QM.NOME NOME_MASTER   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q"
                     "   LEFT JOIN ZEKTA.MODELO_DOCUMENTO_QUERY QM ON QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER"
                     "  WHERE Q.ID_MODELO_DOCUMENTO = :1    AND NVL(Q.PESQUISA,0) = 0\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)
          + QStringLiteral("\n  ORDER BY NVL(Q.ID_QUERY_MASTER,0)")},
     {Dialect::Postgres,
      QStringLiteral("SELECT /*PRG #7730*/ Q.ID_MODELO_DOCUMENTO_QUERY,        Q.NOME,        Q.COMANDO_SQL,"
                     "        QM.NOME NOME_MASTER   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q"
                     "   LEFT JOIN ZEKTA.MODELO_DOCUMENTO_QUERY QM ON QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER"
                     "  WHERE Q.ID_MODELO_DOCUMENTO = :1    AND NVL(Q.PESQUISA,0) = 0\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Postgres)
          + QStringLiteral("\n  ORDER BY NVL(Q.ID_QUERY_MASTER,0)")}}};

// Reads every column of every parameter row of the model, with no PESQUISA filter. The Oracle text
// has no "(+)" join, and inUserModels writes USER the same way for Postgres as for Oracle, so only
// a Sqlite text is given.
const sql::Statement CreateReportDataSourceParametros{
    "U_ImprimeDocumento_Query", "CreateReportDataSource parametros",
    QStringLiteral("SELECT /*PRG #7730*/ * FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE ID_MODELO_DOCUMENTO = :1\n")
        + inUserModels(QStringLiteral("ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ * FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO WHERE ID_MODELO_DOCUMENTO = :1\n")
          + inUserModels(QStringLiteral("ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

// Returns the names of the queries whose master query is named :NOME. The join is inner, so a
// query without a master never comes back. The filter names no model, only the user's models, so
// same-named masters in other visible models add their details too. DISTINCT folds the repeated
// names into one row each.
const sql::Statement MasterDataSetAfterScroll{
    "U_ImprimeDocumento_Query", "MasterDataSetAfterScroll",
    QStringLiteral("SELECT /*PRG #7730*/ DISTINCT Q.NOME   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,"
                   "        ZEKTA.MODELO_DOCUMENTO_QUERY QM  WHERE QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER"
                   "    AND NVL(Q.PESQUISA,0)            = 0    AND QM.NOME = :NOME\n")
        + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ DISTINCT Q.NOME   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,"
                     "        ZEKTA.MODELO_DOCUMENTO_QUERY QM  WHERE QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER"
                     "    AND NVL(Q.PESQUISA,0)            = 0    AND QM.NOME = :NOME\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

// Reads every column of the model's query rows whose PESQUISA is null or 0. Unlike
// CreateReportDataSource, it has no master join and no ORDER BY, so the rows come in whatever
// order the server returns.
const sql::Statement AssignParameterValues{
    "U_ImprimeDocumento_Query", "AssignParameterValues",
    QStringLiteral("SELECT /*PRG #7730*/ * FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = :1"
                   " AND nvl(PESQUISA,0) = 0\n")
        + inUserModels(QStringLiteral("ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ * FROM ZEKTA.MODELO_DOCUMENTO_QUERY WHERE ID_MODELO_DOCUMENTO = :1"
                     " AND nvl(PESQUISA,0) = 0\n")
          + inUserModels(QStringLiteral("ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

// Picks the same rows in the same order as CreateReportDataSource, but only the names, without the
// SQL text. It uses "(+)" for the master, so Sqlite and Postgres get LEFT JOIN texts that keep the
// rows without a master.
const sql::Statement DestroyReportDataSource{
    "U_ImprimeDocumento_Query", "DestroyReportDataSource",
    QStringLiteral("SELECT /*PRG #7730*/ Q.NOME,        QM.NOME NOME_MASTER   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,"
                   "        ZEKTA.MODELO_DOCUMENTO_QUERY QM  WHERE Q.ID_MODELO_DOCUMENTO = :1"
                   "    AND NVL(Q.PESQUISA,0) = 0    AND QM.ID_MODELO_DOCUMENTO_QUERY(+) = Q.ID_QUERY_MASTER\n")
        + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Oracle)
        + QStringLiteral("\n  ORDER BY NVL(Q.ID_QUERY_MASTER,0)"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ Q.NOME,        QM.NOME NOME_MASTER   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q"
                     "   LEFT JOIN ZEKTA.MODELO_DOCUMENTO_QUERY QM ON QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER"
                     "  WHERE Q.ID_MODELO_DOCUMENTO = :1    AND NVL(Q.PESQUISA,0) = 0\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)
          + QStringLiteral("\n  ORDER BY NVL(Q.ID_QUERY_MASTER,0)")},
     {Dialect::Postgres,
      QStringLiteral("SELECT /*PRG #7730*/ Q.NOME,        QM.NOME NOME_MASTER   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q"
                     "   LEFT JOIN ZEKTA.MODELO_DOCUMENTO_QUERY QM ON QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER"
                     "  WHERE Q.ID_MODELO_DOCUMENTO = :1    AND NVL(Q.PESQUISA,0) = 0\n")
          + inUserModels(QStringLiteral("Q.ID_MODELO_DOCUMENTO"), Dialect::Postgres)
          + QStringLiteral("\n  ORDER BY NVL(Q.ID_QUERY_MASTER,0)")}}};

// Compares the parameter names with upper() on both sides, so :NOME "cliente" finds a parameter
// stored as "CLIENTE". The inner join on ID_MODELO_DOCUMENTO_QUERY means a parameter with no
// linked query yields no row. The model filter applies to the parameter's model, not the query's.
const sql::Statement ValueListLookupSql{
    "U_ImprimeDocumento_Query", "ValueListLookupSql",
    QStringLiteral("SELECT /*PRG #7730*/ Q.COMANDO_SQL   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,"
                   "        ZEKTA.MODELO_DOCUMENTO_PARAMETRO P  WHERE Q.ID_MODELO_DOCUMENTO_QUERY = P.ID_MODELO_DOCUMENTO_QUERY"
                   "    AND upper(P.NOME) = upper(:NOME)    AND P.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO\n")
        + inUserModels(QStringLiteral("P.ID_MODELO_DOCUMENTO"), Dialect::Oracle),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT /*PRG #7730*/ Q.COMANDO_SQL   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q,"
                     "        ZEKTA.MODELO_DOCUMENTO_PARAMETRO P  WHERE Q.ID_MODELO_DOCUMENTO_QUERY = P.ID_MODELO_DOCUMENTO_QUERY"
                     "    AND upper(P.NOME) = upper(:NOME)    AND P.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO\n")
          + inUserModels(QStringLiteral("P.ID_MODELO_DOCUMENTO"), Dialect::Sqlite)}}};

// The model's name, for a message about one of its queries.
const sql::Statement ModelDescription{
    "U_ImprimeDocumento_Query", "ModelDescription",
    QStringLiteral("SELECT DESCRICAO FROM ZEKTA.MODELO_DOCUMENTO WHERE ID_MODELO_DOCUMENTO = :1")};

// Gives pointers to the seven statements of this namespace in the order they are listed. They
// point to constants with static storage, so the pointers stay valid for the whole program.
QList<const sql::Statement*> all()
{
    return {&CreateReportDataSource, &CreateReportDataSourceParametros, &MasterDataSetAfterScroll,
            &AssignParameterValues, &DestroyReportDataSource, &ValueListLookupSql, &ModelDescription};
}

// The statements are defined earlier in this file, so they are initialized before this object,
// which is built during static initialization.
static const sql::CatalogueEntry registration(&all);

} // namespace U_ImprimeDocumento_Query_sql
