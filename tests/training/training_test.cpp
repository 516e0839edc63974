/*
 * Runs whole training jobs in a temporary working directory and checks the report, log, weights,
 * console and diagnostics they leave; some tests load a job instead and drive one sample or one
 * update by hand. A test edits the fields of a Job, text() turns them into the job file, and
 * train() writes that file, runs it and returns the status with both message streams. The test
 * then reads the output files back through its WorkingDir. Names in a job are relative, so the
 * WorkingDir has to exist while the job runs. Expected messages are either assembled from the
 * texts constants or spelled out as raw bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "tests/support/working_dir.h"
#include "text/number_format.h"
#include "text/text_writer.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::cp;
using testing::WorkingDir;

// The settings of a training job file, in file order, with working defaults.
struct Job {
    // The settings are strings rather than numbers so that a test can put a malformed, negative,
    // octal or oversized token into the job file exactly as a user would write it.
    std::string maxIterations = "500";
    std::string cutoffError = "0.001";
    std::string dataCount = "4";
    std::string inputUnits = "2";
    std::string hiddenUnits = "3";
    std::string outputUnits = "1";
    std::string teacherInputs = "in.txt";
    std::string teacherOutputs = "out.txt";
    std::string weights = "w.txt";
    std::string report = "rep.txt";
    std::string log = "log.txt";
    std::string temperature = "1.0";
    std::string stabilization1 = "0.9";
    std::string stabilization2 = "0.9";
    std::string learningRate1 = "0.5";
    std::string learningRate2 = "0.5";

    // The file carries no setting names: a value is known by its position alone, so the order here
    // is the file format. The line breaks are for reading; the tests for short files put ten
    // settings on one line.
    std::string text() const {
        return maxIterations + " " + cutoffError + "\n" + dataCount + " " + inputUnits + " " +
               hiddenUnits + " " + outputUnits + "\n" + teacherInputs + "\n" + teacherOutputs +
               "\n" + weights + "\n" + report + "\n" + log + "\n" + temperature + " " +
               stabilization1 + " " + stabilization2 + " " + learningRate1 + " " + learningRate2 +
               "\n";
    }
};

// Four samples of two inputs, which fits the default dataCount of 4 and inputUnits of 2. A job
// that changes either needs other teacher data.
constexpr const char* kXorInputs = "0 0\n0 1\n1 0\n1 1\n";
// Targets of exactly 0 and 1 lie outside the open interval (0, 1), so a job that reads these puts
// a warning for all four on diagnostics. Tests that expect empty diagnostics use targets such as
// 0.1 and 0.9.
constexpr const char* kXorTargets = "0\n1\n1\n0\n";

// The warning for teacher outputs outside (0, 1) in out.txt: count of them,
// and the first one's sample, output and value as written.
std::string outsideUnitWarning(int count, int sample, int output, const std::string& value) {
    // Sample and output are counted from 1 in the message: the first target of the first sample is
    // sample 1, output 1. The value is passed as text because the message shows it in the
    // program's own number format.
    return cp(texts::warning) + "out.txt" + cp(texts::outsideUnitCount) + std::to_string(count) +
           cp(texts::outsideUnitFirst) + cp(texts::placeSample) + std::to_string(sample) +
           cp(texts::placeOutput) + std::to_string(output) + cp(texts::placeValue) + value +
           cp(texts::placeClose);
}

// Failure messages go to the console and warnings to diagnostics, so a job that succeeds with
// warnings still has an empty console.
struct JobRun {
    JobStatus status;
    std::string console;
    std::string diagnostics;
};

// Writes the job file and runs it at once. The directory is not emptied first, so a second call
// with the same names shows whether a job replaces its earlier output. Pass another jobFile to
// keep the first job file.
JobRun train(const WorkingDir& dir, const Job& job, const char* jobFile = "job.txt") {
    dir.write(jobFile, job.text());
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    RandomGenerator generator;
    generator.seed(99);  // every job reseeds, so this must not matter
    const JobStatus status = testing::trainFromFile(jobFile, generator, console, diagnostics);
    return {status, console.contents(), diagnostics.contents()};
}

// Uses the teacher file names that a default Job refers to.
void writeXor(const WorkingDir& dir) {
    dir.write("in.txt", kXorInputs);
    dir.write("out.txt", kXorTargets);
}

// A final newline ends the last line and does not start an empty one: "a\nb\n" and "a\nb" both
// give two lines, and an empty text gives none. Without a newline, end is npos, and substr clamps
// the huge length to what is left of the text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return result;
}

// The initial weights drawn independently of the program's code.
std::vector<double> expectedInitialWeights(std::size_t count) {
    // The tests expect every job to start from this state, whatever the caller's generator was
    // seeded with.
    std::uint32_t state = 972983075u;
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        // The arithmetic must be unsigned and 32 bits wide, since the sequence relies on wrapping
        // modulo 2 to the 32nd. The first new state is 2424916314.
        state = state * 214013u + 2531011u;
        // Takes 15 bits from the upper half of the state, giving 0 to 32767. For the first state
        // the shift gives 37001 and the mask leaves 4233.
        const int r = static_cast<int>((state >> 16) & 0x7FFF);
        // The remainder is at most 32766, so a value lies from -0.5 up to but not including 0.5,
        // and a draw of 32767 counts as 0. The first draw gives 4233 / 32767 - 0.5, about -0.3708.
        values.push_back(static_cast<double>(r % 32767) / 32767.0 - 0.5);
    }
    return values;
}

// Expected weights pass through the program's own number formatting, so the weight file can be
// compared as text without parsing it or choosing a tolerance.
std::string formatted(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

// Pins the whole report of the default job byte for byte, so a change of wording, spacing or
// number format shows up here.
TEST(Training, ReportOfTheExampleJob) {
    WorkingDir dir;
    writeXor(dir);
    const JobRun run = train(dir, Job{});
    ASSERT_EQ(run.status, JobStatus::done) << run.console;
    // The bytes are written as octal escapes, which keeps the comparison independent of the
    // encoding of the source. Settings appear as the program prints them after reading: the
    // temperature given as 1.0 comes out as 1.
    EXPECT_EQ(
        dir.read("rep.txt"),
        std::string(
            "\n\201|\201|\201|\201|\201|\215\\\222z\203\202\203f\203\213\217\356\225\361\201|\201|"
            "\201|\201|\201|\n\n\t\203f\201[\203^"
            "\221\215\220\224\201F4\n\n\t\217\343\214\300\212w\217K\211\361\220\224\201F500\n\t\212"
            "w\217K\221\305\202\277\220\330\202\350\215\305\217\254\223\361\217\346\214\353\215\267"
            "\201F0."
            "001\n\n\t\223\374\227\315\221w\203\206\203j\203b\203g\220\224\201F2\n\t\222\206\212"
            "\324\221w\203\206\203j\203b\203g\220\224\201F3\n\t\217o\227\315\221w\203\206\203j\203b"
            "\203g\220\224\201F1\n\n\t\223\374\227\315\213\263\216t\203f\201[\203^\212i\224["
            "\203t\203@\203C\203\213\201Fin.txt\n\t\217o\227\315\213\263\216t\203f\201[\203^"
            "\212i\224[\203t\203@\203C\203\213\201Fout.txt\n\t\203l\203b\203g\203\217\201["
            "\203N\214\213\215\207\213\255\223x\217o\227\315\203t\203@\203C\203\213\201Fw."
            "txt\n\t\212w\217K\217\363\213\265\201i\215\305\217\254\223\361\217\346\214\353\215\267"
            "\201j\217o\227\315\203t\203@\203C\203\213\201Flog.txt\n\n\n\201|\201|\201|\201|\201|"
            "\215\\\222z\203p\203\211\203\201\201[\203^\217\356\225\361\201|\201|\201|\201|\201|"
            "\n\n\t\211\267\223x\201F1\n\t\210\300\222\350\211\273\214W\220\224\202P\201F0."
            "9\n\t\210\300\222\350\211\273\214W\220\224\202Q\201F0."
            "9\n\t\212w\217K\227\246\202P\201F0.5\n\t\212w\217K\227\246\202Q\201F0.5\n\n"));
    EXPECT_EQ(run.console, "");
    // Targets of exactly 0 and 1, which the sigmoid outputs never reach.
    EXPECT_EQ(run.diagnostics, outsideUnitWarning(4, 1, 1, "0"));
    EXPECT_TRUE(dir.exists("log.txt"));
    EXPECT_TRUE(dir.exists("w.txt"));
}

// With a limit of 0 no update happens, so the weight file holds the drawn weights themselves. That
// exposes both the sequence of draws and the place of each weight in the file.
TEST(Training, InitialWeightsAndTheirPlaces) {
    WorkingDir dir;
    writeXor(dir);
    Job job;
    job.maxIterations = "0";
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    EXPECT_EQ(dir.read("log.txt"), "");  // no step, no line

    // Two inputs, three hidden units and one output need 2 x 3 + 3 + 3 x 1 + 1 = 13 values.
    const std::vector<double> initial = expectedInitialWeights(13);
    // Three known values check the test's own generator first; otherwise a slip in it would look
    // like a fault in the weight file.
    EXPECT_NEAR(initial[0], -0.371, 0.0005);
    EXPECT_NEAR(initial[1], -0.234, 0.0005);
    EXPECT_NEAR(initial[2], -0.317, 0.0005);
    // Drawn in array order: 6 input-to-hidden weights, 3 hidden biases, 3
    // hidden-to-output weights, 1 output bias; the file lists them alike.
    std::string expected;
    // The separator at an index follows the weight with that index. Input weights come in pairs, a
    // line for each hidden unit; the three hidden biases have a line each; the three
    // hidden-to-output weights share a line, and the output bias ends the file.
    const char* separators[] = {"\t", "\n", "\t", "\n", "\t", "\n", "\n",
                                "\n", "\n", "\t", "\t", "\n", "\n"};
    for (int i = 0; i < 13; ++i) {
        expected += formatted(initial[i]) + separators[i];
    }
    EXPECT_EQ(dir.read("w.txt"), expected);
    // Three lines of input weights, three of hidden biases, one of output weights and one for the
    // output bias.
    EXPECT_EQ(lines(dir.read("w.txt")).size(), 8u);
}

// Checks that training really learns, not just that it runs: the error must fall to less than a
// tenth of its first value within the limit.
TEST(Training, TheXorLogFallsAndStopsAtTheLimit) {
    WorkingDir dir;
    writeXor(dir);
    Job job;
    job.maxIterations = "3000";
    // The error is built from squares and cannot be below 0, so a cut-off of 0 leaves the step
    // limit as the one way to end.
    job.cutoffError = "0";
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    const std::vector<std::string> log = lines(dir.read("log.txt"));
    // Fatal on mismatch, because the last line is reached below by its fixed index 2999.
    ASSERT_EQ(log.size(), 3000u);
    EXPECT_EQ(log[0].substr(0, 2), "1\t");
    EXPECT_EQ(log[2999].substr(0, 5), "3000\t");
    // Skips the two characters of "1\t"; the last line has five to skip, "3000\t". The prefixes
    // are checked just above, so the offsets hold.
    const double first = std::stod(log[0].substr(2));
    const double last = std::stod(log[2999].substr(5));
    EXPECT_LT(last, first / 10);
}

// Counts log lines to see which of the two limits ended the job. The step that meets the cut-off
// still writes its line, which is why the last case expects one line and not none.
TEST(Training, StepLimitAndCutoff) {
    const struct {
        const char* maxIterations;
        const char* cutoff;
        // Expected number of log lines, which equals the number of steps whose error was computed.
        std::size_t lines;
    } cases[] = {
        {"3", "0", 3},     // limit: three lines, three updates
        {"-5", "0", 0},    // a negative limit runs no step
        {"500", "10", 1},  // cut-off above the first error: one line, no update
    };
    for (const auto& c : cases) {
        WorkingDir dir;
        writeXor(dir);
        Job job;
        job.maxIterations = c.maxIterations;
        job.cutoffError = c.cutoff;
        ASSERT_EQ(train(dir, job).status, JobStatus::done);
        const std::vector<std::string> log = lines(dir.read("log.txt"));
        EXPECT_EQ(log.size(), c.lines) << c.maxIterations << " " << c.cutoff;
        for (std::size_t i = 0; i < log.size(); ++i) {
            // The text before the tab is the step number; it must count up from 1 without a gap.
            EXPECT_EQ(log[i].substr(0, log[i].find('\t')), std::to_string(i + 1));
        }
    }
}

// The cut-off is tested between computing a step's error and changing the weights. A job that
// stops at its first step must therefore save the weights it drew.
TEST(Training, CutoffAboveFirstErrorLeavesInitialWeights) {
    WorkingDir dir;
    writeXor(dir);
    Job job;
    job.maxIterations = "0";
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    // Read before the second job runs, since that job writes to the same name. The comparison
    // works because both jobs draw the same initial weights.
    const std::string initial = dir.read("w.txt");
    job.maxIterations = "100";
    job.cutoffError = "10";
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    EXPECT_EQ(dir.read("w.txt"), initial);
}

// A data count of 0 is accepted, and the job succeeds with empty teacher files. The mean error
// over no samples is not a number, and the job ends after one step although the default limit is
// 500.
TEST(Training, NoSampleLogsIndefiniteAndStops) {
    WorkingDir dir;
    dir.write("in.txt", "");
    dir.write("out.txt", "");
    Job job;
    job.dataCount = "0";
    const JobRun run = train(dir, job);
    ASSERT_EQ(run.status, JobStatus::done) << run.console;
#if defined(__x86_64__) || defined(_M_X64)
    // The sign in front of the text depends on the processor: on x86-64 an invalid operation such
    // as 0 / 0 yields a NaN with its sign bit set. Other processors may give it without the sign,
    // so the exact text is checked here alone.
    EXPECT_EQ(dir.read("log.txt"), "1\t-1.#IND\n");
#endif
    // The weights are still written in full, with the eight lines of a 2-3-1 network.
    EXPECT_EQ(lines(dir.read("w.txt")).size(), 8u);
}

// Runs one job twice in the same directory. The second run must replace the files of the first:
// appending to the log or carrying over generator state would make them differ.
TEST(Training, SameJobTwiceGivesIdenticalFiles) {
    WorkingDir dir;
    writeXor(dir);
    Job job;
    job.maxIterations = "200";
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    const std::string log = dir.read("log.txt");
    const std::string weights = dir.read("w.txt");
    const std::string report = dir.read("rep.txt");
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    EXPECT_EQ(dir.read("log.txt"), log);
    EXPECT_EQ(dir.read("w.txt"), weights);
    EXPECT_EQ(dir.read("rep.txt"), report);

    // A job that differs only in its output names learns the same network.
    Job renamed = job;
    // The three output names change and nothing that affects the learning does. The renamed report
    // is not compared with the first, because a report lists the file names and so must differ.
    renamed.weights = "w2.txt";
    renamed.log = "log2.txt";
    renamed.report = "rep2.txt";
    ASSERT_EQ(train(dir, renamed, "job2.txt").status, JobStatus::done);
    EXPECT_EQ(dir.read("log2.txt"), log);
    EXPECT_EQ(dir.read("w2.txt"), weights);
}

// Teacher values are separated by any white space and assigned by their order alone; a line need
// not hold one sample.
TEST(Training, TeacherLayoutIsFree) {
    WorkingDir dir;
    writeXor(dir);
    Job job;
    job.maxIterations = "50";
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    const std::string log = dir.read("log.txt");
    // The same eight inputs one to a line and without a final newline, and below the four targets
    // on a single line. The log must come out as with the usual layout.
    dir.write("in.txt", "0\n0\n0\n1\n1\n0\n1\n1");
    dir.write("out.txt", "0 1 1 0");
    ASSERT_EQ(train(dir, job).status, JobStatus::done);
    EXPECT_EQ(dir.read("log.txt"), log);
}

// Teacher files that run short repeat their last value, with a warning;
// targets outside (0, 1), repeated ones included, get one too. A token that
// stops the values before the job has them all fails it (the values are
// still filled as the reads leave them), and values left over are warned of.
TEST(Training, ShortAndMalformedTeacherFiles) {
    // Builds the warning for too few targets. The needed count is fixed at 4 because the default
    // job has four samples of one output.
    const auto shortOf = [](int found) {
        return cp(texts::warning) + "out.txt" + cp(texts::shortFileNeeded) + "4" +
               cp(texts::shortFileFound) + std::to_string(found) + cp(texts::shortFileClose);
    };
    // Builds the error for a token that ends the values early. The line is fixed at 1, as the
    // targets of these cases stand on one line, and columns count from 1: in "0 1 x 0" the x is at
    // column 5, after two values.
    const auto stoppedAt = [](int column, const std::string& token, int found) {
        return cp(texts::systemError) + "out.txt" + cp(texts::tokenAtLine) + "1" +
               cp(texts::tokenAtColumn) + std::to_string(column) + cp(texts::tokenAtColumnClose) +
               token + cp(texts::tokenStopsNeeded) + "4" + cp(texts::shortFileFound) +
               std::to_string(found) + cp(texts::shortFileClose);
    };
    // In "0 1" the last value is repeated to 0 1 1 1, and all four count as outside (0, 1), the
    // repeated ones too. A lone "-" counts as a third value of 0, which the fourth then repeats,
    // hence three found. The surplus 5 and 6 are reported as left over but not as outside the
    // range, because no sample uses them.
    const struct {
        const char* targets;
        // Targets held after reading, compared for the failing cases as well.
        std::vector<double> expected;
        // Exact diagnostics; they are empty in the cases that fail, whose message goes to the
        // console instead.
        std::string warnings;
        std::string failure;  // on the console; empty: the job goes on
    } cases[] = {
        {"0 1", {0, 1, 1, 1}, shortOf(2) + outsideUnitWarning(4, 1, 1, "0"), ""},
        {"0 1 x 0", {0, 1, 1, 1}, "", stoppedAt(5, "x", 2)},
        {"0.5 0.25 - 1", {0.5, 0.25, 0, 0}, "", stoppedAt(10, "-", 3)},
        {"0.2 0.8 0.8 0.2 5 6", {0.2, 0.8, 0.8, 0.2},
         cp(texts::warning) + "out.txt" + cp(texts::leftoverNeeded) + "4" +
             cp(texts::leftoverFound) + "2" + cp(texts::leftoverClose),
         ""},
        {"0.5 0.5 0.5 1.5", {0.5, 0.5, 0.5, 1.5}, outsideUnitWarning(1, 4, 1, "1.5"), ""},
    };
    // Both layouts of the teacher data, the reference engine's and the fast
    // one's, hold the same values and find the same places.
    for (const auto layout : {TeacherData::Layout::samples, TeacherData::Layout::blocks}) {
        // The table runs once for each layout with identical expectations, so a difference between
        // layouts in values, counts or places fails here.
        for (const auto& c : cases) {
            WorkingDir dir;
            dir.write("in.txt", kXorInputs);
            dir.write("out.txt", c.targets);
            dir.write("job.txt", Job{}.text());
            TextWriter console = TextWriter::memory();
            TextWriter diagnostics = TextWriter::memory();
            TrainingSettings settings;
            // The steps are taken one by one instead of through train(), because the test has to
            // look inside the job's teacher data and choose its layout.
            ASSERT_EQ(readTrainingSettings("job.txt", console, diagnostics, settings),
                      JobStatus::done);
            TrainingJob network(settings);
            // Allocation has to come before the teacher files are read, as it sizes the arrays
            // from the settings and fixes their layout.
            ASSERT_EQ(network.allocate("job.txt", console, layout), JobStatus::done);
            OutputSink disk = OutputSink::inTurn();
            MemoryBudget memory(0);
            JobEnvironment environment(ComputeOptions{}, console, diagnostics, disk, memory);
            // Whether a case expects a failure message also decides the status it expects.
            ASSERT_EQ(network.readTeacherFiles(environment),
                      c.failure.empty() ? JobStatus::done : JobStatus::failed);
            std::vector<double> targets;
            // Goes through target(), which takes a sample and an output counted from 0, so the
            // loop is the same for both layouts.
            for (std::int64_t s = 0; s < 4; ++s) {
                targets.push_back(network.teacher.target(s, 0));
            }
            EXPECT_EQ(targets, c.expected) << c.targets;
            EXPECT_EQ(diagnostics.contents(), c.warnings) << c.targets;
            EXPECT_EQ(console.contents(), c.failure) << c.targets;
        }
    }
}

// Reads, allocates and loads the job in job.txt of the current directory,
// the steps a job takes before it draws weights and trains.
std::unique_ptr<TrainingJob> load() {
    // One writer serves as console and diagnostics, so the text printed with a failed check holds
    // warnings and errors together.
    TextWriter console = TextWriter::memory();
    TrainingSettings settings;
    // The checks here are EXPECT and not ASSERT because ASSERT returns without a value and cannot
    // be used in a function that returns one. A failure is therefore only recorded, and the caller
    // has to test HasFailure() before it uses the job.
    EXPECT_EQ(readTrainingSettings("job.txt", console, console, settings), JobStatus::done)
        << console.contents();
    auto n = std::make_unique<TrainingJob>(settings);
    EXPECT_EQ(n->allocate("job.txt", console), JobStatus::done) << console.contents();
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    JobEnvironment environment(ComputeOptions{}, console, console, disk, memory);
    EXPECT_EQ(n->readTeacherFiles(environment), JobStatus::done) << console.contents();
    return n;
}

// One update with hidden and output values of exactly 0.5 and an output error
// of 0.2, worked by hand; it also shows where the rule differs from the
// textbook form (hidden deltas from the error, biases by stabilization2).
TEST(BackPropagation, OneUpdateByHand) {
    WorkingDir dir;
    dir.write("in.txt", "2");
    dir.write("out.txt", "0.7");
    Job job;
    job.dataCount = "1";
    // One unit in each layer leaves one weight and one bias for each of the two weight layers, so
    // every factor of the rule can be followed by hand.
    job.inputUnits = job.hiddenUnits = job.outputUnits = "1";
    job.stabilization1 = "1";
    // The second stabilization is 0.5 and the second learning rate 0.25. Since they differ,
    // exchanging them would change the expected hidden weight and bias.
    job.stabilization2 = "0.5";
    job.learningRate1 = "1";
    job.learningRate2 = "0.25";
    dir.write("job.txt", job.text());
    const std::unique_ptr<TrainingJob> loaded = load();
    // load() only records its failures; without this line the test would go on with a job that may
    // not have been filled.
    ASSERT_FALSE(::testing::Test::HasFailure());
    TrainingJob& n = *loaded;
    // With weight and bias at 0 the hidden sum is 0 for the input 2, and the sigmoid of 0 is
    // exactly 0.5.
    n.network.weights.inputHiddenWeights = {0.0};
    n.network.weights.hiddenBias = {0.0};
    n.network.weights.hiddenOutputWeights = {0.4};
    n.network.weights.outputBias = {-0.2};  // 0.5 x 0.4 - 0.2 = 0: the output is 0.5

    // Has to run before backPropagate(), which works from the activations and output errors it
    // leaves. The result is half the squared error: 0.2 x 0.2 / 2 = 0.02.
    const double e = n.presentSample(0);
    // Exact comparison is right here: halving 0.4 gives the very double 0.2, so the output sum is
    // exactly 0 and both activations are exactly 0.5.
    ASSERT_EQ(n.network.activations.hiddenOut[0], 0.5);
    ASSERT_EQ(n.network.activations.outputOut[0], 0.5);
    // The difference 0.7 - 0.5 is not exactly the double nearest 0.2, so this and the values
    // derived from it are compared within a few units in the last place.
    EXPECT_DOUBLE_EQ(n.outputError[0], 0.2);
    EXPECT_DOUBLE_EQ(e, 0.02);
    // The hidden delta must use the hidden-to-output weight from before this update. With the new
    // weight 0.425 it would be 0.02125 instead of the 0.02 expected below.
    n.backPropagate();
    EXPECT_DOUBLE_EQ(n.network.weights.hiddenOutputWeights[0], 0.4 + 0.025);  // 0.2 x 0.25 x 0.5
    EXPECT_DOUBLE_EQ(n.network.weights.outputBias[0], -0.2 + 0.5 * 0.2);      // by the error itself
    // Hidden delta from the error, not the output delta: 0.2 x 0.4 x 0.25.
    EXPECT_DOUBLE_EQ(n.hiddenDelta[0], 0.02);
    // Learning rate 0.25 times delta 0.02 times input 2 gives 0.01. The bias below also reaches
    // 0.01, but by 0.5 x 0.02, with the stabilization as its factor and no input.
    EXPECT_DOUBLE_EQ(n.network.weights.inputHiddenWeights[0], 0.25 * 0.02 * 2.0);
    EXPECT_DOUBLE_EQ(n.network.weights.hiddenBias[0], 0.5 * 0.02);
}

// When the outputs equal the targets, an update must leave the weights bit for bit as they were:
// no decay and no drift.
TEST(BackPropagation, NoErrorChangesNothing) {
    WorkingDir dir;
    dir.write("in.txt", "0.3 -0.7");
    dir.write("out.txt", "0.5 0.5");
    Job job;
    job.dataCount = "1";
    job.outputUnits = "2";
    dir.write("job.txt", job.text());
    const std::unique_ptr<TrainingJob> loaded = load();
    ASSERT_FALSE(::testing::Test::HasFailure());
    TrainingJob& n = *loaded;
    RandomGenerator generator;
    // Random input-to-hidden weights make the case general, so that unchanged weights come from
    // the zero error and not from zeros throughout the network.
    n.initWeights(generator);
    // Zero the output layer so both outputs are exactly 0.5, the targets.
    n.network.weights.hiddenOutputWeights.assign(6, 0.0);
    // Three hidden units and two outputs make six weights and two biases. With these at 0 an
    // output is the sigmoid of 0, whatever the hidden layer gives.
    n.network.weights.outputBias.assign(2, 0.0);
    // A copy taken before the update, so the comparisons below are against the old values.
    const WeightSet before = n.network.weights;
    // Compared with exactly 0.0, because a tiny remaining error would allow tiny updates and the
    // exact comparisons below could fail.
    EXPECT_EQ(n.presentSample(0), 0.0);
    n.backPropagate();
    EXPECT_EQ(n.network.weights.inputHiddenWeights, before.inputHiddenWeights);
    EXPECT_EQ(n.network.weights.hiddenBias, before.hiddenBias);
    EXPECT_EQ(n.network.weights.hiddenOutputWeights, before.hiddenOutputWeights);
    EXPECT_EQ(n.network.weights.outputBias, before.outputBias);
}

// Outputs of 0.5 against targets 0.6 and 0.4 give errors of 0.1 and -0.1, so the result is (0.01 +
// 0.01) / 2 = 0.01. The opposite signs also show that errors are squared and do not cancel.
TEST(BackPropagation, SampleErrorIsHalfTheSumOfSquares) {
    WorkingDir dir;
    dir.write("in.txt", "0");
    dir.write("out.txt", "0.6 0.4");
    Job job;
    job.dataCount = "1";
    job.inputUnits = "1";
    job.outputUnits = "2";
    dir.write("job.txt", job.text());
    const std::unique_ptr<TrainingJob> loaded = load();
    ASSERT_FALSE(::testing::Test::HasFailure());
    TrainingJob& n = *loaded;
    // No initial weights are drawn here: with the output layer at 0 the hidden values have no
    // effect on the result.
    n.network.weights.hiddenOutputWeights.assign(6, 0.0);
    n.network.weights.outputBias.assign(2, 0.0);
    // Needs a tolerance because 0.6 and 0.4 have no exact binary form.
    EXPECT_NEAR(n.presentSample(0), 0.01, 1e-15);
}

// Every way a job fails: its message, its status, and which files exist.
TEST(Training, FailuresNameTheFileAndTheReason) {
    // Common start of the failure messages, kept as raw bytes so that this table does not depend
    // on the texts constants it could otherwise share a mistake with.
    const std::string error = "\203V\203X\203e\203\200\203G\203\211\201[\201F";
    const std::string notOpened =
        "\202\252\212J\202\257\202\334\202\271\202\361\202\305\202\265\202\275\201B\n";
    const struct {
        const char* what;
        // Changes the job's settings, or the files after the job file is written.
        std::function<void(Job&)> editJob;
        // Runs after the job file is written, so it can also remove or replace job.txt itself.
        // Either function may be null, which means no change.
        std::function<void(const WorkingDir&)> editFiles;
        // Only the start is compared, because some messages continue with the system's reason for
        // the failure, and that text varies.
        std::string messageStart;
        // Tells how far the job came. The report is written after the settings are read and before
        // memory is allocated, so it exists when the arrays, teacher files, log or weights fail,
        // and is absent when the settings or the report itself do.
        bool reportWritten;
    } cases[] = {
        {"job file missing", nullptr,
         [](const WorkingDir& d) { std::filesystem::remove(d.path() / "job.txt"); },
         error + "job.txt" + notOpened, false},
        {"job file short", nullptr,
         [](const WorkingDir& d) {
             // Holds ten of the sixteen settings, so the first one without a value is the
             // eleventh, the log's name.
             d.write("job.txt", "500 0.001 4 2 3 1 in.txt out.txt w.txt rep.txt");
         },
         error + "job."
                 "txt\202\314\220\335\222\350\201u\212w\217K\217\363\213\265\201i\215\305\217\254"
                 "\223\361\217\346\214\353\215\267\201j\217o\227\315\203t\203@"
                 "\203C\203\213\201v\202\252\223\307\202\335\216\346\202\352\202\334\202\271\202"
                 "\361\202\305\202\265\202\275\201B\n",
         false},
        {"malformed count", [](Job& j) { j.hiddenUnits = "three"; }, nullptr,
         error + "job."
                 "txt\202\314\220\335\222\350\201u\222\206\212\324\221w\203\206\203j\203b\203g\220"
                 "\224\201v\202\314\222l\201uthree\201v\202\252\223\307\202\335\216\346\202\352\202"
                 "\334\202\271\202\361\202\305\202\265\202\275\201B\n",
         false},
        {"negative count", [](Job& j) { j.inputUnits = "-2"; }, nullptr,
         error + "job."
                 "txt\202\314\220\335\222\350\201u\223\374\227\315\221w\203\206\203j\203b\203g\220"
                 "\224\201v\202\252\225\211\202\314\222l\202\305\202\267\201B\n",
         false},
        {"teacher inputs missing", nullptr,
         [](const WorkingDir& d) { std::filesystem::remove(d.path() / "in.txt"); },
         error + "in.txt" + notOpened, true},
        {"teacher outputs empty", nullptr, [](const WorkingDir& d) { d.write("out.txt", " \n"); },
         error + "out."
                 "txt\202\251\202\347\222l\202\360\210\352\202\302\202\340\223\307\202\335\216\346"
                 "\202\352\202\334\202\271\202\361\202\305\202\265\202\275\201B\n",
         true},
        {"arrays too large",
         [](Job& j) {
             // The inputs alone would take about 4.6e18 values. That count still fits in 64 bits,
             // but at 8 bytes a double the size in bytes does not, so the job has to refuse it
             // rather than let the product wrap to a small size.
             j.dataCount = "2147483647";
             j.inputUnits = "2147483647";
         },
         nullptr,
         error + "job."
                 "txt\202\314\224z\227\361\202\360\212m\225\333\202\305\202\253\202\334\202\271\202"
                 "\361\202\305\202\265\202\275\201B\n",
         true},
        {"report in a missing directory", [](Job& j) { j.report = "nodir/rep.txt"; }, nullptr,
         error + "nodir/rep.txt"
                 "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265"
                 "\202\275\201i",
         false},
        {"log is a directory", nullptr,
         [](const WorkingDir& d) { std::filesystem::create_directory(d.path() / "log.txt"); },
         error + "log.txt"
                 "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265"
                 "\202\275\201i",
         true},
        {"weights in a missing directory", [](Job& j) { j.weights = "nodir/w.txt"; }, nullptr,
         error + "nodir/w.txt"
                 "\202\311\217\221\202\253\215\236\202\337\202\334\202\271\202\361\202\305\202\265"
                 "\202\275\201i",
         true},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so a report left by an earlier case cannot be taken for
        // this one's.
        WorkingDir dir;
        writeXor(dir);
        Job job;
        job.maxIterations = "20";
        // Settings have to be edited before text() is written out, and files after it, or the
        // change would miss the job file.
        if (c.editJob) {
            c.editJob(job);
        }
        dir.write("job.txt", job.text());
        if (c.editFiles) {
            c.editFiles(dir);
        }
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        RandomGenerator generator;
        const JobStatus status = testing::trainFromFile("job.txt", generator, console, diagnostics);
        EXPECT_EQ(status, JobStatus::failed) << c.what;
        // Cuts the message to the length of the expected start; a shorter message is compared
        // whole and fails.
        EXPECT_EQ(console.contents().substr(0, c.messageStart.size()), c.messageStart) << c.what;
        // Whatever reason follows the compared start, the message must end its line.
        EXPECT_EQ(console.contents().back(), '\n') << c.what;
        // Checked under the default name; in the case that renames the report, the absence shows
        // that no fallback file appears.
        EXPECT_EQ(dir.exists("rep.txt"), c.reportWritten) << c.what;
    }
}

// "システムエラー：job.txtの設定「SETTING」の値「TOKEN」が読み取れませんでした。"
std::string malformedMessage(const Text& setting, const std::string& token) {
    return cp(texts::systemError) + "job.txt" + cp(texts::settingOpen) + cp(setting) +
           cp(texts::settingValueOpen) + token + cp(texts::settingMissing);
}

// The same sentence as malformedMessage without the quoted value, as there is no token to show.
std::string missingMessage(const Text& setting) {
    return cp(texts::systemError) + "job.txt" + cp(texts::settingOpen) + cp(setting) +
           cp(texts::settingMissing);
}

// The value is the number the program took from the token, which shows the user that a leading 0
// made it octal.
std::string octalWarning(const Text& setting, const std::string& token, int value) {
    return cp(texts::warning) + "job.txt" + cp(texts::settingOpen) + cp(setting) +
           cp(texts::settingValueOpen) + token + cp(texts::octalSetting) +
           std::to_string(value) + cp(texts::octalSettingClose);
}

// A job file whose settings cannot be read names the setting whose token
// holds the bad characters, quoted, and not the later setting whose read
// failed because of it (the setting named before is given with each case).
// When no token is malformed, the first setting without a value is named.
// Nothing is written, and the teacher files are left alone.
TEST(Training, UnreadableSettingsNameTheMalformedToken) {
    // Mark appended to a quoted token that was too long to show whole.
    const std::string cut = cp(texts::quotedTokenCut);
    // An integer read of "08" takes the 0 as octal and stops at the 8, so this case gets an octal
    // warning with value 0 besides the error. Quoted tokens are cut after 24 bytes; after 23
    // digits a two-byte character would end at byte 25, so it is dropped whole. Control bytes and
    // NUL appear as \x and two hexadecimal digits.
    const struct {
        const char* what;
        std::function<void(Job&)> edit;
        std::string jobText;  // the whole job file instead, when not empty
        std::string console;
        std::string diagnostics;
    } cases[] = {
        {"letters as the step limit (was: the cut-off)",
         [](Job& j) { j.maxIterations = "abc"; }, "",
         malformedMessage(texts::maxIterationsName, "abc"), ""},
        {"exponent in the step limit (was: the data count)",
         [](Job& j) { j.maxIterations = "2e3"; }, "",
         malformedMessage(texts::maxIterationsName, "2e3"), ""},
        {"fraction as the input units (was: the output units)",
         [](Job& j) { j.inputUnits = "3.5"; }, "",
         malformedMessage(texts::inputUnitsName, "3.5"), ""},
        {"a word as the hidden units (was: the output units)",
         [](Job& j) { j.hiddenUnits = "three"; }, "",
         malformedMessage(texts::hiddenUnitsName, "three"), ""},
        {"two points in the cut-off (was: the input units)",
         [](Job& j) { j.cutoffError = "0.0.1"; }, "",
         malformedMessage(texts::cutoffErrorName, "0.0.1"), ""},
        {"08 stops after its 0 (was: the hidden units)",
         [](Job& j) { j.maxIterations = "08"; }, "",
         malformedMessage(texts::maxIterationsName, "08"),
         octalWarning(texts::maxIterationsName, "08", 0)},
        {"a long token is cut",
         [](Job& j) { j.maxIterations = "1234567890123456789012345678901234567890x"; }, "",
         malformedMessage(texts::maxIterationsName, "123456789012345678901234" + cut), ""},
        {"a CP932 pair is not split by the cut",
         [](Job& j) { j.maxIterations = std::string(23, '1') + "\x95\x5c"; }, "",
         malformedMessage(texts::maxIterationsName, std::string(23, '1') + cut), ""},
        {"control bytes are escaped",
         [](Job& j) { j.maxIterations = "5\x1b[2J\x7f\x01"; }, "",
         malformedMessage(texts::maxIterationsName, "5\\x1B[2J\\x7F\\x01"), ""},
        {"a NUL byte in a name refuses it",
         [](Job& j) { j.teacherOutputs = std::string("out\0.txt", 8); }, "",
         malformedMessage(texts::teacherOutputFileName, "out\\x00.txt"), ""},
        {"a short file names the first setting without a value", nullptr,
         "500 0.001 4 2 3 1 in.txt out.txt w.txt rep.txt",
         missingMessage(texts::statusFileName), ""},
        {"an empty file names the first setting", nullptr, " \n",
         missingMessage(texts::maxIterationsName), ""},
        {"a malformed token before the end of a short file", nullptr, "2e3 0.001 4",
         malformedMessage(texts::maxIterationsName, "2e3"), ""},
        {"a malformed last token of a short file", nullptr, "500 0.001 4 2 3 1x",
         malformedMessage(texts::outputUnitsName, "1x"), ""},
    };
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("in.txt", kXorInputs);
        dir.write("out.txt", "0.1 0.9 0.9 0.1");
        Job job;
        if (c.edit) {
            c.edit(job);
        }
        // A case supplies either edits to a working job or a complete text; the text wins when it
        // is not empty.
        dir.write("job.txt", c.jobText.empty() ? job.text() : c.jobText);
        // Taken after the job file is written, so the comparison at the end covers the inputs and
        // the job file as well as any new output.
        const testing::Files before = testing::filesIn(dir.path());
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        RandomGenerator generator;
        EXPECT_EQ(testing::trainFromFile("job.txt", generator, console, diagnostics),
                  JobStatus::failed)
            << c.what;
        EXPECT_EQ(console.contents(), c.console) << c.what;
        EXPECT_EQ(diagnostics.contents(), c.diagnostics) << c.what;
        // Compares the directory as a whole: a report, log or weight file created before the
        // failure would show up as a difference.
        EXPECT_EQ(testing::filesIn(dir.path()), before) << c.what;
    }
}

// Where every setting gets a value, a token that is not read whole changes
// nothing: the job runs as it always has. A leading 0 gets a warning and
// nothing else: "0150" trains exactly as "104" does.
TEST(Training, MalformedTokensChangeNothingWhenEverySettingIsRead) {
    // Integer settings follow C's prefixes: "0150" is 64 + 40 = 104, "-010" is -8 and "0x20" is
    // 32. The cut-off is read as a real, where a leading 0 has no such meaning. Junk after the
    // last setting does no harm because no later read meets it.
    const struct {
        const char* what;
        std::function<void(Job&)> edit;
        // Writes the value the token is expected to be read as, in plain decimal.
        std::function<void(Job&)> same;  // the job it must run as
        std::string diagnostics;
    } cases[] = {
        {"junk after the last setting", [](Job& j) { j.learningRate2 = "0.5abc"; },
         [](Job& j) { j.learningRate2 = "0.5"; }, ""},
        {"octal step limit", [](Job& j) { j.maxIterations = "0150"; },
         [](Job& j) { j.maxIterations = "104"; },
         octalWarning(texts::maxIterationsName, "0150", 104)},
        {"octal with a sign", [](Job& j) { j.maxIterations = "-010"; },
         [](Job& j) { j.maxIterations = "-8"; },
         octalWarning(texts::maxIterationsName, "-010", -8)},
        {"octal hidden units", [](Job& j) { j.hiddenUnits = "03"; },
         [](Job& j) { j.hiddenUnits = "3"; }, octalWarning(texts::hiddenUnitsName, "03", 3)},
        {"hexadecimal is no mistake", [](Job& j) { j.maxIterations = "0x20"; },
         [](Job& j) { j.maxIterations = "32"; }, ""},
        {"a lone 0 is no mistake", [](Job& j) { j.maxIterations = "0"; },
         [](Job& j) { j.maxIterations = "0"; }, ""},
        {"a leading 0 on a real is decimal", [](Job& j) { j.cutoffError = "00.5"; },
         [](Job& j) { j.cutoffError = "0.5"; }, ""},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> files[2];
        // The first pass runs the odd token and the second its plain equivalent, each in a new
        // directory under the same file names, so the resulting files can be compared directly.
        for (int k = 0; k < 2; ++k) {
            WorkingDir dir;
            dir.write("in.txt", kXorInputs);
            // Targets inside (0, 1) bring no warning of their own, so diagnostics hold the octal
            // warning or nothing.
            dir.write("out.txt", "0.1 0.9 0.9 0.1");
            Job job;
            // Set before the edit, so that cases about the step limit replace it and the others
            // run 40 steps.
            job.maxIterations = "40";
            (k == 0 ? c.edit : c.same)(job);
            const JobRun run = train(dir, job);
            EXPECT_EQ(run.status, JobStatus::done) << c.what;
            EXPECT_EQ(run.console, "") << c.what;
            // The plain spelling must run without a warning, which ties the warning to the leading
            // 0 and not to the value.
            EXPECT_EQ(run.diagnostics, k == 0 ? c.diagnostics : "") << c.what;
            files[k] = testing::filesIn(dir.path());
            // The job files differ by design. The reports stay in the comparison, since they show
            // settings as read and not as written.
            files[k].erase("job.txt");
        }
        EXPECT_EQ(files[0], files[1]) << c.what;
        // Guards against two empty sets comparing equal: the job must really have written its
        // weights.
        EXPECT_EQ(files[0].count("w.txt"), 1u) << c.what;
    }
}

// The unit is the wording for input or output, so one helper serves both teacher files. Sample and
// index count from 1.
std::string nonFiniteWarning(const std::string& file, int count, int sample, const Text& unit,
                             int index, const std::string& value) {
    return cp(texts::warning) + file + cp(texts::nonFiniteCount) + std::to_string(count) +
           cp(texts::nonFiniteFirst) + cp(texts::placeSample) + std::to_string(sample) + cp(unit) +
           std::to_string(index) + cp(texts::placeValue) + value + cp(texts::placeClose);
}

// Teacher values a network cannot learn from are warned of, with how many
// there are and where the first one is; the job runs all the same.
TEST(Training, UnusableTeacherValuesAreWarnedOf) {
    // 1e999 is too large for a double and is read as infinity. In the first case the fourth value
    // is the first infinite one: sample 2, input 2. An infinite target counts as non-finite and
    // not as outside (0, 1): of "1e999 1 0.5 0" one value is infinite and two are outside, the
    // first of them at sample 2. With two outputs to a sample, the sixth target is sample 3,
    // output 2.
    const struct {
        const char* what;
        std::string inputs;
        std::string targets;
        // Tells how the flat list of targets is divided into samples, and with it the place that a
        // warning names.
        const char* outputUnits;
        std::string diagnostics;
    } cases[] = {
        {"infinite inputs", "0 0 0 1e999 -1e999 0 1 1", "0.1 0.9 0.9 0.1", "1",
         nonFiniteWarning("in.txt", 2, 2, texts::placeInput, 2, "1.#INF")},
        {"an infinite target is not also outside (0, 1)", kXorInputs, "0.5 0.5 0.5 -1e999", "1",
         nonFiniteWarning("out.txt", 1, 4, texts::placeOutput, 1, "-1.#INF")},
        {"infinite and outside", kXorInputs, "1e999 1 0.5 0", "1",
         nonFiniteWarning("out.txt", 1, 1, texts::placeOutput, 1, "1.#INF") +
             outsideUnitWarning(2, 2, 1, "1")},
        {"sample and output of two outputs", kXorInputs, "0.5 0.5  0.5 0.5  0.5 -0.25  2 0.5",
         "2", outsideUnitWarning(2, 3, 2, "-0.25")},
        {"values inside (0, 1) only", kXorInputs, "1e-300 0.999999 0.5 0.5", "1", ""},
    };
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("in.txt", c.inputs);
        dir.write("out.txt", c.targets);
        Job job;
        job.maxIterations = "20";
        job.outputUnits = c.outputUnits;
        const JobRun run = train(dir, job);
        EXPECT_EQ(run.status, JobStatus::done) << c.what;
        EXPECT_EQ(run.console, "") << c.what;
        // Exact comparison, so a second warning for the same value would fail too, and the last
        // case shows that 1e-300 and 0.999999 are accepted without one.
        EXPECT_EQ(run.diagnostics, c.diagnostics) << c.what;
        // Log and weights must exist even where an infinite input or target entered the training,
        // since these values bring a warning and not a failure.
        EXPECT_TRUE(dir.exists("log.txt")) << c.what;
        EXPECT_TRUE(dir.exists("w.txt")) << c.what;
    }
}

}  // namespace
}  // namespace tormil
