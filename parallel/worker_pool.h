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
    // of the threads (part tells which one, for its own working space); and
    // calls inOrder(c) on the calling thread for every c in ascending order,
    // each after work(c) has returned and while later chunks are still being
    // worked on. inOrder may be empty.
    //
    // The chunks are dealt out as parts of consecutive chunks, one per
    // thread, the same for every call with the same count, so that a
    // thread works on the same data call after call and finds it in its
    // cache; each thread works through its own part from the front, and one
    // that has finished takes what is left of the others' from their backs
    // (so a thread that the machine slows down, or that comes late, does
    // fewer). A wait that lasts sleeps instead of spinning.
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
    // The calling thread waits until ready(), polling and then asleep on
    // finished_.
    template <class Ready>
    void waitFor(Ready ready);
    // Takes the next chunk of the current forEachChunk call, if one is left
    // (of its own part first, then of the others'), and works on it.
    bool takeChunk(int part);
    // The first chunk of part p's remaining range (or, with back, the last
    // one), taken from it; false once the range is empty.
    bool takeFrom(int p, bool back, std::int64_t& chunk);
    // Works on one chunk and marks it done.
    void workOn(int part, std::int64_t chunk);
    // Wakes the threads asleep on finished_, if any.
    void wakeFinished();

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
    // Workers that sleep (or are about to) on wake_, and the calling thread
    // when it sleeps on finished_, so that a hand-off or a finished chunk
    // with nobody asleep takes no lock and makes no system call.
    alignas(64) std::atomic<int> sleepers_{0};
    alignas(64) std::atomic<int> callerAsleep_{0};
    // Workers that have not yet returned from the latest run's task.
    alignas(64) std::atomic<int> running_{0};
    // forEachChunk: the generation of the call that workers may still join
    // (0 once its chunks are all done), and the workers inside a call, which
    // the calling thread waits for before the call returns. A worker that
    // comes too late (asleep, or its processor taken by the system) joins no
    // call and is not waited for.
    alignas(64) std::atomic<std::uint64_t> openCall_{0};
    alignas(64) std::atomic<int> inside_{0};
    // forEachChunk: per part, the chunks it has not yet handed out, as the
    // first in the low 32 bits and one past the last in the high ones (its
    // owner takes from the front, the others from the back, each with one
    // compare-and-swap, on a line of its own); and per chunk the number of
    // the call that last finished it.
    std::vector<Counter> ranges_;
    std::vector<Counter> chunkDone_;
};

}  // namespace tormil
