/*
 * Defines the three statements run after the connection opens, each with a generic text and Sqlite
 * and Postgres texts, and hands all() to a CatalogueEntry built during static initialization.
 */
#include "U_Global_Library_sql.h"

using sql::Dialect;

namespace U_Global_Library_sql {

// The Postgres text has no %1, so the role password passed in is not placed in it; the generic
// text takes it bare and the Sqlite text between quotes.
const sql::Statement SetRole{
    "U_Global_Library", "SetRole",
    QStringLiteral("SET ROLE ZEKTA_USER IDENTIFIED BY %1"),
    {{Dialect::Sqlite, QStringLiteral("SELECT SET_ROLE('ZEKTA_USER', '%1')")},
     {Dialect::Postgres, QStringLiteral("SELECT ZEKTA.SET_ROLE('ZEKTA_USER', ZEKTA.ZK_SEGREDO())")}},
    1, "ZEKTA_USER"};

const sql::Statement SetNlsParameters{
    "U_Global_Library", "SetNlsParameters",
    QStringLiteral("BEGIN ZEKTA.SET_NLS_PARAMETERS; END;"),
    {{Dialect::Sqlite, QStringLiteral("SELECT SET_NLS_PARAMETERS()")},
     {Dialect::Postgres, QStringLiteral("SELECT ZEKTA.SET_NLS_PARAMETERS()")}}};

const sql::Statement SetEmpresa{
    "U_Global_Library", "SetEmpresa",
    QStringLiteral("BEGIN ZEKTA.PKG_ZEKTA.SET_EMPRESA(:empresa); END;"),
    {{Dialect::Sqlite, QStringLiteral("SELECT SET_EMPRESA(:empresa)")},
     {Dialect::Postgres, QStringLiteral("SELECT ZEKTA.PKG_ZEKTA_SET_EMPRESA(:empresa)")}}};

QList<const sql::Statement*> all()
{
    return {&SetRole, &SetNlsParameters, &SetEmpresa};
}

static const sql::CatalogueEntry registration(&all);

} // namespace U_Global_Library_sql
