// A batch dealt out into shards through the built program: --split writes
// the plan as list files, --shard K/N runs one shard; the shards' files
// together are those of one machine running the whole list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"
#ifndef _WIN32
#include "tests/support/fat_mount.h"
#endif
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
namespace fs = std::filesystem;

// A training job on four samples of two inputs and one output.
std::string trainingJob(int steps, const std::string& inputs, const std::string& weights,
                        const std::string& report, const std::string& log, int hidden = 3) {
    return std::to_string(steps) + " 0 4 2 " + std::to_string(hidden) + " 1 " + inputs +
           " xor-out.txt " + weights + " " + report + " " + log + " 1.0 0.9 0.9 0.5 0.5\n";
}
// The same with the files named after stem.
std::string trainingJob(int steps, const std::string& inputs, const std::string& stem) {
    return trainingJob(steps, inputs, stem + ".w", stem + ".rep", stem + ".log");
}

void xorData(const ScratchDir& d) {
    d.write("xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("xor-out.txt", "0\n1\n1\n0\n");
}

std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// The jobs that list file text names, by the list's rule: the last name
// repeats once the names run out.
std::vector<std::string> listedJobs(const std::string& text) {
    const std::vector<std::string> words = tokens(text);
    std::vector<std::string> jobs;
    const int count = words.empty() ? 0 : std::stoi(words[0]);
    std::string name = "bigin";
    for (int i = 0; i < count; ++i) {
        if (i + 1 < static_cast<int>(words.size())) {
            name = words[i + 1];
        }
        jobs.push_back(name);
    }
    return jobs;
}

std::string shardList(const std::string& stem, int k, int n) {
    const std::size_t width = std::to_string(n).size();
    std::string kk = std::to_string(k);
    std::string nn = std::to_string(n);
    kk.insert(0, width - kk.size(), '0');
    return stem + ".shard-" + kk + "-of-" + nn + ".txt";
}

// Runs --split n in dir and returns each shard's list text.
std::vector<std::string> split(const ScratchDir& dir, const std::string& mode, int n) {
    const auto run = runProgram(dir.path(), "", {"--mode", mode, "--split", std::to_string(n)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lists;
    for (int k = 0; k < n; ++k) {
        lists.push_back(dir.read(shardList(mode == "1" ? "repeat" : "calrep", k, n)));
    }
    return lists;
}

// The files without the shard lists and plan files that --split writes.
Files withoutPlans(Files files) {
    for (auto at = files.begin(); at != files.end();) {
        at = at->first.find(".shard-") != std::string::npos ? files.erase(at) : std::next(at);
    }
    return files;
}

// Copies what is in from into the existing directory to (entry by entry:
// MinGW's library refuses to copy into a directory that exists).
void copyInto(const fs::path& from, const fs::path& to) {
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::recursive);
    }
}

struct GroupingCase {
    const char* name;
    const char* mode;
    std::function<void(const ScratchDir&)> setup;
    std::vector<std::vector<std::string>> together;  // each in one shard, in list order
    std::vector<std::string> apart;                  // each in a shard of its own
};

const GroupingCase kGroupings[] = {
    {"a chain through weights files",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(50, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(50, "xor-in.txt", "b"));
         d.write("c.job", trainingJob(50, "b.w", "c"));  // learns from b's weights
         d.write("d.job", trainingJob(50, "c.w", "d"));  // and d from c's
         d.write("e.job", trainingJob(50, "xor-in.txt", "e"));
         d.write("repeat.txt", "5 a.job b.job c.job d.job e.job\n");
     },
     {{"b.job", "c.job", "d.job"}},
     {"a.job", "b.job", "e.job"}},
    {"a job file that an earlier job writes",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(50, "xor-in.txt", "a.w", "c.job", "a.log"));
         d.write("b.job", trainingJob(50, "xor-in.txt", "b"));
         d.write("c.job", trainingJob(50, "xor-in.txt", "c"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     },
     {{"a.job", "c.job"}},
     {"a.job", "b.job"}},
    {"two jobs that write one log",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(50, "xor-in.txt", "a.w", "a.rep", "shared.log"));
         d.write("b.job", trainingJob(50, "xor-in.txt", "b"));
         d.write("c.job", trainingJob(50, "xor-in.txt", "c.w", "c.rep", "shared.log"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     },
     {{"a.job", "c.job"}},
     {"a.job", "b.job"}},
    // c replaces the teacher file that a reads: run first, it would change
    // what a learns.
    {"a job that replaces what an earlier one reads",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("data.txt", "0 0\n0 1\n1 0\n1 1\n");
         d.write("a.job", trainingJob(50, "data.txt", "a"));
         d.write("b.job", trainingJob(50, "xor-in.txt", "b"));
         d.write("c.job", trainingJob(50, "xor-in.txt", "data.txt", "c.rep", "c.log"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     },
     {{"a.job", "c.job"}},
     {"a.job", "b.job"}},
    {"one file spelt in other ways",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         fs::create_directory(d.path() / "sub");
         d.write("a.job", trainingJob(50, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(50, "./a.w", "b"));
         d.write("c.job", trainingJob(50, "xor-in.txt", "c"));
         d.write("d.job", trainingJob(50, "xor-in.txt", "d.w", "d.rep", "sub/../c.log"));
         d.write("e.job", trainingJob(50, "xor-in.txt", "e"));
         d.write("repeat.txt", "5 a.job b.job c.job d.job e.job\n");
     },
     {{"a.job", "b.job"}, {"c.job", "d.job"}},
     {"a.job", "c.job", "e.job"}},
    // With --plot, a writes a.log.svg; the plan counts it without --plot
    // too, so that it is the same either way.
    {"a learning curve's picture",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.log.svg", "0 0 0 0 0 0 0 0\n");
         d.write("a.job", trainingJob(50, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(50, "xor-in.txt", "b"));
         d.write("c.job", trainingJob(50, "a.log.svg", "c"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     },
     {{"a.job", "c.job"}},
     {"a.job", "b.job"}},
    {"files that are only read",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         for (const char* j : {"a", "b", "c", "d"}) {
             d.write(std::string(j) + ".job", trainingJob(50, "xor-in.txt", j));
         }
         d.write("repeat.txt", "4 a.job b.job c.job d.job\n");
     },
     {},
     {"a.job", "b.job", "c.job", "d.job"}},
    {"a job file that cannot be read",
     "1",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(50, "xor-in.txt", "a"));
         d.write("short.job", "50 0 4\n");
         d.write("c.job", trainingJob(50, "a.w", "c"));
         d.write("repeat.txt", "4 a.job missing.job short.job c.job\n");
     },
     {{"a.job", "c.job"}},
     {"a.job", "missing.job", "short.job"}},
    {"evaluations joined through a result and a model report",
     "2",
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.ev", "4 2 3 1 xor-in.txt a.w ra.txt ma.txt 1.0\n");
         d.write("b.ev", "2 2 3 1 ra.txt b.w rb.txt mb.txt 1.0\n");  // a's results as input
         d.write("c.ev", "4 2 3 1 xor-in.txt a.w rc.txt shared.txt 1.0\n");
         d.write("d.ev", "4 2 3 1 xor-in.txt a.w rd.txt md.txt 1.0\n");
         d.write("e.ev", "4 2 3 1 xor-in.txt b.w re.txt shared.txt 1.0\n");
         d.write("calrep.txt", "5 a.ev b.ev c.ev d.ev e.ev\n");
     },
     {{"a.ev", "b.ev"}, {"c.ev", "e.ev"}},
     {"a.ev", "c.ev", "d.ev"}},
};

