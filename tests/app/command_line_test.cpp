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
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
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

// Each option, or the two calls that --mode needs for a whole run, against
// the plain menu-driven run: the same files byte for byte (and the pictures
// --plot adds), the same dialogue where the option does not change it, and
// nothing on standard error, which is not a terminal here.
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
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeJobs(dir, c.sub);
        const bool utf8 = std::string(c.what) == "--console-encoding utf-8";
        const auto first = runProgram(dir.path(), c.menu ? "1\n\n" : "", c.train);
        const auto second = runProgram(dir.path(), c.menu ? "2\n\n" : "", c.evaluate);
        EXPECT_EQ(first.status, 0) << c.what;
        EXPECT_EQ(second.status, 0) << c.what;
        EXPECT_EQ(first.err, "") << c.what;
        EXPECT_EQ(second.err, "") << c.what;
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
    // A list that is not there is an empty batch, as for the default names.
    const auto missing = runProgram(dir.path(), "", {"--mode", "1", "--list", "nothing.txt"});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n" +
                               "\n\n\n" + cp(texts::allDone) + "\n");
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
    };
    for (const auto& c : cases) {
        ScratchDir dir;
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
    EXPECT_NE(run.err.find("b.log.svg"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    const std::string svg = dir.read("a.log.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find(">a.job<"), std::string::npos);  // titled with the job file
    EXPECT_NE(svg.find("300 steps logged"), std::string::npos);
    EXPECT_NE(svg.find("<polyline"), std::string::npos);
    EXPECT_TRUE(dir.exists("b.w"));
}

#ifndef _WIN32
// With standard error on a terminal (a pseudo-terminal that script(1)
// records), each job shows its line from its first step and blanks it when it
// ends; standard output and the files stay as they are without a terminal.
TEST(CommandLine, ProgressGoesToATerminalOnlyAndIsCleared) {
    ScratchDir plain;
    writeJobs(plain);
    ASSERT_EQ(runProgram(plain.path(), "", {"--mode", "1"}).status, 0);
    ScratchDir dir;
    writeJobs(dir);
    ScratchDir record;
    const std::string command = "cd '" + dir.path().string() +
                                "' && LC_ALL=C LANG=C script -q -e -c \"'" +
                                testing::programPath() + "' --mode 1 > '" + record.file("out.txt") +
                                "'\" '" + record.file("typescript") + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(record.read("out.txt"), batchText(true, cp));
    EXPECT_EQ(filesIn(dir.path()), filesIn(plain.path()));
    const std::string terminal = record.read("typescript");
    std::size_t at = 0;
    for (const char* job : {"\rjob 1/2  step 1/300  error 0.", "\rjob 2/2  step 1/200  error 0."}) {
        const std::size_t start = terminal.find(job, at);
        ASSERT_NE(start, std::string::npos) << job << "\n" << terminal;
        // The job's last redraw is followed by blanks over its whole width.
        const std::size_t clearing = terminal.find("\r ", start + 1);
        ASSERT_NE(clearing, std::string::npos) << terminal;
        const std::size_t lastDraw = terminal.rfind("\rjob ", clearing);
        const std::size_t drawnEnd = terminal.find('\r', lastDraw + 1);
        const std::size_t width = drawnEnd - lastDraw - 1;
        EXPECT_EQ(terminal.substr(clearing, width + 2), "\r" + std::string(width, ' ') + "\r")
            << job;
        EXPECT_EQ(terminal.substr(start, drawnEnd - start).find('\n'), std::string::npos);
        at = clearing + width + 2;
    }
}
#endif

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
        EXPECT_EQ(run.err, err) << args.size();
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
        EXPECT_EQ(run.err, err) << args.size();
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
    EXPECT_EQ(run.err,
              "警告：a.wの値が余っています（必要な値 13 個の後に残った値 3 個）。\n"
              "警告：in.txtに非数または無限大の値が 1 個あります（最初はサンプル 2、入力 2、値 "
              "1.#INF）。\n");
    EXPECT_EQ(dir.read("a.res"), results);
}

// A job-file name with a NUL byte cannot be opened: the system would open
// the name cut at the NUL, here another job file, and run it.
TEST(CommandLine, JobFileNameWithANulByteIsNotOpened) {
    ScratchDir dir;
    writeJobs(dir);
    dir.write("a", "300 0 4 2 3 1 in.txt out.txt x.w x.rep x.log 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", std::string("1 a\0.job\n", 10));
    const Files before = filesIn(dir.path());
    const auto run = runProgram(dir.path(), "", {"--mode", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n" +
                           cp(texts::systemError) + std::string("a\0.job", 6) +
                           cp(texts::trainingJobNotOpened));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(dir.path()), before);
}

}  // namespace
}  // namespace tormil
