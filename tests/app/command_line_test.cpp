// The built program driven by command-line options, as a script would run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "numeric/compiled_instruction_set.h"
#include "numeric/instruction_set.h"
#include "tests/support/program_runner.h"
#ifndef _WIN32
#include "tests/support/child_process.h"
#endif
#include "tests/support/scratch_dir.h"
#include "tests/support/summaries.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

namespace tormil {
namespace {

using testing::runProgram;
using testing::ScratchDir;
using Args = std::vector<std::string>;
using testing::Files;
using testing::filesIn;

using testing::cp;

// Sets (or, for nullptr, removes) a variable of this process's environment,
// which the program started next inherits.
void setEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}
std::string u8(const Text& text) {
    return std::string(text.utf8);
}

// Two small XOR networks that learn, and their evaluations, in dir/sub. The
// targets lie inside (0, 1), so that nothing is warned of.
void writeJobs(const ScratchDir& dir, const std::string& sub = "") {
    const std::string at = sub.empty() ? "" : sub + "/";
    if (!sub.empty()) {
        std::filesystem::create_directories(dir.path() / sub);
    }
    dir.write(at + "in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write(at + "out.txt", "0.1\n0.9\n0.9\n0.1\n");
    dir.write(at + "a.job", "300 0 4 2 3 1 in.txt out.txt a.w a.rep a.log 1.0 0.9 0.9 0.5 0.5\n");
    dir.write(at + "b.job", "200 0.01 4 2 2 1 in.txt out.txt b.w b.rep b.log 1 1 1 0.9 0.9\n");
    dir.write(at + "a.ev", "4 2 3 1 in.txt a.w a.res a.mrep 1.0\n");
    dir.write(at + "b.ev", "4 2 2 1 in.txt b.w b.res b.mrep 1.0\n");
    dir.write(at + "repeat.txt", "2 a.job b.job\n");
    dir.write(at + "calrep.txt", "2 a.ev b.ev\n");
}

// What the batches of writeJobs write on standard error: one summary for
// each job, its time masked, the training jobs' read from their logs.
std::string summariesOf(const ScratchDir& dir, bool training, testing::Encoder enc,
                        const std::string& sub = "") {
    const std::string at = sub.empty() ? "" : sub + "/";
    if (training) {
        return testing::trainingSummaryOf("a.job", dir.read(at + "a.log"), 0.0, enc) +
               testing::trainingSummaryOf("b.job", dir.read(at + "b.log"), 0.01, enc);
    }
    return testing::evaluationSummaryOf("a.ev", 4, enc) + testing::evaluationSummaryOf("b.ev", 4, enc);
}

// What a batch of two jobs prints on standard output, in the given encoding.
std::string batchText(bool training, std::string (*enc)(const Text&)) {
    const Text& more = training ? texts::trainingProgressMore : texts::evaluationProgressMore;
    const Text& last = training ? texts::trainingProgressLast : texts::evaluationProgressLast;
    return enc(texts::batchStart) + "\n" + enc(texts::batchWorking) + "\n" + "1" + enc(more) +
           "\n" + "2" + enc(last) + "\n" + "\n\n\n" + enc(texts::allDone) + "\n";
}

std::string menuText(bool training) {
    return cp(texts::banner) + cp(texts::menu) + cp(texts::prompt) + "\n" +
           cp(training ? texts::trainingChosen : texts::evaluationChosen) + "\n" +
           batchText(training, cp) + cp(texts::closing) + "\n";
}

TEST(CommandLine, BadOptionsGiveOneLineAndStatus2AndRunNothing) {
    const Args cases[] = {
        {"--bogus"},
        {"--mode"},
        {"--mode", "3"},
        {"--mode", "1", "extra"},
        {"--console-encoding", "latin1"},
        {"--plot=1"},
        {"--list"},
        {"--threads", "0"},
        {"-C", "no such directory"},
        {"--mode", "1", "--plot", "--unknown"},
    };
    for (const Args& args : cases) {
        ScratchDir dir;
        writeJobs(dir);
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "1\n\n", args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        ASSERT_FALSE(run.err.empty()) << args[0];
        EXPECT_EQ(run.err.rfind("tormil: ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(filesIn(dir.path()), before) << args[0];
    }
}

// The refusal is worded in the console's encoding, the one asked for when
// --console-encoding came before the culprit, and names the culprit with its
// control bytes escaped.
TEST(CommandLine, BadOptionsAreWordedInJapanese) {
    const std::string japanese = "--console-encoding=utf-8";
    const struct {
        Args args;
        std::string expected;  // after "tormil: ", in UTF-8
    } cases[] = {
        {{japanese, "--bogus"}, u8(texts::optionOpen) + "--bogus" + u8(texts::optionUnknown)},
        {{japanese, "jobs.txt"},
         u8(texts::argumentOpen) + "jobs.txt" + u8(texts::argumentNotOption)},
        {{japanese, "--plot=1"}, u8(texts::optionOpen) + "--plot" + u8(texts::optionTakesNoValue)},
        {{japanese, "--list"}, u8(texts::optionOpen) + "--list" + u8(texts::optionNeedsValue)},
        {{japanese, "--mode", "3"},
         u8(texts::optionOpen) + "--mode" + u8(texts::optionValueOpen) + "3" +
             u8(texts::optionNotWord) + "1, 2, train, evaluate" + u8(texts::reasonClose)},
        {{japanese, "--jobs", "0"},
         u8(texts::optionOpen) + "--jobs" + u8(texts::optionValueOpen) + "0" +
             u8(texts::optionNotCount)},
        {{japanese, "--mode", "1\x1b[2J"},
         u8(texts::optionOpen) + "--mode" + u8(texts::optionValueOpen) + "1\\x1B[2J" +
             u8(texts::optionNotWord) + "1, 2, train, evaluate" + u8(texts::reasonClose)},
        {{japanese, "-C", "no such directory"},
         u8(texts::directoryOpen) + "no such directory" + u8(texts::directoryRefused) +
             u8(texts::reasonNoEntry) + u8(texts::reasonClose)},
        {{japanese, "-C", "repeat.txt"},
         u8(texts::directoryOpen) + "repeat.txt" + u8(texts::directoryRefused) +
             u8(texts::reasonNotDirectory) + u8(texts::reasonClose)},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeJobs(dir);
        const auto run = runProgram(dir.path(), "", c.args);
        EXPECT_EQ(run.status, 2) << c.args[1];
        EXPECT_EQ(run.err, "tormil: " + c.expected) << c.args[1];
    }
    // Without the option, the console's own encoding: CP932 where the
    // locale says nothing of UTF-8.
    ScratchDir dir;
    const auto run = runProgram(dir.path(), "", {"--console-encoding=cp932", "--bogus"});
    EXPECT_EQ(run.err, "tormil: " + cp(texts::optionOpen) + "--bogus" + cp(texts::optionUnknown));
}

TEST(CommandLine, HelpAndVersionPrintAndRunNothing) {
    const struct {
        Args args;
        std::string expected;
    } cases[] = {
        {{"--help"}, usageText()},
        {{"-h"}, usageText()},
        {{"--mode", "1", "--help"}, usageText()},
        {{"--version"}, versionText()},
        {{"--plot", "--version"}, versionText()},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeJobs(dir);
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "", c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_EQ(run.out, c.expected) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_EQ(filesIn(dir.path()), before) << c.args[0];
    }
    EXPECT_EQ(versionText().rfind("tormil 1.51", 0), 0u);
}

// TORMIL_ISA lowers the instruction set to the one it names, never raises
// it, and --version names the one in use and the processor's best.
TEST(CommandLine, VersionNamesTheInstructionSetThatTormilIsaLeaves) {
    const InstructionSet best = processorInstructionSet();
    for (const char* name : {"portable", "sse2", "avx2", "avx512", "none"}) {
        InstructionSet named = best;
        const bool known = parseInstructionSet(name, named);
        const InstructionSet used = known && named < best ? named : best;
        std::string expected = "instruction set: " + std::string(instructionSetName(used));
        if (const char* compiled = compiledInstructionSet()) {
            expected += std::string(", compiled for ") + compiled + "; no NEON kernels of its own";
        }
        if (used != best) {
            expected += " (lowered by TORMIL_ISA; this processor has " +
                        std::string(instructionSetName(best)) + ")";
        }
        expected += "\nexponential: the program's own, correctly rounded; ";
        expected += used == InstructionSet::avx512 ? "8 lanes at a time (AVX-512)"
                    : used == InstructionSet::avx2 ? "4 lanes at a time (AVX2)"
                                                   : "one value at a time";
        ScratchDir dir;
        setEnvironment("TORMIL_ISA", name);
        const auto run = runProgram(dir.path(), "", {"--version"});
        setEnvironment("TORMIL_ISA", nullptr);
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_NE(run.out.find(expected + "\n"), std::string::npos) << name << "\n" << run.out;
    }
}

// Each option, or the two calls that --mode needs for a whole run, against
// the plain menu-driven run: the same files byte for byte (and the pictures
// --plot adds), the same dialogue where the option does not change it, and
// on standard error, which is not a terminal here, only the jobs' summaries.
TEST(CommandLine, OptionsLeaveEveryOutputFileByteIdentical) {
    ScratchDir plain;
    writeJobs(plain);
    const auto trained = runProgram(plain.path(), "1\n\n");
    const auto evaluated = runProgram(plain.path(), "2\n\n");
    ASSERT_EQ(trained.status, 0) << trained.out;
    ASSERT_EQ(evaluated.status, 0) << evaluated.out;
    ASSERT_EQ(trained.out, menuText(true));
    ASSERT_EQ(evaluated.out, menuText(false));
    const Files expected = filesIn(plain.path());
    ASSERT_EQ(expected.count("a.res"), 1u);
    ASSERT_EQ(expected.count("b.log"), 1u);

    const struct {
        const char* what;
        Args train, evaluate;            // both run with the menu answered when no --mode
        const char* sub;                 // where the jobs are; the program starts in the root
        bool menu;                       // the dialogue is the menu's
        std::vector<std::string> added;  // files beyond the plain run's
    } cases[] = {
        {"--mode", {"--mode", "1"}, {"--mode", "2"}, "", false, {}},
        {"--mode words", {"--mode=train"}, {"--mode=evaluate"}, "", false, {}},
        {"--plot", {"--plot"}, {"--plot"}, "", true, {"a.log.svg", "b.log.svg"}},
        {"--plot with --mode",
         {"--mode", "1", "--plot"},
         {"--mode", "2", "--plot"},
         "",
         false,
         {"a.log.svg", "b.log.svg"}},
        {"-C", {"-C", "work"}, {"-C", "work"}, "work", true, {}},
        {"-C with --mode",
         {"-Cwork", "--mode", "1"},
         {"-C", "work", "--mode", "2"},
         "work",
         false,
         {}},
        {"--console-encoding cp932",
         {"--console-encoding", "cp932"},
         {"--console-encoding", "cp932"},
         "",
         true,
         {}},
        {"--console-encoding utf-8",
         {"--console-encoding", "utf-8", "--mode", "1"},
         {"--console-encoding", "utf-8", "--mode", "2"},
         "",
         false,
         {}},
        {"--engine reference", {"--engine", "reference"}, {"--engine", "reference"}, "", true, {}},
        {"--threads and --jobs",
         {"--threads", "2", "--jobs", "2"},
         {"--threads", "2", "--jobs", "2"},
         "",
         true,
         {}},
        // Short jobs: no plain progress line is due before 10 seconds.
        {"--progress always", {"--progress", "always"}, {"--progress=always"}, "", true, {}},
        {"--progress never", {"--progress", "never", "--mode", "1"}, {"--progress", "never", "--mode", "2"}, "", false, {}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeJobs(dir, c.sub);
        const bool utf8 = std::string(c.what) == "--console-encoding utf-8";
        const auto first = runProgram(dir.path(), c.menu ? "1\n\n" : "", c.train);
        const auto second = runProgram(dir.path(), c.menu ? "2\n\n" : "", c.evaluate);
        EXPECT_EQ(first.status, 0) << c.what;
        EXPECT_EQ(second.status, 0) << c.what;
        const testing::Encoder enc = utf8 ? testing::utf8Of : testing::cp932Of;
        EXPECT_EQ(testing::maskTimes(first.err), summariesOf(dir, true, enc, c.sub)) << c.what;
        // --plot draws nothing for an evaluation, and says so first.
        const bool plot = std::find(c.evaluate.begin(), c.evaluate.end(), "--plot") !=
                          c.evaluate.end();
        EXPECT_EQ(testing::maskTimes(second.err),
                  (plot ? enc(texts::plotInEvaluation) + "\n" : std::string()) +
                      summariesOf(dir, false, enc, c.sub))
            << c.what;
        if (c.menu) {
            EXPECT_EQ(first.out, menuText(true)) << c.what;
            EXPECT_EQ(second.out, menuText(false)) << c.what;
        } else {
            EXPECT_EQ(first.out, batchText(true, utf8 ? u8 : cp)) << c.what;
            EXPECT_EQ(second.out, batchText(false, utf8 ? u8 : cp)) << c.what;
        }
        Files got = filesIn(dir.path() / c.sub);
        for (const std::string& name : c.added) {
            EXPECT_EQ(got.count(name), 1u) << c.what << ": " << name;
            got.erase(name);
        }
        EXPECT_EQ(got, expected) << c.what;
        if (*c.sub != '\0') {
            // Nothing was written where the program started.
            EXPECT_EQ(filesIn(dir.path()).size(), expected.size()) << c.what;
        }
    }
}

TEST(CommandLine, ModeReadsNoInputAndFailuresShowInTheStatus) {
    ScratchDir dir;
    writeJobs(dir);
    // Whatever is on standard input is not read as a menu choice or a Return.
    const auto trained = runProgram(dir.path(), "2\n\n", {"--mode", "1"});
    EXPECT_EQ(trained.status, 0);
    EXPECT_EQ(trained.out, batchText(true, cp));
    dir.write("calrep.txt", "2 a.ev missing.ev\n");
    const auto failed = runProgram(dir.path(), "", {"--mode", "2"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n" + "1" +
                              cp(texts::evaluationProgressMore) + "\n" + cp(texts::systemError) +
                              "missing.ev" + cp(texts::evaluationJobNotOpened));
}

TEST(CommandLine, ListChoosesTheBatchesJobs) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("repeat.txt", "1 b.job\n");  // would train b only
    dir.write("only-a.txt", "1 a.job\n");
    const auto menu = runProgram(dir.path(), "1\n\n", {"--list", "only-a.txt"});
    EXPECT_EQ(menu.status, 0);
    EXPECT_TRUE(dir.exists("a.w"));
    EXPECT_FALSE(dir.exists("b.w"));
    dir.write("eval-a.txt", "1 a.ev\n");
    const auto mode = runProgram(dir.path(), "", {"--mode", "2", "--list", "eval-a.txt"});
    EXPECT_EQ(mode.status, 0);
    EXPECT_TRUE(dir.exists("a.res"));
    EXPECT_FALSE(dir.exists("b.res"));
    // A script that names a list the program cannot use fails, and runs
    // nothing: a list that is not there, a directory, one without a count.
    // A count of 0 is a list of no job.
    std::filesystem::create_directory(dir.path() / "directory.txt");
    dir.write("empty.txt", "");
    dir.write("words.txt", "two a.job b.job\n");
    dir.write("zero.txt", "0\n");
    const std::string systemError = cp(texts::systemError) + cp(texts::listFileLabel);
    const struct {
        Args args;
        int status;
        std::string err;
    } lists[] = {
        {{"--mode", "1", "--list", "nothing.txt"}, 1,
         systemError + "nothing.txt" + cp(texts::listNotOpened) + cp(texts::reasonNoEntry) +
             cp(texts::listReasonClose) + "\n"},
        {{"--list", "directory.txt"}, 1,
         systemError + "directory.txt" + cp(texts::listNotOpened) + cp(texts::reasonIsDirectory) +
             cp(texts::listReasonClose) + "\n"},
        {{"--mode", "2", "--list", "empty.txt"}, 1,
         systemError + "empty.txt" + cp(texts::listNoCount) + "\n"},
        {{"--mode", "1", "--list", "words.txt"}, 1,
         systemError + "words.txt" + cp(texts::listNoCount) + "\n"},
        {{"--mode", "1", "--list", "zero.txt"}, 0, ""},
    };
    for (const auto& l : lists) {
        const bool menu = l.args[0] != "--mode";
        const auto run = runProgram(dir.path(), menu ? "1\n\n" : "", l.args);
        EXPECT_EQ(run.status, l.status) << l.args.back();
        EXPECT_EQ(run.err, l.err) << l.args.back();
        if (l.status != 0) {
            // Nothing of the batch, not even its opening lines.
            EXPECT_EQ(run.out.find(cp(texts::batchStart)), std::string::npos) << l.args.back();
        } else {
            EXPECT_EQ(run.out, cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n" +
                                   "\n\n\n" + cp(texts::allDone) + "\n");
        }
    }
}

TEST(CommandLine, ConsoleEncodingOverridesTheLocale) {
    const struct {
        Args args;
        const char* locale;
        bool utf8;
    } cases[] = {
        // On Windows the program asks its console, not the locale; there the
        // runner gives it a console of code page 65001 for a UTF-8 locale and
        // of 932 for any other.
        {{}, "C", false},
        {{}, "C.UTF-8", true},
        {{"--console-encoding", "auto"}, "C.UTF-8", true},
        {{"--console-encoding", "utf-8"}, "C", true},
        {{"--console-encoding", "cp932"}, "C.UTF-8", false},
        // A locale that is not installed is judged by its name.
        {{}, "xx_XX.UTF-8", true},
        {{}, "xx_XX.utf8", true},
        {{}, "xx_XX.ISO-8859-1", false},
        {{"--console-encoding", "cp932"}, "xx_XX.UTF-8", false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("none.txt", "0\n");
        Args args = c.args;
        args.insert(args.end(), {"--mode", "2", "--list", "none.txt"});
        const auto run = runProgram(dir.path(), "", args, c.locale);
        const auto enc = c.utf8 ? u8 : cp;
        const std::string expected = enc(texts::batchStart) + "\n" + enc(texts::batchWorking) +
                                     "\n" + "\n\n\n" + enc(texts::allDone) + "\n";
        EXPECT_EQ(run.out, expected) << c.locale;
        EXPECT_EQ(run.status, 0);
    }
}

TEST(CommandLine, PlotDrawsEachTrainingLogAndReportsWhatItCannotWrite) {
    ScratchDir dir;
    writeJobs(dir);
    std::filesystem::create_directory(dir.path() / "b.log.svg");  // in the way
    const auto run = runProgram(dir.path(), "", {"--mode", "1", "--plot"});
    // The picture is an extra: the batch goes on and succeeds.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, batchText(true, cp));
    const std::string warnings = testing::withoutSummaries(run.err);
    EXPECT_NE(warnings.find("b.log.svg"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << run.err;
    EXPECT_EQ(testing::maskTimes(run.err),
              testing::trainingSummaryOf("a.job", dir.read("a.log"), 0.0) +
                  testing::trainingSummaryOf("b.job", dir.read("b.log"), 0.01) + warnings);
    const std::string svg = dir.read("a.log.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find(">a.job<"), std::string::npos);  // titled with the job file
    EXPECT_NE(svg.find("300 steps logged"), std::string::npos);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_TRUE(dir.exists("b.w"));
}

#ifndef _WIN32
// Runs the program with standard error on a terminal (a pseudo-terminal that
// script(1) records) and standard output to a file; returns what the
// terminal got (where each line ends in CR LF).
std::string onTerminal(const ScratchDir& dir, const std::string& arguments,
                       const ScratchDir& record) {
    const std::string command = "cd '" + dir.path().string() +
                                "' && LC_ALL=C LANG=C script -q -e -c \"'" +
                                testing::programPath() + "' " + arguments + " > '" +
                                record.file("out.txt") + "'\" '" + record.file("typescript") +
                                "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return record.read("typescript");
}

// On a terminal each job shows its line from its first step and blanks it
// when it ends, and its summary takes the line's place; standard output and
// the files stay as they are without a terminal.
TEST(CommandLine, ProgressGoesToATerminalIsClearedAndGivesWayToTheSummary) {
    ScratchDir plain;
    writeJobs(plain);
    ASSERT_EQ(runProgram(plain.path(), "", {"--mode", "1"}).status, 0);
    for (const char* arguments : {"--mode 1", "--mode 1 --progress always"}) {
        ScratchDir dir;
        writeJobs(dir);
        ScratchDir record;
        const std::string terminal = onTerminal(dir, arguments, record);
        EXPECT_EQ(record.read("out.txt"), batchText(true, cp));
        EXPECT_EQ(filesIn(dir.path()), filesIn(plain.path()));
        std::size_t at = 0;
        for (const char* job : {"a.job", "b.job"}) {
            const bool first = std::string(job) == "a.job";
            const std::string line = std::string("\r[") + (first ? "1" : "2") + "/2] " + job +
                                     "  " + cp(texts::progressSteps) + (first ? "1/300" : "1/200") +
                                     cp(texts::progressStepsUnit) + "  " +
                                     cp(texts::progressError) + "0.";
            const std::size_t start = terminal.find(line, at);
            ASSERT_NE(start, std::string::npos) << job << "\n" << terminal;
            // The job's last drawing is followed by blanks over its whole
            // width (a CP932 line takes as many columns as it has bytes).
            const std::size_t clearing = terminal.find("\r ", start + 1);
            ASSERT_NE(clearing, std::string::npos) << terminal;
            const std::size_t lastDraw = terminal.rfind("\r[", clearing);
            const std::size_t drawnEnd = terminal.find('\r', lastDraw + 1);
            const std::size_t width = drawnEnd - lastDraw - 1;
            EXPECT_EQ(terminal.substr(clearing, width + 2), "\r" + std::string(width, ' ') + "\r")
                << job;
            EXPECT_EQ(terminal.substr(start, drawnEnd - start).find('\n'), std::string::npos);
            // Then the summary, from the start of the line.
            at = clearing + width + 2;
            const std::string summary = cp(texts::trainingSummary) + job + cp(texts::summarySteps);
            EXPECT_EQ(terminal.substr(at, summary.size()), summary) << job;
        }
    }
}

// Jobs run at once: one line for the batch, drawn from the start and blanked
// before each summary, instead of a line per job; standard output and the
// files stay as they are without a terminal.
TEST(CommandLine, JobsRunAtOnceShowOneLineForTheBatchOnATerminal) {
    ScratchDir plain;
    writeJobs(plain);
    ASSERT_EQ(runProgram(plain.path(), "", {"--mode", "1", "--jobs", "2"}).status, 0);
    ScratchDir dir;
    writeJobs(dir);
    ScratchDir record;
    const std::string terminal = onTerminal(dir, "--mode 1 --jobs 2", record);
    EXPECT_EQ(record.read("out.txt"), batchText(true, cp));
    EXPECT_EQ(filesIn(dir.path()), filesIn(plain.path()));
    const std::string head = "\r" + cp(texts::batchProgressDone);
    const std::size_t first = terminal.find(head);
    ASSERT_NE(first, std::string::npos) << terminal;
    // "完了 D/2  実行中 R  失敗 0  待ち W", whatever the moment.
    const std::size_t fields = first + head.size();
    EXPECT_EQ(terminal.substr(fields + 1, 4), "/2  ") << terminal;
    EXPECT_EQ(terminal.substr(fields + 5, texts::batchProgressRunning.cp932.size()),
              cp(texts::batchProgressRunning));
    EXPECT_NE(terminal.find(cp(texts::batchProgressFailed) + "0", fields), std::string::npos);
    EXPECT_EQ(terminal.find("\r["), std::string::npos) << terminal;
    // Every drawing is blanked before the next text that is not a drawing.
    for (std::size_t at = first; at != std::string::npos; at = terminal.find(head, at + 1)) {
        const std::size_t end = terminal.find('\r', at + 1);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(terminal.substr(at, end - at).find('\n'), std::string::npos);
    }
    const std::size_t lastDrawn = terminal.rfind(head);
    const std::size_t blanks = terminal.find("\r ", lastDrawn + 1);
    ASSERT_NE(blanks, std::string::npos) << terminal;
    const std::size_t end = terminal.find('\r', blanks + 1);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(terminal.substr(blanks + 1, end - blanks - 1),
              std::string(end - blanks - 1, ' '));
}

// --progress never: the terminal gets the summaries and nothing drawn in
// place.
TEST(CommandLine, ProgressNeverDrawsNothingOnATerminal) {
    ScratchDir dir;
    writeJobs(dir);
    ScratchDir record;
    const std::string terminal = onTerminal(dir, "--mode 1 --progress never", record);
    EXPECT_EQ(record.read("out.txt"), batchText(true, cp));
    std::string lines = terminal;
    for (std::size_t crlf = lines.find("\r\n"); crlf != std::string::npos;
         crlf = lines.find("\r\n", crlf)) {
        lines.erase(crlf, 1);
    }
    EXPECT_EQ(lines.find('\r'), std::string::npos) << terminal;
    // script(1) puts a line of its own before and after them.
    EXPECT_NE(testing::maskTimes(lines).find("\n" + summariesOf(dir, true, cp) + "\n"),
              std::string::npos)
        << terminal;
}
#endif

// Each job that ends well gets one line on standard error saying what it
// achieved; the one that fails gets none, and the lines are those of a
// one-by-one run with --jobs too.
TEST(CommandLine, SummariesTellWhatEachJobAchieved) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("first.job", "50 1e9 4 2 3 1 in.txt out.txt f.w f.rep f.log 1 0.9 0.9 0.5 0.5\n");
    dir.write("cut.job", "20000 0.05 4 2 3 1 in.txt out.txt c.w c.rep c.log 1 0.9 0.9 0.5 0.5\n");
    dir.write("zero.job", "0 0 4 2 3 1 in.txt out.txt z.w z.rep z.log 1 0.9 0.9 0.5 0.5\n");
    dir.write("none.job", "9 0 0 2 3 1 in.txt out.txt n.w n.rep n.log 1 0.9 0.9 0.5 0.5\n");
    dir.write("fails.job", "9 0 4 2 3 1 absent.txt out.txt x.w x.rep x.log 1 0.9 0.9 0.5 0.5\n");
    dir.write("z.ev", "0 2 3 1 in.txt a.w z.res z.mrep 1.0\n");
    dir.write("repeat.txt", "5 a.job first.job cut.job zero.job none.job\n");
    dir.write("calrep.txt", "2 a.ev z.ev\n");
    dir.write("failing.txt", "3 first.job fails.job a.job\n");
    for (const char* jobs : {"1", "3"}) {
        const Args utf8 = {"--console-encoding", "utf-8", "--jobs", jobs};
        Args train = utf8;
        train.insert(train.end(), {"--mode", "1"});
        const auto trained = runProgram(dir.path(), "", train);
        ASSERT_EQ(trained.status, 0) << trained.out;
        // cut.job meets its cut-off well before its step limit.
        const std::string cutLog = dir.read("c.log");
        ASSERT_LT(std::count(cutLog.begin(), cutLog.end(), '\n'), 20000);
        const std::string firstLog = dir.read("f.log");  // "1", a tab, the error
        const std::string firstError = firstLog.substr(2, firstLog.size() - 3);
        EXPECT_EQ(testing::maskTimes(trained.err),
                  testing::trainingSummaryOf("a.job", dir.read("a.log"), 0.0, testing::utf8Of) +
                      "学習終了：first.job　学習 1 回（打ち切り誤差に到達）　誤差 " + firstError +
                      " → " + firstError + "　所要時間 #\n" +
                      testing::trainingSummaryOf("cut.job", cutLog, 0.05, testing::utf8Of) +
                      "学習終了：zero.job　学習 0 回（上限学習回数に到達）　誤差の記録なし　所要時間 #\n"
                      // No sample: its one step's error is 0/0, which stops it.
                      "学習終了：none.job　学習 1 回（打ち切り誤差に到達）　誤差 -1.#IND → -1.#IND"
                      "　所要時間 #\n")
            << jobs;
        Args evaluate = utf8;
        evaluate.insert(evaluate.end(), {"--mode", "2"});
        const auto evaluated = runProgram(dir.path(), "", evaluate);
        ASSERT_EQ(evaluated.status, 0) << evaluated.out;
        EXPECT_EQ(testing::maskTimes(evaluated.err),
                  "計算終了：a.ev　データ 4 個を計算　所要時間 #\n"
                  "計算終了：z.ev　データ 0 個を計算　所要時間 #\n")
            << jobs;
        // The failing job's message is on standard output, and why its file
        // could not be opened on standard error, followed by the message
        // again for a script that reads only standard error; it has no
        // summary, and the job after it never runs.
        const auto failed = runProgram(dir.path(), "", {"--mode", "1", "--list", "failing.txt",
                                                        "--jobs", jobs});
        EXPECT_EQ(failed.status, 1);
        const std::string message = cp(texts::systemError) + "absent.txt" + cp(texts::fileNotOpened);
        EXPECT_TRUE(failed.out.ends_with(message)) << jobs;
        EXPECT_EQ(testing::maskTimes(failed.err),
                  testing::trainingSummaryOf("first.job", dir.read("f.log"), 1e9) +
                      cp(texts::whyNotOpenedOpen) + "absent.txt" +
                      cp(texts::whyNotOpenedMiddle) + cp(texts::reasonNoEntry) + "\n" + message)
            << jobs;
    }
}

// Without a terminal, --progress always writes a plain line only once a job
// has run 10 seconds; these jobs are shorter, so standard error has only
// their summaries, with no carriage return. The line itself, and when it
// comes, is checked with the meter's own clock (progress_test.cpp).
TEST(CommandLine, ProgressAlwaysWritesNoLineWithinTheFirstSeconds) {
    for (const char* progress : {"always", "never", "auto"}) {
        ScratchDir dir;
        writeJobs(dir);
        const auto run = runProgram(dir.path(), "", {"--mode", "1", "--progress", progress});
        EXPECT_EQ(run.status, 0) << progress;
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << progress;
        EXPECT_EQ(run.err.find(texts::progressLinePrefix.cp932), std::string::npos) << progress;
        EXPECT_EQ(testing::maskTimes(run.err), summariesOf(dir, true, cp)) << progress;
    }
}

// A script trains and evaluates the bundled examples with two calls and no
// standard input, and gets what the menu-driven run gives.
TEST(CommandLine, ScriptTrainsAndEvaluatesTheExamples) {
    ScratchDir script;
    ScratchDir menu;
    for (const ScratchDir* dir : {&script, &menu}) {
        std::filesystem::create_directory(dir->path() / "ex");
        for (const auto& entry : std::filesystem::directory_iterator(TORMIL_EXAMPLES_DIR)) {
            if (entry.path().extension() == ".txt") {
                std::filesystem::copy_file(entry.path(),
                                           dir->path() / "ex" / entry.path().filename());
            }
        }
    }
    const auto run = runProgram(script.path(), "", {"-C", "ex", "--mode", "1"});
    ASSERT_EQ(run.status, 0) << run.out;
    const auto second = runProgram(script.path(), "", {"-C", "ex", "--mode", "2"});
    ASSERT_EQ(second.status, 0) << second.out;
    ASSERT_EQ(runProgram(menu.path() / "ex", "1\n\n").status, 0);
    ASSERT_EQ(runProgram(menu.path() / "ex", "2\n\n").status, 0);
    const Files got = filesIn(script.path() / "ex");
    EXPECT_EQ(got, filesIn(menu.path() / "ex"));
    EXPECT_EQ(got.count("iris-results.txt"), 1u);
}

// Jobs whose settings are suspect or unreadable, through the program: the
// exact texts on both streams, in UTF-8 so that their wording shows here;
// the same bytes and files when the jobs overlap; and the same files as the
// job written without the mistake.
TEST(CommandLine, SettingMistakesAreNamedAndWarnedOf) {
    const auto prepare = [](const ScratchDir& dir, const char* steps) {
        dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
        dir.write("out.txt", "0\n1\n1\n0\n");
        dir.write("a.job", std::string(steps) +
                               " 0 4 2 3 1 in.txt out.txt a.w a.rep a.log 1.0 0.9 0.9 0.5 0.5\n");
        // 3.5 input units: reading stops at the point, and ".5" fails as the
        // hidden units, so the output units had no value.
        dir.write("b.job", "100 0 4 3.5 3 1 in.txt out.txt b.w b.rep b.log 1 1 1 1 1\n");
        dir.write("repeat.txt", "2 a.job b.job\n");
    };
    const std::string out =
        "処理を開始します\n\n処理中です・・・\n1 個のネットワーク構築が完了\n\n処理を続けています・・・\n"
        "システムエラー：b.jobの設定「入力層ユニット数」の値「3.5」が読み取れませんでした。\n";
    const std::string err =
        "警告：a.jobの設定「上限学習回数」の値「0150」は先頭が 0 のため 8 進数として読まれ、値は 104 "
        "になりました。\n"
        "警告：out.txtの教師出力のうち 4 個が 0 より大きく 1 より小さい範囲の外にあり、出力層の値は"
        "そこに届きません（最初はサンプル 1、出力 1、値 0）。\n";
    Files files[3];
    const Args ways[] = {{"--mode", "1"}, {"--mode", "1", "--jobs", "3"}};
    for (int k = 0; k < 2; ++k) {
        ScratchDir dir;
        prepare(dir, "0150");
        const Files before = filesIn(dir.path());
        Args args = ways[k];
        args.insert(args.end(), {"--console-encoding", "utf-8"});
        const auto run = runProgram(dir.path(), "", args);
        EXPECT_EQ(run.status, 1) << args.size();
        EXPECT_EQ(run.out, out) << args.size();
        EXPECT_EQ(testing::maskTimes(run.err),
                  err + testing::trainingSummaryOf("a.job", dir.read("a.log"), 0.0,
                                                   testing::utf8Of) +
                      out.substr(out.find("システムエラー")))
            << args.size();
        files[k] = filesIn(dir.path());
        for (const auto& [name, bytes] : before) {
            EXPECT_EQ(files[k].at(name), bytes) << name;  // no input was touched
        }
        EXPECT_EQ(files[k].count("a.w"), 1u);
        EXPECT_EQ(files[k].count("b.rep"), 0u);
    }
    EXPECT_EQ(files[1], files[0]);
    // Written as 104, the first job trains to the same files.
    ScratchDir decimal;
    prepare(decimal, "104");
    const auto run = runProgram(decimal.path(), "", {"--mode", "1"});
    EXPECT_EQ(run.status, 1);
    files[2] = filesIn(decimal.path());
    files[0].erase("a.job");
    files[2].erase("a.job");
    EXPECT_EQ(files[2], files[0]);
}

#ifndef _WIN32
// A job that writes to a device runs alone, in its turn, when jobs overlap;
// what reading its settings warned of still comes first, in list order.
TEST(CommandLine, WarningsOfAJobThatRunsAloneKeepTheirPlace) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("a.job", "010 0 4 2 3 1 in.txt out.txt a.w a.rep /dev/null 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("b.job", "20 0 4 2 03 1 in.txt out.txt b.w b.rep b.log 1.0 0.9 0.9 0.5 0.5\n");
    const std::string err =
        "警告：a.jobの設定「上限学習回数」の値「010」は先頭が 0 のため 8 進数として読まれ、値は 8 "
        "になりました。\n"
        "警告：b.jobの設定「中間層ユニット数」の値「03」は先頭が 0 のため 8 進数として読まれ、値は 3 "
        "になりました。\n";
    for (const Args& args : {Args{"--mode", "1"}, Args{"--mode", "1", "--jobs", "2"}}) {
        const auto run = runProgram(dir.path(), "", args, "C.UTF-8");
        EXPECT_EQ(run.status, 0) << args.size();
        EXPECT_EQ(run.out, batchText(true, u8)) << args.size();
        // Each job's warnings come before its summary, as a job one by one
        // writes them.
        EXPECT_EQ(testing::withoutSummaries(run.err), err) << args.size();
        EXPECT_LT(run.err.find("a.job"), run.err.find("b.job")) << args.size();
        EXPECT_LT(run.err.find(u8(texts::trainingSummary)), run.err.find("b.job")) << args.size();
    }
}
#endif

// Warnings of the evaluation's data: a weights file for a larger network
// (values left over) and infinite inputs; the results are the same as those
// of a weights file without the rest.
TEST(CommandLine, EvaluationWarnsOfLeftoverWeightsAndInfiniteInputs) {
    ScratchDir dir;
    writeJobs(dir);
    ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1"}).status, 0);
    dir.write("in.txt", "0 0\n0 1e999\n1 0\n1 1\n");
    dir.write("calrep.txt", "1 a.ev\n");
    ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "2"}).status, 0);
    const std::string results = dir.read("a.res");
    dir.write("a.w", dir.read("a.w") + "0.5\t0.5\n0.25\n");
    const auto run = runProgram(dir.path(), "", {"--mode", "2"}, "C.UTF-8");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "処理を開始します\n\n処理中です・・・\n1 個のネットワーク処理が完了\n\n\n\n"
              "全ての処理が完了しました。\n");
    EXPECT_EQ(testing::maskTimes(run.err),
              "警告：a.wの値が余っています（必要な値 13 個の後に残った値 3 個）。\n"
              "警告：in.txtに非数または無限大の値が 1 個あります（最初はサンプル 2、入力 2、値 "
              "1.#INF）。\n" +
                  testing::evaluationSummaryOf("a.ev", 4, testing::utf8Of));
    EXPECT_EQ(dir.read("a.res"), results);
}

// A job-file name with a NUL byte cannot be opened: the system would open
// the name cut at the NUL, here another job file, and run it. The console
// shows the NUL escaped, as it shows every control byte of a name.
TEST(CommandLine, JobFileNameWithANulByteIsNotOpened) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("a", "300 0 4 2 3 1 in.txt out.txt x.w x.rep x.log 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", std::string("1 a\0.job\n", 10));
    const Files before = filesIn(dir.path());
    const auto run = runProgram(dir.path(), "", {"--mode", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n" +
                           cp(texts::systemError) + "a\\x00.job" +
                           cp(texts::trainingJobNotOpened));
    EXPECT_EQ(run.err, cp(texts::whyNotOpenedOpen) + "a\\x00.job" + cp(texts::whyNotOpenedMiddle) +
                           cp(texts::reasonInvalidName) + "\n" + cp(texts::systemError) +
                           "a\\x00.job" + cp(texts::trainingJobNotOpened));
    EXPECT_EQ(filesIn(dir.path()), before);
}

// --strict: a job that gives a warning fails once it has said all it had to
// say at that step, before it computes or writes anything more, and ends the
// batch as a failed job does: the same console texts, files and status with
// --jobs, its own files at their previous versions, the jobs after it not
// run. Without --strict the same batch warns and runs to its end.
TEST(CommandLine, StrictFailsTheJobThatWarns) {
    const std::string jobTail = " 4 2 3 1 in.txt out.txt b.w b.rep b.log 1.0 0.9 0.9 0.5 0.5\n";
    const struct {
        const char* what;
        std::string job;
        const char* inputs;  // b.job's teacher inputs, in b.in
        std::string warning;
        bool beforeReport;  // the job fails before it writes its report
    } cases[] = {
        {"a setting read as octal", "010 0" + jobTail, "0 0\n0 1\n1 0\n1 1\n",
         "警告：b.jobの設定「上限学習回数」の値「010」は先頭が 0 のため 8 進数として読まれ、値は 8 "
         "になりました。\n", true},
        {"values left over", "100 0" + jobTail, "0 0\n0 1\n1 0\n1 1\n0 0\n",
         "警告：b.inの値が余っています（必要な値 8 個の後に残った値 2 個）。\n", false},
        {"lines that fit no sample", "100 0" + jobTail, "0 0 0\n1 1 0\n1 1 0\n",
         "警告：b.inの各行には値が 3 個ありますが、このジョブが読むのはサンプルごとに入力 2 個と教師"
         "出力 1 個です。\n警告：b.inの値が余っています（必要な値 8 個の後に残った値 1 個）。\n",
         false},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeJobs(dir);
        std::string job = c.job;
        job.replace(job.find("in.txt"), 6, "b.in");
        dir.write("b.job", job);
        dir.write("b.in", c.inputs);
        dir.write("c.job", "50 0 4 2 3 1 in.txt out.txt c.w c.rep c.log 1.0 0.9 0.9 0.5 0.5\n");
        dir.write("repeat.txt", "3 a.job b.job c.job\n");
        for (const char* old : {"b.w", "b.rep", "b.log"}) {
            dir.write(old, "old\n");
        }
        const Files before = filesIn(dir.path());
        const Args utf8 = {"--mode", "1", "--console-encoding", "utf-8"};
        Args strict = utf8;
        strict.push_back("--strict");
        const auto run = runProgram(dir.path(), "", strict);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "処理を開始します\n\n処理中です・・・\n1 個のネットワーク構築が完了\n\n"
                           "処理を続けています・・・\n")
            << c.what;
        const std::string failed = "--strict のため、上の警告でジョブを失敗とします。\n";
        EXPECT_EQ(testing::maskTimes(run.err),
                  testing::trainingSummaryOf("a.job", dir.read("a.log"), 0.0, testing::utf8Of) +
                      c.warning + failed)
            << c.what;
        // The report, written before the data are read, is a file the job
        // completed, as for any job that fails there; the rest are as they
        // were.
        const Files files = filesIn(dir.path());
        for (const char* old : {"b.w", "b.log"}) {
            EXPECT_EQ(files.at(old), "old\n") << c.what << ": " << old;
        }
        EXPECT_EQ(files.at("b.rep") == "old\n", c.beforeReport) << c.what;
        EXPECT_EQ(files.count("c.w"), 0u) << c.what;
        // With jobs run at once: every byte the same.
        ScratchDir together;
        for (const auto& [name, bytes] : before) {
            together.write(name, bytes);
        }
        Args atOnce = strict;
        atOnce.insert(atOnce.end(), {"--jobs", "3"});
        const auto overlapped = runProgram(together.path(), "", atOnce);
        EXPECT_EQ(overlapped.status, 1) << c.what;
        EXPECT_EQ(overlapped.out, run.out) << c.what;
        EXPECT_EQ(testing::maskTimes(overlapped.err), testing::maskTimes(run.err)) << c.what;
        EXPECT_EQ(filesIn(together.path()), files) << c.what;
        // Without it: the warning, and every job runs.
        const auto lenient = runProgram(dir.path(), "", utf8);
        EXPECT_EQ(lenient.status, 0) << c.what;
        EXPECT_NE(lenient.err.find(c.warning), std::string::npos) << c.what;
        EXPECT_EQ(lenient.err.find(failed), std::string::npos) << c.what;
        EXPECT_TRUE(dir.exists("c.w")) << c.what;
    }
    // A learning curve that cannot be drawn comes after the job's files are
    // written: they stay, and the batch ends there.
    ScratchDir dir;
    writeJobs(dir);
    std::filesystem::create_directory(dir.path() / "a.log.svg");  // in the way
    const auto run = runProgram(dir.path(), "", {"--mode", "1", "--plot", "--strict"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n");
    EXPECT_TRUE(run.err.ends_with(cp(texts::strictFailed))) << run.err;
    EXPECT_TRUE(dir.exists("a.w"));
    EXPECT_FALSE(dir.exists("b.w"));
}

// A data file whose values stop at a token that is no number fails its job
// through the program too, with the file, line and column on standard
// output, and again on standard error for a script.
TEST(CommandLine, ADataFileThatStopsAtATokenFailsItsJob) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("in.txt", "0,0\n0,1\n1,0\n1,1\n");
    for (const char* jobs : {"1", "2"}) {
        const auto run =
            runProgram(dir.path(), "", {"--mode", "1", "--console-encoding", "utf-8", "--jobs", jobs});
        EXPECT_EQ(run.status, 1);
        const std::string message =
            "システムエラー：in.txtの 1 行 1 列目「0,0」は数値として読めないため、値の読み取りがそこで"
            "止まりました（必要な値 8 個、読み取れた値 1 個）。\n";
        EXPECT_EQ(run.out, "処理を開始します\n\n処理中です・・・\n" + message) << jobs;
        EXPECT_EQ(run.err, message) << jobs;
        EXPECT_FALSE(dir.exists("a.w")) << jobs;
    }
}

// The failure's message is repeated on standard error only for a script
// (--mode), and not where standard error is standard output, where it
// would show twice.
TEST(CommandLine, AFailureReachesStandardErrorOnceInAScript) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("b.job", "9 0 4 2 3 1 absent.txt out.txt x.w x.rep x.log 1 0.9 0.9 0.5 0.5\n");
    const std::string message = cp(texts::systemError) + "absent.txt" + cp(texts::fileNotOpened);
    const auto atMenu = runProgram(dir.path(), "1\n\n");
    EXPECT_EQ(atMenu.status, 1);
    EXPECT_TRUE(atMenu.out.ends_with(message));
    EXPECT_EQ(atMenu.err.find(cp(texts::systemError)), std::string::npos) << atMenu.err;
    const auto scripted = runProgram(dir.path(), "", {"--mode", "1"});
    EXPECT_TRUE(scripted.out.ends_with(message));
    EXPECT_TRUE(scripted.err.ends_with(message)) << scripted.err;
#ifndef _WIN32
    testing::ChildOptions options;
    options.directory = dir.path();
    options.arguments = {"--mode", "1"};
    options.errorToOutput = true;
    testing::ChildProcess child(options);
    const testing::ChildRun both = child.wait();
    EXPECT_EQ(both.run.status, 1);
    const std::string& all = both.run.out;
    const std::size_t first = all.find(message);
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find(message, first + 1), std::string::npos) << all;
#endif
}

}  // namespace
}  // namespace tormil