TEST(Shards, JobsJoinedThroughFilesShareAShardInListOrder) {
    for (const GroupingCase& c : kGroupings) {
        ScratchDir dir;
        c.setup(dir);
        const std::string stem = *c.mode == '1' ? "repeat" : "calrep";
        const std::vector<std::string> whole = listedJobs(dir.read(stem + ".txt"));
        // As many shards as jobs: each group could have one of its own.
        const int n = static_cast<int>(whole.size());
        const std::vector<std::string> lists = split(dir, c.mode, n);
        std::map<std::string, int> shardOf;
        std::vector<std::string> dealt;
        for (int k = 0; k < n; ++k) {
            for (const std::string& job : listedJobs(lists[k])) {
                shardOf[job] = k;
                dealt.push_back(job);
            }
        }
        std::vector<std::string> sortedWhole = whole;
        std::sort(sortedWhole.begin(), sortedWhole.end());
        std::sort(dealt.begin(), dealt.end());
        EXPECT_EQ(dealt, sortedWhole) << c.name << ": every job once";
        for (const auto& group : c.together) {
            const int k = shardOf[group[0]];
            std::vector<std::string> inShard;
            for (const std::string& job : listedJobs(lists[k])) {
                if (std::find(group.begin(), group.end(), job) != group.end()) {
                    inShard.push_back(job);
                }
            }
            EXPECT_EQ(inShard, group) << c.name << ": shard " << k << " holds\n" << lists[k];
        }
        std::map<int, std::string> seen;
        for (const std::string& job : c.apart) {
            const auto [at, added] = seen.emplace(shardOf[job], job);
            EXPECT_TRUE(added) << c.name << ": " << job << " shares shard " << at->first
                               << " with " << at->second;
        }
    }
}

