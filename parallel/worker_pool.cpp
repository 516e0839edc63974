#include "parallel/worker_pool.h"

#include <chrono>
#include <thread>

namespace tormil {
namespace {

// How long a thread keeps polling before it sleeps: long enough to bridge the
// gap between two training steps (the update and the log line), short enough
// not to hold a processor while nothing is handed out.
constexpr auto kSpinTime = std::chrono::microseconds(200);

// Polls until ready() or kSpinTime has passed; returns ready().
template <class Ready>
bool spinUntil(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return ready();
        }
        // On a machine with more threads than free processors, a thread of
        // this pool that still holds work may be waiting for this processor.
        std::this_thread::yield();
    }
}

}  // namespace

namespace {

std::uint64_t packRange(std::int64_t first, std::int64_t end) {
    return static_cast<std::uint64_t>(first) | (static_cast<std::uint64_t>(end) << 32);
}

}  // namespace

WorkerPool::WorkerPool(int parts)
    : parts_(parts < 1 ? 1 : parts), ranges_(static_cast<std::size_t>(parts_)) {
    threads_.reserve(static_cast<std::size_t>(parts_ - 1));
    try {
        for (int p = 1; p < parts_; ++p) {
            threads_.emplace_back([this, p] { work(p); });
        }
    } catch (...) {
        stop();
        throw;
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true, std::memory_order_relaxed);
        generation_.store(nextGeneration(0), std::memory_order_seq_cst);
    }
    wake_.notify_all();
    for (SmallThread& t : threads_) {
        t.join();
    }
}

std::uint64_t WorkerPool::nextGeneration(std::uint64_t kind) const {
    return (generation_.load(std::memory_order_relaxed) / 2 + 1) * 2 + kind;
}

