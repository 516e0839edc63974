#include "system/terminal_resize.h"

#include <atomic>

#ifndef _WIN32
#include <csignal>
#endif

namespace tormil {
namespace {

// Lock-free, so that the signal handler may set it.
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifndef _WIN32
extern "C" void onResize(int) {
    resized.store(true, std::memory_order_relaxed);
}
#endif

}  // namespace

TerminalResizes::TerminalResizes() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
#endif
}

TerminalResizes::~TerminalResizes() {
#ifndef _WIN32
    // The program has no other use for the signal, whose default is to
    // be ignored.
    std::signal(SIGWINCH, SIG_DFL);
#endif
}

bool takeTerminalResize() {
    return resized.exchange(false, std::memory_order_relaxed);
}

void noteTerminalResize() {
    resized.store(true, std::memory_order_relaxed);
}

}  // namespace tormil
