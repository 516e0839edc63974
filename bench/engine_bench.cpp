// Micro-benchmarks of the engines, per network shape: the forward pass per
// sample (scalar, and in lane blocks), the measurement of one training step
// (reference, and fast on 1, 2, 4, 8 and 15 threads) and one update.
//
//   cmake --preset release && cmake --build build/release
//   build/release/bench/engine_bench
//
// Shapes are given as inputs, hidden, outputs, samples; items per second
// count samples.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/lane_network.h"
#include "core/network.h"
#include "core/random_generator.h"
#include "core/text_writer.h"
#include "training/error_measure.h"
#include "training/training_network.h"

namespace {

using namespace tormil;

std::unique_ptr<TrainingNetwork> makeNetwork(const benchmark::State& state) {
    auto n = std::make_unique<TrainingNetwork>();
    n->inputUnits = static_cast<std::int32_t>(state.range(0));
    n->hiddenUnits = static_cast<std::int32_t>(state.range(1));
    n->outputUnits = static_cast<std::int32_t>(state.range(2));
    n->dataCount = static_cast<std::int32_t>(state.range(3));
    n->temperature = 1.0;
    n->stabilization1 = 0.9;
    n->stabilization2 = 0.9;
    n->learningRate1 = 0.5;
    n->learningRate2 = 0.5;
    TextWriter console = TextWriter::memory();
    n->allocate("bench", console);
    RandomGenerator g;
    n->initWeights(g);
    for (DataArray* a : {&n->teacherInputs, &n->teacherOutputs}) {
        for (double& v : *a) {
            v = g.next() / 32767.0;
        }
    }
    return n;
}

void shapes(benchmark::internal::Benchmark* b) {
    b->Args({2, 4, 1, 4})
        ->Args({4, 8, 3, 150})
        ->Args({16, 32, 4, 2000})
        ->Args({8, 16, 1, 50000})
        ->Args({32, 64, 8, 20000});
}

void BM_ForwardPassReference(benchmark::State& state) {
    auto n = makeNetwork(state);
    for (auto _ : state) {
        for (std::int32_t s = 0; s < n->dataCount; ++s) {
            forwardPass(n->shape(), n->weights, n->temperature, n->teacherInputs.data(), s,
                        n->activations);
        }
        benchmark::DoNotOptimize(n->activations.outputOut.data());
    }
    state.SetItemsProcessed(state.iterations() * n->dataCount);
}
BENCHMARK(BM_ForwardPassReference)->Apply(shapes);

void BM_ForwardPassLanes(benchmark::State& state) {
    auto n = makeNetwork(state);
    const std::vector<double> blocks =
        layOutBlocks(n->teacherInputs.data(), n->inputUnits, n->dataCount);
    LaneScratch scratch;
    scratch.allocate(n->shape());
    const LaneIsa isa = bestLaneIsa();
    state.SetLabel(laneIsaName(isa));
    for (auto _ : state) {
        for (std::int64_t b = 0; b < blockCount(n->dataCount); ++b) {
            forwardBlock(isa, n->shape(), n->weights, n->temperature,
                         blocks.data() + b * n->inputUnits * kBlockLanes, scratch);
        }
        benchmark::DoNotOptimize(scratch.output);
    }
    state.SetItemsProcessed(state.iterations() * n->dataCount);
}
BENCHMARK(BM_ForwardPassLanes)->Apply(shapes);

void BM_MeasureReference(benchmark::State& state) {
    auto n = makeNetwork(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(n->meanError());
    }
    state.SetItemsProcessed(state.iterations() * n->dataCount);
}
BENCHMARK(BM_MeasureReference)->Apply(shapes);

void BM_MeasureFast(benchmark::State& state) {
    auto n = makeNetwork(state);
    ComputeOptions options;
    options.threads = static_cast<int>(state.range(4));
    ErrorMeasure measure(*n, options);
    state.SetLabel(std::to_string(measure.threads()) + " threads used");
    for (auto _ : state) {
        benchmark::DoNotOptimize(measure.measure(*n));
    }
    state.SetItemsProcessed(state.iterations() * n->dataCount);
}
BENCHMARK(BM_MeasureFast)
    ->ArgsProduct({{2}, {4}, {1}, {4}, {1}})
    ->ArgsProduct({{4}, {8}, {3}, {150}, {1}})
    ->ArgsProduct({{16}, {32}, {4}, {2000}, {1, 2, 4, 8, 15}})
    ->ArgsProduct({{8}, {16}, {1}, {50000}, {1, 2, 4, 8, 15}})
    ->UseRealTime();

void BM_Update(benchmark::State& state) {
    auto n = makeNetwork(state);
    std::int32_t s = 0;
    for (auto _ : state) {
        n->presentSample(s);
        n->backPropagate();
        s = (s + 1) % n->dataCount;
    }
    benchmark::DoNotOptimize(n->weights.outputBias.data());
}
BENCHMARK(BM_Update)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
