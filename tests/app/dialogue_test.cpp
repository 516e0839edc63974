// Runs the built program with bytes on standard input in a scratch directory
// and compares the bytes it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

namespace tormil {
namespace {

using testing::runProgram;
using testing::ScratchDir;

using testing::cp;

const std::string kOpening = cp(texts::banner) + cp(texts::menu);
const std::string kPrompt = cp(texts::prompt) + "\n";
const std::string kTraining = cp(texts::trainingChosen) + "\n";
const std::string kEvaluation = cp(texts::evaluationChosen) + "\n";
const std::string kBatchStart = cp(texts::batchStart) + "\n" + cp(texts::batchWorking) + "\n";
const std::string kBatchEnd = "\n\n\n" + cp(texts::allDone) + "\n";
const std::string kClosing = cp(texts::closing) + "\n";

std::string emptyRun(const std::string& prompts, const std::string& chosen) {
    return kOpening + prompts + chosen + kBatchStart + kBatchEnd + kClosing;
}

TEST(Menu, ChoicesAndRetries) {
    const struct {
        const char* what;
        std::string input;
        std::string expected;
        int status;
    } cases[] = {
        {"1", "1\n\n", emptyRun(kPrompt, kTraining), 0},
        {"2", "2\n\n", emptyRun(kPrompt, kEvaluation), 0},
        {"0, 3 and -1 ask again", "0\n3\n-1\n2\n\n",
         emptyRun(kPrompt + kPrompt + kPrompt + kPrompt, kEvaluation), 0},
        {"01 is one", "01\n\n", emptyRun(kPrompt, kTraining), 0},
        {"0x2 is two", "0x2\n\n", emptyRun(kPrompt, kEvaluation), 0},
        {"first number of a line", "1 2\n\n", emptyRun(kPrompt, kTraining), 0},
        {"no line break after the choice", "2", emptyRun(kPrompt, kEvaluation), 0},
        {"not a number drops the line", "abc 1\n2\n\n", emptyRun(kPrompt + kPrompt, kEvaluation),
         0},
        {"end of input at the menu", "", kOpening + kPrompt + cp(texts::inputEnded) + "\n", 1},
        {"end of input after a retry", "3\n",
         kOpening + kPrompt + kPrompt + cp(texts::inputEnded) + "\n", 1},
        {"end of input after garbage", "x",
         kOpening + kPrompt + kPrompt + cp(texts::inputEnded) + "\n", 1},
        {"input ends at the closing wait", "1\n", emptyRun(kPrompt, kTraining), 0},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const auto run = runProgram(dir.path(), c.input);
        EXPECT_EQ(run.out, c.expected) << c.what;
        EXPECT_EQ(run.status, c.status) << c.what;
        // The dialogue is as it always was; standard error warns that the
        // chosen batch has no list file, and so runs no job.
        std::string warning;
        if (c.status == 0) {
            const bool training = c.expected.find(cp(texts::trainingChosen)) != std::string::npos;
            warning = cp(texts::warning) + cp(texts::listFileLabel) +
                      (training ? "repeat.txt" : "calrep.txt") + cp(texts::listNotOpened) +
                      cp(texts::reasonNoEntry) + cp(texts::listReasonClose) + cp(texts::noJobRun) +
                      "\n";
        }
        EXPECT_EQ(run.err, warning) << c.what;
    }
}

TEST(Menu, UTF8ConsoleGetsUTF8Texts) {
    ScratchDir dir;
    const auto run = runProgram(dir.path(), "2\n\n", {}, "C.UTF-8");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, 200),
              std::string("\n＊＊＊＊＊　Ｔｏｒｍｉｌ ver1.51　　スタートメニュー　＊＊＊＊＊\n"
                          "\n起動するシステムを選択してください\n　①　ＢＰによるネットワーク構築\n"
                          "　②　ＮＮモデルの出力値計算\n\n選択（1or2）→　\n")
                  .substr(0, 200));
    EXPECT_NE(run.out.find("全ての処理が完了しました。"), std::string::npos);
}

// A tiny training job whose files are named after it.
std::string trainingJob(const std::string& name) {
    return "5 0 4 2 2 1 in.txt out.txt " + name + ".w " + name + ".rep " + name +
           ".log 1 0.9 0.9 0.5 0.5\n";
}

void writeTeacher(const ScratchDir& dir) {
    dir.write("in.txt", "0 0 0 1 1 0 1 1");
    dir.write("out.txt", "0 1 1 0");
}

std::string progress(int done, bool last, const Text& more, const Text& final) {
    return std::to_string(done) + cp(last ? final : more) + "\n";
}

