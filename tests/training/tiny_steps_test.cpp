// Jobs whose samples fit in one lane block run their steps in batches; what
// anyone can see of a job must stay that of the step-by-step loop: every
// log line, a stop at the very step (the cut-off, the batch calling the job
// off), a log that fails at the step it fails at, and every step reported to
// the observers (the progress display).
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "job/compute_options.h"
#include "job/job_environment.h"
#include "job/output_sink.h"
#include "numeric/random_generator.h"
#include "tests/support/data_text.h"
#include "tests/support/working_dir.h"
#include "text/number_format.h"
#include "text/text_writer.h"
#include "training/tiny_steps.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::dataText;
using testing::WorkingDir;

struct Shape {
    int inputs, hidden, outputs, samples;
};

std::string realText(double v) {
    char text[kMaxRealText];
    return std::string(text, formatReal(v, text));
}

// The cut-off with every digit it needs, so that the job reads that double.
std::string exactText(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

std::string jobText(const Shape& s, int steps, double cutoff, const std::string& log = "log.txt") {
    return std::to_string(steps) + " " + exactText(cutoff) + "\n" + std::to_string(s.samples) +
           " " + std::to_string(s.inputs) + " " + std::to_string(s.hidden) + " " +
           std::to_string(s.outputs) + "\nin.txt out.txt w.txt rep.txt " + log +
           "\n1.0 0.9 0.8 0.5 0.6\n";
}

void writeTeacher(WorkingDir& dir, const Shape& s) {
    dir.write("in.txt", dataText(std::int64_t{s.samples} * s.inputs, 11, 0, 5));
    dir.write("out.txt", dataText(std::int64_t{s.samples} * s.outputs, 23, 0, 5));
}

// What a run showed: its status, every observer event in order, the
// console, and the files it left.
struct JobRun {
    JobStatus status = JobStatus::failed;
    std::vector<std::string> events;
    std::vector<double> errors;  // each step's exact mean error
    std::string console;
    std::string log;
    std::string weights;
};

// Trains job.txt; when cancelAt > 0 the batch calls the job off as the
// observers hear of that step, as a batch does from another thread.
JobRun train(const WorkingDir& dir, const ComputeOptions& compute, std::int32_t cancelAt = 0) {
    JobRun run;
    TextWriter console = TextWriter::memory();
    TextWriter diagnostics = TextWriter::memory();
    TrainingSettings settings;
    EXPECT_EQ(readTrainingSettings("job.txt", console, diagnostics, settings), JobStatus::done);
    std::atomic<bool> cancel{false};
    TrainingObservers observers;
    observers.onStart = [&](const std::string& log, std::int32_t limit) {
        run.events.push_back("start " + log + " " + std::to_string(limit));
    };
    observers.onStep = [&](std::int32_t step, double error) {
        run.events.push_back(std::to_string(step) + " " + realText(error));
        run.errors.push_back(error);
        if (step == cancelAt) {
            cancel.store(true);
        }
    };
    observers.onFinish = [&](TrainingStop stop) {
        run.events.push_back("finish " + std::to_string(static_cast<int>(stop)));
    };
    OutputSink disk = OutputSink::inTurn();
    MemoryBudget memory(0);
    RandomGenerator generator;
    {
        JobEnvironment environment(compute, console, diagnostics, disk, memory, &cancel);
        run.status = runTrainingJob("job.txt", settings, environment, generator, observers);
    }
    run.status = disk.settle(run.status, console);
    run.console = console.contents();
    run.log = dir.exists("log.txt") ? dir.read("log.txt") : "<none>";
    run.weights = dir.exists("w.txt") ? dir.read("w.txt") : "<none>";
    return run;
}

ComputeOptions reference() {
    ComputeOptions compute;
    compute.engine = Engine::reference;
    return compute;
}

ComputeOptions fastOn(InstructionSet isa) {
    ComputeOptions compute;
    compute.isa = isa;
    compute.threads = 1;
    return compute;
}

void expectSameRun(const JobRun& got, const JobRun& want, const std::string& what) {
    EXPECT_EQ(got.status, want.status) << what;
    EXPECT_EQ(got.events, want.events) << what;
    EXPECT_EQ(got.console, want.console) << what;
    EXPECT_EQ(got.log, want.log) << what;
    EXPECT_EQ(got.weights, want.weights) << what;
}

const Shape kShapes[] = {
    {2, 4, 1, 4},  // one full block
    {1, 1, 1, 1},  // one sample, three empty lanes
    {3, 9, 5, 3},  // wider layers than the block
};

TEST(TinySteps, TheseJobsRunInBatches) {
    WorkingDir dir;
    for (const Shape& s : kShapes) {
        writeTeacher(dir, s);
        dir.write("job.txt", jobText(s, 10, 0));
        TextWriter console = TextWriter::memory();
        TrainingSettings settings;
        ASSERT_EQ(readTrainingSettings("job.txt", console, console, settings), JobStatus::done);
        TrainingJob job(settings);
        ASSERT_EQ(job.allocate("job.txt", console, TeacherData::Layout::blocks), JobStatus::done);
        EXPECT_TRUE(TinySteps::suits(job, 1));
        EXPECT_FALSE(TinySteps::suits(job, 2));
        job.release();
    }
}

// Many batches, every instruction set: the same log, weights and reports.
TEST(TinySteps, EveryStepAsTheStepByStepLoopTakesIt) {
    WorkingDir dir;
    for (const Shape& s : kShapes) {
        writeTeacher(dir, s);
        // Short of a batch, one batch exactly, and several with a remainder.
        for (const int steps : {3, TinySteps::kBatch, 3 * TinySteps::kBatch + 7}) {
            dir.write("job.txt", jobText(s, steps, 0));
            const JobRun want = train(dir, reference());
            ASSERT_EQ(want.status, JobStatus::done) << want.console;
            ASSERT_EQ(want.errors.size(), static_cast<std::size_t>(steps));
            for (const InstructionSet isa : availableInstructionSets()) {
                expectSameRun(train(dir, fastOn(isa)), want,
                              jobText(s, steps, 0) + instructionSetName(isa));
            }
        }
    }
}

// The cut-off reached at a step inside a batch, at a batch's last and first
// step: the log ends at that step, the weights are those after the step
// before it.
TEST(TinySteps, StopAtTheCutOffStep) {
    WorkingDir dir;
    const Shape s = kShapes[0];
    writeTeacher(dir, s);
    const int limit = 4 * TinySteps::kBatch;
    dir.write("job.txt", jobText(s, limit, 0));
    const JobRun all = train(dir, reference());
    ASSERT_EQ(all.errors.size(), static_cast<std::size_t>(limit));
    for (const int step : {1, 100, TinySteps::kBatch, TinySteps::kBatch + 1, 3 * TinySteps::kBatch}) {
        // Just above that step's error: the first error below it ends the job.
        const double cutoff = std::nextafter(all.errors[static_cast<std::size_t>(step - 1)], 1.0);
        std::size_t stopsAt = 0;
        while (!(all.errors[stopsAt] < cutoff)) {
            ++stopsAt;
        }
        dir.write("job.txt", jobText(s, limit, cutoff));
        const JobRun want = train(dir, reference());
        ASSERT_EQ(want.status, JobStatus::done);
        ASSERT_EQ(want.errors.size(), stopsAt + 1) << step;
        for (const InstructionSet isa : availableInstructionSets()) {
            expectSameRun(train(dir, fastOn(isa)), want,
                          "cut-off at step " + std::to_string(step) + " " + instructionSetName(isa));
        }
    }
}

// Called off at a step (as a batch does when a job before it fails, or on a
// signal): the job ends after that very step and fails without a message.
TEST(TinySteps, CalledOffAtTheStepItHears) {
    WorkingDir dir;
    const Shape s = kShapes[0];
    writeTeacher(dir, s);
    dir.write("job.txt", jobText(s, 4 * TinySteps::kBatch, 0));
    for (const int step : {1, 2, TinySteps::kBatch, TinySteps::kBatch + 1, 700}) {
        const JobRun want = train(dir, reference(), step);
        ASSERT_EQ(want.status, JobStatus::failed);
        ASSERT_EQ(want.errors.size(), static_cast<std::size_t>(step));
        EXPECT_EQ(want.console, "");
        for (const InstructionSet isa : availableInstructionSets()) {
            expectSameRun(train(dir, fastOn(isa), step), want,
                          "called off at step " + std::to_string(step) + " " +
                              instructionSetName(isa));
        }
    }
}

#ifdef __linux__
// The log on a full device fails when its first buffer is written out,
// thousands of steps in: the job stops at that step, the observers have heard
// of every step before it and of no other, and the message names the file.
TEST(TinySteps, LogFailsAtTheStepItFails) {
    WorkingDir dir;
    const Shape s = kShapes[0];
    writeTeacher(dir, s);
    dir.write("job.txt", jobText(s, 20000, 0, "/dev/full"));
    const JobRun want = train(dir, reference());
    ASSERT_EQ(want.status, JobStatus::failed);
    // Well inside the limit, and not at a batch's edge by luck alone.
    ASSERT_GT(want.errors.size(), std::size_t{1000});
    ASSERT_LT(want.errors.size(), std::size_t{19000});
    EXPECT_NE(want.console.find("/dev/full"), std::string::npos);
    for (const InstructionSet isa : availableInstructionSets()) {
        expectSameRun(train(dir, fastOn(isa)), want,
                      std::string("full device ") + instructionSetName(isa));
    }
}
#endif

}  // namespace
}  // namespace tormil
