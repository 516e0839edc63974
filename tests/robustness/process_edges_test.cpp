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
// stay blocked until a second signal killed it, with no word. The same for
// a list file whose writer has sent the count but not the names: the batch
// stops before any job. With jobs run ahead of their turn it used to say
// that everything was done, and end with status 0.
TEST(ProcessEdges, AStopEndsAReadThatWaitsForItsWriter) {
    enum class Fifo { teacher, jobFile, list };
    const struct {
        const char* what;
        const char* jobs;
        Fifo fifo;
    } cases[] = {
        {"a teacher file, one job at a time", "1", Fifo::teacher},
        {"a teacher file, jobs run ahead of their turn", "2", Fifo::teacher},
        {"the job file", "1", Fifo::jobFile},
        {"the list file, one job at a time", "1", Fifo::list},
        {"the list file, jobs run ahead of their turn", "2", Fifo::list},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeData(dir);
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        // The writer: open, and silent (after the list's count).
        const int writer = open(dir.file("fifo").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        if (c.fifo == Fifo::list) {
            ASSERT_EQ(write(writer, "1\n", 2), 2);
        }
        dir.write("b.job", trainingJob(50, std::string(c.fifo == Fifo::teacher ? "fifo" : "in.txt") +
                                               " out.txt w.txt r.txt l.txt"));
        dir.write("repeat.txt", c.fifo == Fifo::jobFile ? "1 fifo\n" : "1 b.job\n");
        dir.write("w.txt", "the previous weights\n");
        dir.write("r.txt", "the previous report\n");
        std::vector<std::string> arguments = {"--mode", "1", "--jobs", c.jobs};
        if (c.fifo == Fifo::list) {
            arguments.insert(arguments.end(), {"--list", "fifo"});
        }
        ChildProcess child(inDirectory(dir, arguments));
        // Into its wait for the writer: the FIFO open, with the batch's
        // handler of the signal in place (the list's count is read before
        // the batch begins, where a signal still ends the program at once),
        // and a moment more for the read to begin (a stop before it is
        // caught as well).
        EXPECT_TRUE(testing::waitUntil(20, [&] {
            return testing::hasOpen(child.pid(), dir.file("fifo")) &&
                   testing::catches(child.pid(), SIGTERM);
        })) << c.what << ": the program never waited on the FIFO in its batch";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        child.signal(SIGTERM);
        const auto ended = child.waitAtMost(10);
        close(writer);
        ASSERT_FALSE(ended.timedOut) << c.what;
        EXPECT_EQ(ended.run.status, 128 + SIGTERM) << c.what << "\n" << ended.run.out;
        const std::string said =
            c.fifo == Fifo::list
                ? cp(texts::stopBetweenJobs) + "\n"
                : cp(texts::stopOpen) + (c.fifo == Fifo::jobFile ? "fifo" : "b.job") +
                      cp(texts::stopFilesKept);
        EXPECT_EQ(ended.run.err.rfind(said, 0), 0u) << c.what << "\n" << ended.run.err;
        // Stopped, not failed, nor done: no failure message, and no word that
        // everything was done.
        EXPECT_EQ(ended.run.out.find(cp(texts::systemError)), std::string::npos)
            << c.what << "\n" << ended.run.out;
        EXPECT_EQ(ended.run.out.find(cp(texts::allDone)), std::string::npos)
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
