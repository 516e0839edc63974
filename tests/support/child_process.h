#pragma once

// The built program started as a child process of the test (POSIX systems
// only), for tests that must signal it while it runs, bound its memory, or
// measure what it took.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_runner.h"

namespace tormil::testing {

struct ChildOptions {
    std::filesystem::path directory;     // the working directory
    std::vector<std::string> arguments;  // after the program's name
    std::string input;                   // standard input
    // A file to take standard input from instead (/dev/zero), when not empty.
    std::string inputFile;
    std::string locale = "C";
    // The child's limit on its address space (RLIMIT_AS), 0 for none.
    std::uint64_t addressSpaceLimit = 0;
    // Variables set besides LC_ALL and LANG.
    std::vector<std::pair<std::string, std::string>> environment;
    // Where standard output goes: a file the run gives back, /dev/full
    // (every write fails), a pipe whose reader has gone, or nowhere (the
    // descriptor closed).
    enum class Output { file, fullDevice, closedPipe, closed };
    Output standardOutput = Output::file;
    // Standard error goes where standard output goes, as after 2>&1 (the
    // run then gives both in out).
    bool errorToOutput = false;
    // The child's limit on the size of a file it writes (RLIMIT_FSIZE; it
    // ignores SIGXFSZ, so a write past it fails with EFBIG), 0 for none.
    std::uint64_t fileSizeLimit = 0;
    // A program the child is started through, with its arguments, the
    // program's own path and arguments following them (setpriv to run it as
    // another user, strace to fail its calls). The first word is a path.
    std::vector<std::string> launcher;
};

// The path of a program found on PATH, or empty when there is none.
std::string findProgram(const std::string& name);

// What one run of the child gave, and the most memory it held at once.
struct ChildRun {
    ProgramRun run;                   // status 128 + N for a child killed by signal N
    std::int64_t peakKilobytes = 0;   // its largest resident set
    bool timedOut = false;            // it was killed after waiting too long
};

class ChildProcess {
  public:
    // Starts the program. Its standard output and error go to files beside
    // the directory, never into it.
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    void signal(int number) const;
    // Waits for the child to end.
    ChildRun wait();
    // The same, for at most seconds: a child still running then is killed,
    // and the run says so.
    ChildRun waitAtMost(double seconds);

  private:
    int pid_ = -1;
    std::string stem_;
    bool waited_ = false;
};

// Starts the program and waits for it.
ChildRun runChild(const ChildOptions& options);

// Runs the program under strace where that works: the launcher's words
// (strace and its options for quiet output to nowhere, then those given),
// or empty where strace is not installed
// or cannot trace a program here, with reason set. What a traced run needs
// set goes into environment: a sanitizer build's leak checker traces the
// program itself at its end, which a program that strace traces cannot be.
std::vector<std::string> straceLauncher(const std::vector<std::string>& options,
                                        std::vector<std::pair<std::string, std::string>>& environment,
                                        std::string& reason);

// The processes whose parent is pid now, as /proc shows them (Linux); empty
// where there is no /proc.
std::vector<int> childrenOf(int pid);

// Waits until process pid has ended, whether or not it is a child of this
// one, for at most seconds: true when it has (a zombie has ended).
bool waitForEnd(int pid, double seconds);

// The processor time, user and system, that process pid has used so far,
// every thread's, in seconds, as /proc shows it (Linux); negative where it
// cannot be read (no /proc, or the process has gone). A test that must catch
// a program in the middle of its work waits for this rather than for the
// clock, which a loaded machine stretches without the program getting on.
double processorSeconds(int pid);

// Whether process pid has file open now, as /proc shows its descriptors
// (Linux; false elsewhere).
bool hasOpen(int pid, const std::filesystem::path& file);

// Whether process pid has a handler of its own for signal number now (the
// SigCgt mask of /proc's status; Linux, false elsewhere): a program that
// does is past the point where that signal would simply end it.
bool catches(int pid, int number);

// Calls ready() every millisecond for at most seconds: true once it holds,
// false when the time ran out first.
bool waitUntil(double seconds, const std::function<bool()>& ready);

#ifdef __linux__
// While one lives, a process orphaned anywhere below this one (the children
// of a program killed outright) becomes a child of this one instead of
// init's, so that a test can wait for what a killed program left running.
class OrphanCatcher {
  public:
    OrphanCatcher();
    // Waits for what is left, as waitForAll does, then lets orphans go to
    // init again.
    ~OrphanCatcher();
    OrphanCatcher(const OrphanCatcher&) = delete;
    OrphanCatcher& operator=(const OrphanCatcher&) = delete;

    struct Ended {
        std::vector<int> pids;  // every child that ended, in the order it did
        bool timedOut = false;  // some did not within the time, and were killed
    };
    // Waits for every child of this process that is not waited for yet (so
    // only after every ChildProcess has been waited for), for at most
    // seconds in all: a child still running then is killed.
    Ended waitForAll(double seconds);
};
#endif

}  // namespace tormil::testing
