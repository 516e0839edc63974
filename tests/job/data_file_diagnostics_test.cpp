// What a job says of a data file that is not what it needs: the token that
// stops reading (by line and column, quoted), lines whose count of values
// does not fit a sample, values and tokens left over. The words must be the
// same whichever way the file is read: token by token on one thread, on
// several threads (where large files are converted a window at a time), and
// a part at a time as the fast engine's teacher data are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "job/data_columns.h"
#include "job/data_file.h"
#include "parallel/worker_pool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "tests/support/working_dir.h"
#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {
namespace {

using testing::cp;

// A data file built line by line, which knows where its odd token went.
struct Fixture {
    std::string text;
    std::int64_t line = 0;    // of the odd token, from 1
    std::int64_t column = 0;  // in bytes, from 1
    std::int64_t before = 0;  // numbers before it
};

// rows lines of width values (sep between them, end after the last); the
// value at (row, at) is token instead, when token is not empty.
Fixture table(std::int64_t rows, std::int64_t width, std::int64_t row, std::int64_t at,
              const std::string& token, const std::string& sep = " ",
              const std::string& end = "\n") {
    Fixture f;
    std::uint32_t state = 5;
    for (std::int64_t r = 0; r < rows; ++r) {
        std::int64_t column = 1;
        for (std::int64_t v = 0; v < width; ++v) {
            std::string value;
            if (r == row && v == at && !token.empty()) {
                f.line = r + 1;
                f.column = column;
                f.before = r * width + v;
                value = token;
            } else {
                state = state * 1103515245u + 12345u;
                value = "0." + std::to_string(100000 + (state >> 12) % 900000);
            }
            value += v + 1 < width ? sep : end;
            f.text += value;
            column += static_cast<std::int64_t>(value.size());
        }
    }
    return f;
}

std::string tokenAt(const std::string& name, std::int64_t line, std::int64_t column,
                    const std::string& quoted) {
    return name + cp(texts::tokenAtLine) + std::to_string(line) + cp(texts::tokenAtColumn) +
           std::to_string(column) + cp(texts::tokenAtColumnClose) + quoted;
}

std::string stopped(std::int64_t line, std::int64_t column, const std::string& quoted,
                    std::int64_t needed, std::int64_t found) {
    return cp(texts::systemError) + tokenAt("data.txt", line, column, quoted) +
           cp(texts::tokenStopsNeeded) + std::to_string(needed) + cp(texts::shortFileFound) +
           std::to_string(found) + cp(texts::shortFileClose);
}

std::string afterNeeded(std::int64_t line, std::int64_t column, const std::string& quoted,
                        std::int64_t needed) {
    return cp(texts::warning) + tokenAt("data.txt", line, column, quoted) +
           cp(texts::tokenAfterNeeded) + std::to_string(needed) +
           cp(texts::tokenAfterNeededClose);
}

std::string leftover(std::int64_t needed, std::int64_t count) {
    return cp(texts::warning) + "data.txt" + cp(texts::leftoverNeeded) + std::to_string(needed) +
           cp(texts::leftoverFound) + std::to_string(count) + cp(texts::leftoverClose);
}

std::string misfit(std::int64_t perLine, std::int64_t inputs, std::int64_t targets) {
    return cp(texts::warning) + "data.txt" + cp(texts::columnsPerLine) + std::to_string(perLine) +
           cp(texts::columnsInputs) + std::to_string(inputs) +
           (targets >= 0 ? cp(texts::columnsTargets) + std::to_string(targets) : "") +
           cp(texts::columnsClose);
}

std::string shortOf(std::int64_t needed, std::int64_t found) {
    return cp(texts::warning) + "data.txt" + cp(texts::shortFileNeeded) + std::to_string(needed) +
           cp(texts::shortFileFound) + std::to_string(found) + cp(texts::shortFileClose);
}

struct Said {
    JobStatus status;
    std::string console;
    std::string diagnostics;
};

// One way of reading a data file.
struct Path {
    const char* what;
    int threads;
    std::int64_t part;  // elements a read; 0: all at once
};
const Path kPaths[] = {
    {"one thread", 1, 0},
    {"four threads", 4, 0},
    {"four threads, in parts", 4, 999},
    {"one thread, in parts", 1, 4096},
};

// Reads count values of data.txt, in the current directory, in the given way
// and judges them as a job does.
Said judge(const Path& path, std::int64_t count, const DataLayout& layout,
           WarningPolicy policy = WarningPolicy::goOn) {
    WorkerPool pool(path.threads);
    std::vector<double> elements(static_cast<std::size_t>(count));
    DataFileReader reader("data.txt", pool, layout);
    const std::int64_t step = path.part > 0 ? path.part : std::max<std::int64_t>(count, 1);
    for (std::int64_t at = 0; at < count; at += step) {
        reader.read(elements.data() + at, std::min(step, count - at));
    }
    const DataFileRead read = reader.finish(count);
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    const JobStatus status = checkDataFileRead(read, "data.txt", console, diagnostics, policy);
    return {status, console.contents(), diagnostics.contents()};
}

struct Case {
    const char* what;
    Fixture file;
    std::int64_t samples;
    std::int64_t width;
    JobStatus status;
    std::string console;
    std::string diagnostics;
};

void expectEveryPathSays(const Case& c, const DataLayout& layout) {
    testing::WorkingDir dir;
    dir.write("data.txt", c.file.text);
    for (const Path& path : kPaths) {
        const Said said = judge(path, c.samples * c.width, layout);
        EXPECT_EQ(said.status, c.status) << c.what << ", " << path.what;
        EXPECT_EQ(said.console, c.console) << c.what << ", " << path.what;
        EXPECT_EQ(said.diagnostics, c.diagnostics) << c.what << ", " << path.what;
    }
}

// Teacher inputs of three values a sample, and of one target.
DataLayout inputsOf(std::int64_t width) {
    return {width, &texts::placeInput, false, width, 1};
}

// Small files, where every path reads token by token: a token that is no
// number stops the values before the job has them all and fails it, at its
// line and column; one after them warns.
TEST(DataFileDiagnostics, SmallFilesSayWhereReadingStopped) {
    const Fixture na = table(5, 3, 2, 1, "NA");
    const Fixture numpyNan = table(5, 3, 1, 0, "nan");
    const Fixture lone = table(5, 3, 3, 2, "-");
    const Fixture long32 = table(5, 3, 4, 0, "0.123456789012345678901234567890");
    const Fixture tabs = table(5, 3, 0, 2, "#N/A", "\t", "\r\n");
    const Fixture header{"x1 x2 x3\n" + table(5, 3, -1, 0, "").text, 1, 1, 0};
    const Fixture csv = table(5, 3, -1, 0, "", ",");
    const std::string csvLine1 = csv.text.substr(0, 24) + cp(texts::quotedTokenCut);
    const Fixture atEnd{table(4, 3, -1, 0, "").text + "0.1 0.2 -", 5, 9, 14};
    const Fixture footer{table(5, 3, -1, 0, "").text + "END\n", 6, 1, 15};
    const Fixture moreThenNa{table(5, 3, -1, 0, "").text + "1 2 NA\n", 6, 5, 17};
    const Case cases[] = {
        {"NA in the middle", na, 5, 3, JobStatus::failed, stopped(3, 10, "NA", 15, na.before), ""},
        {"numpy's nan", numpyNan, 5, 3, JobStatus::failed, stopped(2, 1, "nan", 15, 3), ""},
        // A lone sign stores 0 and stops: the value is no number the file meant.
        {"a lone minus sign", lone, 5, 3, JobStatus::failed, stopped(4, 19, "-", 15, 12), ""},
        // 28 characters and more: the reader takes 28 and stops; the quote is
        // cut at 24 bytes.
        {"a token too long to be a number", long32, 5, 3, JobStatus::failed,
         stopped(5, 1, "0.1234567890123456789012" + cp(texts::quotedTokenCut), 15, 13), ""},
        {"tabs and CR LF", tabs, 5, 3, JobStatus::failed, stopped(1, 19, "#N/A", 15, 2), ""},
        // Not "no value at all": the header is there to be named.
        {"a header line", header, 5, 3, JobStatus::failed, stopped(1, 1, "x1", 15, 0), ""},
        // The first value is read; the comma after it stops the rest, which
        // would all have held that one value. The token is shown whole, as
        // it stands between white space.
        {"comma-separated", csv, 5, 3, JobStatus::failed, stopped(1, 1, csvLine1, 15, 1), ""},
        {"a number run into a word", table(5, 3, 1, 1, "0.5abc"), 5, 3, JobStatus::failed,
         stopped(2, 10, "0.5abc", 15, 5), ""},
        {"a lone minus sign as the file's last token", atEnd, 5, 3, JobStatus::failed,
         stopped(5, 9, "-", 15, 15), ""},
        {"a word after the needed values", footer, 5, 3, JobStatus::done, "",
         afterNeeded(6, 1, "END", 15)},
        {"values left over, then a word", moreThenNa, 5, 3, JobStatus::done, "",
         leftover(15, 2) + afterNeeded(6, 5, "NA", 15)},
        {"only values, as many as needed", table(5, 3, -1, 0, ""), 5, 3, JobStatus::done, "", ""},
        {"fewer values than needed", table(4, 3, -1, 0, ""), 5, 3, JobStatus::done, "",
         shortOf(15, 12)},
        {"an empty file", Fixture{}, 5, 3, JobStatus::failed,
         cp(texts::systemError) + "data.txt" + cp(texts::noValueRead), ""},
    };
    for (const Case& c : cases) {
        expectEveryPathSays(c, inputsOf(c.width));
    }
}

// The same on files large enough to be converted on several threads, a
// window of 2 MiB at a time: the odd token deep inside (one the threads stop
// at, one they leave to the reader as too long), or (a CSV file) in its very
// first token.
TEST(DataFileDiagnostics, LargeFilesSayWhereReadingStopped) {
    constexpr std::int64_t kRows = 25000;  // 2.25 MB at 10 values a line
    const Fixture na = table(kRows, 10, 24123, 7, "NA");  // in the second window
    const Fixture long30 = table(kRows, 10, 20000, 9, std::string(30, '7'));
    const Fixture csv = table(kRows, 10, -1, 0, "", ",");
    const std::string csvQuote = csv.text.substr(0, 24) + cp(texts::quotedTokenCut);
    const std::int64_t needed = kRows * 10;
    const Case cases[] = {
        {"NA deep inside", na, kRows, 10, JobStatus::failed,
         stopped(na.line, na.column, "NA", needed, na.before), ""},
        {"a long token deep inside", long30, kRows, 10, JobStatus::failed,
         stopped(long30.line, long30.column, std::string(24, '7') + cp(texts::quotedTokenCut),
                 needed, long30.before + 1),
         ""},
        {"comma-separated", csv, kRows, 10, JobStatus::failed,
         stopped(1, 1, csvQuote, needed, 1), ""},
        {"no odd token", table(kRows, 10, -1, 0, ""), kRows, 10, JobStatus::done, "", ""},
    };
    for (const Case& c : cases) {
        expectEveryPathSays(c, inputsOf(c.width));
    }
}

// Lines that all hold a count of values that fits no sample: 30 values read
// as 29 inputs (and 1 target from the other file) gets a word, and here the
// values the rows leave over do too. Layouts that fit (one sample a line,
// several, one value a line, a sample over two lines) get none.
TEST(DataFileDiagnostics, LinesThatDoNotFitASampleAreWarnedOf) {
    const struct {
        const char* what;
        Fixture file;
        std::int64_t samples;
        DataLayout layout;
        std::string diagnostics;
    } cases[] = {
        {"30 columns read as 29 inputs", table(569, 30, -1, 0, ""), 569, inputsOf(29),
         misfit(30, 29, 1) + leftover(569 * 29, 569)},
        {"the same, large, read as evaluation inputs", table(8000, 30, -1, 0, ""), 8000,
         {29, &texts::placeInput, false, 29, -1}, misfit(30, 29, -1) + leftover(8000 * 29, 8000)},
        {"teacher outputs of two columns read as three", table(10, 2, -1, 0, ""), 10,
         {3, &texts::placeOutput, false, 4, 3}, misfit(2, 4, 3) + shortOf(30, 20)},
        {"one sample a line", table(100, 29, -1, 0, ""), 100, inputsOf(29), ""},
        {"two samples a line", table(50, 58, -1, 0, ""), 100, inputsOf(29), ""},
        {"one value a line", table(2900, 1, -1, 0, ""), 100, inputsOf(29), ""},
        {"a sample over two lines", table(200, 3, -1, 0, ""), 100, inputsOf(6), ""},
        {"lines of several counts", Fixture{"1 2 3\n4 5\n6\n"}, 2, inputsOf(3), ""},
        {"a weights file, which has no samples", table(10, 7, -1, 0, ""), 1, {60, nullptr, false},
         leftover(60, 10)},
    };
    for (const auto& c : cases) {
        testing::WorkingDir dir;
        dir.write("data.txt", c.file.text);
        for (const Path& path : kPaths) {
            const Said said = judge(path, c.samples * c.layout.width, c.layout);
            EXPECT_EQ(said.status, JobStatus::done) << c.what << ", " << path.what;
            EXPECT_EQ(said.console, "") << c.what << ", " << path.what;
            EXPECT_EQ(said.diagnostics, c.diagnostics) << c.what << ", " << path.what;
        }
    }
}

// With --strict every one of those warnings fails the job, after all of
// them have been said; a file without one passes.
TEST(DataFileDiagnostics, StrictFailsTheJobAfterItsWarnings) {
    const struct {
        const char* what;
        std::string text;
        std::string diagnostics;
    } cases[] = {
        {"short", "1 2 3 4 5", shortOf(6, 5)},
        {"left over and a word after", "1 2 3 4 5 6 7 x", leftover(6, 1) + afterNeeded(1, 15, "x", 6)},
        {"a line that fits no sample", "1 2 3 4\n5 6 7 8\n", misfit(4, 3, 1) + leftover(6, 2)},
        {"nothing to say", "1 2 3\n4 5 6\n", ""},
    };
    for (const auto& c : cases) {
        testing::WorkingDir dir;
        dir.write("data.txt", c.text);
        for (const Path& path : kPaths) {
            const Said said = judge(path, 6, inputsOf(3), WarningPolicy::failJob);
            const bool warned = !c.diagnostics.empty();
            EXPECT_EQ(said.status, warned ? JobStatus::failed : JobStatus::done) << c.what;
            EXPECT_EQ(said.console, "") << c.what;
            EXPECT_EQ(said.diagnostics, c.diagnostics + (warned ? cp(texts::strictFailed) : ""))
                << c.what;
        }
    }
}

// A file that cannot be read again as it was read (a pipe, or a file that
// changed since) cannot be counted in lines: the token is told by its byte
// in the input, and quoted as the reader took it.
TEST(DataFileDiagnostics, AFileThatChangedIsToldByTheByte) {
    testing::WorkingDir dir;
    dir.write("data.txt", "0.5 0.25\n1 x,2\n");
    WorkerPool pool(1);
    std::vector<double> elements(6);
    DataFileReader reader("data.txt", pool, inputsOf(3));
    reader.read(elements.data(), 6);
    const DataFileRead read = reader.finish(6);
    dir.write("data.txt", "");
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    EXPECT_EQ(checkDataFileRead(read, "data.txt", console, diagnostics, WarningPolicy::goOn),
              JobStatus::failed);
    EXPECT_EQ(console.contents(), cp(texts::systemError) + "data.txt" + cp(texts::tokenAtByte) +
                                      "12" + cp(texts::tokenAtByteClose) + "x,2" +
                                      cp(texts::tokenStopsNeeded) + "6" +
                                      cp(texts::shortFileFound) + "3" + cp(texts::shortFileClose));
    EXPECT_EQ(diagnostics.contents(), "");
}

TEST(DataColumns, ValuesPerLineAndWhetherTheyFitASample) {
    const struct {
        const char* bytes;
        std::int64_t perLine;
    } counts[] = {
        {"1 2 3\n4 5 6\n", 3},
        {"1\t2\t3\r\n4\t5\t6\r\n", 3},
        {"  1 2 3  \n\n\n 4 5 6\n", 3},  // blank lines and edges do not count
        {"1 2 3\n4 5 6\n7 8", 3},        // the last piece may be cut short: not judged
        {"1 2 3\n4 5\n", 0},
        {"1 2 3", 0},    // no complete line
        {"1 2 3\n", 0},  // one line says nothing of a layout
        {"", 0},
    };
    for (const auto& c : counts) {
        EXPECT_EQ(valuesPerLine(c.bytes), c.perLine) << c.bytes;
    }
    const struct {
        std::int64_t perLine, width;
        bool misfit;
    } fits[] = {
        {30, 29, true}, {29, 30, true}, {4, 6, true},
        {29, 29, false}, {58, 29, false}, {1, 29, false}, {3, 6, false},
        {0, 3, false},  // not one count
        {5, 0, false},  // no value a sample
    };
    for (const auto& f : fits) {
        EXPECT_EQ(linesMisfitSamples(f.perLine, f.width), f.misfit) << f.perLine << " " << f.width;
    }
}

}  // namespace
}  // namespace tormil
