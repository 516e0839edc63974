#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "parallel/small_thread.h"

namespace tormil {

// A fixed set of threads that live as long as the pool, for work that is
// handed out many times (once per training step): a hand-off costs a wake-up,
// not a thread start.
//
// run(task) calls task(part) once for every part from 0 to parts() - 1, part 0
// on the calling thread and the others on the workers, and returns when all
// calls have returned. Calls of one run may happen at the same time, so each
// part must write only what is its own. A pool of one part runs the task on
// the calling thread alone and starts no thread. The constructor fails with
// std::system_error when the threads cannot be started.
class WorkerPool {
  public:
    explicit WorkerPool(int parts);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int parts() const { return parts_; }
    void run(const std::function<void(int part)>& task);

    // Calls work(part, c) once for every chunk c from 0 to chunks - 1, on any
    // of the threads (part tells which one, for its own working space),
    // handing the chunks out in ascending order to whichever thread is free
    // (so a thread that the machine slows down takes fewer); and calls
    // inOrder(c) on the calling thread for every c in ascending order, each
    // after work(c) has returned and while later chunks are still being worked
    // on. inOrder may be empty.
    void forEachChunk(std::int64_t chunks,
                      const std::function<void(int part, std::int64_t chunk)>& work,
                      const std::function<void(std::int64_t chunk)>& inOrder);

  private:
    void work(int part);
    void stop();
    // The generation of the next call of a kind (run: 0, forEachChunk: 1).
    std::uint64_t nextGeneration(std::uint64_t kind) const;
    // Moves the generation on to g and wakes the workers that sleep.
    void publish(std::uint64_t g);
    // Waits until ready(), polling and then asleep on finished_.
    template <class Ready>
    void waitFor(Ready ready);
    // Takes the next chunk of the current forEachChunk call, if one is left,
    // and works on it.
    bool takeChunk(int part);
    // Works on one chunk and marks it done.
    void workOn(int part, std::int64_t chunk);

    // Each value that threads write while others poll it sits on a cache
    // line of its own: a write to a line that many spinning threads are
    // reading costs every one of them a miss, and the writer a wait.
    struct alignas(64) Counter {
        std::atomic<std::uint64_t> value{0};
    };

    int parts_;
    std::vector<SmallThread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    const std::function<void(int)>* task_ = nullptr;
    // Written before generation_ moves on; atomic, since a worker that came
    // too late for a chunked call may look at it while it is written.
    std::atomic<bool> stopping_{false};
    // forEachChunk's call, as the workers read it for every chunk: a copy of
    // its own, on lines that the calling thread does not write while the
    // chunks are worked on (its stack, where the caller's values live, is
    // written all the time, and every write there would cost each worker a
    // miss per chunk).
    struct alignas(64) ChunkCall {
        std::int64_t chunks = 0;
        std::uint64_t number = 0;
        std::function<void(int, std::int64_t)> work;
    } chunkCall_;
    // The number of the latest call, times two, plus 1 for a forEachChunk
    // call (0 for a run); workers poll it. Only the calling thread writes it.
    alignas(64) std::atomic<std::uint64_t> generation_{0};
    // Threads that sleep (or are about to) on wake_ or finished_, so that a
    // hand-off with nobody asleep takes no lock and makes no system call.
    alignas(64) std::atomic<int> sleepers_{0};
    // Workers that have not yet returned from the latest run's task.
    alignas(64) std::atomic<int> running_{0};
    // forEachChunk: the generation of the call that workers may still join
    // (0 once its chunks are all done), and the workers inside a call, which
    // the calling thread waits for before the call returns. A worker that
    // comes too late (asleep, or its processor taken by the system) joins no
    // call and is not waited for.
    alignas(64) std::atomic<std::uint64_t> openCall_{0};
    alignas(64) std::atomic<int> inside_{0};
    // forEachChunk: the next chunk to hand out, and per chunk the number of
    // the call that last finished it.
    alignas(64) std::atomic<std::int64_t> nextChunk_{0};
    std::vector<Counter> chunkDone_;
};

}  // namespace tormil
