#pragma once

namespace platform {

// Marks a blocking call the user waits for (a statement, a connect, a report run). While at least
// one runs, the installed handler shows that the program is busy; nested scopes count, and the
// handler hears only the first start and the last end. Scopes belong to the GUI thread.
class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Called with true when the first scope starts and false when the last one ends; nullptr: none.
using BusyHandler = void (*)(bool busy);
void setBusyHandler(BusyHandler handler);

} // namespace platform
