// Process-wide settings every test binary shares, compiled into each of them. The application ignores
// SIGPIPE from its start-up on (a peer that closes while we write is an error to handle, not a reason to
// die); tests that never run the start-up get the same, so a closed loopback peer cannot end a whole binary.
#include <csignal>

namespace {

const bool s_sigpipe_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace
