// --keep-going, through the program: a failed job does not end the batch,
// the jobs that read what it was to write are not run (and those that read
// theirs in turn), the others run and keep their files, whether the jobs run
// one by one or several at once; the record says how each settled, and a
// rerun from it after the mistake is mended runs only what did not end well.
#include <gtest/gtest.h>

#include <map>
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
using testing::Files;
using testing::filesIn;
using testing::runProgram;
using testing::ScratchDir;
using Args = std::vector<std::string>;

std::string trainingJob(const std::string& inputs, const std::string& stem) {
    return "200 0 4 2 3 1 " + inputs + " xor-out.txt " + stem + ".w " + stem + ".rep " + stem +
           ".log 1.0 0.9 0.9 0.5 0.5\n";
}

// a ends well; b fails (its teacher outputs are missing); c learns from b's
// weights and d from c's, so neither can run; e has nothing to do with b,
// and f learns from a's weights.
void writeChain(const ScratchDir& d) {
    d.write("xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("xor-out.txt", "0.1\n0.9\n0.9\n0.1\n");
    d.write("a.job", trainingJob("xor-in.txt", "a"));
    d.write("b.job", "200 0 4 2 3 1 xor-in.txt missing.txt b.w b.rep b.log 1 0.9 0.9 0.5 0.5\n");
    d.write("c.job", trainingJob("b.w", "c"));
    d.write("d.job", trainingJob("c.w", "d"));
    d.write("e.job", trainingJob("xor-in.txt", "e"));
    d.write("f.job", trainingJob("a.w", "f"));
    d.write("repeat.txt", "6 a.job b.job c.job d.job e.job f.job\n");
}

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at)) {
        parts.push_back(part);
    }
    return parts;
}

// Each job of the record, by its list position: its outcome and reason, as
// its last line gives them.
std::map<std::string, std::pair<std::string, std::string>> outcomesOf(const std::string& text) {
    const std::vector<std::string> lines = split(text, '\n');
    std::map<std::string, std::pair<std::string, std::string>> outcomes;
    if (lines.empty()) {
        return outcomes;
    }
    const std::vector<std::string> header = split(lines[0], '\t');
    std::map<std::string, std::size_t> column;
    for (std::size_t f = 0; f < header.size(); ++f) {
        column[header[f]] = f;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], '\t');
        if (fields.size() > column.at("reason")) {
            outcomes[fields[column.at("position")]] = {fields[column.at("outcome")],
                                                       fields[column.at("reason")]};
        }
    }
    return outcomes;
}

std::string notRunLine(const std::string& job, const std::string& waitedFor,
                       const std::string& file) {
    return cp(texts::notRunHead) + job + cp(texts::notRunSeparator) + cp(texts::notRunReasonOpen) +
           waitedFor + cp(texts::notRunReasonMiddle) + file + cp(texts::notRunReasonClose) + "\n";
}

std::string utf8NotRunReason(const std::string& waitedFor, const std::string& file) {
    return std::string(texts::notRunReasonOpen.utf8) + waitedFor +
           std::string(texts::notRunReasonMiddle.utf8) + file +
           std::string(texts::notRunReasonClose.utf8);
}

Files withoutRecord(Files files) {
    files.erase("rec.tsv");
    return files;
}

