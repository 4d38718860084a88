#pragma once

#include "platform/sql/Statement.h"

namespace ProductionPlan_sql {

extern const sql::Statement ModelQueries;    // :1 the model
extern const sql::Statement ModelParameters; // :1 the model

QList<const sql::Statement*> all();

} // namespace ProductionPlan_sql
