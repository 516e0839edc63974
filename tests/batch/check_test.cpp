// --check, through the program: a batch of mistakes is looked at without
// running or writing anything, and says what running it says: every error
// and warning of every job, which jobs would fail, and which would not run
// because a job that would fail was to write what they read. A file that an
// earlier job writes is said to be one, not missing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/summaries.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

namespace tormil {
namespace {

using testing::cp;
using testing::filesIn;
using testing::runProgram;
using testing::ScratchDir;

std::string trainingJob(const std::string& inputs, const std::string& stem) {
    return "200 0 4 2 3 1 " + inputs + " out.txt " + stem + ".w " + stem + ".rep " + stem +
           ".log 1.0 0.9 0.9 0.5 0.5\n";
}

// One job of each mistake, and jobs that read what earlier ones write.
void writeMistakes(const ScratchDir& d) {
    d.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
    d.write("na.txt", "0 0\n0 1\nNA 0\n1 1\n");             // stops at line 3
    d.write("csv.txt", "0,0\n0,1\n1,0\n1,1\n");             // stops at once
    d.write("cols.txt", "0 0 0\n0 1 1\n1 0 1\n1 1 0\n");    // 3 values a line for 2 inputs
    d.write("left.txt", "0 0\n0 1\n1 0\n1 1\n5 5\n");       // values left over
    d.write("good.job", trainingJob("in.txt", "good"));
    d.write("na.job", trainingJob("na.txt", "na"));
    d.write("csv.job", trainingJob("csv.txt", "csv"));
    d.write("cols.job", trainingJob("cols.txt", "cols"));
    d.write("left.job", trainingJob("left.txt", "left"));
    d.write("dir.job", "200 0 4 2 3 1 in.txt out.txt nodir/x.w x.rep x.log 1 0.9 0.9 0.5 0.5\n");
    d.write("gone.job", trainingJob("absent.txt", "gone"));
    d.write("after-good.job", trainingJob("good.w", "ag"));  // good.w does not exist yet
    d.write("after-na.job", trainingJob("na.w", "an"));      // na would fail: not run
    d.write("repeat.txt",
            "9 good.job na.job csv.job cols.job left.job dir.job gone.job after-good.job "
            "after-na.job\n");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string verdict(const std::string& job, const Text& how) {
    return cp(texts::checkHead) + job + cp(how);
}

TEST(Check, ABatchOfMistakesIsReportedAsTheRunReportsItAndNothingIsWritten) {
    ScratchDir dir;
    writeMistakes(dir);
    const auto before = filesIn(dir.path());
    const auto check = runProgram(dir.path(), "", {"--mode", "1", "--check", "--jobs", "3"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_TRUE(testing::temporariesIn(dir.path()).empty());
    const std::vector<std::string> said = linesOf(check.err);
    const std::set<std::string> saidSet(said.begin(), said.end());

    for (const char* job : {"na.job", "csv.job", "dir.job", "gone.job"}) {
        EXPECT_EQ(saidSet.count(verdict(job, texts::checkFails)), 1u) << job << "\n" << check.err;
    }
    for (const char* job : {"cols.job", "left.job"}) {
        EXPECT_EQ(saidSet.count(verdict(job, texts::checkWarns)), 1u) << job << "\n" << check.err;
    }
    for (const char* job : {"good.job", "after-good.job"}) {
        EXPECT_EQ(saidSet.count(verdict(job, texts::checkFails)), 0u) << job;
        EXPECT_EQ(saidSet.count(verdict(job, texts::checkWarns)), 0u) << job;
    }
    EXPECT_EQ(saidSet.count(cp(texts::checkHead) + "after-good.job" + cp(texts::checkWrittenOpen) +
                            "good.w" + cp(texts::checkWrittenMiddle) + "good.job" +
                            cp(texts::checkWrittenClose)),
              1u)
        << check.err;
    EXPECT_EQ(saidSet.count(cp(texts::checkHead) + "after-na.job" + cp(texts::notRunSeparator) +
                            cp(texts::notRunReasonOpen) + "na.job" +
                            cp(texts::notRunReasonMiddle) + "na.w" + cp(texts::checkNotRunClose)),
              1u)
        << check.err;
    // The place of the token that stopped reading, and the misfit lines.
    EXPECT_NE(check.err.find("na.txt"), std::string::npos);
    EXPECT_NE(check.err.find("\x81\x75" "NA" "\x81\x76"), std::string::npos) << check.err;  // 「NA」
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), cp(texts::checkTotalsOpen) + "9" + cp(texts::checkTotalsRunnable) +
                               "4" + cp(texts::checkTotalsWarned) + "2" +
                               cp(texts::checkTotalsFailing) + "4" +
                               cp(texts::checkTotalsNotRun) + "1" + cp(texts::checkTotalsClose));

    // Every error and warning that the run gives, the check gave; the jobs
    // the check said would fail or not run, failed or were not run.
    const auto run = runProgram(dir.path(), "", {"--mode", "1", "--keep-going"});
    EXPECT_EQ(run.status, 1);
    for (const std::string& line : linesOf(testing::withoutSummaries(run.err))) {
        const bool ours = line.rfind(cp(texts::keepGoingFailed), 0) == 0 ||
                          line.rfind(cp(texts::notRunHead), 0) == 0 ||
                          line.rfind(cp(texts::keepGoingTotalsOpen), 0) == 0;
        // What after-good.job reads was not there to be read before the run.
        const bool fromAnEarlierJob = line.find("good.w") != std::string::npos;
        if (!ours && !fromAnEarlierJob) {
            EXPECT_EQ(saidSet.count(line), 1u) << line << "\n" << check.err;
        }
    }
    for (const char* job : {"na.job", "csv.job", "dir.job", "gone.job"}) {
        EXPECT_NE(run.err.find(cp(texts::keepGoingFailed) + job), std::string::npos) << job;
    }
    EXPECT_NE(run.err.find(cp(texts::notRunHead) + "after-na.job"), std::string::npos);
}

// Warnings do not fail a check, unless --strict makes them fail their jobs;
// a batch with nothing wrong passes. --summary writes no record.
TEST(Check, TheStatusIsThatOfTheRunToCome) {
    const struct {
        const char* list;
        std::vector<std::string> options;
        int status;
    } cases[] = {
        {"3 good.job after-good.job cols.job\n", {}, 0},
        {"3 good.job after-good.job cols.job\n", {"--strict"}, 1},
        {"2 good.job left.job\n", {"--strict"}, 1},
        {"2 good.job in.txt\n", {"--strict"}, 1},  // a list that names a data file
        {"1 good.job\n", {"--strict"}, 0},
        {"2 after-na.job good.job\n", {}, 1},  // na.w is missing and nobody writes it
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeMistakes(dir);
        dir.write("repeat.txt", c.list);
        const auto before = filesIn(dir.path());
        std::vector<std::string> arguments = {"--mode", "1", "--check", "--summary", "rec.tsv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto check = runProgram(dir.path(), "", arguments);
        EXPECT_EQ(check.status, c.status) << c.list << check.err;
        EXPECT_EQ(filesIn(dir.path()), before) << c.list;
        std::vector<std::string> runArguments = {"--mode", "1"};
        runArguments.insert(runArguments.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(runProgram(dir.path(), "", runArguments).status, c.status) << c.list;
    }
}

// With --resume, the jobs that the record shows done with their files
// unchanged are said to be skipped, and the record is only read; what a
// skipped job writes is read as it is now by the jobs after it (a skipped
// job writes nothing). A job whose data changed since is looked at again,
// and a job file that an earlier job writes is said to be one.
TEST(Check, WithResumeTheJobsARunWouldSkipAreSaidToBe) {
    ScratchDir dir;
    writeMistakes(dir);
    dir.write("writer.job", "200 0 4 2 3 1 in.txt out.txt writer.w made.job writer.log 1 1 1 1 1\n");
    dir.write("repeat.txt", "2 good.job left.job\n");
    ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1", "--summary", "rec.tsv"}).status, 0);
    dir.write("left.txt", "0 0\n0 1\n1 0\n1 1\n6 6\n");  // changed since
    dir.write("repeat.txt", "5 good.job left.job after-good.job writer.job made.job\n");
    const auto before = filesIn(dir.path());
    const auto check = runProgram(dir.path(), "", {"--mode", "1", "--check", "--resume", "rec.tsv"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(filesIn(dir.path()), before);
    const std::vector<std::string> said = linesOf(check.err);
    const std::set<std::string> saidSet(said.begin(), said.end());
    EXPECT_EQ(saidSet.count(cp(texts::checkHead) + "good.job" + cp(texts::checkSkipped)), 1u)
        << check.err;
    EXPECT_EQ(saidSet.count(cp(texts::checkHead) + "left.job" + cp(texts::checkSkipped)), 0u);
    EXPECT_EQ(saidSet.count(verdict("left.job", texts::checkWarns)), 1u) << check.err;
    // good.w is there from the run before, and holds more values than the
    // job reads.
    EXPECT_EQ(check.err.find(cp(texts::checkWrittenMiddle) + "good.job"), std::string::npos)
        << check.err;
    EXPECT_EQ(saidSet.count(verdict("after-good.job", texts::checkWarns)), 1u) << check.err;
    EXPECT_EQ(saidSet.count(cp(texts::checkHead) + "made.job" + cp(texts::checkJobFileWrittenOpen) +
                            "writer.job" + cp(texts::checkJobFileWrittenClose)),
              1u)
        << check.err;
}

// An evaluation batch: weights that are missing, or that hold more values
// than the network's, and input data that an earlier evaluation writes.
TEST(Check, EvaluationsReadTheWeightsThatExist) {
    ScratchDir dir;
    writeMistakes(dir);
    dir.write("repeat.txt", "1 good.job\n");
    ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1"}).status, 0);
    dir.write("long.w", dir.read("good.w") + "1 2 3\n");
    dir.write("e1.ev", "4 2 3 1 in.txt good.w r1.txt m1.txt 1.0\n");
    dir.write("e2.ev", "4 2 3 1 in.txt none.w r2.txt m2.txt 1.0\n");
    dir.write("e3.ev", "4 2 3 1 in.txt long.w r3.txt m3.txt 1.0\n");
    dir.write("e4.ev", "4 1 3 1 r1.txt good.w r4.txt m4.txt 1.0\n");
    dir.write("calrep.txt", "4 e1.ev e2.ev e3.ev e4.ev\n");
    const auto before = filesIn(dir.path());
    const auto check = runProgram(dir.path(), "", {"--mode", "2", "--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(filesIn(dir.path()), before);
    const std::vector<std::string> said = linesOf(check.err);
    const std::set<std::string> saidSet(said.begin(), said.end());
    EXPECT_EQ(saidSet.count(verdict("e2.ev", texts::checkFails)), 1u) << check.err;
    EXPECT_EQ(saidSet.count(verdict("e3.ev", texts::checkWarns)), 1u) << check.err;
    EXPECT_EQ(saidSet.count(cp(texts::checkHead) + "e4.ev" + cp(texts::checkWrittenOpen) +
                            "r1.txt" + cp(texts::checkWrittenMiddle) + "e1.ev" +
                            cp(texts::checkWrittenClose)),
              1u)
        << check.err;
    EXPECT_NE(check.err.find("none.w"), std::string::npos);
    EXPECT_NE(check.err.find("long.w"), std::string::npos);
    for (const char* job : {"e1.ev", "e4.ev"}) {
        EXPECT_EQ(saidSet.count(verdict(job, texts::checkFails)), 0u) << job;
    }
}

}  // namespace
}  // namespace tormil
