// A sweep as its operator runs one: 2000 training jobs over a grid of hidden
// units, rates and coefficients, five of them spoilt in the ways that real
// job files go wrong. --check finds the five before the run and writes
// nothing; the run with --jobs 8 --keep-going gives the 1995 good results,
// names the five failures on standard error,
// records every outcome, and ends with status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

namespace tormil {
namespace {

using testing::cp;
using testing::Files;
using testing::filesIn;
using testing::runProgram;
using testing::ScratchDir;

constexpr int kJobs = 2000;

std::string jobName(int j) {
    std::string digits = std::to_string(j);
    return "j" + std::string(4 - digits.size(), '0') + digits + ".job";
}

// The five spoilt jobs and what spoils them.
const std::map<int, std::string>& spoilt() {
    static const std::map<int, std::string> jobs = {
        {17, "50 0 4 2 3 1 na.txt out.txt w17 r17 l17 1 0.9 0.9 0.5 0.5\n"},      // "NA" in it
        {480, "50 0 4 2 3 1 csv.txt out.txt w480 r480 l480 1 0.9 0.9 0.5 0.5\n"},  // commas
        {999, "50 0 4 2 3 1 in.txt gone.txt w999 r999 l999 1 0.9 0.9 0.5 0.5\n"},  // missing
        {1500, "50 0 4 2 x 1 in.txt out.txt w1500 r1500 l1500 1 0.9 0.9 0.5 0.5\n"},  // setting
        {1998, "50 0 4 2 3 1 in.txt out.txt no/w1998 r1998 l1998 1 0.9 0.9 0.5 0.5\n"},  // folder
    };
    return jobs;
}

void writeSweep(const ScratchDir& d) {
    d.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
    d.write("na.txt", "0 0\n0 1\nNA 0\n1 1\n");
    d.write("csv.txt", "0,0\n0,1\n1,0\n1,1\n");
    std::string list = std::to_string(kJobs) + "\n";
    for (int j = 0; j < kJobs; ++j) {
        const std::string n = std::to_string(j);
        // 5 hidden counts x 20 rates x 20 coefficients.
        const int hidden = 2 + j % 5;
        const std::string rate = "0." + std::to_string(1 + j / 5 % 20);
        const std::string coefficient = "0." + std::to_string(1 + j / 100 % 9);
        const auto bad = spoilt().find(j);
        d.write(jobName(j), bad != spoilt().end()
                                ? bad->second
                                : "50 0 4 2 " + std::to_string(hidden) + " 1 in.txt out.txt w" +
                                      n + " r" + n + " l" + n + " 1 " + rate + " " + rate + " " +
                                      coefficient + " " + coefficient + "\n");
        list += jobName(j) + "\n";
    }
    d.write("repeat.txt", list);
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

// The jobs named by the lines of err that start with head and end with
// tail.
std::set<std::string> jobsNamed(const std::string& err, const std::string& head,
                                const std::string& tail) {
    std::set<std::string> jobs;
    for (const std::string& line : linesOf(err)) {
        if (line.size() >= head.size() + tail.size() && line.rfind(head, 0) == 0 &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
            jobs.insert(line.substr(head.size(), line.size() - head.size() - tail.size()));
        }
    }
    return jobs;
}

TEST(Sweep, FiveSpoiltJobsOfTwoThousandAreFoundBeforeAndFailAloneInTheRun) {
#ifdef _WIN32
    // Under Wine the sweep's 6000 file replacements take three minutes; the
    // Windows paths of --keep-going and --check run on the small batches of
    // keep_going_test.cpp and check_test.cpp.
    GTEST_SKIP() << "the 2000-job sweep runs on the other platforms";
#endif
    std::set<std::string> spoiltNames;
    for (const auto& [j, text] : spoilt()) {
        spoiltNames.insert(jobName(j));
    }

    ScratchDir dir;
    writeSweep(dir);
    const Files before = filesIn(dir.path());
    const auto check = runProgram(dir.path(), "", {"--mode", "1", "--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(filesIn(dir.path()), before);
    EXPECT_EQ(jobsNamed(check.err, cp(texts::checkHead), cp(texts::checkFails)), spoiltNames)
        << check.err;

    const auto run = runProgram(dir.path(), "",
                                {"--mode", "1", "--jobs", "8", "--keep-going", "--summary",
                                 "rec.tsv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(jobsNamed(run.err, cp(texts::keepGoingFailed), cp(texts::keepGoingFailedClose)),
              spoiltNames);
    const std::vector<std::string> err = linesOf(run.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), cp(texts::keepGoingTotalsOpen) + "2000" + cp(texts::keepGoingTotalsOk) +
                              "1995" + cp(texts::keepGoingTotalsFailed) + "5" +
                              cp(texts::keepGoingTotalsNotRun) + "0" +
                              cp(texts::keepGoingTotalsClose));
    // Each good job's weights, and none of a spoilt one's.
    const Files files = filesIn(dir.path());
    int weights = 0;
    for (int j = 0; j < kJobs; ++j) {
        weights += static_cast<int>(files.count("w" + std::to_string(j)));
    }
    EXPECT_EQ(weights, 1995);
    for (const auto& [j, text] : spoilt()) {
        EXPECT_EQ(files.count("w" + std::to_string(j)), 0u) << j;
    }
    // The record: one line a job, five failed.
    std::map<std::string, int> outcomes;
    const std::vector<std::string> record = linesOf(dir.read("rec.tsv"));
    for (std::size_t i = 1; i < record.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream in(record[i]);
        for (std::string field; std::getline(in, field, '\t');) {
            fields.push_back(field);
        }
        ASSERT_GT(fields.size(), 3u);
        ++outcomes[fields[3]];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"ok", 1995}, {"failed", 5}}));
}

}  // namespace
}  // namespace tormil
