#include "U_ImprimeDocumento_Merge_sql.h"

namespace U_ImprimeDocumento_Merge_sql {

const sql::Statement MergeTemplate{
    "U_ImprimeDocumento_Merge", "MergeTemplate",
    QStringLiteral("SELECT /*PRG #7730*/ Q.NOME   FROM ZEKTA.MODELO_DOCUMENTO_QUERY Q  WHERE Q.ID_MODELO_DOCUMENTO = :1"
                   "    AND NVL(Q.PESQUISA,0) = 0   AND NVL(Q.ID_QUERY_MASTER,0) = 0")};

QList<const sql::Statement*> all()
{
    return {&MergeTemplate};
}

} // namespace U_ImprimeDocumento_Merge_sql
