#pragma once

#include <functional>
#include <memory>

#ifdef _WIN32
#include <thread>
#else
#include <pthread.h>
#endif

namespace tormil {

// A thread of execution with a stack of kStackBytes rather than the system's
// default (8 MB on Linux). The pool's threads need little stack; with the
// default one, starting and ending fifteen threads cost about a millisecond,
// most of it in mapping and unmapping their stacks, which the C library keeps
// for reuse only up to a few tens of megabytes. Windows threads keep the
// system's stack.
class SmallThread {
  public:
    static constexpr std::size_t kStackBytes = std::size_t{1} << 20;

    // Starts body on the new thread; throws std::system_error when the
    // thread cannot be started.
    explicit SmallThread(std::function<void()> body);
    // The thread must have been joined.
    ~SmallThread() = default;
    SmallThread(SmallThread&&) noexcept = default;
    SmallThread& operator=(SmallThread&&) noexcept = default;
    SmallThread(const SmallThread&) = delete;
    SmallThread& operator=(const SmallThread&) = delete;

    // Waits for body to return.
    void join();

  private:
#ifdef _WIN32
    std::thread thread_;
#else
    // Kept where it is while the thread runs, whatever moves this object.
    std::unique_ptr<std::function<void()>> body_;
    pthread_t handle_{};
#endif
};

}  // namespace tormil
