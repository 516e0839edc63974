// Replacing one small file whole: a file that exists, renamed over by the
// program itself or by its renamer, and a new file, which is linked to its
// name at once; each with the disk's flushes as they are, and with them
// skipped, which leaves the cost of the calls and the hand-over alone.
//
//   build/release/bench/file_replace_bench
//
// Times are wall-clock times per file (the renamer works in a process of
// its own), in a directory made under the system's temporary directory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "system/file_calls.h"
#include "system/file_replace.h"
#include "system/renamer.h"

namespace {

using namespace tormil;

constexpr char kBytes[] = "0.25\t0.5\t0.75\n";

std::string scratchDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "tormil-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return name;
}

enum class Renames { inProcess, byRenamer };

void replaceOneFile(benchmark::State& state, Renames renames, bool existing, bool flushes) {
    const std::string directory = scratchDirectory();
    const std::string name = directory + "/out.txt";
    FileCalls calls = systemFileCalls();
    if (!flushes) {
        calls.fsync = [](int) { return 0; };
    }
    Renamer renamer;
    for (auto _ : state) {
        if (!existing) {
            state.PauseTiming();
            std::remove(name.c_str());
            state.ResumeTiming();
        }
        Replacement replacement =
            renames == Renames::byRenamer ? Replacement(calls, renamer) : Replacement(calls);
        int error = 0;
        std::FILE* file = replacement.create(name, error, WriteMode::binary);
        if (file == nullptr ||
            std::fwrite(kBytes, 1, sizeof kBytes - 1, file) != sizeof kBytes - 1 ||
            std::fclose(file) != 0 || !replacement.flush(error) || !replacement.complete(error)) {
            state.SkipWithError("the replacement failed");
            break;
        }
    }
    std::filesystem::remove_all(directory);
}

void BM_ExistingInProcess(benchmark::State& state) {
    replaceOneFile(state, Renames::inProcess, true, state.range(0) != 0);
}
void BM_ExistingByRenamer(benchmark::State& state) {
    replaceOneFile(state, Renames::byRenamer, true, state.range(0) != 0);
}
void BM_NewFile(benchmark::State& state) {
    replaceOneFile(state, Renames::byRenamer, false, state.range(0) != 0);
}

// Argument: 1 with the disk's flushes, 0 without.
BENCHMARK(BM_ExistingInProcess)->ArgName("flushes")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_ExistingByRenamer)->ArgName("flushes")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_NewFile)->ArgName("flushes")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
