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

// A "Numérico" parameter: the TIPO compared upper-cased.
bool ParameterIsNumeric(const QString& tipo);

// A number typed the Brazilian way ("10", "-3", "1.234,56", "0,5": dots group thousands, the comma
// starts the decimals) into value; a blank text is no number and passes, leaving value at 0.
bool ParameterNumber(const QString& text, double* value);

// The warning for a numeric parameter whose text is no number, naming the parameter by its caption.
QString InvalidNumberMessage(const QString& caption, const QString& typed);
