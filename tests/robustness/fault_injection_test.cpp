// Output files that cannot be written: a full device, a name that is a
// directory, a name in a directory that does not exist. The program must say
// which file and why, end with status 1 at once, and leave the files of the
// jobs before it as they were. Nothing here depends on permission bits, so
// it holds when run as root.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// The program's words for the errors these faults give.
std::string reasonText(int error) {
    switch (error) {
        case ENOSPC:
            return cp(texts::reasonNoSpace);
        case EISDIR:
            return cp(texts::reasonIsDirectory);
        case ENOENT:
            return cp(texts::reasonNoEntry);
        case EACCES:
            return cp(texts::reasonAccess);
        default:
            ADD_FAILURE() << "a fault that gives error " << error;
            return "";
    }
}


// The output names of one training job ("t" files) or evaluation job ("e").
struct Names {
    std::string report, log, weights, result;
};

std::string trainingJob(const Names& n) {
    return "30 0 4 2 3 1 in.txt out.txt " + n.weights + " " + n.report + " " + n.log +
           " 1.0 0.9 0.9 0.5 0.5\n";
}

std::string evaluationJob(const Names& n) {
    return "4 2 3 1 in.txt fixed.w " + n.result + " " + n.report + " 1.0\n";
}

void writeData(const ScratchDir& dir) {
    dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0\n1\n1\n0\n");
    dir.write("fixed.w", "0.1\t-0.2\n0.3\t0.4\n-0.5\t0.6\n0.1\n0.2\n0.3\n1\t-1\t0.5\n-0.25\n");
}

// A device on which every write fails for want of space.
#ifdef __linux__
constexpr bool kFullDevice = true;
#else
constexpr bool kFullDevice = false;
#endif

enum class Kind { trainingReport, log, weights, evaluationReport, result };
enum class Fault { fullDevice, directory, missingDirectory };

struct Case {
    Kind kind;
    Fault fault;
    int jobs;  // jobs of the batch run at once (--jobs)
};

const char* kindName(Kind k) {
    switch (k) {
        case Kind::trainingReport:
            return "construction report";
        case Kind::log:
            return "learning-status log";
        case Kind::weights:
            return "weights file";
        case Kind::evaluationReport:
            return "model report";
        case Kind::result:
            return "result file";
    }
    return "";
}

const char* faultName(Fault f) {
    switch (f) {
        case Fault::fullDevice:
            return "/dev/full";
        case Fault::directory:
            return "a directory";
        case Fault::missingDirectory:
            return "in a missing directory";
    }
    return "";
}

class FaultInjection : public ::testing::TestWithParam<Case> {};

