// Fatal-signal handlers (see crashHandler.h). The handler uses only async-signal-safe calls: the dump writer,
// sigaction and raise. Restoring the default action before raising again makes the second delivery end the
// process whether the signal came from a fault (the faulting instruction would run again) or from raise/abort.
#include "crashHandler.h"

#include "crashDump.h"

#include <signal.h>

#include <cstddef>

namespace {
constexpr int s_fatal_signals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
// Room for the dump writer's frame array and the unwinder, well above the system's minimum.
constexpr size_t s_stack_size = 64 * 1024;
alignas(16) char s_stack[s_stack_size];

void OnFatalSignal(int signal)
{
    writeCrashDump();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked while this handler runs, so it is delivered, with the default action, once the handler returns.
    raise(signal);
}
} // namespace

bool InstallCrashHandlers()
{
    stack_t stack {};
    stack.ss_sp = s_stack;
    stack.ss_size = sizeof s_stack;
    bool ok = sigaltstack(&stack, nullptr) == 0;
    for (int signal : s_fatal_signals) {
        struct sigaction action {};
        action.sa_handler = OnFatalSignal;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (sigaction(signal, &action, nullptr) != 0)
            ok = false;
    }
    return ok;
}
