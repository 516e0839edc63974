// A long batch: 200 training jobs of varied shapes and data, some listed
// twice, then 200 evaluation jobs over the networks they built, each batch in
// one run of the program, one job at a time and then four at a time. Every
// output file must be present and equal to what the same job writes when it
// runs alone, and the program must end normally; under the sanitizer build
// that also means it freed everything it allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "evaluation/evaluation_job.h"
#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"

#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/support/child_process.h"
#endif
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/working_dir.h"
#include "text/text_writer.h"
#include "text/texts.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::ScratchDir;
using testing::WorkingDir;

constexpr int kDistinctJobs = 180;
constexpr int kListed = 200;

// A fixed stream of small numbers, so the batch is the same on every run.
class Draw {
  public:
    int below(int n) {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int>((state_ >> 16) % static_cast<std::uint32_t>(n));
    }
    template <std::size_t N>
    const char* pick(const char* const (&options)[N]) {
        return options[below(static_cast<int>(N))];
    }

  private:
    std::uint32_t state_ = 20240601u;
};

struct SoakJob {
    std::string id;
    int dataCount, inputUnits, hiddenUnits, outputUnits;
    std::string trainingJob, teacherInputs, teacherOutputs, evaluationJob;
    bool shortInputs = false, shortOutputs = false;
};

// count values in [0, 1], or fewer (but at least one) when short.
std::string values(Draw& draw, int count, bool& isShort) {
    int written = count;
    isShort = count > 1 && draw.below(5) == 0;
    if (isShort) {
        written = 1 + draw.below(count - 1);
    }
    std::string text;
    for (int i = 0; i < written; ++i) {
        text += std::to_string(draw.below(1001) / 1000.0);
        text += (i + 1) % 3 == 0 ? "\n" : " ";
    }
    return text;
}

std::vector<SoakJob> makeJobs() {
    Draw draw;
    std::vector<SoakJob> jobs;
    for (int i = 0; i < kDistinctJobs; ++i) {
        SoakJob j;
        j.id = "j" + std::to_string(i);
        j.dataCount = draw.below(8);
        j.inputUnits = draw.below(5);
        j.hiddenUnits = draw.below(6);
        j.outputUnits = draw.below(4);
        const int steps = draw.below(42) - 1;
        const char* const cutoffs[] = {"0", "0.001", "0.05", "1"};
        const char* const temperatures[] = {"1", "0.5", "2", "1.0e0"};
        const char* const rates[] = {"0.5", "0.9", "0.1", "1"};
        j.teacherInputs = values(draw, j.dataCount * j.inputUnits, j.shortInputs);
        j.teacherOutputs = values(draw, j.dataCount * j.outputUnits, j.shortOutputs);
        const std::string temperature = draw.pick(temperatures);
        j.trainingJob = std::to_string(steps) + " " + draw.pick(cutoffs) + "\n" +
                        std::to_string(j.dataCount) + " " + std::to_string(j.inputUnits) + " " +
                        std::to_string(j.hiddenUnits) + " " + std::to_string(j.outputUnits) + "\n" +
                        j.id + ".in " + j.id + ".out " + j.id + ".w " + j.id + ".rep " + j.id +
                        ".log\n" + temperature + " " + draw.pick(rates) + " " + draw.pick(rates) +
                        " " + draw.pick(rates) + " " + draw.pick(rates) + "\n";
        j.evaluationJob = std::to_string(j.dataCount) + " " + std::to_string(j.inputUnits) + " " +
                          std::to_string(j.hiddenUnits) + " " + std::to_string(j.outputUnits) +
                          " " + j.id + ".in " + j.id + ".w " + j.id + ".res " + j.id + ".mrep " +
                          temperature + "\n";
        jobs.push_back(j);
    }
    return jobs;
}

// Every job in order, and twenty of them once more at scattered places.
std::vector<int> listOrder() {
    std::vector<int> order;
    Draw draw;
    for (int i = 0; i < kDistinctJobs; ++i) {
        order.push_back(i);
        if (i % 9 == 4) {
            order.push_back(draw.below(i + 1));
        }
    }
    return order;
}

