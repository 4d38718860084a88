#pragma once

#include "platform/dataset/Params.h"

#include <QString>

// A run-time lookup of a single-value parameter, as ParameterLookupParam sees it when the lookup
// asks for its parameter values before it runs its SQL.
class ParameterLookup {
public:
    virtual ~ParameterLookup() = default;

    // The lookup's SQL text.
    virtual QString sqlText() const = 0;
    // Its parameter slots, parsed from that text; the lookup pastes their values into the text.
    virtual data::Params& params() = 0;
};
