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

const sql::Statement Q_SQLMestre{
    "U_ModeloDocumentoDetalheArquivo", "Q_SQLMestre",
    QStringLiteral("SELECT /*PRG #7494*/ Q.COMANDO_SQL FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q WHERE Q.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO AND NVL(Q.PESQUISA,0) = 0 AND NVL(Q.ID_QUERY_MASTER,0) = 0 "
                   "ORDER BY Q.ID_MODELO_DOCUMENTO_QUERY")};

QList<const sql::Statement*> all()
{
    return {&Q_SQL, &Q_Parametros, &Q_SQLMestre};
}

static const sql::CatalogueEntry registration(&all);

} // namespace U_ModeloDocumentoDetalheArquivo_sql