std::string listFile(const std::vector<SoakJob>& jobs, const std::vector<int>& order,
                     const char* suffix) {
    std::string text = std::to_string(order.size()) + "\n";
    for (const int i : order) {
        text += jobs[static_cast<std::size_t>(i)].id + suffix + "\n";
    }
    return text;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Every job's files, and the two list files in the given order, in dir.
void writeBatch(ScratchDir& dir, const std::vector<SoakJob>& jobs, const std::vector<int>& order) {
    for (const SoakJob& j : jobs) {
        dir.write(j.id + ".t", j.trainingJob);
        dir.write(j.id + ".e", j.evaluationJob);
        dir.write(j.id + ".in", j.teacherInputs);
        dir.write(j.id + ".out", j.teacherOutputs);
    }
    dir.write("repeat.txt", listFile(jobs, order, ".t"));
    dir.write("calrep.txt", listFile(jobs, order, ".e"));
}

TEST(Soak, TwoHundredJobsEachAsIfAlone) {
    const std::vector<SoakJob> jobs = makeJobs();
    const std::vector<int> order = listOrder();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kListed));

    ScratchDir batch;
    writeBatch(batch, jobs, order);

    const auto trained = testing::runProgram(batch.path(), "1\n\n");
    ASSERT_EQ(trained.status, 0) << trained.err;
    EXPECT_NE(
        trained.out.find(std::to_string(kListed) + std::string(texts::trainingProgressLast.cp932)),
        std::string::npos);
    const auto evaluated = testing::runProgram(batch.path(), "2\n\n");
    ASSERT_EQ(evaluated.status, 0) << evaluated.err;
    EXPECT_NE(evaluated.out.find(std::to_string(kListed) +
                                 std::string(texts::evaluationProgressLast.cp932)),
              std::string::npos);

    // One warning per short teacher file each time its job runs. An input
    // file short for training is short for evaluation too, as the shapes
    // agree.
    std::size_t shortTraining = 0;
    std::size_t shortEvaluation = 0;
    for (const int i : order) {
        const SoakJob& j = jobs[static_cast<std::size_t>(i)];
        shortTraining += (j.shortInputs ? 1 : 0) + (j.shortOutputs ? 1 : 0);
        shortEvaluation += j.shortInputs ? 1 : 0;
    }
    // Counted by their own words: the files are laid out three values to a
    // line whatever the shape, which may get a word of its own.
    const std::string warning(texts::shortFileNeeded.cp932);
    EXPECT_EQ(countOf(trained.err, warning), shortTraining);
    EXPECT_GT(shortTraining, 10u);

    for (const SoakJob& j : jobs) {
        WorkingDir alone;
        alone.write("job.t", j.trainingJob);
        alone.write("job.e", j.evaluationJob);
        alone.write(j.id + ".in", j.teacherInputs);
        alone.write(j.id + ".out", j.teacherOutputs);
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        RandomGenerator generator;
        ASSERT_EQ(testing::trainFromFile("job.t", generator, console, diagnostics), JobStatus::done)
            << j.id;
        ASSERT_EQ(testing::evaluateFromFile("job.e", console, diagnostics), JobStatus::done) << j.id;
        for (const char* suffix : {".rep", ".log", ".w", ".mrep", ".res"}) {
            const std::string name = j.id + suffix;
            ASSERT_TRUE(batch.exists(name)) << name;
            EXPECT_EQ(batch.read(name), alone.read(name)) << name << " of\n" << j.trainingJob;
        }
    }
    EXPECT_EQ(countOf(evaluated.err, warning), shortEvaluation);

    // The same batches with four jobs at a time write the same files.
    ScratchDir parallel;
    writeBatch(parallel, jobs, order);
    const std::vector<std::string> fourAtOnce = {"--jobs", "4"};
    const auto trainedTogether = testing::runProgram(parallel.path(), "1\n\n", fourAtOnce);
    ASSERT_EQ(trainedTogether.status, 0) << trainedTogether.err;
    EXPECT_EQ(trainedTogether.out, trained.out);
    const auto evaluatedTogether = testing::runProgram(parallel.path(), "2\n\n", fourAtOnce);
    ASSERT_EQ(evaluatedTogether.status, 0) << evaluatedTogether.err;
    EXPECT_EQ(evaluatedTogether.out, evaluated.out);
    for (const SoakJob& j : jobs) {
        for (const char* suffix : {".rep", ".log", ".w", ".mrep", ".res"}) {
            const std::string name = j.id + suffix;
            EXPECT_EQ(parallel.read(name), batch.read(name)) << name << ", four jobs at once";
        }
    }
}

