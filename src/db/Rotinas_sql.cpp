/*
 * Defines the shared routines' SQL as sql::Statement objects. Each carries a group and name for
 * the catalogue, a first text and, where the SQL differs, replacement texts keyed by
 * Dialect::Sqlite and Dialect::Postgres. all() lists the six statements, and registration hands
 * that function to sql::CatalogueEntry during static initialisation.
 */
#include "Rotinas_sql.h"

using sql::Dialect;

namespace Rotinas_sql {

// The sequence name is spliced in by text. The first text uses it as a qualifier before NEXTVAL;
// the Sqlite and Postgres texts pass it as a quoted argument to a function.
const sql::Statement NextSequenceValue{
    "Rotinas", "NextSequenceValue",
    QStringLiteral("SELECT %1.NEXTVAL SEQUENCIAL FROM DUAL"),
    {{Dialect::Sqlite, QStringLiteral("SELECT NEXTVAL('%1') SEQUENCIAL FROM DUAL")},
     {Dialect::Postgres, QStringLiteral("SELECT ZEKTA.ZK_NEXTVAL('%1') SEQUENCIAL FROM DUAL")}}};

// Gives the connected user's row only when sys.sysauth$ links that user to a role of the given
// name. The Sqlite text quotes the table and column names; the Postgres one quotes the lower-case
// columns holding #.
const sql::Statement UserHasRole{
    "Rotinas", "UserHasRole",
    QStringLiteral("SELECT name USERNAME, user# USER_ID\n"
                   "    FROM sys.user$\n"
                   "    WHERE exists (select * from sys.sysauth$ privs, sys.user$ role\n"
                   "                          where privs.grantee# = user$.user#\n"
                   "                            and privs.privilege# = role.user#\n"
                   "                            and role.name = :ROLE)\n"
                   "      AND name = USER"),
    {{Dialect::Sqlite,
      QStringLiteral("SELECT name USERNAME, \"USER#\" USER_ID\n"
                     "    FROM sys.\"USER$\" u\n"
                     "    WHERE exists (select * from sys.\"SYSAUTH$\" privs, sys.\"USER$\" role\n"
                     "                          where privs.\"GRANTEE#\" = u.\"USER#\"\n"
                     "                            and privs.\"PRIVILEGE#\" = role.\"USER#\"\n"
                     "                            and role.name = :ROLE)\n"
                     "      AND name = USER()")},
     {Dialect::Postgres,
      QStringLiteral("SELECT name USERNAME, \"user#\" USER_ID\n"
                     "    FROM sys.user$\n"
                     "    WHERE exists (select * from sys.sysauth$ privs, sys.user$ role\n"
                     "                          where privs.\"grantee#\" = user$.\"user#\"\n"
                     "                            and privs.\"privilege#\" = role.\"user#\"\n"
                     "                            and role.name = :ROLE)\n"
                     "      AND name = USER")}}};

// Sqlite and Postgres need FROM after DELETE, which the first text leaves out.
const sql::Statement ClearValueList{
    "Rotinas", "ClearValueList",
    QStringLiteral("DELETE ZEKTA.CLAUSULA_IN WHERE CHAVE = :Chave"),
    {{Dialect::Sqlite, QStringLiteral("DELETE FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = :Chave")},
     {Dialect::Postgres, QStringLiteral("DELETE FROM ZEKTA.CLAUSULA_IN WHERE CHAVE = :Chave")}}};

// The three inserts differ only in the column that takes :DADOS (NUMERO, DATA or CARACTER), and
// none has a dialect replacement.
const sql::Statement AddValueListNumero{
    "Rotinas", "AddValueListItem NUMERO",
    QStringLiteral("INSERT INTO ZEKTA.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( :CHAVE , :DADOS )")};

const sql::Statement AddValueListData{
    "Rotinas", "AddValueListItem DATA",
    QStringLiteral("INSERT INTO ZEKTA.CLAUSULA_IN ( CHAVE , \nDATA )\nVALUES ( :CHAVE , :DADOS )")};

const sql::Statement AddValueListCaracter{
    "Rotinas", "AddValueListItem CARACTER",
    QStringLiteral("INSERT INTO ZEKTA.CLAUSULA_IN ( CHAVE , \nCARACTER ) \nVALUES ( :CHAVE , :DADOS )")};

// A statement left out of this list is not passed to registration.
QList<const sql::Statement*> all()
{
    return {&NextSequenceValue, &UserHasRole, &ClearValueList,
            &AddValueListNumero, &AddValueListData, &AddValueListCaracter};
}

static const sql::CatalogueEntry registration(&all);

} // namespace Rotinas_sql
