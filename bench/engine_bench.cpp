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

#include <filesystem>
#include <memory>
#include <string>

#include "numeric/forward_pass.h"
#include "numeric/lane_network.h"
#include "job/job_environment.h"
#include "numeric/random_generator.h"
#include "parallel/worker_pool.h"
#include "text/text_writer.h"
#include "training/error_measure.h"
#include "training/tiny_steps.h"
#include "training/training_job.h"

namespace {

using namespace tormil;

// Teacher values of a shape in a data file of their own, written once per
// shape in the system's temporary directory.
std::string teacherFile(const char* what, std::int64_t count) {
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("tormil-engine-bench-" + std::string(what) + "-" +
                               std::to_string(count) + ".txt"))
                                 .string();
    if (!std::filesystem::exists(name)) {
        RandomGenerator g;
        TextWriter out = TextWriter::createFile(name);
        for (std::int64_t i = 0; i < count; ++i) {
            out.writeReal(g.next() / 32767.0);
            out.writeText("\n");
        }
        out.close();
    }
    return name;
}

// A training job of the benchmark's shape (and its teacher data in blocks for
// the fast engine when fast is set), its weights drawn as a job draws them.
std::unique_ptr<TrainingJob> makeNetwork(const benchmark::State& state, bool fast = false) {
    TrainingSettings settings;
    settings.shape.inputUnits = static_cast<std::int32_t>(state.range(0));
    settings.shape.hiddenUnits = static_cast<std::int32_t>(state.range(1));
    settings.shape.outputUnits = static_cast<std::int32_t>(state.range(2));
    settings.shape.dataCount = static_cast<std::int32_t>(state.range(3));
    settings.temperature = 1.0;
    settings.stabilization1 = 0.9;
    settings.stabilization2 = 0.9;
    settings.learningRate1 = 0.5;
    settings.learningRate2 = 0.5;
    const NetworkShape& s = settings.shape;
    settings.teacherInputFile = teacherFile("in", std::int64_t{s.dataCount} * s.inputUnits);
    settings.teacherOutputFile = teacherFile("out", std::int64_t{s.dataCount} * s.outputUnits);
    auto n = std::make_unique<TrainingJob>(settings);
    TextWriter console = TextWriter::memory();
    n->allocate("bench", console,
                fast ? TeacherData::Layout::blocks : TeacherData::Layout::samples);
    RandomGenerator g;
    n->initWeights(g);
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(ComputeOptions{}, console, console, disk, memory);
    n->readTeacherFiles(environment);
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
        for (std::int32_t s = 0; s < n->shape().dataCount; ++s) {
            forwardPass(n->network, n->teacher.inputs(), s);
        }
        benchmark::DoNotOptimize(n->network.activations.outputOut.data());
    }
    state.SetItemsProcessed(state.iterations() * n->shape().dataCount);
}
BENCHMARK(BM_ForwardPassReference)->Apply(shapes);

void BM_ForwardPassLanes(benchmark::State& state) {
    auto n = makeNetwork(state, true);
    const NetworkShape& shape = n->shape();
    LaneScratch scratch;
    scratch.allocate(shape);
    const InstructionSet isa = chosenInstructionSet();
    state.SetLabel(instructionSetName(isa));
    for (auto _ : state) {
        for (std::int64_t b = 0; b < blockCount(shape.dataCount); ++b) {
            forwardBlock(isa, shape, n->network.weights, n->network.temperature,
                         n->teacher.inputs() + b * shape.inputUnits * kBlockLanes, scratch);
        }
        benchmark::DoNotOptimize(scratch.output);
    }
    state.SetItemsProcessed(state.iterations() * shape.dataCount);
}
BENCHMARK(BM_ForwardPassLanes)->Apply(shapes);

void BM_MeasureReference(benchmark::State& state) {
    auto n = makeNetwork(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(n->meanError());
    }
    state.SetItemsProcessed(state.iterations() * n->shape().dataCount);
}
BENCHMARK(BM_MeasureReference)->Apply(shapes);

void BM_MeasureFast(benchmark::State& state) {
    auto n = makeNetwork(state, true);
    ComputeOptions options;
    options.threads = static_cast<int>(state.range(4));
    WorkerPool pool(threadBudget(forwardDemand(options, n->shape())));
    ErrorMeasure measure(*n, options.isa, pool);
    state.SetLabel(std::to_string(pool.parts()) + " threads used");
    for (auto _ : state) {
        benchmark::DoNotOptimize(measure.measure(*n));
    }
    state.SetItemsProcessed(state.iterations() * n->shape().dataCount);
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
        s = (s + 1) % n->shape().dataCount;
    }
    benchmark::DoNotOptimize(n->network.weights.outputBias.data());
}
BENCHMARK(BM_Update)->Apply(shapes);

// The steps of a job whose samples fit in one block, in batches as the
// learning loop runs them (measure, line, draw, update), with no cut-off;
// items count steps. The lines are made and not written.
void BM_TinySteps(benchmark::State& state) {
    auto n = makeNetwork(state, true);
    n->settings.cutoffError = 0.0;
    TextWriter console = TextWriter::memory();
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(ComputeOptions{}, console, console, disk, memory);
    const InstructionSet isa = chosenInstructionSet();
    state.SetLabel(instructionSetName(isa));
    TinySteps tiny(*n, isa);
    RandomGenerator g;
    std::int32_t step = 0;
    for (auto _ : state) {
        const TinySteps::Batch batch = tiny.run(step, TinySteps::kBatch, g, environment);
        step = (step + batch.steps) % 1000000;
        benchmark::DoNotOptimize(tiny.error(0));
    }
    state.SetItemsProcessed(state.iterations() * TinySteps::kBatch);
}
BENCHMARK(BM_TinySteps)->Args({2, 4, 1, 4})->Args({3, 9, 5, 3});

}  // namespace

BENCHMARK_MAIN();
