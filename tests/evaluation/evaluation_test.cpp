/*
 * Runs evaluation jobs from small files in a working directory and checks the four things a job
 * leaves behind: its status, its console and diagnostic texts, the report r.txt and the results
 * y.txt. Most tests fill in a Job, write x.txt and w.txt, and pass through evaluate(), which
 * writes the job file and runs it; tests that need a damaged job file write it themselves. Weights
 * of zero are used wherever the numbers don't matter, as they make every output one half. Other
 * tests compare against a hand-computed network, a network trained in the same test, and a weights
 * pipe that stays open.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "evaluation/evaluation_job.h"
#include "job/data_file.h"
#include "numeric/forward_pass.h"
#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "tests/support/working_dir.h"
#include "text/text_reader.h"
#include "text/text_writer.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::cp;
using testing::WorkingDir;

// The settings of an evaluation job file, in file order.
struct Job {
    // The defaults describe a 2-3-1 network with four samples, so x.txt needs 4*2 = 8 values and
    // w.txt needs 2*3 + 3 + 3*1 + 1 = 13. The 13 in the expected messages below comes from here
    // and changes with these sizes.
    std::string dataCount = "4";
    std::string inputUnits = "2";
    std::string hiddenUnits = "3";
    std::string outputUnits = "1";
    std::string inputs = "x.txt";
    std::string weights = "w.txt";
    std::string results = "y.txt";
    std::string report = "r.txt";
    std::string temperature = "1.0";

    // The order is the job file's format: the settings carry no names, so a swapped pair would be
    // read as each other. Values go in as they stand, without a check.
    std::string text() const {
        return dataCount + " " + inputUnits + " " + hiddenUnits + " " + outputUnits + "\n" +
               inputs + "\n" + weights + "\n" + results + "\n" + report + "\n" + temperature + "\n";
    }
};

struct JobRun {
    JobStatus status;
    std::string console;
    std::string diagnostics;
};

// Writes job.txt anew on every call, so x.txt and w.txt must be in place before it, and a job file
// edited by hand would be lost. The status is returned unchecked for the caller to judge.
JobRun evaluate(const WorkingDir& dir, const Job& job) {
    dir.write("job.txt", job.text());
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    const JobStatus status = testing::evaluateFromFile("job.txt", console, diagnostics);
    return {status, console.contents(), diagnostics.contents()};
}

// One value to a line, so the number of a value is also its line number; the expected positions in
// the warnings below rely on this.
std::string zeros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "0\n";
    }
    return text;
}

// Ten samples of two inputs take all 20 numbers in x.txt, and the 13 zeros fit the network
// exactly, so nothing is left to warn of.
TEST(Evaluation, ReportOfTheExampleJob) {
    WorkingDir dir;
    dir.write("x.txt", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
    dir.write("w.txt", zeros(13));
    Job job;
    job.dataCount = "10";
    const JobRun run = evaluate(dir, job);
    ASSERT_EQ(run.status, JobStatus::done) << run.console;
    // Compared byte for byte, with the text in the encoding the job writes. The sizes appear as
    // 10, 2, 3 and 1, and the temperature, given as 1.0, is written as 1.
    EXPECT_EQ(
        dir.read("r.txt"),
        std::string(
            "\n\201|\201|\201|\201|\201|\216\346\223\276\203\202\203f\203\213\217\356\225\361\201|"
            "\201|\201|\201|\201|\n\n\t\203f\201[\203^"
            "\221\215\220\224\201F10\n\n\t\223\374\227\315\221w\203\206\203j\203b\203g\220\224\201F"
            "2\n\t\222\206\212\324\221w\203\206\203j\203b\203g\220\224\201F3\n\t\217o\227\315\221w"
            "\203\206\203j\203b\203g\220\224\201F1\n\n\t\223\374\227\315\203f\201[\203^\203t\203@"
            "\203C\203\213\201Fx.txt\n\t\214\213\215\207\213\255\223x\212i\224[\203t\203@"
            "\203C\203\213\201Fw.txt\n\t\214v\216Z\214\213\211\312\217o\227\315\203t\203@"
            "\203C\203\213\201Fy.txt\n\n\n\201|\201|\201|\201|\201|"
            "\214v\216Z\203p\203\211\203\201\201[\203^\217\356\225\361\201|\201|\201|\201|\201|"
            "\n\n\t\211\267\223x\201F1\n\n"));
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.diagnostics, "");
}

// With all 2*3 + 3 + 3*2 + 2 = 17 weights and biases zero, each sum is 0, and the output is one
// half whatever the inputs and the sign of the temperature. 1e300 is large but finite, so its
// product with 0 is still 0.
TEST(Evaluation, ZeroWeightsGiveOneHalfForEverySample) {
    WorkingDir dir;
    dir.write("x.txt", "1 -2\n1e300 0\n-0.5 7\n");
    dir.write("w.txt", zeros(2 * 3 + 3 + 3 * 2 + 2));
    Job job;
    job.dataCount = "3";
    job.outputUnits = "2";
    job.temperature = "-2.5";
    ASSERT_EQ(evaluate(dir, job).status, JobStatus::done);
    EXPECT_EQ(dir.read("y.txt"), "0.5\t0.5\n0.5\t0.5\n0.5\t0.5\n");
}

TEST(Evaluation, ResultLayout) {
    const struct {
        const char* dataCount;
        const char* outputUnits;
        const char* expected;
    } cases[] = {
        {"0", "1", ""},                 // no sample: an empty file
        {"2", "1", "0.5\n0.5\n"},       // one output: no tab
        {"1", "3", "0.5\t0.5\t0.5\n"},  // tabs between, none at the end
        {"2", "0", ""},                 // no output: no line at all
    };
    // The 30 zeros cover the largest case, which needs 9 + 3*3 + 3 = 21 values. What a smaller
    // network leaves over is warned of but doesn't fail the job, so one weights file serves all
    // cases.
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("x.txt", "1 2 3 4");
        dir.write("w.txt", zeros(30));
        Job job;
        job.dataCount = c.dataCount;
        job.outputUnits = c.outputUnits;
        ASSERT_EQ(evaluate(dir, job).status, JobStatus::done);
        EXPECT_EQ(dir.read("y.txt"), c.expected) << c.dataCount << "x" << c.outputUnits;
    }
}

// A weights file of five values for a 2-3-1 network: the fifth fills every
// remaining weight and bias, with a warning.
TEST(Evaluation, ShortWeightsFileRepeatsItsLastValue) {
    // The file gives the input weights hidden unit by hidden unit: units 0 and 1 take the four
    // zeros, and unit 2 takes the fifth value and its first repetition. The hidden biases, the
    // output weights and the output bias are then 0.25 as well.
    WorkingDir dir;
    dir.write("x.txt", "1 1");
    dir.write("w.txt", "0 0 0 0 0.25");
    Job job;
    job.dataCount = "1";
    const JobRun run = evaluate(dir, job);
    ASSERT_EQ(run.status, JobStatus::done);
    // The warning gives both counts, the 13 values needed and the 5 read, and a short file still
    // ends with the status done.
    EXPECT_EQ(
        run.diagnostics,
        std::string(
            "\214x\215\220\201Fw."
            "txt\202\314\222l\202\252\225s\221\253\202\265\202\304\202\242\202\334\202\267\201i\225"
            "K\227v\202\310\222l 13 \214\302\201A\223\307\202\335\216\346\202\352\202\275\222l 5 "
            "\214\302\201j\201B\n"));
    // Hidden: 0 + 0 + 0.25 bias for units 0 and 1, unit 2 has 0.25 + 0.25 + 0.25.
    const double h01 = activation(0.0 + 1.0 * 0.0 + 1.0 * 0.0 + 0.25, 1.0);
    const double h2 = activation(0.0 + 1.0 * 0.25 + 1.0 * 0.25 + 0.25, 1.0);
    // Both h01 terms are written out rather than doubled, with the bias added last: a
    // floating-point sum depends on the order of its additions, and the result is compared as
    // text.
    const double out = activation(0.0 + h01 * 0.25 + h01 * 0.25 + h2 * 0.25 + 0.25, 1.0);
    // Written by the same writer class as a result, so that the comparison depends on the value
    // and not on a second way of formatting it.
    TextWriter expected = TextWriter::memory();
    expected.writeReal(out);
    EXPECT_EQ(dir.read("y.txt"), expected.contents() + "\n");
}

// Mode 2 on the teacher inputs of a trained network gives the outputs the
// network had at the end of training, to the six digits the weights file
// keeps of every weight.
TEST(Evaluation, ReproducesTheTrainedNetwork) {
    // The teacher data is exclusive-or. Its four samples and 2-3-1 network match the defaults of
    // Job, so the evaluation below only has to change the name of the inputs file.
    WorkingDir dir;
    dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0\n1\n1\n0\n");
    dir.write("train.txt",
              "800 0 4 2 3 1 in.txt out.txt w.txt rep.txt log.txt 1.0 0.9 0.9 0.5 0.5");
    TextWriter console = TextWriter::memory();
    TrainingSettings settings;
    ASSERT_EQ(readTrainingSettings("train.txt", console, console, settings), JobStatus::done);
    // The order matters from here on: the arrays are allocated before the weights are set and the
    // teacher files read, and training needs both. The weights are written last, since the
    // evaluation is compared with the network as training left it.
    TrainingJob net(settings);
    RandomGenerator generator;
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(ComputeOptions{}, console, console, disk, memory);
    ASSERT_EQ(net.allocate("train.txt", console), JobStatus::done);
    net.initWeights(generator);
    ASSERT_EQ(net.readTeacherFiles(environment), JobStatus::done);
    ASSERT_EQ(net.train(generator, environment), JobStatus::done);
    ASSERT_EQ(net.writeWeights(environment), JobStatus::done);
    // Failures of writes handed to the sink are collected here, so this comes before the
    // evaluation opens w.txt; otherwise a failed write would show up only as wrong results.
    ASSERT_FALSE(disk.release().failed);

    Job job;
    job.inputs = "in.txt";
    ASSERT_EQ(evaluate(dir, job).status, JobStatus::done);
    TextReader results = TextReader::openFile("y.txt");
    // The results are read in file order, one output per sample, so s must run upwards from 0.
    // presentSample runs the trained network still in memory, which is not rounded as the weights
    // in the file are.
    for (std::int32_t s = 0; s < 4; ++s) {
        net.presentSample(s);
        double computed = -1;
        ASSERT_TRUE(results.readReal(computed));
        EXPECT_NEAR(computed, net.network.activations.outputOut[0], 1e-4) << "sample " << s;
    }
}

// Each case spoils one thing in a job that would otherwise succeed. reportWritten tells how far
// the job came: bad settings stop it before the report, while missing weights, empty inputs or an
// unwritable results file stop it after. In "0.5\t-1.#IND" the tab counts as one column, so the
// token starts at column 5; the count found is 2 because the -1. before the # is taken as a value.
TEST(Evaluation, FailuresNameTheFileAndTheReason) {
    const std::string error = "\203V\203X\203e\203\200\203G\203\211\201[\201F";
    const struct {
        const char* what;
        std::function<void(Job&)> editJob;
        std::function<void(const WorkingDir&)> editFiles;
        std::string message;
        bool reportWritten;
    } cases[] = {
        {"job file missing", nullptr,
         [](const WorkingDir& d) { std::filesystem::remove(d.path() / "job.txt"); },
         error + "job.txt" +
             " \202\252\212J\202\257\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
         false},
        {"temperature missing", nullptr,
         [](const WorkingDir& d) { d.write("job.txt", "4 2 3 1 x.txt w.txt y.txt r.txt"); },
         error + "job."
                 "txt\202\314\220\335\222\350\201u\211\267\223x\201v\202\252\223\307\202\335\216"
                 "\346\202\352\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
         false},
        {"negative samples", [](Job& j) { j.dataCount = "-1"; }, nullptr,
         error + "job.txt\202\314\220\335\222\350\201u\203f\201[\203^"
                 "\221\215\220\224\201v\202\252\225\211\202\314\222l\202\305\202\267\201B\n",
         false},
        {"weights missing", nullptr,
         [](const WorkingDir& d) { std::filesystem::remove(d.path() / "w.txt"); },
         error + "w.txt" +
             "\202\252\212J\202\257\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
         true},
        {"weights unreadable", nullptr, [](const WorkingDir& d) { d.write("w.txt", "abc"); },
         error + "w.txt" + cp(texts::tokenAtLine) + "1" + cp(texts::tokenAtColumn) + "1" +
             cp(texts::tokenAtColumnClose) + "abc" + cp(texts::tokenStopsNeeded) + "13" +
             cp(texts::shortFileFound) + "0" + cp(texts::shortFileClose),
         true},
        {"weights that stop at -1.#IND", nullptr,
         [](const WorkingDir& d) { d.write("w.txt", "0.5\t-1.#IND\n" + zeros(11)); },
         error + "w.txt" + cp(texts::tokenAtLine) + "1" + cp(texts::tokenAtColumn) + "5" +
             cp(texts::tokenAtColumnClose) + "-1.#IND" + cp(texts::tokenStopsNeeded) + "13" +
             cp(texts::shortFileFound) + "2" + cp(texts::shortFileClose),
         true},
        {"inputs empty", nullptr, [](const WorkingDir& d) { d.write("x.txt", ""); },
         error + "x.txt" +
             "\202\251\202\347\222l\202\360\210\352\202\302\202\340\223\307\202\335\216\346\202\352"
             "\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
         true},
        {"too large",
         [](Job& j) {
             // Both numbers fit in 32 bits and pass as settings, but together they ask for about
             // 2.1e15 input values. The job fails on the arrays, after the report has been
             // written.
             j.dataCount = "2147483647";
             j.inputUnits = "1000000";
         },
         nullptr,
         error + "job."
                 "txt\202\314\224z\227\361\202\360\212m\225\333\202\305\202\253\202\334\202\271\202"
                 "\361\202\305\202\265\202\275\201B\n",
         true},
        {"report is a directory", nullptr,
         [](const WorkingDir& d) { std::filesystem::create_directory(d.path() / "r.txt"); },
         error + "r.txt" +
             "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265\202"
             "\275\201i",
         false},
        {"results in a missing directory", [](Job& j) { j.results = "nodir/y.txt"; }, nullptr,
         error + "nodir/y.txt" +
             "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265\202"
             "\275\201i",
         true},
    };
    // This loop doesn't use evaluate(), which would write job.txt again after editFiles had
    // removed or replaced it. The job is edited first, then written, and only then are the files
    // changed.
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("x.txt", "1 2 3 4 5 6 7 8");
        dir.write("w.txt", zeros(13));
        Job job;
        if (c.editJob) {
            c.editJob(job);
        }
        dir.write("job.txt", job.text());
        if (c.editFiles) {
            c.editFiles(dir);
        }
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        EXPECT_EQ(testing::evaluateFromFile("job.txt", console, diagnostics), JobStatus::failed) << c.what;
        // Only the start is compared, since some expected messages stop at an opening bracket,
        // before a reason that is not spelled out here. The check of the last character makes sure
        // that the line was still finished.
        EXPECT_EQ(console.contents().substr(0, c.message.size()), c.message) << c.what;
        EXPECT_EQ(console.contents().back(), '\n') << c.what;
        EXPECT_EQ(std::filesystem::is_regular_file(dir.path() / "r.txt"), c.reportWritten)
            << c.what;
        // Whatever the reason for the failure, no results file may be left that could be taken for
        // a finished one.
        EXPECT_FALSE(std::filesystem::is_regular_file(dir.path() / "y.txt")) << c.what;
    }
}

// The message expected for one setting in job.txt. An empty token stands for a setting without a
// value, and the part that quotes the value is then left out.
std::string settingMessage(const Text& setting, const std::string& token) {
    return cp(texts::systemError) + "job.txt" + cp(texts::settingOpen) + cp(setting) +
           (token.empty() ? "" : cp(texts::settingValueOpen) + token) + cp(texts::settingMissing);
}

// A job file whose settings cannot be read names the setting whose token is
// malformed, with the token (the setting named before is given with each
// case), or the first one without a value when none is malformed; nothing
// is written and no input changes.
TEST(Evaluation, UnreadableSettingsNameTheMalformedToken) {
    // The job texts are written out whole, as the damage lies in the tokens. The name with a NUL
    // byte needs its length, 34, because a string made from the literal alone would end at that
    // byte; the message shows it as \x00. The token 08 also draws a warning: its leading 0 means
    // octal, where 8 is no digit, so only the value 0 is read.
    const struct {
        const char* what;
        std::string jobText;
        std::string console;
        std::string diagnostics;
    } cases[] = {
        {"a fraction as the sample count (was: the hidden units)",
         "4.5 2 3 1 x.txt w.txt y.txt r.txt 1.0", settingMessage(texts::dataCountName, "4.5"),
         ""},
        {"letters as the output units (was: the input file)", "4 2 3 one x.txt w.txt y.txt r.txt 1",
         settingMessage(texts::outputUnitsName, "one"), ""},
        {"a word as the temperature", "4 2 3 1 x.txt w.txt y.txt r.txt warm",
         settingMessage(texts::temperatureName, "warm"), ""},
        {"08 as the hidden units (was: the temperature)", "4 2 08 1 x.txt w.txt y.txt r.txt 1.0",
         settingMessage(texts::hiddenUnitsName, "08"),
         cp(texts::warning) + "job.txt" + cp(texts::settingOpen) + cp(texts::hiddenUnitsName) +
             cp(texts::settingValueOpen) + "08" + cp(texts::octalSetting) + "0" +
             cp(texts::octalSettingClose)},
        {"a NUL byte in the weights file's name", std::string("4 2 3 1 x.txt w\0.txt y.txt r.txt 1", 34),
         settingMessage(texts::weightsFileName, "w\\x00.txt"), ""},
        {"temperature missing", "4 2 3 1 x.txt w.txt y.txt r.txt",
         settingMessage(texts::temperatureName, ""), ""},
    };
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("x.txt", "1 2 3 4 5 6 7 8");
        dir.write("w.txt", zeros(13));
        dir.write("job.txt", c.jobText);
        // Taken after the job file is written, so the comparison at the end covers the three
        // inputs as well as any new file. Even the report must not appear.
        const testing::Files before = testing::filesIn(dir.path());
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        EXPECT_EQ(testing::evaluateFromFile("job.txt", console, diagnostics), JobStatus::failed)
            << c.what;
        EXPECT_EQ(console.contents(), c.console) << c.what;
        EXPECT_EQ(diagnostics.contents(), c.diagnostics) << c.what;
        EXPECT_EQ(testing::filesIn(dir.path()), before) << c.what;
    }
}

// A weights file with values after the network's own, infinite weights and
// infinite inputs are warned of; the results are those of the values the
// network took, as without the warning.
TEST(Evaluation, WeightsAndInputsAreCheckedAndUsedAsBefore) {
    // The count is passed as text, and more selects the ending used when counting stopped at the
    // limit, so that the number isn't taken for the full count.
    const auto leftover = [](const std::string& count, bool more) {
        return cp(texts::warning) + "w.txt" + cp(texts::leftoverNeeded) + "13" +
               cp(texts::leftoverFound) + count +
               cp(more ? texts::leftoverCloseMore : texts::leftoverClose);
    };
    // The count covers all infinite values in the file, but only the first is described by place
    // and value: 1e999 followed by -1e999 gives a count of 2 and the value 1.#INF.
    const auto nonFinite = [](const std::string& file, int count, const std::string& place,
                              const std::string& value) {
        return cp(texts::warning) + file + cp(texts::nonFiniteCount) + std::to_string(count) +
               cp(texts::nonFiniteFirst) + place + cp(texts::placeValue) + value +
               cp(texts::placeClose);
    };
    const std::string ordinal5 = cp(texts::placeOrdinal) + "5" + cp(texts::placeOrdinalClose);
    // Places count from one: in "1 2 3 4 5 1e999 7 -1e999" the sixth value, with two inputs to a
    // sample, is input 2 of sample 3.
    const std::string sample3input2 =
        cp(texts::placeSample) + "3" + cp(texts::placeInput) + "2";
    // Five values more than the limit follow the network's 13, so the warning must give the limit
    // itself and not the true number.
    std::string manyLeft = zeros(13);
    for (std::int64_t i = 0; i < kLeftoverLimit + 5; ++i) {
        manyLeft += "1 ";
    }
    const struct {
        const char* what;
        std::string weights;
        std::string inputs;
        std::string diagnostics;
    } cases[] = {
        {"values left over", zeros(13) + "0.5 0.5\n1e999", "1 2 3 4 5 6 7 8", leftover("3", false)},
        {"more left over than is counted", manyLeft, "1 2 3 4 5 6 7 8",
         leftover(std::to_string(kLeftoverLimit), true)},
        {"a word after the network's values", zeros(12) + "0 abc 1 2", "1 2 3 4 5 6 7 8",
         cp(texts::warning) + "w.txt" + cp(texts::tokenAtLine) + "13" + cp(texts::tokenAtColumn) +
             "3" + cp(texts::tokenAtColumnClose) + "abc" + cp(texts::tokenAfterNeeded) + "13" +
             cp(texts::tokenAfterNeededClose)},
        {"an infinite weight, by its place in the file", zeros(4) + "1e999 -1e999 " + zeros(7),
         "1 2 3 4 5 6 7 8", nonFinite("w.txt", 2, ordinal5, "1.#INF")},
        {"infinite inputs, by sample and input", zeros(13), "1 2 3 4 5 1e999 7 -1e999",
         nonFinite("x.txt", 2, sample3input2, "1.#INF")},
    };
    // Each case expects exactly one warning. A left-over 1e999 is counted as left over but not
    // reported as infinite, and the values behind the word abc are not counted. 1e999 is beyond
    // the range of a double and is read as infinity.
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("x.txt", c.inputs);
        dir.write("w.txt", c.weights);
        const JobRun run = evaluate(dir, Job{});
        EXPECT_EQ(run.status, JobStatus::done) << c.what;
        EXPECT_EQ(run.console, "") << c.what;
        EXPECT_EQ(run.diagnostics, c.diagnostics) << c.what;
        // Only the file's existence is checked here, as these cases are about the warnings.
        // Infinite inputs times zero weights are not numbers, so one half can't be expected.
        EXPECT_TRUE(dir.exists("y.txt")) << c.what;
    }
    // The weights the network takes from a file with values left over are
    // those of the file without them.
    WorkingDir dir;
    dir.write("x.txt", "1 2 3 4 5 6 7 8");
    std::string weights;
    // Gives 0.1 to 0.9 and then 0.10 to 0.13. Unlike zeros, these values make the results depend
    // on which weight goes where, so a shift in reading would show.
    for (int i = 0; i < 13; ++i) {
        weights += "0." + std::to_string(i + 1) + "\n";
    }
    dir.write("w.txt", weights);
    ASSERT_EQ(evaluate(dir, Job{}).status, JobStatus::done);
    const std::string results = dir.read("y.txt");
    // The 9s are far from the other weights, so the results would change if the network took any
    // of them.
    dir.write("w.txt", weights + "9 9 9\n");
    ASSERT_EQ(evaluate(dir, Job{}).status, JobStatus::done);
    EXPECT_EQ(dir.read("y.txt"), results);
}

#ifndef _WIN32
// A weights file that is a pipe, kept open after it has given the network's
// values (and a first block's worth of bytes, which the reader waits for),
// is not read on for values left over: the job ends without waiting for the
// writer to close it.
TEST(Evaluation, AWeightsPipeIsNotReadPastTheNetwork) {
    WorkingDir dir;
    dir.write("x.txt", "1 2 3 4 5 6 7 8");
    const std::string fifo = dir.file("w.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, which on Linux never waits: the job
    // then finds a writer when it opens the pipe (a pipe without one reads
    // as empty), and the writes after the job has closed its end find a
    // reader, so they neither fail nor raise SIGPIPE. They fit in the pipe:
    // the job reads a first block's worth before it looks at any value.
    const int writeEnd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writeEnd, 0);
    // The mutex guards evaluated, which the main thread sets and the writer waits for. gaveUp is
    // set by the writer and read only after the join.
    std::mutex mutex;
    std::condition_variable changed;
    bool evaluated = false;
    bool gaveUp = false;
    std::thread writer([&] {
        // The text is 26 + 70000 + 6 = 70032 bytes. The spaces keep the values 1 2 3 far behind
        // the network's own, where only a reader that goes on looking for left-over values would
        // meet them.
        const std::string weights = zeros(13) + std::string(70000, ' ') + "1 2 3 ";
        // A write to a pipe may take only part of the bytes, so the loop goes on from where the
        // last one stopped; an error ends it instead of repeating for ever.
        for (std::size_t at = 0; at < weights.size();) {
            const ssize_t n = write(writeEnd, weights.data() + at, weights.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        std::unique_lock<std::mutex> lock(mutex);
        // Bounded, so that a job that waits for the end is found out
        // rather than waiting for ever.
        gaveUp = !changed.wait_for(lock, std::chrono::seconds(10), [&] { return evaluated; });
        lock.unlock();
        // Closed only after the job has ended or the wait has run out. In the second case this
        // removes the pipe's last writer, so a job still reading gets its end of file and the join
        // below can return.
        close(writeEnd);
    });
    // Runs while the writer is at work. No ASSERT may stand between the start of the thread and
    // its join: leaving the test with the thread unjoined would end the whole program.
    const JobRun run = evaluate(dir, Job{});
    {
        // Set under the lock, so the writer can't miss it between its check and its wait. If the
        // job ends before the writer starts to wait, the condition is already true and it doesn't
        // wait at all.
        std::lock_guard<std::mutex> lock(mutex);
        evaluated = true;
    }
    changed.notify_all();
    writer.join();
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(run.status, JobStatus::done) << run.console;
    // No warning of the values 1 2 3, though they were written to the pipe: a pipe's left-over
    // values are not looked for.
    EXPECT_EQ(run.diagnostics, "");
    EXPECT_EQ(dir.read("y.txt"), "0.5\n0.5\n0.5\n0.5\n");
}
#endif

}  // namespace
}  // namespace tormil