// steps x samples x weights, for a job of trainingJob's shape.
std::uint64_t trainingCost(std::uint64_t steps, std::uint64_t hidden) {
    return steps * 4 * (2 * hidden + hidden + hidden * 1 + 1);
}

TEST(Shards, SplitPrintsEachShardsJobsAndCostAndWritesItsList) {
    ScratchDir dir;
    xorData(dir);
    dir.write("a.job", trainingJob(1000, "xor-in.txt", "a.w", "a.rep", "a.log", 3));
    dir.write("b.job", trainingJob(500, "xor-in.txt", "b.w", "b.rep", "b.log", 2));
    dir.write("c.job", trainingJob(2000, "xor-in.txt", "c.w", "c.rep", "c.log", 3));
    dir.write("d.job", trainingJob(100, "xor-in.txt", "d.w", "d.rep", "a.log", 3));  // a's log
    dir.write("repeat.txt", "4 a.job b.job c.job d.job\n");
    const auto run = runProgram(dir.path(), "", {"--mode", "1", "--split", "2"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.err, "");
    // c alone outweighs a and d together, which take b beside them.
    const std::uint64_t c = trainingCost(2000, 3);
    const std::uint64_t abd = trainingCost(1000, 3) + trainingCost(500, 2) + trainingCost(100, 3);
    ASSERT_GT(c, abd);
    EXPECT_EQ(run.out, cp(texts::planHead) + "4" + cp(texts::planGroups) + "3" +
                           cp(texts::planShards) + "2\n" + cp(texts::planColumns) + "\n" +
                           "0\t1\t" + std::to_string(c) + "\trepeat.shard-0-of-2.txt\n" +
                           "1\t3\t" + std::to_string(abd) + "\trepeat.shard-1-of-2.txt\n" +
                           cp(texts::planBalance) + "1.161\n");  // 2c / (c + abd)
    EXPECT_EQ(dir.read("repeat.shard-0-of-2.txt"), "1\nc.job\n");
    EXPECT_EQ(dir.read("repeat.shard-1-of-2.txt"), "3\na.job\nb.job\nd.job\n");

    // Evaluations cost samples x weights; the list file named by --list
    // gets its lists beside it, under its own name.
    fs::create_directory(dir.path() / "lists");
    dir.write("lists/mine.lst", "2 x.ev y.ev");
    dir.write("x.ev", "4 2 3 1 xor-in.txt a.w rx.txt mx.txt 1.0\n");
    dir.write("y.ev", "400 2 3 1 xor-in.txt a.w ry.txt my.txt 1.0\n");
    const auto evaluation =
        runProgram(dir.path(), "", {"--mode", "2", "--split", "1", "--list", "lists/mine.lst"});
    ASSERT_EQ(evaluation.status, 0) << evaluation.out;
    EXPECT_NE(evaluation.out.find("\n0\t2\t" + std::to_string(4 * 13 + 400 * 13) +
                                  "\tlists/mine.shard-0-of-1.lst\n"),
              std::string::npos)
        << evaluation.out;
    EXPECT_EQ(dir.read("lists/mine.shard-0-of-1.lst"), "2\nx.ev\ny.ev\n");
}

// The batch the runs below deal out: training jobs joined every way (a
// chain through weights, one through another spelling, a shared log, a
// teacher file that a later job replaces), a list whose last name repeats,
// and evaluations of them joined through a result and a model report.
void writeBatch(const ScratchDir& d) {
    xorData(d);
    d.write("x.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("a.job", trainingJob(300, "x.txt", "a"));
    d.write("b.job", trainingJob(200, "a.w", "b"));
    d.write("c.job", trainingJob(250, "xor-in.txt", "c"));
    d.write("d.job", trainingJob(150, "xor-in.txt", "d.w", "d.rep", "a.log"));
    d.write("e.job", trainingJob(120, "xor-in.txt", "e.w", "e.rep", "e.log", 2));
    d.write("f.job", trainingJob(180, "xor-in.txt", "x.txt", "f.rep", "f.log"));
    d.write("g.job", trainingJob(100, "./b.w", "g"));
    d.write("h.job", trainingJob(90, "xor-in.txt", "h"));
    d.write("repeat.txt", "10 a.job b.job c.job d.job e.job f.job g.job h.job\n");
    d.write("ea.ev", "4 2 3 1 xor-in.txt a.w ra.txt ma.txt 1.0\n");
    d.write("eb.ev", "4 2 3 1 xor-in.txt b.w rb.txt mb.txt 1.0\n");
    d.write("ec.ev", "4 2 3 1 xor-in.txt c.w rc.txt m-shared.txt 1.0\n");
    d.write("ee.ev", "4 2 2 1 xor-in.txt e.w re.txt m-shared.txt 1.0\n");
    d.write("eg.ev", "2 2 3 1 ra.txt g.w rg.txt mg.txt 1.0\n");
    d.write("calrep.txt", "5 ea.ev eb.ev ec.ev ee.ev eg.ev\n");
}

// What one machine makes of the batch: both modes over the whole lists.
Files oneMachine() {
    ScratchDir dir;
    writeBatch(dir);
    for (const char* mode : {"1", "2"}) {
        const auto run = runProgram(dir.path(), "", {"--mode", mode});
        EXPECT_EQ(run.status, 0) << run.out;
    }
    return filesIn(dir.path());
}

TEST(Shards, AllShardsTogetherGiveTheFilesOfOneMachine) {
    const Files expected = oneMachine();
    ASSERT_EQ(expected.count("rg.txt"), 1u);
    const struct {
        const char* name;
        int shards;
        std::vector<int> order;  // the shards, in the order they run
        Args extra;
    } cases[] = {
        {"three shards one after another", 3, {0, 1, 2}, {}},
        {"four shards, the last first", 4, {3, 2, 1, 0}, {}},
        {"three shards with --jobs", 3, {1, 2, 0}, {"--jobs", "3", "--threads", "2"}},
        {"more shards than groups", 5, {4, 0, 3, 1, 2}, {}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeBatch(dir);
        // Each mode planned once, before any shard runs: the evaluations'
        // plan is made before the weights they read exist.
        for (const char* mode : {"1", "2"}) {
            split(dir, mode, c.shards);
        }
        for (const char* mode : {"1", "2"}) {
            for (int k : c.order) {
                Args args = {"--mode", mode, "--shard",
                             std::to_string(k) + "/" + std::to_string(c.shards)};
                args.insert(args.end(), c.extra.begin(), c.extra.end());
                const auto run = runProgram(dir.path(), "", args);
                ASSERT_EQ(run.status, 0) << c.name << ", shard " << k << ": " << run.out;
            }
        }
        EXPECT_EQ(withoutPlans(filesIn(dir.path())), expected) << c.name;
    }

    // The lists that --split writes, run with --list, give the same.
    ScratchDir dir;
    writeBatch(dir);
    for (const char* mode : {"1", "2"}) {
        const std::vector<std::string> lists = split(dir, mode, 3);
        for (int k = 0; k < 3; ++k) {
            const std::string list = shardList(*mode == '1' ? "repeat" : "calrep", k, 3);
            const auto run = runProgram(dir.path(), "", {"--mode", mode, "--list", list});
            ASSERT_EQ(run.status, 0) << list << ": " << run.out;
        }
    }
    EXPECT_EQ(withoutPlans(filesIn(dir.path())), expected);
}

// Every shard computes the plan that --split writes, also after other
// shards have written their files; its console texts are those of its list
// run on its own.
TEST(Shards, EveryShardRunsTheJobsOfItsSplitList) {
    constexpr int kShards = 3;
    ScratchDir planned;
    writeBatch(planned);
    const std::vector<std::string> lists = split(planned, "1", kShards);

    ScratchDir progressing;  // the shards run here one after another, the last first
    writeBatch(progressing);
    split(progressing, "1", kShards);
    for (int k = kShards - 1; k >= 0; --k) {
        const std::string shard = std::to_string(k) + "/" + std::to_string(kShards);
        {
            // A plan made now, with the later shards' files on disk, is the
            // same: no key depends on whether a file has been written.
            ScratchDir now;
            copyInto(progressing.path(), now.path());
            EXPECT_EQ(split(now, "1", kShards), lists) << "before shard " << k;
        }
        ScratchDir alone;
        writeBatch(alone);
        split(alone, "1", kShards);
        const auto byShard = runProgram(progressing.path(), "", {"--mode", "1", "--shard", shard});
        ScratchDir byList;
        writeBatch(byList);
        const std::string list = shardList("repeat", k, kShards);
        byList.write(list, lists[k]);
        const auto listed = runProgram(byList.path(), "", {"--mode", "1", "--list", list});
        const auto shardAlone = runProgram(alone.path(), "", {"--mode", "1", "--shard", shard});
        ASSERT_EQ(byShard.status, 0) << byShard.out;
        ASSERT_EQ(listed.status, 0) << listed.out;
        EXPECT_EQ(byShard.out, listed.out) << "shard " << k;
        EXPECT_EQ(shardAlone.out, listed.out) << "shard " << k;
        Files listedFiles = filesIn(byList.path());
        listedFiles.erase(list);
        EXPECT_EQ(withoutPlans(filesIn(alone.path())), withoutPlans(listedFiles)) << "shard " << k;
        // The console counts the shard's own jobs.
        const std::vector<std::string> jobs = listedJobs(lists[k]);
        ASSERT_FALSE(jobs.empty());
        EXPECT_NE(listed.out.find("\n" + std::to_string(jobs.size()) +
                                  cp(texts::trainingProgressLast) + "\n"),
                  std::string::npos)
            << listed.out;
        // One line on standard error says which shard it is; the rest is
        // what the shard's list says when run (the jobs' warnings and
        // summaries).
        EXPECT_EQ(byShard.err.find(cp(texts::shardHead) + shard + cp(texts::shardJobs) +
                                   std::to_string(jobs.size()) + cp(texts::shardCost)),
                  0u)
            << byShard.err;
        EXPECT_EQ(testing::maskTimes(byShard.err.substr(byShard.err.find('\n') + 1)),
                  testing::maskTimes(listed.err))
            << byShard.err;
    }
}

// A job file that a job replaces holds something else once that job has run
// (here a report, which names no setting): the plan takes it as unread from
// the start, so that it stays the same however far the shards have got.
TEST(Shards, PlanIgnoresWhatAJobFileHoldsThatAJobReplaces) {
    ScratchDir dir;
    xorData(dir);
    dir.write("a.job", trainingJob(50, "xor-in.txt", "a.w", "c.job", "a.log"));
    dir.write("b.job", trainingJob(50, "xor-in.txt", "b"));
    dir.write("c.job", trainingJob(50, "xor-in.txt", "c"));
    dir.write("d.job", trainingJob(50, "c.w", "d"));  // c's weights, were c to run
    dir.write("repeat.txt", "4 a.job b.job c.job d.job\n");
    const std::vector<std::string> before = split(dir, "1", 4);
    int shardOfA = -1;
    for (int k = 0; k < 4; ++k) {
        const std::vector<std::string> jobs = listedJobs(before[k]);
        if (std::find(jobs.begin(), jobs.end(), "a.job") != jobs.end()) {
            shardOfA = k;
            EXPECT_EQ(jobs, (std::vector<std::string>{"a.job", "c.job"}));
        }
    }
    ASSERT_GE(shardOfA, 0);
    const auto run =
        runProgram(dir.path(), "", {"--mode", "1", "--shard", std::to_string(shardOfA) + "/4"});
    EXPECT_EQ(run.status, 1);  // c.job is a's report now
    EXPECT_NE(run.out.find(cp(texts::systemError) + "c.job"), std::string::npos) << run.out;
    EXPECT_EQ(split(dir, "1", 4), before);
}

// A list whose count is far beyond its names repeats the last one: the plan
// holds the repeats as one job and the list keeps them as its source did.
TEST(Shards, RepeatsOfTheLastNameStayOneEntry) {
    ScratchDir dir;
    xorData(dir);
    dir.write("a.job", trainingJob(50, "xor-in.txt", "a"));
    dir.write("b.job", trainingJob(60, "xor-in.txt", "b"));
    dir.write("repeat.txt", "2147483647 a.job b.job\n");
    const std::vector<std::string> lists = split(dir, "1", 3);
    // b, run 2^31 - 2 times, outweighs a.
    EXPECT_EQ(lists[0], "2147483646\nb.job\n");
    EXPECT_EQ(lists[1], "1\na.job\n");
    EXPECT_EQ(lists[2], "0\n");
    dir.write("repeat.txt", "3\n");  // no names at all: "bigin", three times
    EXPECT_EQ(split(dir, "1", 1), (std::vector<std::string>{"3\nbigin\n"}));
}

TEST(Shards, BadArgumentsGiveOneLineAndStatus2AndRunOrWriteNothing) {
    const Args cases[] = {
        {"--mode", "1", "--split", "0"},
        {"--mode", "1", "--split", "-2"},
        {"--mode", "1", "--split", "2x"},
        {"--mode", "1", "--shard", "2/2"},
        {"--mode", "1", "--shard", "-1/2"},
        {"--mode", "1", "--shard", "0/0"},
        {"--mode", "2", "--shard", "1"},
        {"--mode", "2", "--shard", "1/2/3"},
        {"--mode", "2", "--shard", "one/two"},
        {"--split", "2"},
        {"--shard", "0/2"},
        {"--mode", "1", "--split", "2", "--shard", "0/2"},
        {"--mode", "1", "--shard=1/2", "--split=2"},
    };
    for (const Args& args : cases) {
        ScratchDir dir;
        writeBatch(dir);
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "1\n\n", args);
        std::string joined;
        for (const std::string& a : args) {
            joined += a + " ";
        }
        EXPECT_EQ(run.status, 2) << joined;
        EXPECT_EQ(run.out, "") << joined;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << joined << run.err;
        EXPECT_EQ(run.err.rfind("tormil: ", 0), 0u) << joined << run.err;
        EXPECT_EQ(filesIn(dir.path()), before) << joined;
    }
}

// Writing a file replaces it with a new one, which parts a hard link: the
// shards would no longer see one file where the plan saw one, so --split
// refuses such a batch and writes nothing.
TEST(Shards, SplitRefusesJobsJoinedThroughAHardLink) {
    ScratchDir dir;
    xorData(dir);
    dir.write("w.txt", "0\n");
    fs::create_hard_link(dir.path() / "w.txt", dir.path() / "link.txt");
    dir.write("a.job", trainingJob(50, "xor-in.txt", "w.txt", "a.rep", "a.log"));
    dir.write("b.job", trainingJob(50, "link.txt", "b"));
    dir.write("repeat.txt", "2 a.job b.job\n");
    const Files before = filesIn(dir.path());
    const auto refused = runProgram(dir.path(), "", {"--mode", "1", "--split", "2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tormil: " + cp(texts::shardHardLinkOpen) + "w.txt" +
                               cp(texts::shardHardLinkMiddle) + "link.txt" +
                               cp(texts::shardHardLinkClose));
    EXPECT_EQ(filesIn(dir.path()), before);
}

TEST(Shards, SplitReplacesNoFileOfTheBatchAndReportsListsItCannotWrite) {
    {
        // A data file under a shard list's name stays as it is.
        ScratchDir dir;
        xorData(dir);
        dir.write("repeat.shard-1-of-2.txt", "0 1\n1 0\n0 0\n1 1\n");
        dir.write("a.job", trainingJob(50, "repeat.shard-1-of-2.txt", "a"));
        dir.write("b.job", trainingJob(50, "xor-in.txt", "b"));
        dir.write("repeat.txt", "2 a.job b.job\n");
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "", {"--mode", "1", "--split", "2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, cp(texts::systemError) + "repeat.shard-1-of-2.txt" +
                               cp(texts::notWritten) + cp(texts::reasonBatchFile) +
                               cp(texts::reasonClose));
        EXPECT_EQ(filesIn(dir.path()), before);
    }
    {
        // A directory where a list should go.
        ScratchDir dir;
        xorData(dir);
        dir.write("a.job", trainingJob(50, "xor-in.txt", "a"));
        dir.write("b.job", trainingJob(50, "xor-in.txt", "b"));
        dir.write("repeat.txt", "2 a.job b.job\n");
        fs::create_directory(dir.path() / "repeat.shard-1-of-2.txt");
        const auto run = runProgram(dir.path(), "", {"--mode", "1", "--split", "2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, cp(texts::systemError) + "repeat.shard-1-of-2.txt" +
                               cp(texts::notWritten) + cp(texts::reasonIsDirectory) +
                               cp(texts::reasonClose));
        // No temporary file is left behind.
        for (const auto& [name, bytes] : filesIn(dir.path())) {
            EXPECT_EQ(name.find(".tormil-"), std::string::npos) << name;
        }
    }
}

// A shard runs only a plan made for the list as it is, for its mode and N:
// otherwise one line on standard error names the plan file and says to plan
// again, and nothing is run or written.
TEST(Shards, AShardRefusesAPlanThatIsNotItsOwn) {
    const struct {
        const char* name;
        std::function<void(const ScratchDir&)> change;  // after --split 3
        Args args;
        std::string says;
    } cases[] = {
        {"no plan", [](const ScratchDir& d) { fs::remove(d.path() / "repeat.shard-plan.txt"); },
         {"--mode", "1", "--shard", "0/3"}, cp(texts::planNotRead)},
        {"a list changed since",
         [](const ScratchDir& d) { d.write("repeat.txt", d.read("repeat.txt") + " "); },
         {"--mode", "1", "--shard", "0/3"}, cp(texts::planOtherList)},
        {"another N", [](const ScratchDir&) {}, {"--mode", "1", "--shard", "0/2"},
         cp(texts::planOtherShardsOpen) + "3" + cp(texts::planOtherShardsClose)},
        {"the other mode", [](const ScratchDir& d) { d.write("calrep.txt", d.read("repeat.txt")); },
         {"--mode", "2", "--shard", "0/3"}, cp(texts::planOtherMode)},
        {"no plan file at all",
         [](const ScratchDir& d) { d.write("repeat.shard-plan.txt", "0 1\n"); },
         {"--mode", "1", "--shard", "0/3"}, cp(texts::planMalformed)},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeBatch(dir);
        split(dir, "1", 3);
        c.change(dir);
        if (std::string(c.name) == "the other mode") {
            fs::copy_file(dir.path() / "repeat.shard-plan.txt", dir.path() / "calrep.shard-plan.txt");
        }
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "", c.args);
        const std::string n = c.args[3].substr(c.args[3].find('/') + 1);
        const std::string planFile = *c.args[1].c_str() == '1' ? "repeat.shard-plan.txt"
                                                                : "calrep.shard-plan.txt";
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err.rfind("tormil: " + cp(texts::planFileOpen) + planFile + c.says, 0), 0u)
            << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(cp(texts::planRedoOpen) + n + cp(texts::planRedoClose)),
                  std::string::npos)
            << c.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name;
        EXPECT_EQ(filesIn(dir.path()), before) << c.name;
    }
}

// A job file that could not be read when the batch was planned costs
// nothing and joins no one; mended, its shard's rerun runs it, where the
// plan would join it to no job of another shard, and refuses it, naming the
// file and the shard, where it would.
TEST(Shards, AMendedJobRunsInItsShardUnlessThePlanWouldJoinItElsewhere) {
    for (const bool collides : {false, true}) {
        ScratchDir dir;
        xorData(dir);
        dir.write("a.job", trainingJob(400, "xor-in.txt", "a"));
        dir.write("b.job", trainingJob(300, "xor-in.txt", "b"));
        dir.write("broken.job", "50 0 4 2\n");
        dir.write("repeat.txt", "3 a.job b.job broken.job\n");
        const std::vector<std::string> lists = split(dir, "1", 2);
        // a, the larger, alone; b with the broken job, which costs nothing.
        ASSERT_EQ(lists[0], "1\na.job\n");
        ASSERT_EQ(lists[1], "2\nb.job\nbroken.job\n");
        ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1", "--shard", "0/2"}).status, 0);
        const auto failed = runProgram(dir.path(), "", {"--mode", "1", "--shard", "1/2"});
        ASSERT_EQ(failed.status, 1);
        // Mended: its own files, or a's log, which shard 0 writes.
        dir.write("broken.job", trainingJob(200, "xor-in.txt", "m.w", "m.rep",
                                            collides ? "./a.log" : "m.log"));
        const auto rerun = runProgram(dir.path(), "", {"--mode", "1", "--shard", "1/2"});
        if (!collides) {
            EXPECT_EQ(rerun.status, 0) << rerun.out;
            EXPECT_TRUE(fs::exists(dir.path() / "m.w"));
            continue;
        }
        EXPECT_EQ(rerun.status, 1);
        EXPECT_NE(rerun.out.find(cp(texts::systemError) + "broken.job" +
                                 cp(texts::shardConflictOpen) + "./a.log" +
                                 cp(texts::shardConflictMiddle) + "0" +
                                 cp(texts::shardConflictClose)),
                  std::string::npos)
            << rerun.out;
        EXPECT_FALSE(fs::exists(dir.path() / "m.w"));
    }
}

// Beyond one shard per job, every further shard would be empty: a vast N
// would write that many lists (2^31 - 1 of them, or hang trying).
TEST(Shards, SplitRefusesMoreShardsThanJobs) {
    for (const char* n : {"3", "20000", "2147483647"}) {
        ScratchDir dir;
        xorData(dir);
        dir.write("a.job", trainingJob(50, "xor-in.txt", "a"));
        dir.write("b.job", trainingJob(50, "xor-in.txt", "b"));
        dir.write("repeat.txt", "2 a.job b.job\n");
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "", {"--mode", "1", "--split", n});
        EXPECT_EQ(run.status, 2) << n;
        EXPECT_EQ(run.err, "tormil: " + cp(texts::splitTooManyOpen) + n +
                               cp(texts::splitTooManyMiddle) + "2" + cp(texts::splitTooManyClose));
        EXPECT_EQ(filesIn(dir.path()), before) << n;
    }
}

