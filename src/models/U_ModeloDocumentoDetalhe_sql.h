#pragma once

#include "platform/sql/Statement.h"

namespace U_ModeloDocumentoDetalhe_sql {

// The folder lookup: the folders of the connected user's groups.
extern const sql::Statement zkPesquisa1;
// A folder's description, for the model being edited.
extern const sql::Statement DescricaoPasta;
// A folder of any group, with its group's description: why a typed folder is not the user's.
extern const sql::Statement PastaDeOutroGrupo;

// The model's row holding its report layout, by the model's key.
extern const sql::Statement ppQ_Reports;

// The model's parameters.
extern const sql::Statement Q_Param;

QList<const sql::Statement*> all();

} // namespace U_ModeloDocumentoDetalhe_sql
