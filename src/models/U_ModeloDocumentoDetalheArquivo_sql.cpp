/*
 * Holds the text of the four statements that the file palette and its template checks run against
 * the model's query and parameter tables. Each statement is bound by the model's id and named by
 * this unit and its own name. all() hands out the four, and a static catalogue entry is built from
 * it when the program starts.
 */
#include "U_ModeloDocumentoDetalheArquivo_sql.h"

namespace U_ModeloDocumentoDetalheArquivo_sql {

const sql::Statement Q_SQL{
    "U_ModeloDocumentoDetalheArquivo", "Q_SQL",
    QStringLiteral("SELECT /*PRG# 7494*/ Q.COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q WHERE Q.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO AND Q.PESQUISA = 0")};

const sql::Statement Q_Parametros{
    "U_ModeloDocumentoDetalheArquivo", "Q_Parametros",
    QStringLiteral("SELECT /*PRG #7494*/ P.* FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO P WHERE P.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO")};

// NVL lets a query whose PESQUISA or ID_QUERY_MASTER is null count as a master production query,
// as one with 0 does.
const sql::Statement Q_SQLMestre{
    "U_ModeloDocumentoDetalheArquivo", "Q_SQLMestre",
    QStringLiteral("SELECT /*PRG #7494*/ Q.COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q WHERE Q.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO AND NVL(Q.PESQUISA,0) = 0 AND NVL(Q.ID_QUERY_MASTER,0) = 0 "
                   "ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY")};

// The detail queries, each with its master's name; MASTER_DO_MASTER 0 marks a detail of a master query.
const sql::Statement Q_SQLDetalhe{
    "U_ModeloDocumentoDetalheArquivo", "Q_SQLDetalhe",
    QStringLiteral("SELECT /*PRG #7494*/ Q.NOME, Q.COMANDO_SQL, QM.NOME NOME_MASTER, NVL(QM.ID_QUERY_MASTER,0) MASTER_DO_MASTER "
                   "FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q, ZEKTA.MODELO_DOCUMENTO_QUERY QM WHERE Q.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO AND NVL(Q.PESQUISA,0) = 0 AND QM.ID_MODELO_DOCUMENTO_QUERY = Q.ID_QUERY_MASTER "
                   "ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY")};

// The four statements in a fixed order, each by address, so callers share the objects defined
// above.
QList<const sql::Statement*> all()
{
    return {&Q_SQL, &Q_Parametros, &Q_SQLMestre, &Q_SQLDetalhe};
}

// Built once at static initialisation and given all(), not its result.
static const sql::CatalogueEntry registration(&all);

} // namespace U_ModeloDocumentoDetalheArquivo_sql
