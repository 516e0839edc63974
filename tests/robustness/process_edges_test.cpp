// The edges of a process: a limit on a file's size, a read that waits for a
// writer when a stop is asked for, and a console that cannot take what the
// program prints. Each case runs the built program as a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#endif

namespace tormil {
namespace {

#ifndef _WIN32

using testing::ChildOptions;
using testing::ChildProcess;
using testing::cp;
using testing::runChild;
using testing::ScratchDir;
using testing::temporariesIn;

void writeData(const ScratchDir& dir) {
    dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
}

std::string trainingJob(int steps, const std::string& files) {
    return std::to_string(steps) + " 0 4 2 3 1 " + files + " 1.0 0.9 0.9 0.5 0.5\n";
}

ChildOptions inDirectory(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.directory = dir.path();
    options.arguments = arguments;
    return options;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A learning-status log that outgrows the process's limit on a file's size
// (ulimit -f) fails its write: the job says the file is too large, status 1,
// its weights keep their previous version and nothing is left beside them. SIGXFSZ used to kill the program: status 153, no word, and the
// report's temporary left.
TEST(ProcessEdges, AFileTooLargeFailsTheJob) {
    for (const char* jobs : {"1", "2"}) {
        ScratchDir dir;
        writeData(dir);
        dir.write("a.job", trainingJob(100000, "in.txt out.txt w.txt r.txt l.txt"));
        dir.write("repeat.txt", "1 a.job\n");
        dir.write("w.txt", "the previous weights\n");
        ChildOptions options = inDirectory(dir, {"--mode", "1", "--jobs", jobs});
        options.fileSizeLimit = 64 * 1024;
        const auto ended = runChild(options);
        EXPECT_EQ(ended.run.status, 1) << jobs;
        const std::string message = cp(texts::systemError) + "l.txt" + cp(texts::notWritten) +
                                    cp(texts::reasonTooLarge) + cp(texts::reasonClose);
        EXPECT_TRUE(endsWith(ended.run.out, message)) << jobs << "\n" << ended.run.out;
        EXPECT_EQ(dir.read("w.txt"), "the previous weights\n") << jobs;
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << jobs;
    }
}

// SIGTERM while a job reads a FIFO whose writer holds it open and sends
// nothing (a teacher file, or the job file itself): the program stops on
// that first signal, says so, and leaves the previous versions. It used to
// stay blocked until a second signal killed it, with no word.
TEST(ProcessEdges, AStopEndsAReadThatWaitsForItsWriter) {
    const struct {
        const char* what;
        const char* jobs;
        bool jobFileIsFifo;  // else the teacher inputs
    } cases[] = {
        {"a teacher file, one job at a time", "1", false},
        {"a teacher file, jobs run ahead of their turn", "2", false},
        {"the job file", "1", true},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeData(dir);
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        // The writer: open, and silent.
        const int writer = open(dir.file("fifo").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        dir.write("b.job", trainingJob(50, "fifo out.txt w.txt r.txt l.txt"));
        dir.write("repeat.txt", c.jobFileIsFifo ? "1 fifo\n" : "1 b.job\n");
        dir.write("w.txt", "the previous weights\n");
        dir.write("r.txt", "the previous report\n");
        ChildProcess child(inDirectory(dir, {"--mode", "1", "--jobs", c.jobs}));
        // Well into its wait for the writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        child.signal(SIGTERM);
        const auto ended = child.waitAtMost(10);
        close(writer);
        ASSERT_FALSE(ended.timedOut) << c.what;
        EXPECT_EQ(ended.run.status, 128 + SIGTERM) << c.what;
        const std::string job = c.jobFileIsFifo ? "fifo" : "b.job";
        EXPECT_EQ(ended.run.err.rfind(cp(texts::stopOpen) + job + cp(texts::stopFilesKept), 0), 0u)
            << c.what << "\n" << ended.run.err;
        // Stopped, not failed: no failure message.
        EXPECT_EQ(ended.run.out.find(cp(texts::systemError)), std::string::npos)
            << c.what << "\n" << ended.run.out;
        EXPECT_EQ(dir.read("w.txt"), "the previous weights\n") << c.what;
        EXPECT_EQ(dir.read("r.txt"), "the previous report\n") << c.what;
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << c.what;
    }
}

// What the program prints of its own outside a batch fails the run when the
// console cannot take it: --help and --version on a full device, and the
// plan of --split (whose lists are still written). --help and --split used
// to end with status 0, the plan lost.
TEST(ProcessEdges, PrintingToAConsoleThatFailsFailsTheRun) {
    const std::vector<std::string> runs[] = {
        {"--help"}, {"--version"}, {"--mode", "1", "--split", "2"}};
    for (const auto output : {ChildOptions::Output::fullDevice, ChildOptions::Output::closed}) {
        for (const auto& arguments : runs) {
            ScratchDir dir;
            dir.write("repeat.txt", "2 a.job b.job\n");
            ChildOptions options = inDirectory(dir, arguments);
            options.standardOutput = output;
            const auto ended = runChild(options);
            EXPECT_EQ(ended.run.status, 1) << arguments.front();
            if (arguments.size() > 1) {
                EXPECT_TRUE(dir.exists("repeat.shard-1-of-2.txt"));
            }
        }
    }
}

// A closed standard output is explained in the program's words, as every
// reason is: it used to say "(Bad file descriptor)".
TEST(ProcessEdges, AClosedConsoleIsExplainedInJapanese) {
    ScratchDir dir;
    writeData(dir);
    dir.write("a.job", trainingJob(20, "in.txt out.txt w.txt r.txt l.txt"));
    dir.write("repeat.txt", "1 a.job\n");
    ChildOptions options = inDirectory(dir, {"--mode", "1"});
    options.standardOutput = ChildOptions::Output::closed;
    const auto ended = runChild(options);
    EXPECT_EQ(ended.run.status, 1);
    EXPECT_TRUE(dir.exists("w.txt"));
    EXPECT_TRUE(endsWith(ended.run.err, cp(texts::consoleNotWritten) + cp(texts::reasonNotOpen) +
                                            cp(texts::reasonClose)))
        << ended.run.err;
}

#endif

}  // namespace
}  // namespace tormil
