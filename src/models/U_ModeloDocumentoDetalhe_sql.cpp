/*
 * Defines the folder and model statements of the model detail window and registers them through
 * all(). Only the folder lookup has a second text, for the Sqlite dialect, and that text is
 * derived from the same LookupText. Every other statement sends one text to every server. The
 * lookup limits folders to the connected user's groups, and the two folder statements after it do
 * not.
 */
#include "U_ModeloDocumentoDetalhe_sql.h"

using sql::Dialect;

namespace U_ModeloDocumentoDetalhe_sql {

namespace {

// The quoted aliases keep their case and accents, so the result columns are named exactly "Código"
// and "Descrição". TRIM(USER) ignores surrounding spaces in the session user.
const QString LookupText = QStringLiteral(
    "SELECT /*PRG# 7491*/ P.ID_GRUPO_DOCUMENTO_PASTA \"Código\", P.DESCRICAO \"Descrição\"\n"
    "FROM ZEKTA.GRUPO_DOCUMENTO_PASTA P,\n"
    "ZEKTA.GRUPO_DOCUMENTO_USUARIO G\n"
    "WHERE P.ID_GRUPO_DOCUMENTO = G.ID_GRUPO_DOCUMENTO\n"
    "AND G.USUARIO = TRIM(USER)");

} // namespace

const sql::Statement zkPesquisa1{
    "U_ModeloDocumentoDetalhe", "zkPesquisa1", LookupText,
    {{Dialect::Sqlite, QString(LookupText).replace(QStringLiteral("TRIM(USER)"), QStringLiteral("TRIM(USER())"))}}};

// There is no group filter: this returns the description of any folder key, and no row for an
// unknown key.
const sql::Statement DescricaoPasta{
    "U_ModeloDocumentoDetalhe", "DescricaoPasta",
    QStringLiteral("SELECT P.DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO_PASTA P WHERE P.ID_GRUPO_DOCUMENTO_PASTA = "
                   ":ID_GRUPO_DOCUMENTO_PASTA")};

// Joins folder to group without the user filter, so a folder outside the user's groups still
// yields both descriptions. An unknown key gives no row.
const sql::Statement PastaDeOutroGrupo{
    "U_ModeloDocumentoDetalhe", "PastaDeOutroGrupo",
    QStringLiteral("SELECT P.DESCRICAO, G.DESCRICAO FROM ZEKTA.GRUPO_DOCUMENTO_PASTA P, ZEKTA.GRUPO_DOCUMENTO G "
                   "WHERE G.ID_GRUPO_DOCUMENTO = P.ID_GRUPO_DOCUMENTO AND P.ID_GRUPO_DOCUMENTO_PASTA = :ID_GRUPO_DOCUMENTO_PASTA")};

const sql::Statement ppQ_Reports{
    "U_ModeloDocumentoDetalhe", "ppQ_Reports",
    QStringLiteral("SELECT /*PRG# 7491*/ * FROM ZEKTA.MODELO_DOCUMENTO M WHERE M.ID_MODELO_DOCUMENTO = :ID_MODELO_DOCUMENTO")};

// The parameter key breaks ties within ORDEM, so parameters sharing an ORDEM keep a fixed order.
const sql::Statement Q_Param{
    "U_ModeloDocumentoDetalhe", "Q_Param",
    QStringLiteral("SELECT /*PRG# 7491*/ M.* FROM ZEKTA.MODELO_DOCUMENTO_PARAMETRO M WHERE M.ID_MODELO_DOCUMENTO = "
                   ":ID_MODELO_DOCUMENTO ORDER BY M.ORDEM, M.ID_MODELO_DOCUMENTO_PARAMETRO")};

QList<const sql::Statement*> all()
{
    return {&zkPesquisa1, &DescricaoPasta, &PastaDeOutroGrupo, &ppQ_Reports, &Q_Param};
}

static const sql::CatalogueEntry registration(&all);

} // namespace U_ModeloDocumentoDetalhe_sql
