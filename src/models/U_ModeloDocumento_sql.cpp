/*
 * Defines the model list query and the folder check, each paired with an Sqlite text made by
 * embedded(), and registers both. Both restrict rows to groups in which the connected user,
 * matched on TRIM(USER), has a membership row.
 */
#include "U_ModeloDocumento_sql.h"

using sql::Dialect;

namespace U_ModeloDocumento_sql {

namespace {

// The inner joins drop any model whose folder or group row is missing. EXISTS keeps one row per
// model even when the user has several membership rows for its group.
const QString ListText = QStringLiteral(
    "SELECT /*PRG# 7490*/ M.*, G.ID_GRUPO_DOCUMENTO, G.DESCRICAO GRUPO, GP.DESCRICAO DESCRICAO_PASTA FROM "
    "ZEKTA.MODELO_DOCUMENTO M, ZEKTA.GRUPO_DOCUMENTO_PASTA GP, ZEKTA.GRUPO_DOCUMENTO G WHERE "
    "M.ID_GRUPO_DOCUMENTO_PASTA = GP.ID_GRUPO_DOCUMENTO_PASTA AND GP.ID_GRUPO_DOCUMENTO = G.ID_GRUPO_DOCUMENTO AND "
    "EXISTS (SELECT 1 FROM ZEKTA.GRUPO_DOCUMENTO_USUARIO GU WHERE GU.ID_GRUPO_DOCUMENTO = G.ID_GRUPO_DOCUMENTO AND "
    "GU.USUARIO = TRIM(USER)) ORDER BY G.DESCRICAO, GP.DESCRICAO, M.DESCRICAO, M.ID_MODELO_DOCUMENTO");

// Returns the folder key when the folder belongs to one of the user's groups, and no row
// otherwise.
const QString FolderText = QStringLiteral(
    "SELECT /*PRG# 7490*/ P.ID_GRUPO_DOCUMENTO_PASTA FROM ZEKTA.GRUPO_DOCUMENTO_PASTA P, "
    "ZEKTA.GRUPO_DOCUMENTO_USUARIO G WHERE P.ID_GRUPO_DOCUMENTO = G.ID_GRUPO_DOCUMENTO AND G.USUARIO = TRIM(USER) "
    "AND P.ID_GRUPO_DOCUMENTO_PASTA = :ID_GRUPO_DOCUMENTO_PASTA");

// The embedded server's USER is a function.
QString embedded(QString text)
{
    // Every occurrence is replaced, so a text that calls USER twice changes in both places.
    return text.replace(QStringLiteral("TRIM(USER)"), QStringLiteral("TRIM(USER())"));
}

} // namespace

const sql::Statement Main_QRY{"U_ModeloDocumento", "Main_QRY", ListText, {{Dialect::Sqlite, embedded(ListText)}}};

const sql::Statement Q_GrupoDocumentoPasta{"U_ModeloDocumento", "Q_GrupoDocumentoPasta", FolderText,
                                           {{Dialect::Sqlite, embedded(FolderText)}}};

QList<const sql::Statement*> all()
{
    return {&Main_QRY, &Q_GrupoDocumentoPasta};
}

static const sql::CatalogueEntry registration(&all);

} // namespace U_ModeloDocumento_sql
