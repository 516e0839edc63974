#pragma once

#ifndef _WIN32

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

#include "system/file_calls.h"

namespace tormil {

// A small process of the program's own that puts complete files over
// existing ones, so that a program killed outright never leaves a temporary
// name behind.
//
// A complete unnamed temporary (see system/file_replace.h) cannot be linked
// straight over a file that exists: it is linked to a temporary name and
// then renamed over it, two calls with an instant between them in which the
// program may be killed. The renamer takes both: the program hands it the
// temporary's descriptor, the directory's and the two names over a socket,
// and waits for its answer. A program killed before the hand-over leaves
// the unnamed temporary, which the system removes; one killed after it
// leaves the renamer to finish the rename. Either way the file is its old
// version or its new one, and nothing is left beside it.
//
// The renamer is forked, so it must be started while the program has one
// thread. It ignores what the program survives (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGXFSZ) and job control's stops, and runs in a session
// of its own, so that a signal to the program's process group (a Ctrl-C, a
// shell's kill of the job, timeout(1)) never catches it half way. It holds
// its end of the socket and /dev/null as its standard streams, nothing
// else; it runs nothing else; it ends as soon as the socket reaches its end
// (the program has closed it, or has gone) and it has finished what it was
// given. A kill of every process of the program at once (a control group's,
// as Slurm's or systemd's) may still catch the renamer between its two
// calls: then a whole new version is left under the temporary name, beside
// the old file, as no system call puts a file over an existing name without
// naming it first.
class Renamer {
  public:
    // Starts the process, whose own links, renames and removals go through
    // calls (which it copies; a test fails or slows them on purpose).
    // running() is false where it cannot be started (no process or socket
    // to be had): renames then stay in the program.
    explicit Renamer(const FileCalls& calls = systemFileCalls());
    // Closes the socket, so that the process ends, and waits for it.
    ~Renamer();
    Renamer(const Renamer&) = delete;
    Renamer& operator=(const Renamer&) = delete;

    // True while the process takes renames: started, and not found gone.
    bool running() const { return running_.load(std::memory_order_relaxed); }
    // The process's id, or -1.
    pid_t processId() const { return pid_; }

    // What the renamer did with one hand-over.
    struct Answer {
        int error = 0;        // 0, or the errno of the call that failed
        bool linked = false;  // the link was made (and, after a failed
                              // rename, removed again)
        bool lost = false;    // the process has gone: the link and the
                              // rename may each have been made or not
    };

    // Hands over the complete file open as file (a temporary without a
    // name), to be linked as temporary in directory (a descriptor, O_PATH
    // serves) and renamed over leaf there; returns once the renamer has done
    // it. An exchange is a few microseconds, the link and the rename
    // included: exchanges from several threads take turns, and nothing slow
    // (writing or flushing a file, or the directory) is part of one.
    Answer rename(int file, int directory, const std::string& temporary, const std::string& leaf);

  private:
    std::mutex exchange_;
    int socket_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> running_{false};
};

// The program's renamer, for every replacement made with the system's own
// calls. Besides the stop request, it is the one thing the whole process
// shares, as there is one process to fork it from, once: while a
// ProgramRenamer lives, programRenamer() gives its renamer, and otherwise
// null. main makes one before anything else starts a thread. Where the
// system has no unnamed files, it starts none, as there is nothing to give
// it.
class ProgramRenamer {
  public:
    ProgramRenamer();
    ~ProgramRenamer();
    ProgramRenamer(const ProgramRenamer&) = delete;
    ProgramRenamer& operator=(const ProgramRenamer&) = delete;

  private:
    std::optional<Renamer> renamer_;
};

Renamer* programRenamer();

}  // namespace tormil

#endif