TEST(Batch, EmptyListsRunNoJob) {
    const char* lists[] = {nullptr, "", "0", "-3", "abc"};
    for (const char* list : lists) {
        ScratchDir dir;
        if (list != nullptr) {
            dir.write("repeat.txt", list);
        }
        const auto run = runProgram(dir.path(), "1\n\n");
        EXPECT_EQ(run.out, emptyRun(kPrompt, kTraining)) << (list ? list : "missing");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Batch, ProgressAfterEveryJob) {
    ScratchDir dir;
    writeTeacher(dir);
    for (const char* name : {"a", "b", "c"}) {
        dir.write(std::string(name) + ".txt", trainingJob(name));
    }
    dir.write("repeat.txt", "3\na.txt b.txt\nc.txt\n");
    const auto run = runProgram(dir.path(), "1\n\n");
    const Text& more = texts::trainingProgressMore;
    const Text& last = texts::trainingProgressLast;
    EXPECT_EQ(run.out, kOpening + kPrompt + kTraining + kBatchStart +
                           progress(1, false, more, last) + progress(2, false, more, last) +
                           progress(3, true, more, last) + kBatchEnd + kClosing);
    EXPECT_EQ(run.status, 0);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(dir.read(std::string(name) + ".log").substr(0, 2), "1\t") << name;
    }
}

TEST(Batch, MissingNamesRepeatTheLastOne) {
    ScratchDir dir;
    writeTeacher(dir);
    dir.write("a.txt", trainingJob("a"));
    dir.write("repeat.txt", "2 a.txt");
    const auto run = runProgram(dir.path(), "1\n\n");
    const Text& more = texts::trainingProgressMore;
    const Text& last = texts::trainingProgressLast;
    EXPECT_EQ(run.out, kOpening + kPrompt + kTraining + kBatchStart +
                           progress(1, false, more, last) + progress(2, true, more, last) +
                           kBatchEnd + kClosing);
}

TEST(Batch, NoNameAtAllTriesBigin) {
    ScratchDir dir;
    dir.write("calrep.txt", "1");
    const auto run = runProgram(dir.path(), "2\n\n");
    EXPECT_EQ(run.out, kOpening + kPrompt + kEvaluation + kBatchStart + cp(texts::systemError) +
                           "bigin" + cp(texts::evaluationJobNotOpened));
    EXPECT_EQ(run.status, 1);
}

TEST(Batch, FailedJobEndsTheBatchAndKeepsEarlierFiles) {
    ScratchDir dir;
    writeTeacher(dir);
    dir.write("a.txt", trainingJob("a"));
    dir.write("repeat.txt", "3 a.txt missing.txt a.txt");
    const auto run = runProgram(dir.path(), "1\n\n");
    EXPECT_EQ(run.out,
              kOpening + kPrompt + kTraining + kBatchStart +
                  progress(1, false, texts::trainingProgressMore, texts::trainingProgressLast) +
                  cp(texts::systemError) + "missing.txt" + cp(texts::trainingJobNotOpened));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(dir.exists("a.w"));
    EXPECT_TRUE(dir.exists("a.log"));
}

// Training then evaluation of several networks, each driven through the
// dialogue as an operator would.
TEST(Batch, TrainThenEvaluate) {
    ScratchDir dir;
    writeTeacher(dir);
    std::string trainingList = "3";
    std::string evaluationList = "3";
    for (const char* name : {"n1", "n2", "n3"}) {
        const std::string n = name;
        dir.write(n + ".txt", trainingJob(n));
        dir.write(n + ".e", "4 2 2 1 in.txt " + n + ".w " + n + ".res " + n + ".mrep 1\n");
        trainingList += " " + n + ".txt";
        evaluationList += " " + n + ".e";
    }
    dir.write("repeat.txt", trainingList);
    dir.write("calrep.txt", evaluationList);
    const auto trained = runProgram(dir.path(), "1\n\n");
    ASSERT_EQ(trained.status, 0) << trained.out;
    const auto evaluated = runProgram(dir.path(), "2\n\n");
    ASSERT_EQ(evaluated.status, 0) << evaluated.out;
    const Text& more = texts::evaluationProgressMore;
    const Text& last = texts::evaluationProgressLast;
    EXPECT_EQ(evaluated.out, kOpening + kPrompt + kEvaluation + kBatchStart +
                                 progress(1, false, more, last) + progress(2, false, more, last) +
                                 progress(3, true, more, last) + kBatchEnd + kClosing);
    // The three jobs train identical networks, so their results agree, and
    // each result file has a line per sample.
    const std::string results = dir.read("n1.res");
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 4);
    EXPECT_EQ(dir.read("n2.res"), results);
    EXPECT_EQ(dir.read("n3.res"), results);
}

}  // namespace
}  // namespace tormil
