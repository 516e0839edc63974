// Reading and writing reals: the program's readers and writers on a large
// data file, beside std::from_chars and std::to_chars over the same bytes in
// memory, which bound what any text I/O built on them can do, and the
// readers' own conversion in memory.
//
//   build/release/bench/text_io_bench
//
// Bytes per second count the text read or written.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "job/data_file.h"
#include "parallel/worker_pool.h"
#include "numeric/random_generator.h"
#include "text/decimal_parse.h"
#include "text/number_format.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace {

using namespace tormil;

constexpr std::int64_t kValues = 1 << 20;

std::vector<double> values() {
    RandomGenerator g;
    g.seed(7);
    std::vector<double> v(kValues);
    for (double& x : v) {
        x = (g.next() - 16384) / 1000.0 + g.next() / 3.0e7;
    }
    return v;
}

// The values as a data file would hold them: six significant digits, tab
// separated, eight to a line.
const std::string& dataText() {
    static const std::string text = [] {
        std::string t;
        char buffer[kMaxRealText];
        const std::vector<double> v = values();
        for (std::size_t i = 0; i < v.size(); ++i) {
            t.append(buffer, formatReal(v[i], buffer));
            t += i % 8 == 7 ? '\n' : '\t';
        }
        return t;
    }();
    return text;
}

std::string dataFile() {
    const std::string name =
        (std::filesystem::temp_directory_path() / "tormil-text-io-bench.txt").string();
    std::FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(dataText().data(), 1, dataText().size(), f);
    std::fclose(f);
    return name;
}

// The argument is the number of threads that convert the numbers; with more
// than one the work is done off the calling thread, so the time is wall time.
void BM_ReadRealFromFile(benchmark::State& state) {
    const std::string name = dataFile();
    const int threads = static_cast<int>(state.range(0));
    std::vector<double> v(kValues);
    WorkerPool pool(threads);
    for (auto _ : state) {
        const DataFileRead read = readDataFile(name, v.data(), kValues, pool);
        benchmark::DoNotOptimize(read.found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dataText().size()));
    std::filesystem::remove(name);
}
BENCHMARK(BM_ReadRealFromFile)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->UseRealTime();

// One conversion over the data file's bytes already in memory: std::from_chars
// as the yardstick, and the readers' own conversion, which takes these
// numbers without from_chars and must give the same values.
using Conversion = std::from_chars_result (*)(const char*, const char*, double&);

void BM_ConvertInMemory(benchmark::State& state, Conversion convert) {
    const std::string& text = dataText();
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        double sum = 0.0;
        while (p < end) {
            double v = 0.0;
            p = convert(p, end, v).ptr + 1;  // skip the separator
            sum = sum + v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(
    BM_ConvertInMemory, fromChars, +[](const char* first, const char* last, double& v) {
        return std::from_chars(first, last, v);
    });
BENCHMARK_CAPTURE(BM_ConvertInMemory, parseReal, &parseReal);

void BM_WriteRealToFile(benchmark::State& state) {
    const std::vector<double> v = values();
    const std::string name =
        (std::filesystem::temp_directory_path() / "tormil-text-io-bench-out.txt").string();
    for (auto _ : state) {
        TextWriter out = TextWriter::createFile(name);
        for (std::size_t i = 0; i < v.size(); ++i) {
            out.writeReal(v[i]);
            out.writeText(i % 8 == 7 ? "\n" : "\t");
        }
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dataText().size()));
    std::filesystem::remove(name);
}
BENCHMARK(BM_WriteRealToFile);

// std::to_chars into memory with a given precision: 17 digits, which the
// format starts from, and 6, which is what the files hold.
void BM_ToCharsInMemory(benchmark::State& state) {
    const int precision = static_cast<int>(state.range(0));
    const std::vector<double> v = values();
    std::string out(v.size() * 32, '\0');
    for (auto _ : state) {
        char* p = out.data();
        for (const double x : v) {
            p = std::to_chars(p, p + 32, x, std::chars_format::general, precision).ptr;
            *p++ = '\t';
        }
        benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dataText().size()));
}
BENCHMARK(BM_ToCharsInMemory)->ArgName("digits")->Arg(17)->Arg(6);

// Values like the learning-status log's mean errors: spread evenly in
// logarithm between 1e-6 and 1, so the fixed form and the exponent form both
// occur.
std::vector<double> logValues() {
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    std::vector<double> v(4096);
    for (double& x : v) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        x = std::pow(10.0, -6.0 * static_cast<double>(state >> 11) / 9007199254740992.0);
    }
    return v;
}

// One formatter over the log values, one call per value; time per item is
// per call. formatReal itself, and the seventeen-digit way that it avoids.
void BM_FormatLogValues(benchmark::State& state, std::size_t (*format)(double, char*)) {
    const std::vector<double> v = logValues();
    char text[kMaxRealText];
    for (auto _ : state) {
        for (const double x : v) {
            benchmark::DoNotOptimize(format(x, text));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(v.size()));
}
BENCHMARK_CAPTURE(BM_FormatLogValues, formatReal, &formatReal);
BENCHMARK_CAPTURE(BM_FormatLogValues, seventeenDigits, &formatRealFromSeventeenDigits);

}  // namespace

BENCHMARK_MAIN();
