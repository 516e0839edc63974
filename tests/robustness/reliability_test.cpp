// Nothing lost, nothing blocked: every output is replaced whole or not at
// all, a job never writes over its own inputs, no input or output makes the
// program wait forever, and a signal or a console that has gone ends a
// batch cleanly. The cases run the built program as a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#endif

namespace tormil {
namespace {

using testing::cp;
using testing::Files;
using testing::filesIn;
using testing::runProgram;
using testing::ScratchDir;

void xorData(const ScratchDir& d) {
    d.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
}

std::string trainingJob(int steps, const std::string& files) {
    return std::to_string(steps) + " 0 4 2 3 1 " + files + " 1.0 0.9 0.9 0.5 0.5\n";
}

std::string sameFileMessage(const std::string& job, const std::string& output,
                            const std::string& other) {
    return cp(texts::systemError) + job + cp(texts::outputSameOpen) + output +
           cp(texts::outputSameMiddle) + other + cp(texts::outputSameClose);
}

// A job whose outputs would destroy one of its own files is refused before
// it writes anything. Today's faults: a report named like the weights file
// overwrote the trained weights, and a log named repeat.txt destroyed the
// list file.
TEST(Reliability, AJobNeverWritesOverItsOwnFiles) {
    const struct {
        const char* what;
        const char* mode;
        std::string job;      // the job file's settings
        std::string message;  // the end of standard output
    } cases[] = {
        {"a report named like the weights file", "1",
         trainingJob(50, "in.txt out.txt w.txt w.txt log.txt"),
         sameFileMessage("job.txt", "w.txt", "w.txt")},
        {"a log named like the list file", "1",
         trainingJob(50, "in.txt out.txt w.txt r.txt repeat.txt"),
         sameFileMessage("job.txt", "repeat.txt", "repeat.txt")},
        {"weights named like the teacher inputs, spelt otherwise", "1",
         trainingJob(50, "in.txt out.txt ./in.txt r.txt log.txt"),
         sameFileMessage("job.txt", "./in.txt", "in.txt")},
        {"a log named like the job file", "1",
         trainingJob(50, "in.txt out.txt w.txt r.txt sub/../job.txt"),
         sameFileMessage("job.txt", "sub/../job.txt", "job.txt")},
        {"a result file named like the input data", "2",
         "4 2 3 1 in.txt weights.txt in.txt model.txt 1.0\n",
         sameFileMessage("job.txt", "in.txt", "in.txt")},
        {"a model report named like the weights file", "2",
         "4 2 3 1 in.txt weights.txt result.txt weights.txt 1.0\n",
         sameFileMessage("job.txt", "weights.txt", "weights.txt")},
    };
    for (const auto& c : cases) {
        for (const char* jobs : {"1", "3"}) {
            ScratchDir dir;
            xorData(dir);
            std::filesystem::create_directory(dir.path() / "sub");
            dir.write("weights.txt", "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1 1.1 1.2 1.3\n");
            dir.write("job.txt", c.job);
            dir.write(c.mode[0] == '1' ? "repeat.txt" : "calrep.txt", "1 job.txt\n");
            const Files before = filesIn(dir.path());
            const auto run = runProgram(dir.path(), "", {"--mode", c.mode, "--jobs", jobs});
            const std::string what = std::string(c.what) + ", --jobs " + jobs;
            EXPECT_EQ(run.status, 1) << what;
            ASSERT_GE(run.out.size(), c.message.size()) << what << run.out;
            EXPECT_EQ(run.out.substr(run.out.size() - c.message.size()), c.message) << what;
            // Nothing written at all: every file as it was, and no new one.
            EXPECT_TRUE(filesIn(dir.path()) == before) << what;
        }
    }
}

// The learning curve that --plot draws is an output like the job's others:
// named like the list file (log "jobs", list "jobs.svg"), it refuses the job
// before anything is written. The picture used to replace the list file,
// with status 0.
TEST(Reliability, APictureNeverWritesOverTheListFile) {
    for (const char* jobs : {"1", "3"}) {
        ScratchDir dir;
        xorData(dir);
        dir.write("job.txt", trainingJob(50, "in.txt out.txt w.txt r.txt jobs"));
        dir.write("jobs.svg", "1 job.txt\n");
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "",
                                    {"--mode", "1", "--list", "jobs.svg", "--plot", "--jobs", jobs});
        EXPECT_EQ(run.status, 1) << jobs;
        const std::string message = sameFileMessage("job.txt", "jobs.svg", "jobs.svg");
        ASSERT_GE(run.out.size(), message.size()) << jobs << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << jobs;
        EXPECT_TRUE(filesIn(dir.path()) == before) << jobs;
    }
}

// Two jobs of a list may still name the same output, and a later job may
// overwrite what an earlier one wrote.
TEST(Reliability, JobsOfABatchMayStillShareOutputs) {
    ScratchDir dir;
    xorData(dir);
    dir.write("a.job", trainingJob(50, "in.txt out.txt w.txt r.txt log.txt"));
    dir.write("b.job", trainingJob(80, "in.txt out.txt w.txt r.txt log.txt"));
    dir.write("repeat.txt", "2 a.job b.job\n");
    const auto run = runProgram(dir.path(), "", {"--mode", "1"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string log = dir.read("log.txt");
    EXPECT_EQ(log.substr(0, 2), "1\t");
    EXPECT_NE(log.find("\n80\t"), std::string::npos);
}

#ifndef _WIN32

using testing::ChildOptions;
using testing::ChildProcess;
using testing::runChild;
using testing::temporariesIn;


ChildOptions inDirectory(const ScratchDir& dir, const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.directory = dir.path();
    options.arguments = arguments;
    return options;
}

// A result file that cannot be written in full (here past the process's
// limit on a file's size, as a full disk would stop it) leaves the result
// file of the previous run whole, and no temporary file behind.
TEST(Reliability, AnOutputIsReplacedWholeOrNotAtAll) {
    ScratchDir dir;
    std::string inputs;
    for (int i = 0; i < 20000; ++i) {
        inputs += std::to_string(i % 7) + " " + std::to_string(i % 5) + "\n";
    }
    dir.write("in.txt", inputs);
    dir.write("weights.txt", "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1 1.1 1.2 1.3\n");
    dir.write("job.txt", "20000 2 3 1 in.txt weights.txt result.txt model.txt 1.0\n");
    dir.write("calrep.txt", "1 job.txt\n");
    dir.write("result.txt", "the previous result\n");
    ASSERT_EQ(chmod(dir.file("result.txt").c_str(), 0640), 0);
    ChildOptions options = inDirectory(dir, {"--mode", "2"});
    options.fileSizeLimit = 64 * 1024;
    const auto limited = runChild(options);
    EXPECT_EQ(limited.run.status, 1);
    EXPECT_NE(limited.run.out.find(cp(texts::reasonTooLarge)), std::string::npos)
        << limited.run.out;
    EXPECT_EQ(dir.read("result.txt"), "the previous result\n");
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
    // Without the limit it is replaced, and keeps its permission bits.
    const auto whole = runChild(inDirectory(dir, {"--mode", "2"}));
    EXPECT_EQ(whole.run.status, 0) << whole.run.out;
    const std::string result = dir.read("result.txt");
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 20000);
    struct stat status;
    ASSERT_EQ(stat(dir.file("result.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
}

// A directory that refuses new files, whose outputs are there already and
// may be written: a job in its turn writes them in place, as it always
// could, and a job that would run ahead of its turn waits for it, so that
// --jobs gives what one by one gives. Made so with the immutable flag for
// root, whom the permission bits do not stop, and with the bits otherwise.
class ClosedDirectory {
  public:
    explicit ClosedDirectory(const std::string& path) : path_(path) {
        if (geteuid() != 0) {
            closed_ = chmod(path_.c_str(), 0555) == 0;
            return;
        }
        closed_ = setImmutable(true);
    }
    ~ClosedDirectory() {
        if (geteuid() != 0) {
            chmod(path_.c_str(), 0755);
            return;
        }
        setImmutable(false);
    }
    ClosedDirectory(const ClosedDirectory&) = delete;
    ClosedDirectory& operator=(const ClosedDirectory&) = delete;

    // Whether new files are refused there now.
    bool closed() const {
        const std::string probe = path_ + "/probe";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            close(fd);
            unlink(probe.c_str());
        }
        return closed_ && fd < 0;
    }

  private:
    bool setImmutable(bool on) const {
        bool done = false;
#ifdef FS_IOC_SETFLAGS
        const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) {
            close(fd);
        }
#else
        (void)on;
#endif
        return done;
    }

    std::string path_;
    bool closed_ = false;
};

TEST(Reliability, ADirectoryThatRefusesNewFilesIsWrittenInPlace) {
    Files results[2];
    const std::vector<std::string> ways[] = {{"--mode", "1"}, {"--mode", "1", "--jobs", "2"}};
    for (int k = 0; k < 2; ++k) {
        ScratchDir dir;
        xorData(dir);
        std::filesystem::create_directory(dir.path() / "out");
        for (const char* name : {"out/b.w", "out/b.rep", "out/b.log"}) {
            dir.write(name, "the previous version\n");
        }
        dir.write("a.job", trainingJob(200, "in.txt out.txt a.w a.rep a.log"));
        dir.write("b.job", trainingJob(200, "in.txt out.txt out/b.w out/b.rep out/b.log"));
        dir.write("repeat.txt", "2 a.job b.job\n");
        {
            const ClosedDirectory closed(dir.file("out"));
            if (!closed.closed()) {
                GTEST_SKIP() << "no way to close a directory here";
            }
            const auto run = runProgram(dir.path(), "", ways[k]);
            EXPECT_EQ(run.status, 0) << ways[k].size() << run.out;
            EXPECT_EQ(run.out.find(cp(texts::systemError)), std::string::npos) << run.out;
        }
        results[k] = filesIn(dir.path() / "out");
        EXPECT_NE(results[k].at("b.w"), "the previous version\n");
    }
    EXPECT_EQ(results[1], results[0]);
}

// No input or output makes the program wait forever. Each case ends within
// seconds; today the FIFOs blocked for good, and so did a picture of a log
// that reads back endless bytes.
TEST(Reliability, NothingBlocksForever) {
    const struct {
        const char* what;
        std::string job;
        std::string list;
        std::vector<std::string> arguments;
        int status;
        std::string outputEnd;  // how standard output ends
    } cases[] = {
        {"a teacher file that is a FIFO with no writer",
         trainingJob(50, "fifo out.txt w.txt r.txt log.txt"), "1 job.txt\n", {"--mode", "1"}, 1,
         cp(texts::systemError) + "fifo" + cp(texts::noValueRead)},
        {"a list file that is a FIFO with no writer", trainingJob(50, "in.txt out.txt w r l"),
         "", {"--mode", "1", "--list", "fifo"}, 1, ""},
        {"a log that is a FIFO with no reader", trainingJob(50, "in.txt out.txt w.txt r.txt fifo"),
         "1 job.txt\n", {"--mode", "1"}, 1,
         cp(texts::systemError) + "fifo" + cp(texts::notWritten) + cp(texts::reasonNoReader) +
             cp(texts::reasonClose)},
        {"a log on /dev/zero, drawn with --plot",
         trainingJob(50, "in.txt out.txt w.txt r.txt /dev/zero"), "1 job.txt\n",
         {"--mode", "1", "--plot"}, 0, cp(texts::allDone) + "\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        xorData(dir);
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        dir.write("job.txt", c.job);
        if (!c.list.empty()) {
            dir.write("repeat.txt", c.list);
        }
        ChildProcess child(inDirectory(dir, c.arguments));
        const auto ended = child.waitAtMost(20);
        ASSERT_FALSE(ended.timedOut) << c.what;
        EXPECT_EQ(ended.run.status, c.status) << c.what << "\n" << ended.run.out;
        const std::string& out = ended.run.out;
        ASSERT_GE(out.size(), c.outputEnd.size()) << c.what << out;
        EXPECT_EQ(out.substr(out.size() - c.outputEnd.size()), c.outputEnd) << c.what;
        if (c.outputEnd.empty()) {
            EXPECT_EQ(out, "") << c.what;  // a list with no count: nothing run
        }
    }
}

// A long training job, stopped by a signal while it runs: the program ends
// with 128 + the signal's number, its report and weights keep their previous
// versions, no temporary file is left, and a line on standard error names
// the job and says what its log holds. SIGHUP (a lost ssh session) stops it
// as SIGTERM does, and so does SIGQUIT, which then still ends the program by
// itself (its core dump is the operator's). Both used to end it at once,
// with no word and temporary files left.
TEST(Reliability, ASignalStopsTheBatchCleanly) {
    const struct {
        int signal;
        const char* jobs;
        bool logInPlace;  // the job ran in its turn, its log written as it grew
    } cases[] = {{SIGINT, "1", true},  {SIGTERM, "1", true}, {SIGTERM, "2", false},
                 {SIGHUP, "1", true},  {SIGHUP, "2", false}, {SIGQUIT, "1", true},
                 {SIGQUIT, "2", false}};
    for (const auto& c : cases) {
        ScratchDir dir;
        xorData(dir);
        dir.write("a.job", trainingJob(100000000, "in.txt out.txt w.txt r.txt log.txt"));
        dir.write("b.job", trainingJob(100, "in.txt out.txt w2.txt r2.txt log2.txt"));
        dir.write("repeat.txt", "2 a.job b.job\n");
        dir.write("w.txt", "the previous weights\n");
        dir.write("r.txt", "the previous report\n");
        dir.write("log.txt", "the previous log\n");
        ChildProcess child(inDirectory(dir, {"--mode", "1", "--jobs", c.jobs}));
        // Stopped once it is well into its steps: its log has grown, or (a
        // job run ahead of its turn, its log held back) it has trained for a
        // third of a second of processor time. Not after a time by the
        // clock: on a loaded machine a sanitizer build may still be starting
        // then, before the first job is under way.
        std::error_code noSize;
        testing::waitUntil(20, [&] {
            return c.logInPlace
                       ? std::filesystem::file_size(dir.path() / "log.txt", noSize) > 100000 &&
                             !noSize
                       : testing::processorSeconds(child.pid()) >= 0.3;
        });
        child.signal(c.signal);
        const auto ended = child.waitAtMost(20);
        const std::string what = std::to_string(c.signal) + " --jobs " + c.jobs;
        ASSERT_FALSE(ended.timedOut) << what;
        EXPECT_EQ(ended.run.status, 128 + c.signal) << what;
        EXPECT_EQ(dir.read("w.txt"), "the previous weights\n") << what;
        EXPECT_EQ(dir.read("r.txt"), "the previous report\n") << what;
        EXPECT_FALSE(dir.exists("w2.txt")) << what;
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
        const std::string& err = ended.run.err;
        EXPECT_EQ(err.rfind(cp(texts::stopOpen) + "a.job" + cp(texts::stopFilesKept), 0), 0u)
            << what << err;
        if (c.logInPlace) {
            // The log holds as many steps as the line says.
            const std::string log = dir.read("log.txt");
            const auto lines = std::count(log.begin(), log.end(), '\n');
            EXPECT_NE(err.find(cp(texts::stopLogOpen) + "log.txt" + cp(texts::stopLogMiddle) +
                               std::to_string(lines) + cp(texts::stopLogClose)),
                      std::string::npos)
                << what << err;
        } else {
            EXPECT_EQ(dir.read("log.txt"), "the previous log\n") << what;
        }
    }
}

// A console that cannot be written (a pipe whose reader has gone, as after
// `tormil --mode 1 | head -1`, or a full device) no longer ends the batch:
// every job runs, and the program ends with status 1 and a line on
// standard error. Today SIGPIPE ended it after the first job, status 141.
TEST(Reliability, ABrokenConsoleStillFinishesTheBatch) {
    for (const auto output : {ChildOptions::Output::closedPipe, ChildOptions::Output::fullDevice}) {
        ScratchDir dir;
        xorData(dir);
        std::string list = "3";
        for (const char* j : {"a", "b", "c"}) {
            dir.write(std::string(j) + ".job",
                      trainingJob(200, std::string("in.txt out.txt ") + j + ".w " + j + ".r " +
                                           j + ".log"));
            list += std::string(" ") + j + ".job";
        }
        dir.write("repeat.txt", list + "\n");
        ChildOptions options = inDirectory(dir, {"--mode", "1"});
        options.standardOutput = output;
        const auto ended = runChild(options);
        EXPECT_EQ(ended.run.status, 1);
        for (const char* file : {"a.w", "b.w", "c.w", "c.log"}) {
            EXPECT_TRUE(dir.exists(file)) << file;
        }
        // The last line of standard error, after the jobs' summaries.
        const std::string& err = ended.run.err;
        const std::size_t at = err.rfind(cp(texts::consoleNotWritten));
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
        EXPECT_EQ(err.find('\n', at), err.size() - 1) << err;
    }
}

// A data file that cannot be opened keeps its message on the console, and
// standard error gives the system's reason: a symbolic link loop, a name too
// long, a name with a NUL byte cannot be passed to the system at all.
TEST(Reliability, AnInputThatCannotBeOpenedSaysWhy) {
    const std::string longName(300, 'n');
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"loop", cp(texts::reasonLoop)},
        {longName, cp(texts::reasonNameTooLong)},
        {"missing.txt", cp(texts::reasonNoEntry)},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        xorData(dir);
        ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
        dir.write("job.txt", trainingJob(10, c.name + " out.txt w.txt r.txt l.txt"));
        dir.write("repeat.txt", "1 job.txt\n");
        const auto run = runProgram(dir.path(), "", {"--mode", "1"});
        EXPECT_EQ(run.status, 1) << c.name;
        const std::string message = cp(texts::systemError) + c.name + cp(texts::fileNotOpened);
        ASSERT_GE(run.out.size(), message.size());
        EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message) << c.name;
        EXPECT_EQ(run.err, cp(texts::whyNotOpenedOpen) + c.name + cp(texts::whyNotOpenedMiddle) +
                               c.reason + "\n" + message)
            << c.name;
    }
}

// Names shown on the console cannot drive the terminal: their control bytes
// are written escaped. On a UTF-8 console a CP932 name is converted.
TEST(Reliability, NamesOnTheConsoleAreShownSafely) {
    ScratchDir dir;
    xorData(dir);
    dir.write("repeat.txt", "1 \x1b[2Jgone\x95\\.txt\n");
    const auto cp932 = runProgram(dir.path(), "", {"--mode", "1"});
    EXPECT_EQ(cp932.status, 1);
    EXPECT_EQ(cp932.out.find('\x1b'), std::string::npos);
    EXPECT_NE(cp932.out.find("\\x1B[2Jgone\x95\\.txt"), std::string::npos) << cp932.out;
    const auto utf8 = runProgram(dir.path(), "", {"--mode", "1"}, "C.UTF-8");
    EXPECT_NE(utf8.out.find("\\x1B[2Jgone\xe8\xa1\xa8.txt"), std::string::npos) << utf8.out;
}

#endif

}  // namespace
}  // namespace tormil
