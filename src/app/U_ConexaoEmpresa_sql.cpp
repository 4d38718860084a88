/*
 * Defines the login's two statements, each with a generic text and Sqlite and Postgres texts. The
 * role statement takes the role password as %1 in the generic and Sqlite texts; the Postgres text
 * has no %1, so the password is not placed in it. The company statement binds :EMPRESA. all()
 * lists both for the CatalogueEntry built during static initialization.
 */
#include "U_ConexaoEmpresa_sql.h"

using sql::Dialect;

namespace U_ConexaoEmpresa_sql {

const sql::Statement Q_SetRole{
    "U_ConexaoEmpresa", "Q_SetRole",
    QStringLiteral("SET ROLE ZEKTA_USER IDENTIFIED BY %1"),
    {{Dialect::Sqlite, QStringLiteral("SELECT SET_ROLE('ZEKTA_USER', '%1')")},
     {Dialect::Postgres, QStringLiteral("SELECT ZEKTA.SET_ROLE('ZEKTA_USER', ZEKTA.ZK_SEGREDO())")}},
    1, "ZEKTA_USER"};

const sql::Statement Q_ConectaEmpresa{
    "U_ConexaoEmpresa", "Q_ConectaEmpresa",
    QStringLiteral("BEGIN /*PRG# 7632*/\n"
                   "   ZEKTA.PKG_ZEKTA.SET_EMPRESA(:EMPRESA);\n"
                   "END;"),
    {{Dialect::Sqlite, QStringLiteral("SELECT /*PRG# 7632*/\n"
                                      "   SET_EMPRESA(:EMPRESA)")},
     {Dialect::Postgres, QStringLiteral("SELECT /*PRG# 7632*/\n"
                                        "   ZEKTA.PKG_ZEKTA_SET_EMPRESA(:EMPRESA)")}}};

QList<const sql::Statement*> all()
{
    return {&Q_SetRole, &Q_ConectaEmpresa};
}

static const sql::CatalogueEntry registration(&all);

} // namespace U_ConexaoEmpresa_sql
