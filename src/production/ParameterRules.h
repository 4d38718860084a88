#pragma once

#include "ParameterControls.h"

#include <QDate>
#include <QString>

// The rules of a model's parameters, for the production window's panel and the batch command.

// The control a parameter's TIPO gets: compared upper-cased with "CARACTER", "NUMÉRICO" (an edit
// box each), "DATA" and "LISTA DE VALORES"; any other text gets its caption only.
ParameterControlKind ParameterKindOf(const QString& tipo);

// A date typed as dd/MM/yyyy (the date box's mask) into date: false when the text is no complete
// date that exists; a blank text is no date (a null one) and passes.
bool ParameterDate(const QString& text, QDate* date);

// The warning for a date parameter whose text is no date, naming the parameter by its caption.
QString InvalidDateMessage(const QString& caption, const QString& typed);
