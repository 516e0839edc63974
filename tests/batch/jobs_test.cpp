// --jobs N runs several jobs of a batch at once; the console texts, the exit
// status and every file must be those of running the jobs one by one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/summaries.h"

namespace tormil {
namespace {

using testing::Files;
using testing::filesIn;
using testing::runProgram;
using testing::ScratchDir;

// A training job file on the XOR data with the given steps and output names.
std::string trainingJob(int steps, const std::string& inputs, const std::string& stem,
                        const std::string& report = "") {
    return std::to_string(steps) + " 0 4 2 3 1 " + inputs + " xor-out.txt " + stem + ".w " +
           (report.empty() ? stem + ".rep" : report) + " " + stem + ".log 1.0 0.9 0.9 0.5 0.5\n";
}

void xorData(const ScratchDir& d) {
    d.write("xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("xor-out.txt", "0\n1\n1\n0\n");
}

struct Case {
    const char* name;
    const char* mode;
    int status;                       // of the one-by-one run
    std::vector<std::string> absent;  // files the one-by-one run never writes
    std::function<void(const ScratchDir&)> setup;
};

const Case kCases[] = {
    // The first job is the longest, so later ones finish before it and wait
    // for their release; with --jobs 2 more are finished than may be held.
    {"independent jobs",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         std::string list = "10";
         for (char j = 'a'; j < 'a' + 10; ++j) {
             const std::string stem(1, j);
             d.write(stem + ".job",
                     trainingJob(j == 'a' ? 6000 : 100 + 20 * (j - 'a'), "xor-in.txt", stem));
             list += " " + stem + ".job";
         }
         d.write("repeat.txt", list + "\n");
     }},
    {"a job file that cannot be opened",
     "1",
     1,
     {"c.w", "c.log", "d.rep", "d.w"},
     [](const ScratchDir& d) {
         xorData(d);
         for (const char* j : {"a", "c", "d"}) {
             d.write(std::string(j) + ".job", trainingJob(300, "xor-in.txt", j));
         }
         d.write("repeat.txt", "4 a.job missing.job c.job d.job\n");
     }},
    {"the same job twice, and two jobs with one weights file",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(300, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(100, "xor-in.txt", "b"));
         d.write("c.job", "700 0 4 2 5 1 xor-in.txt xor-out.txt b.w c.rep c.log 1 1 1 0.7 0.7\n");
         d.write("repeat.txt", "5 a.job b.job a.job c.job b.job\n");
     }},
    {"a job that learns from the log of the job before",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(8, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(500, "a.log", "b"));
         d.write("repeat.txt", "2 a.job b.job\n");
     }},
    // a's report replaces b.job, which then names no setting.
    {"a job file written by the job before",
     "1",
     1,
     {"b.w", "b.log"},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(50, "xor-in.txt", "a", "b.job"));
         d.write("b.job", trainingJob(50, "xor-in.txt", "b"));
         d.write("repeat.txt", "2 a.job b.job\n");
     }},
    {"a report that cannot be created",
     "1",
     1,
     {"c.rep", "c.w", "b.log"},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(300, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(300, "xor-in.txt", "b", "no/such/dir/b.rep"));
         d.write("c.job", trainingJob(300, "xor-in.txt", "c"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     }},
    {"weights that cannot be written after training",
     "1",
     1,
     {"c.rep", "c.log"},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(300, "xor-in.txt", "a"));
         d.write("b.job",
                 "300 0 4 2 3 1 xor-in.txt xor-out.txt no/dir/b.w b.rep b.log 1 1 1 1 1\n");
         d.write("c.job", trainingJob(300, "xor-in.txt", "c"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     }},
    {"a short data file warns and the batch goes on; a job reads its own report",
     "1",
     1,
     {"c.rep"},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("short.txt", "0 1 1\n");
         d.write("a.job", trainingJob(100, "short.txt", "a"));
         d.write("b.job", trainingJob(100, "b.rep", "b"));
         d.write("c.job", trainingJob(100, "xor-in.txt", "c"));
         d.write("repeat.txt", "3 a.job b.job c.job\n");
     }},
    {"more jobs counted than named",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(100, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(150, "xor-in.txt", "b"));
         d.write("repeat.txt", "4 a.job b.job\n");
     }},
    {"evaluations in a chain, and one that cannot be opened",
     "2",
     1,
     {"c.res", "c.mrep"},
     [](const ScratchDir& d) {
         d.write("x.txt", "0 0\n0 1\n1 0\n1 1\n0.5 0.25\n");
         d.write("w1.txt", "0.5 -0.25 1 2 -1 0.75 0.1 0.2 -0.3 1.5 -2 0.5 0.05\n");
         d.write("w2.txt", "2 -1 0.3\n");
         // b takes a's results as its inputs.
         d.write("a.ev", "5 2 3 1 x.txt w1.txt a.res a.mrep 1.0\n");
         d.write("b.ev", "5 1 1 1 a.res w2.txt b.res b.mrep 0.5\n");
         d.write("c.ev", "5 2 3 1 x.txt w1.txt c.res c.mrep 1.0\n");
         d.write("calrep.txt", "4 a.ev b.ev gone.ev c.ev\n");
     }},
