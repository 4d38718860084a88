/*
 * Defines the statement the menu runs after opening the connection to set the company from the
 * bound :empresa, with Sqlite and Postgres texts, and registers it through all().
 */
#include "U_Menu_sql.h"

using sql::Dialect;

namespace U_Menu_sql {

const sql::Statement SetEmpresa{
    "U_Menu", "SetEmpresa",
    QStringLiteral("Begin\n"
                   "ZEKTA.PKG_ZEKTA.Set_Empresa(:empresa);\n"
                   "End;"),
    {{Dialect::Sqlite, QStringLiteral("SELECT SET_EMPRESA(:empresa)")},
     {Dialect::Postgres, QStringLiteral("SELECT ZEKTA.PKG_ZEKTA_SET_EMPRESA(:empresa)")}}};

QList<const sql::Statement*> all()
{
    return {&SetEmpresa};
}

static const sql::CatalogueEntry registration(&all);

} // namespace U_Menu_sql
