// The long sweep: exponential() against MPFR on many random inputs over the
// whole double range, and the array form against the scalar one on the same
// inputs, for the kernel of every instruction set the processor has. Not
// part of ctest; run by hand, e.g.
//
//   build/release/tests/exp_sweep 1000000000 4
//
// (count, threads, seed). Prints the count, the failures and how many inputs
// the inline path handed to the slow path.

#include "numeric/exp.h"
#include "tests/numeric/exp_cases.h"

#include <mpfr.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

std::mutex printLock;

using tormil::exp_cases::sameDouble;

// One of four distributions, in turn: uniform over the finite-result range,
// uniform over [-40, 40], any bit pattern, and |x| = 2^u for u uniform in
// [-1075, 10].
double draw(std::mt19937_64& g, std::uint64_t i) {
    switch (i % 4) {
        case 0:
            return std::uniform_real_distribution<double>(-745.2, 709.8)(g);
        case 1:
            return std::uniform_real_distribution<double>(-40.0, 40.0)(g);
        case 2:
            return std::bit_cast<double>(g());
        default: {
            const double u = std::uniform_real_distribution<double>(-1075.0, 10.0)(g);
            const double m = 1.0 + std::ldexp(static_cast<double>(g() >> 12), -52);
            const double v = std::ldexp(m, static_cast<int>(std::floor(u)));
            return (g() & 1) != 0 ? -v : v;
        }
    }
}

struct Totals {
    std::atomic<std::uint64_t> checked{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> arrayFailed{0};
    std::atomic<std::uint64_t> handedOn{0};
};

void sweep(std::uint64_t count, std::uint64_t seed, Totals& totals) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t mx;
    mpfr_t my;
    mpfr_init2(mx, 53);
    mpfr_init2(my, 53);
    std::mt19937_64 g(seed);
    constexpr std::size_t kBlock = 1024;
    const std::vector<tormil::InstructionSet> isas = tormil::availableInstructionSets();
    std::vector<double> x(kBlock);
    std::vector<std::vector<double>> ys(isas.size(), std::vector<double>(kBlock));
    for (std::uint64_t done = 0; done < count; done += kBlock) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, count - done));
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = draw(g, done + i);
        }
        // Every instruction set's array kernel, each against the scalar form.
        for (std::size_t j = 0; j < isas.size(); ++j) {
            tormil::exponentialArray(isas[j], x.data(), ys[j].data(), n);
        }
        std::uint64_t failed = 0;
        std::uint64_t arrayFailed = 0;
        std::uint64_t handedOn = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double got = tormil::exponential(x[i]);
            double fast;
            if (std::fabs(x[i]) <= tormil::exp_detail::kFastLimit &&
                !tormil::exp_detail::exponentialFast(x[i], &fast)) {
                ++handedOn;
            }
            mpfr_set_d(mx, x[i], MPFR_RNDN);
            int inexact = mpfr_exp(my, mx, MPFR_RNDN);
            inexact = mpfr_subnormalize(my, inexact, MPFR_RNDN);
            const double want = mpfr_get_d(my, MPFR_RNDN);
            if (!sameDouble(got, want)) {
                ++failed;
                std::lock_guard<std::mutex> lock(printLock);
                std::printf("MISMATCH exp(%a) = %a, correctly rounded %a\n", x[i], got, want);
            }
            for (std::size_t j = 0; j < isas.size(); ++j) {
                if (!sameDouble(ys[j][i], got)) {
                    ++arrayFailed;
                    std::lock_guard<std::mutex> lock(printLock);
                    std::printf("ARRAY MISMATCH (%s) at %a: %a, scalar %a\n",
                                tormil::instructionSetName(isas[j]), x[i], ys[j][i], got);
                }
            }
        }
        totals.checked += n;
        totals.failed += failed;
        totals.arrayFailed += arrayFailed;
        totals.handedOn += handedOn;
    }
    mpfr_clear(mx);
    mpfr_clear(my);
    mpfr_free_cache();
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20240601;
    Totals totals;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint64_t share = count / threads + (t < count % threads ? 1 : 0);
        pool.emplace_back(sweep, share, seed * 1000003 + t, std::ref(totals));
    }
    // A line a minute while the sweep runs. The wait ends as soon as the
    // sweep does: a plain sleep would hold the end up for up to a minute.
    std::mutex progressLock;
    std::condition_variable progressChanged;
    bool finished = false;
    std::thread progress([&] {
        std::unique_lock<std::mutex> wait(progressLock);
        while (!progressChanged.wait_for(wait, std::chrono::seconds(60), [&] { return finished; })) {
            std::lock_guard<std::mutex> lock(printLock);
            std::printf("... %llu checked, %llu failed\n",
                        static_cast<unsigned long long>(totals.checked.load()),
                        static_cast<unsigned long long>(totals.failed.load()));
            std::fflush(stdout);
        }
    });
    for (std::thread& t : pool) {
        t.join();
    }
    {
        std::lock_guard<std::mutex> lock(progressLock);
        finished = true;
    }
    progressChanged.notify_all();
    progress.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu inputs in %.0f s with %u threads; %llu handed to the slow path\n",
                static_cast<unsigned long long>(totals.checked.load()), seconds, threads,
                static_cast<unsigned long long>(totals.handedOn.load()));
    std::printf("array form differing from the scalar one: %llu\n",
                static_cast<unsigned long long>(totals.arrayFailed.load()));
    const std::uint64_t bad = totals.failed + totals.arrayFailed;
    std::printf("%llu passed, %llu failed\n",
                static_cast<unsigned long long>(totals.checked.load() - totals.failed.load()),
                static_cast<unsigned long long>(bad));
    return bad == 0 ? 0 : 1;
}