TEST_P(FaultInjection, NamesTheFileEndsWithStatusOneAndKeepsEarlierFiles) {
    const Case c = GetParam();
    if (c.fault == Fault::fullDevice && !kFullDevice) {
        GTEST_SKIP() << "this system has no /dev/full";
    }
    const bool training =
        c.kind == Kind::trainingReport || c.kind == Kind::log || c.kind == Kind::weights;

    // The bad name.
    std::string bad;
    switch (c.fault) {
        case Fault::fullDevice:
            bad = "/dev/full";
            break;
        case Fault::directory:
            bad = "taken";
            break;
        case Fault::missingDirectory:
            bad = "nowhere/file.txt";
            break;
    }

    const Names good{"a.rep", "a.log", "a.w", "a.res"};
    Names faulty{"b.rep", "b.log", "b.w", "b.res"};
    std::string* target = nullptr;
    switch (c.kind) {
        case Kind::trainingReport:
        case Kind::evaluationReport:
            target = &faulty.report;
            break;
        case Kind::log:
            target = &faulty.log;
            break;
        case Kind::weights:
            target = &faulty.weights;
            break;
        case Kind::result:
            target = &faulty.result;
            break;
    }
    *target = bad;

    // What the good job writes when it runs alone.
    ScratchDir alone;
    writeData(alone);
    ScratchDir dir;
    writeData(dir);
    dir.write("a.job", training ? trainingJob(good) : evaluationJob(good));
    dir.write("b.job", training ? trainingJob(faulty) : evaluationJob(faulty));
    alone.write("a.job", training ? trainingJob(good) : evaluationJob(good));
    const std::string list = training ? "repeat.txt" : "calrep.txt";
    alone.write(list, "1 a.job");
    // The good job comes first and again after the faulty one, which must
    // never run.
    dir.write(list, "3 a.job b.job a.job");
    if (c.fault == Fault::directory) {
        std::filesystem::create_directory(dir.path() / bad);
    }
    // The system's reason for the name, in the program's words: a full
    // device opens and fails when written; the others do not open. A
    // directory is one on every system (Windows itself says only "access
    // denied" of it).
    int error = ENOSPC;
    if (c.fault == Fault::directory) {
        error = EISDIR;
    } else if (c.fault != Fault::fullDevice) {
        errno = 0;
        std::FILE* probe = std::fopen((dir.path() / bad).string().c_str(), "w");
        ASSERT_EQ(probe, nullptr);
        error = errno;
    }
    const std::string reason = reasonText(error);
    const std::string input = training ? "1\n\n" : "2\n\n";
    ASSERT_EQ(runProgram(alone.path(), input).status, 0);

    // Jobs run ahead of their turn hold their files until the jobs before
    // them are done; a failure calls them off, and nothing of theirs may show.
    const std::vector<std::string> arguments =
        c.jobs > 1 ? std::vector<std::string>{"--jobs", std::to_string(c.jobs)}
                   : std::vector<std::string>{};
    const auto run = runProgram(dir.path(), input, arguments);
    const std::string what = std::string(kindName(c.kind)) + " " + faultName(c.fault) + ", " +
                             std::to_string(c.jobs) + " at once";
    EXPECT_EQ(run.status, 1) << what;
    const std::string message =
        cp(texts::systemError) + bad + cp(texts::notWritten) + reason + cp(texts::reasonClose);
    ASSERT_GE(run.out.size(), message.size()) << what;
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << what;
    // One job done, then the failure: no second progress line, no closing.
    EXPECT_EQ(run.out.find(cp(texts::allDone)), std::string::npos) << what;
    EXPECT_EQ(run.out.find(cp(texts::closing)), std::string::npos) << what;

    for (const std::string& name :
         training ? std::vector<std::string>{good.report, good.log, good.weights}
                  : std::vector<std::string>{good.report, good.result}) {
        EXPECT_EQ(dir.read(name), alone.read(name)) << what << ": " << name;
    }
    // The failed job stops at the failure: what it would write later is not
    // written.
    if (c.kind == Kind::trainingReport) {
        EXPECT_FALSE(dir.exists("b.log")) << what;
    }
    if (c.kind == Kind::trainingReport || c.kind == Kind::log) {
        EXPECT_FALSE(dir.exists("b.w")) << what;
    }
    if (c.kind == Kind::evaluationReport) {
        EXPECT_FALSE(dir.exists("b.res")) << what;
    }
    if (c.fault == Fault::directory) {
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() / bad)) << what;
    }
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (Kind k :
         {Kind::trainingReport, Kind::log, Kind::weights, Kind::evaluationReport, Kind::result}) {
        for (Fault f : {Fault::fullDevice, Fault::directory, Fault::missingDirectory}) {
            for (int jobs : {1, 3}) {
                cases.push_back({k, f, jobs});
            }
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const char* kinds[] = {"TrainingReport", "Log", "Weights", "EvaluationReport", "Result"};
    const char* faults[] = {"FullDevice", "Directory", "MissingDirectory"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) +
           faults[static_cast<int>(info.param.fault)] +
           (info.param.jobs > 1 ? "Jobs" + std::to_string(info.param.jobs) : "");
}

INSTANTIATE_TEST_SUITE_P(EveryOutputFile, FaultInjection, ::testing::ValuesIn(allCases()),
                         caseName);

// A learning-status log meets the full device while training still runs, as
// soon as its first buffer is written out: with a step limit of 2^31 - 1 and a
// cut-off of 0 this job would otherwise train for hours.
TEST(FaultInjectionLongLog, FullDeviceDuringTraining) {
    if (!kFullDevice) {
        GTEST_SKIP() << "this system has no /dev/full";
    }
    ScratchDir dir;
    writeData(dir);
    dir.write("a.job",
              "2147483647 0 4 2 3 1 in.txt out.txt a.w a.rep /dev/full 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "1 a.job");
    const auto run = runProgram(dir.path(), "1\n\n");
    EXPECT_EQ(run.status, 1);
    const std::string message = cp(texts::systemError) + "/dev/full" + cp(texts::notWritten) +
                                reasonText(ENOSPC) + cp(texts::reasonClose);
    ASSERT_GE(run.out.size(), message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
    EXPECT_FALSE(dir.exists("a.w"));
}

}  // namespace
}  // namespace tormil