void WorkerPool::publish(std::uint64_t g) {
    // What the workers read is written before the generation moves on, so a
    // worker that sees it move needs no lock to read it. A worker about to
    // sleep counts itself in sleepers_ before it looks at the generation a
    // last time, and this thread looks at sleepers_ after moving the
    // generation on (both sequentially consistent), so one of the two sees
    // the other: either the worker does not sleep, or it is woken here.
    generation_.store(g, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
}

template <class Ready>
void WorkerPool::waitFor(Ready ready) {
    if (spinUntil(ready)) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    callerAsleep_.fetch_add(1, std::memory_order_seq_cst);
    finished_.wait(lock, ready);
    callerAsleep_.fetch_sub(1, std::memory_order_relaxed);
}

void WorkerPool::run(const std::function<void(int)>& task) {
    if (parts_ == 1) {
        task(0);
        return;
    }
    // Every worker takes part in a run, so none is still inside an earlier
    // call when this one is published.
    task_ = &task;
    running_.store(parts_ - 1, std::memory_order_relaxed);
    publish(nextGeneration(0));
    task(0);
    waitFor([this] { return running_.load(std::memory_order_seq_cst) == 0; });
}

void WorkerPool::forEachChunk(std::int64_t chunks,
                              const std::function<void(int, std::int64_t)>& work,
                              const std::function<void(std::int64_t)>& inOrder) {
    if (chunks <= 0) {
        return;
    }
    if (static_cast<std::int64_t>(chunkDone_.size()) < chunks) {
        chunkDone_ = std::vector<Counter>(static_cast<std::size_t>(chunks));
        chunkCall_.number = 0;
    }
    chunkCall_.chunks = chunks;
    const std::uint64_t call = ++chunkCall_.number;
    chunkCall_.work = work;
    // Part p: chunks chunks * p / parts up to chunks * (p + 1) / parts.
    // Workers read the ranges only after they see the generation move on.
    for (int p = 0; p < parts_; ++p) {
        ranges_[static_cast<std::size_t>(p)].value.store(
            packRange(chunks * p / parts_, chunks * (p + 1) / parts_), std::memory_order_relaxed);
    }
    if (parts_ > 1) {
        const std::uint64_t g = nextGeneration(1);
        openCall_.store(g, std::memory_order_relaxed);
        publish(g);
    }
    // The calling thread passes finished chunks to inOrder as soon as they
    // are done, and works on chunks itself while it waits for one.
    std::int64_t passed = 0;
    while (passed < chunks) {
        if (chunkDone_[static_cast<std::size_t>(passed)].value.load(std::memory_order_acquire) ==
            call) {
            if (inOrder) {
                inOrder(passed);
            }
            ++passed;
        } else if (!takeChunk(0)) {
            // Every chunk left is being worked on: wait for this one,
            // polling at first and then asleep.
            std::atomic<std::uint64_t>& done = chunkDone_[static_cast<std::size_t>(passed)].value;
            waitFor([&done, call] { return done.load(std::memory_order_seq_cst) == call; });
        }
    }
    if (parts_ > 1) {
        // A worker counts itself inside before it looks whether the call is
        // open, and this thread closes the call before it counts them (both
        // sequentially consistent): a worker either is waited for here, or
        // finds the call closed and touches nothing of it.
        openCall_.store(0, std::memory_order_seq_cst);
        waitFor([this] { return inside_.load(std::memory_order_seq_cst) == 0; });
    }
}

bool WorkerPool::takeFrom(int p, bool back, std::int64_t& chunk) {
    std::atomic<std::uint64_t>& range = ranges_[static_cast<std::size_t>(p)].value;
    // A look before the swap: once a range is empty, threads that ask again
    // only read its line instead of taking it over.
    std::uint64_t v = range.load(std::memory_order_relaxed);
    for (;;) {
        const std::int64_t first = static_cast<std::int64_t>(v & 0xffffffffu);
        const std::int64_t end = static_cast<std::int64_t>(v >> 32);
        if (first >= end) {
            return false;
        }
        const std::uint64_t rest = back ? packRange(first, end - 1) : packRange(first + 1, end);
        if (range.compare_exchange_weak(v, rest, std::memory_order_relaxed)) {
            chunk = back ? end - 1 : first;
            return true;
        }
    }
}

bool WorkerPool::takeChunk(int part) {
    std::int64_t c = 0;
    bool taken = takeFrom(part, false, c);
    for (int q = 1; !taken && q < parts_; ++q) {
        taken = takeFrom((part + q) % parts_, true, c);
    }
    if (!taken) {
        return false;
    }
    workOn(part, c);
    return true;
}

void WorkerPool::workOn(int part, std::int64_t chunk) {
    chunkCall_.work(part, chunk);
    // Sequentially consistent, as is the calling thread's count of itself
    // in callerAsleep_ before its last look: one of the two sees the other.
    chunkDone_[static_cast<std::size_t>(chunk)].value.store(chunkCall_.number,
                                                             std::memory_order_seq_cst);
    if (part != 0) {
        wakeFinished();
    }
}

void WorkerPool::wakeFinished() {
    if (callerAsleep_.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        finished_.notify_all();
    }
}

void WorkerPool::work(int part) {
    std::uint64_t seen = 0;
    for (;;) {
        const auto moved = [&] { return generation_.load(std::memory_order_acquire) != seen; };
        if (!spinUntil(moved)) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            wake_.wait(lock, [&] { return generation_.load(std::memory_order_seq_cst) != seen; });
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
        seen = generation_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_relaxed)) {
            return;
        }
        const bool isRun = seen % 2 == 0;
        std::atomic<int>& count = isRun ? running_ : inside_;
        if (isRun) {
            (*task_)(part);
        } else {
            inside_.fetch_add(1, std::memory_order_seq_cst);
            if (openCall_.load(std::memory_order_seq_cst) == seen) {
                while (takeChunk(part)) {
                }
            }
        }
        if (count.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            wakeFinished();
        }
    }
}

}  // namespace tormil
