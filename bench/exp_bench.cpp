// ns per exp: the program's exponential (inline scalar, the array form with
// its AVX2 kernel, the portable array form) beside the platform's std::exp.
// items_per_second counts exponentials; "ns/exp" is its inverse.
//
//   cmake --preset release && cmake --build build/release
//   build/release/bench/exp_bench

#include "numeric/exp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kCount = 4096;  // 64 KiB in, 64 KiB out: stays in L2

// Inputs uniform in [lo, hi]: [-30, 30] is where a temperature sigmoid's
// argument usually lies; [-745, 709] covers every finite nonzero result.
std::vector<double> inputs(double lo, double hi) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> x(kCount);
    for (double& v : x) {
        v = dist(rng);
    }
    return x;
}

void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
    state.counters["ns/exp"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kCount),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class F>
void runLoop(benchmark::State& state, F f) {
    const std::vector<double> x =
        inputs(state.range(0) == 0 ? -30.0 : -745.0, state.range(0) == 0 ? 30.0 : 709.0);
    std::vector<double> y(kCount);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) {
            y[i] = f(x[i]);
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

void BM_StdExp(benchmark::State& state) {
    runLoop(state, [](double v) { return std::exp(v); });
}

void BM_Exponential(benchmark::State& state) {
    runLoop(state, [](double v) { return tormil::exponential(v); });
}

template <void (*Kernel)(const double*, double*, std::size_t)>
void BM_Array(benchmark::State& state) {
    const std::vector<double> x =
        inputs(state.range(0) == 0 ? -30.0 : -745.0, state.range(0) == 0 ? 30.0 : 709.0);
    std::vector<double> y(kCount);
    const std::size_t block = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; i += block) {
            Kernel(x.data() + i, y.data() + i, block);
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// Latency: each input depends on the previous result.
template <class F>
void runChain(benchmark::State& state, F f) {
    double v = 0.5;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kCount; ++i) {
            v = f(v) * 0.25 - 0.3;  // stays in (-0.3, 0.2)
        }
        benchmark::DoNotOptimize(v);
    }
    setCounters(state);
}

void BM_StdExpLatency(benchmark::State& state) {
    runChain(state, [](double v) { return std::exp(v); });
}

void BM_ExponentialLatency(benchmark::State& state) {
    runChain(state, [](double v) { return tormil::exponential(v); });
}

}  // namespace

// Argument 0: inputs in [-30, 30]; 1: inputs in [-745, 709].
BENCHMARK(BM_StdExp)->Arg(0)->Arg(1);
BENCHMARK(BM_Exponential)->Arg(0)->Arg(1);
BENCHMARK(BM_Array<tormil::exp_detail::exponentialArrayAvx2>)
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Args({0, 8})
    ->Args({0, 4});
BENCHMARK(BM_Array<tormil::exp_detail::exponentialArrayAvx512>)
    ->Args({0, 4096})
    ->Args({1, 4096})
    ->Args({0, 8})
    ->Args({0, 4});
BENCHMARK(BM_Array<tormil::exp_detail::exponentialArrayPortable>)->Args({0, 4096});
BENCHMARK(BM_StdExpLatency);
BENCHMARK(BM_ExponentialLatency);

BENCHMARK_MAIN();