#ifndef _WIN32
    // The job before writes a weights file that the next learns from, under
    // another spelling of its name: the next must wait for it whatever the
    // spelling. The first job is long, so that a next one that did not wait
    // would read its inputs before they exist.
    {"a file named through a symbolic link",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.w", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n");
         std::filesystem::create_symlink("a.w", d.path() / "link.w");
         d.write("a.job", trainingJob(200000, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(100, "link.w", "b"));
         d.write("repeat.txt", "2 a.job b.job\n");
     }},
    {"a file named through a hard link",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.w", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n");
         std::filesystem::create_hard_link(d.path() / "a.w", d.path() / "hard.w");
         d.write("a.job", trainingJob(200000, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(100, "hard.w", "b"));
         d.write("repeat.txt", "2 a.job b.job\n");
     }},
#endif
    {"a file yet to be created, named with ./ before it",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("a.job", trainingJob(200000, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(100, "./a.w", "b"));
         d.write("repeat.txt", "2 a.job b.job\n");
     }},
    {"a file named through a directory and back",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         std::filesystem::create_directory(d.path() / "sub");
         d.write("a.job", trainingJob(200000, "xor-in.txt", "a"));
         d.write("b.job", trainingJob(100, "sub/../a.w", "b"));
         d.write("repeat.txt", "2 a.job b.job\n");
     }},
#ifndef _WIN32
    // The job file is read once: a second read of standard input would find
    // it empty. (Windows has no name for standard input.)
    {"a job file that is standard input",
     "1",
     0,
     {},
     [](const ScratchDir& d) {
         xorData(d);
         d.write("repeat.txt", "1 /dev/stdin\n");
     }},
#endif
};

// The names of the files that differ between two trees, or that only one of
// them has (the files themselves may be megabytes of log).
std::string differingFiles(const Files& a, const Files& b) {
    std::string names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) {
            names += name + " ";
        }
    }
    for (const auto& [name, bytes] : b) {
        if (a.find(name) == a.end()) {
            names += name + " ";
        }
    }
    return names;
}

// What a case gives its program on standard input.
std::string inputOf(const Case& c) {
    return std::string(c.name).find("standard input") != std::string::npos
               ? trainingJob(300, "xor-in.txt", "s")
               : "";
}

TEST(Jobs, SeveralAtOnceGiveWhatOneByOneGives) {
    for (const Case& c : kCases) {
        ScratchDir one;
        c.setup(one);
        const auto expected =
            runProgram(one.path(), inputOf(c), {"--mode", c.mode, "--jobs", "1"});
        ASSERT_EQ(expected.status, c.status) << c.name << "\n" << expected.out;
        const Files expectedFiles = filesIn(one.path());
        for (const std::string& name : c.absent) {
            EXPECT_FALSE(one.exists(name)) << c.name << ": " << name;
        }
        for (const char* jobs : {"2", "3", "8"}) {
            ScratchDir many;
            c.setup(many);
            const auto got =
                runProgram(many.path(), inputOf(c), {"--mode", c.mode, "--jobs", jobs});
            EXPECT_EQ(got.status, expected.status) << c.name << " --jobs " << jobs;
            EXPECT_EQ(got.out, expected.out) << c.name << " --jobs " << jobs;
            // The jobs' summaries among them, whose times alone differ.
            EXPECT_EQ(testing::maskTimes(got.err), testing::maskTimes(expected.err))
                << c.name << " --jobs " << jobs;
            EXPECT_EQ(differingFiles(filesIn(many.path()), expectedFiles), "")
                << c.name << " --jobs " << jobs;
        }
    }
}

}  // namespace
}  // namespace tormil
