/*
 * Defines the five statements that the model's query-and-parameter window reads, and hands them to
 * the statement catalogue through all(). Each statement is tagged with the window's name and its
 * own name. Every one filters on the single parameter :ID_MODELO_DOCUMENTO, so all five read rows
 * of one model. None carries a second text for another dialect.
 */
#include "U_ModeloDocumentoDetalheSQL_sql.h"

using sql::Dialect;

namespace U_ModeloDocumentoDetalheSQL_sql {

// Returns every column of the model's stored queries, ordered by query key.
const sql::Statement Q_ModeloDocumentoQuery{
    "U_ModeloDocumentoDetalheSQL", "Q_ModeloDocumentoQuery",
    QStringLiteral("SELECT /*PRG# 7492*/ M.* FROM ZEKTA.MODELO_DOCUMENTO_QUERY M WHERE M.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO ORDER BY M.ID_MODELO_DOCUMENTO_QUERY")};

// The same shape for the model's parameters, ordered only by parameter key, unlike Q_Param, which
// sorts by ORDEM first.
const sql::Statement Q_ModeloDocumentoParametro{
    "U_ModeloDocumentoDetalheSQL", "Q_ModeloDocumentoParametro",
    QStringLiteral("SELECT /*PRG# 7492*/ M.* FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO M WHERE M.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO ORDER BY M.ID_MODELO_DOCUMENTO_PARAMETRO")};

// Q_Pesquisa and Q_QueryMaster split the model's queries on PESQUISA: 1 here, 0 there. A row whose
// PESQUISA is null or any other value appears in neither.
const sql::Statement Q_Pesquisa{
    "U_ModeloDocumentoDetalheSQL", "Q_Pesquisa",
    QStringLiteral("SELECT /*PRG# 7492*/ M.ID_MODELO_DOCUMENTO_QUERY, M.NOME FROM ZEKTA.MODELO_DOCUMENTO_QUERY M WHERE "
                   "M.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO AND M.PESQUISA = 1 "
                   "ORDER BY M.ID_MODELO_DOCUMENTO_QUERY")};

const sql::Statement Q_QueryMaster{
    "U_ModeloDocumentoDetalheSQL", "Q_QueryMaster",
    QStringLiteral("SELECT /*PRG# 7492*/ M.ID_MODELO_DOCUMENTO_QUERY, M.NOME FROM ZEKTA.MODELO_DOCUMENTO_QUERY M WHERE "
                   "M.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO AND M.PESQUISA = 0 "
                   "ORDER BY M.ID_MODELO_DOCUMENTO_QUERY")};

// Reads only the name and text of each stored query, in the same key order as
// Q_ModeloDocumentoQuery.
const sql::Statement FormClose{
    "U_ModeloDocumentoDetalheSQL", "FormClose",
    QStringLiteral("SELECT /*PRG #7730*/ MQ.NOME,        MQ.COMANDO_SQL    FROM ZEKTA.MODELO_DOCUMENTO_QUERY MQ  WHERE "
                   "MQ.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO ORDER BY MQ.ID_MODELO_DOCUMENTO_QUERY")};

QList<const sql::Statement*> all()
{
    // This is the list the catalogue entry below receives, so a statement defined above must also
    // be added here.
    return {&Q_ModeloDocumentoQuery, &Q_ModeloDocumentoParametro, &Q_Pesquisa, &Q_QueryMaster, &FormClose};
}

// Built at static initialisation, so the statements are handed over without any call from the
// window.
static const sql::CatalogueEntry registration(&all);

} // namespace U_ModeloDocumentoDetalheSQL_sql