// Every shard at once, on a batch that names shared files two ways ("x" and
// "./x") while its jobs replace them again and again: every shard runs
// exactly its planned jobs, and the files are those of one machine, run
// after run.
TEST(Shards, ShardsRunAtOnceGiveTheFilesOfOneMachine) {
    constexpr int kShards = 7;
    const auto write = [](const ScratchDir& d) {
        xorData(d);
        std::string list;
        int jobs = 0;
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            // a writes res; z, far later, learns from ./res; y rewrites res
            // after it (a second writer, renamed over the first's file).
            d.write("a" + n + ".job", trainingJob(60 + i, "xor-in.txt", "res" + n + ".txt",
                                                   "a" + n + ".rep", "a" + n + ".log"));
            d.write("z" + n + ".job", trainingJob(40 + i, "./res" + n + ".txt", "z" + n));
            d.write("y" + n + ".job", trainingJob(30 + i, "xor-in.txt", "./res" + n + ".txt",
                                                   "y" + n + ".rep", "y" + n + ".log"));
            list += " a" + n + ".job";
        }
        for (int i = 0; i < 10; ++i) {
            list += " z" + std::to_string(i) + ".job y" + std::to_string(i) + ".job";
        }
        for (int i = 0; i < 6; ++i) {
            const std::string n = "s" + std::to_string(i);
            d.write(n + ".job", trainingJob(100 + 17 * i, "xor-in.txt", n));
            list += " " + n + ".job";
        }
        jobs = 36;
        d.write("repeat.txt", std::to_string(jobs) + list + "\n");
    };
    ScratchDir reference;
    write(reference);
    ASSERT_EQ(runProgram(reference.path(), "", {"--mode", "1"}).status, 0);
    const Files expected = filesIn(reference.path());
    for (int round = 0; round < 3; ++round) {
        ScratchDir dir;
        write(dir);
        split(dir, "1", kShards);
        std::vector<testing::ProgramRun> runs(kShards);
        std::vector<std::thread> threads;
        for (int k = 0; k < kShards; ++k) {
            threads.emplace_back([&, k] {
                runs[k] = runProgram(dir.path(), "",
                                     {"--mode", "1", "--shard",
                                      std::to_string(k) + "/" + std::to_string(kShards)});
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        for (int k = 0; k < kShards; ++k) {
            EXPECT_EQ(runs[k].status, 0) << "round " << round << ", shard " << k << runs[k].out;
        }
        EXPECT_EQ(withoutPlans(filesIn(dir.path())), expected) << "round " << round;
    }
}

#ifndef _WIN32
// On a FAT mount "R.txt" and "r.txt" are one file, also before either
// exists: a job that names both is refused, --jobs 2 runs as --jobs 1 does,
// and --split keeps two jobs that share such a file together.
TEST(Shards, OnAFatMountNamesThatDifferInCaseAreOneFile) {
    testing::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << "no FAT mount here: " << fat.whyNot();
    }
    // Each batch in a directory of its own, run once: its outputs new.
    const auto batch = [&](const std::string& name) {
        const fs::path d = fat.path() / name;
        fs::create_directory(d);
        const auto write = [&](const std::string& file, const std::string& bytes) {
            std::FILE* f = std::fopen((d / file).c_str(), "wb");
            ASSERT_NE(f, nullptr) << file;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        };
        write("xi.txt", "0 0\n0 1\n1 0\n1 1\n");
        write("xor-out.txt", "0\n1\n1\n0\n");
        // a writes W.txt, c learns from w.txt: c waits for a, and they
        // share a shard.
        write("a.job", trainingJob(80, "xi.txt", "W.txt", "a.rep", "a.log"));
        write("b.job", trainingJob(60, "xi.txt", "b.w", "b.rep", "b.log"));
        write("c.job", trainingJob(40, "w.txt", "c.w", "c.rep", "c.log"));
        write("repeat.txt", "3 a.job b.job c.job\n");
        // The report R.txt and the log r.txt: one file.
        write("self.job", trainingJob(50, "xi.txt", "self.w", "R.txt", "r.txt"));
        write("self.txt", "1 self.job\n");
        return d;
    };
    const fs::path self = batch("self");
    const auto refused = runProgram(self, "", {"--mode", "1", "--list", "self.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(cp(texts::systemError) + "self.job"), std::string::npos)
        << refused.out;
    EXPECT_FALSE(fs::exists(self / "self.w"));

    const fs::path oneByOne = batch("one");
    const fs::path twoAtOnce = batch("two");
    const auto one = runProgram(oneByOne, "", {"--mode", "1", "--jobs", "1"});
    ASSERT_EQ(one.status, 0) << one.out;
    const auto two = runProgram(twoAtOnce, "", {"--mode", "1", "--jobs", "2"});
    ASSERT_EQ(two.status, 0) << two.out;
    EXPECT_EQ(two.out, one.out);
    EXPECT_EQ(filesIn(twoAtOnce), filesIn(oneByOne));

    const fs::path dir = batch("plan");
    const auto plan = runProgram(dir, "", {"--mode", "1", "--split", "3"});
    ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
    std::vector<std::string> together;
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::string> jobs =
            listedJobs(filesIn(dir)[shardList("repeat", k, 3)]);
        if (std::find(jobs.begin(), jobs.end(), "a.job") != jobs.end()) {
            together = jobs;
        }
    }
    EXPECT_EQ(together, (std::vector<std::string>{"a.job", "c.job"}));
}
#endif

}  // namespace
}  // namespace tormil
