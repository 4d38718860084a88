#include "Busy.h"

namespace platform {

namespace {

BusyHandler handler = nullptr;
int depth = 0;

} // namespace

BusyScope::BusyScope()
{
    if (depth++ == 0 && handler)
        handler(true);
}

BusyScope::~BusyScope()
{
    if (--depth == 0 && handler)
        handler(false);
}

void setBusyHandler(BusyHandler h)
{
    // A handler installed or removed mid-run still ends in balance.
    if (depth > 0 && handler)
        handler(false);
    handler = h;
    if (depth > 0 && handler)
        handler(true);
}

} // namespace platform
