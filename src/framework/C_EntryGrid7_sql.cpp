/*
 * Defines the permission query that FormShow runs, with a default text and separate texts for the
 * Sqlite and Postgres dialects, and registers it in the statement catalogue through all().
 */
#include "C_EntryGrid7_sql.h"

using sql::Dialect;

namespace C_EntryGrid7_sql {

const sql::Statement Permissions{
    "C_EntryGrid7", "Permissions",
    QStringLiteral("SELECT NVL(zekta.pkg_zekta.get_NO_INSERT,0) NO_INSERT, NVL(zekta.pkg_zekta.get_NO_UPDATE,0) "
                   "NO_UPDATE, NVL(zekta.pkg_zekta.get_NO_DELETE,0) NO_DELETE from DUAL"),
    {{Dialect::Sqlite, QStringLiteral("SELECT NVL(get_NO_INSERT(),0) NO_INSERT, NVL(get_NO_UPDATE(),0) "
                                      "NO_UPDATE, NVL(get_NO_DELETE(),0) NO_DELETE from DUAL")},
     {Dialect::Postgres,
      QStringLiteral("SELECT NVL(zekta.pkg_zekta_get_no_insert(),0) NO_INSERT, NVL(zekta.pkg_zekta_get_no_update(),0) "
                     "NO_UPDATE, NVL(zekta.pkg_zekta_get_no_delete(),0) NO_DELETE from DUAL")}}};

QList<const sql::Statement*> all()
{
    return {&Permissions};
}

// A static object whose construction registers all() at program start.
static const sql::CatalogueEntry registration(&all);

} // namespace C_EntryGrid7_sql