TEST(KeepGoing, AChainAfterAFailedJobIsNotRunAndTheOthersEndWell) {
    // What the jobs that end well write, run alone with nothing broken.
    ScratchDir clean;
    writeChain(clean);
    clean.write("repeat.txt", "3 a.job e.job f.job\n");
    ASSERT_EQ(runProgram(clean.path(), "", {"--mode", "1"}).status, 0);

    std::string firstOut;
    std::string firstErr;
    Files firstFiles;
    for (const char* jobs : {"1", "4"}) {
        ScratchDir dir;
        writeChain(dir);
        const auto run = runProgram(
            dir.path(), "", {"--mode", "1", "--keep-going", "--jobs", jobs, "--summary", "rec.tsv"});
        EXPECT_EQ(run.status, 1) << jobs;
        const std::string err = testing::maskTimes(run.err);
        // The failure, then the line that says the batch goes on; the two
        // jobs of the chain at their turns, each naming the job it waited
        // for; and the count at the end.
        const std::string failed = cp(texts::keepGoingFailed) + "b.job" +
                                   cp(texts::keepGoingFailedClose) + "\n";
        const std::size_t failedAt = err.find(failed);
        EXPECT_NE(failedAt, std::string::npos) << err;
        EXPECT_NE(err.rfind("missing.txt", failedAt), std::string::npos) << err;
        const std::size_t c = err.find(notRunLine("c.job", "b.job", "b.w"));
        const std::size_t d = err.find(notRunLine("d.job", "c.job", "c.w"));
        EXPECT_NE(c, std::string::npos) << err;
        EXPECT_NE(d, std::string::npos) << err;
        EXPECT_LT(failedAt, c);
        EXPECT_LT(c, d);
        const std::string totals = cp(texts::keepGoingTotalsOpen) + "6" +
                                   cp(texts::keepGoingTotalsOk) + "3" +
                                   cp(texts::keepGoingTotalsFailed) + "1" +
                                   cp(texts::keepGoingTotalsNotRun) + "2" +
                                   cp(texts::keepGoingTotalsClose) + "\n";
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), totals.size())), totals) << err;
        // The dialogue counts the jobs that ended well, and ends without
        // the completion lines.
        const std::string last = "3" + cp(texts::trainingProgressLast) + "\n";
        EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), last.size())), last)
            << run.out;

        const auto outcomes = outcomesOf(dir.read("rec.tsv"));
        const std::map<std::string, std::pair<std::string, std::string>> expected = {
            {"1", {"ok", ""}},
            {"2", {"failed", outcomes.count("2") ? outcomes.at("2").second : ""}},
            {"3", {"not-run", utf8NotRunReason("b.job", "b.w")}},
            {"4", {"not-run", utf8NotRunReason("c.job", "c.w")}},
            {"5", {"ok", ""}},
            {"6", {"ok", ""}},
        };
        EXPECT_EQ(outcomes, expected);
        EXPECT_NE(outcomes.at("2").second.find("missing.txt"), std::string::npos);

        // The jobs that ended well wrote what they write alone; the chain
        // wrote nothing.
        const Files files = filesIn(dir.path());
        for (const char* stem : {"a", "e", "f"}) {
            for (const char* ext : {".w", ".rep", ".log"}) {
                const std::string name = std::string(stem) + ext;
                EXPECT_EQ(files.at(name), filesIn(clean.path()).at(name)) << jobs << " " << name;
            }
        }
        for (const char* name : {"b.w", "c.w", "c.log", "d.w", "d.rep"}) {
            EXPECT_EQ(files.count(name), 0u) << jobs << " " << name;
        }
        // Jobs run at once give what jobs run one by one give.
        if (firstFiles.empty()) {
            firstOut = run.out;
            firstErr = err;
            firstFiles = withoutRecord(files);
        } else {
            EXPECT_EQ(run.out, firstOut);
            EXPECT_EQ(err, firstErr);
            EXPECT_EQ(withoutRecord(files), firstFiles);
        }
    }
}

// Without the option the batch ends at the failure, one by one or at once:
// the jobs after it leave nothing, and there is no count.
TEST(KeepGoing, WithoutItTheBatchEndsAtTheFirstFailure) {
    for (const char* jobs : {"1", "4"}) {
        ScratchDir dir;
        writeChain(dir);
        const auto run =
            runProgram(dir.path(), "", {"--mode", "1", "--jobs", jobs, "--summary", "rec.tsv"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find(cp(texts::keepGoingTotalsOpen)), std::string::npos);
        EXPECT_EQ(run.err.find(cp(texts::keepGoingFailed)), std::string::npos);
        const Files files = filesIn(dir.path());
        EXPECT_EQ(files.count("a.w"), 1u);
        for (const char* name : {"e.w", "e.log", "f.w"}) {
            EXPECT_EQ(files.count(name), 0u) << jobs << " " << name;
        }
        const auto outcomes = outcomesOf(dir.read("rec.tsv"));
        EXPECT_EQ(outcomes.size(), 2u) << dir.read("rec.tsv");
    }
}

// After the missing file is put in place, --resume runs the failed job and
// the two it kept from running, and skips the three that ended well; the
// files are then those of a batch that never failed.
TEST(KeepGoing, AResumedRunAfterTheMendRunsTheFailedAndTheNotRunJobs) {
    ScratchDir whole;
    writeChain(whole);
    whole.write("missing.txt", "0.1\n0.9\n0.9\n0.1\n");
    ASSERT_EQ(runProgram(whole.path(), "", {"--mode", "1"}).status, 0);

    for (const char* jobs : {"1", "3"}) {
        ScratchDir dir;
        writeChain(dir);
        ASSERT_EQ(runProgram(dir.path(), "",
                             {"--mode", "1", "--keep-going", "--jobs", jobs, "--summary", "rec.tsv"})
                      .status,
                  1);
        dir.write("missing.txt", "0.1\n0.9\n0.9\n0.1\n");
        const auto rerun = runProgram(
            dir.path(), "", {"--mode", "1", "--keep-going", "--jobs", jobs, "--resume", "rec.tsv"});
        EXPECT_EQ(rerun.status, 0) << rerun.err;
        const std::string record = dir.read("rec.tsv");
        const auto outcomes = outcomesOf(record);
        for (const char* position : {"2", "3", "4"}) {
            EXPECT_EQ(outcomes.at(position).first, "ok") << record;
        }
        for (const char* position : {"1", "5", "6"}) {
            EXPECT_EQ(outcomes.at(position).first, "skipped") << record;
        }
        EXPECT_EQ(withoutRecord(filesIn(dir.path())), filesIn(whole.path())) << jobs;
    }
}

}  // namespace
}  // namespace tormil
