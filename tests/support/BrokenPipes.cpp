// Linked into every test program. The program ignores SIGPIPE when nothing else handles it, so
// that a write to an office that has just died fails with an error; QtTest would take SIGPIPE as
// a crash first, and it leaves alone a signal set before the tests run.
#include <csignal>

namespace {

const bool brokenPipesIgnored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}();

} // namespace
