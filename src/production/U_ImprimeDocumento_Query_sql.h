#pragma once

#include "platform/sql/Statement.h"

namespace U_ImprimeDocumento_Query_sql {

extern const sql::Statement CreateReportDataSource;          // :1 the model
extern const sql::Statement CreateReportDataSourceParametros; // :1 the model
extern const sql::Statement MasterDataSetAfterScroll;        // :NOME the master query's name
extern const sql::Statement AssignParameterValues;           // :1 the model
extern const sql::Statement DestroyReportDataSource;         // :1 the model
extern const sql::Statement ValueListLookupSql;              // :NOME, :ID_MODELO_DOCUMENTO
extern const sql::Statement ModelDescription;                // :1 the model

QList<const sql::Statement*> all();

} // namespace U_ImprimeDocumento_Query_sql
