#pragma once

#include "platform/sql/Statement.h"

namespace U_ImprimeDocumento_Merge_sql {

extern const sql::Statement MergeTemplate; // :1 the model
extern const sql::Statement DetailQueries; // :1 the model

QList<const sql::Statement*> all();

} // namespace U_ImprimeDocumento_Merge_sql
