#include "system/stop_request.h"

#include <atomic>

namespace tormil {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void requestStop(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal == 0 ? -1 : signal);
}

bool stopRequested() {
    return requested.load(std::memory_order_relaxed) != 0;
}

int stopSignal() {
    const int signal = requested.load(std::memory_order_relaxed);
    return signal < 0 ? 0 : signal;
}

}  // namespace tormil