#ifndef _WIN32
// The same batches killed with SIGKILL at fifty random moments, one job at a
// time and then four at a time, and run again after: whenever the program is
// killed, every report, weights file and result file is either its version
// from before the batch or its version from the batch, whole; never a part
// of one.
//
// On Linux a temporary has no name until it is complete, and the program's
// renamer finishes a rename over an existing file that the kill caught half
// way: once the renamer has ended too, no kill leaves a temporary. Elsewhere
// a kill may leave some, named from the start, which are removed here.
//
// The batch is the first eighty jobs of the list (repeats among them), so
// that a hundred kills take seconds, not minutes.
TEST(Soak, KilledAtRandomMomentsEveryFileIsOldOrNewWhole) {
    const std::vector<SoakJob> jobs = makeJobs();
    std::vector<int> order = listOrder();
    order.resize(80);
    // The jobs listed, each once.
    std::vector<SoakJob> listed;
    for (int i = 0; i < kDistinctJobs; ++i) {
        if (std::find(order.begin(), order.end(), i) != order.end()) {
            listed.push_back(jobs[static_cast<std::size_t>(i)]);
        }
    }
    Draw draw;
#ifdef __linux__
    // The renamer of a killed program becomes this process's child, to be
    // waited for.
    testing::OrphanCatcher orphans;
#endif
    for (const char* atOnce : {"1", "4"}) {
        const std::vector<std::string> training = {"--mode", "1", "--jobs", atOnce};
        const std::vector<std::string> evaluation = {"--mode", "2", "--jobs", atOnce};
        // The new versions, and how long each batch takes.
        ScratchDir finished;
        writeBatch(finished, jobs, order);
        const auto timed = [&](const std::vector<std::string>& arguments) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(testing::runProgram(finished.path(), "", arguments).status, 0);
            return std::chrono::steady_clock::now() - start;
        };
        const auto trainingLength = timed(training);
        const auto evaluationLength = timed(evaluation);

        ScratchDir dir;
        writeBatch(dir, jobs, order);
        const auto old = [](const std::string& name) { return "the old " + name + "\n"; };
        for (const SoakJob& j : listed) {
            for (const char* suffix : {".rep", ".w", ".log", ".mrep", ".res"}) {
                dir.write(j.id + suffix, old(j.id + suffix));
            }
        }
        const auto killAndCheck = [&](const std::vector<std::string>& arguments,
                                      std::chrono::steady_clock::duration length,
                                      const std::vector<const char*>& suffixes) {
            testing::ChildOptions options;
            options.directory = dir.path();
            options.arguments = arguments;
            testing::ChildProcess child(options);
            const auto moment = length * draw.below(1000) / 1000;
            std::this_thread::sleep_for(moment);
            child.signal(SIGKILL);
            child.wait();
#ifdef __linux__
            ASSERT_FALSE(orphans.waitForAll(60).timedOut) << "a renamer did not end";
#endif
            const std::string when = std::string("--jobs ") + atOnce + ", a kill at " +
                                     std::to_string(std::chrono::duration<double>(moment).count()) +
                                     " s";
            for (const SoakJob& j : listed) {
                for (const char* suffix : suffixes) {
                    const std::string name = j.id + suffix;
                    const std::string bytes = dir.read(name);
                    EXPECT_TRUE(bytes == old(name) || bytes == finished.read(name))
                        << name << " after " << when << ":\n" << bytes;
                }
            }
            const std::vector<std::string> left = testing::temporariesIn(dir.path());
#ifdef __linux__
            EXPECT_EQ(left, std::vector<std::string>{}) << "after " << when;
#endif
            for (const std::string& temporary : left) {
                std::filesystem::remove(dir.path() / temporary);
            }
        };
        for (int kill = 0; kill < 25; ++kill) {
            killAndCheck(training, trainingLength, {".rep", ".w"});
        }
        ASSERT_EQ(testing::runProgram(dir.path(), "", training).status, 0);
        for (int kill = 0; kill < 25; ++kill) {
            killAndCheck(evaluation, evaluationLength, {".mrep", ".res"});
        }
        ASSERT_EQ(testing::runProgram(dir.path(), "", evaluation).status, 0);
        for (const SoakJob& j : listed) {
            for (const char* suffix : {".rep", ".w", ".log", ".mrep", ".res"}) {
                EXPECT_EQ(dir.read(j.id + suffix), finished.read(j.id + suffix)) << j.id + suffix;
            }
        }
    }
}
#endif

}  // namespace
}  // namespace tormil
