#pragma once

#ifndef _WIN32

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "system/file_calls.h"

namespace tormil {

// A small process of the program's own that finishes a rename the program
// has begun, when the program is killed outright before it could.
//
// A complete unnamed temporary (see system/file_replace.h) cannot be linked
// straight over a file that exists: it is linked to a temporary name and
// then renamed over the file, two calls with an instant between them in
// which the program may be killed. Before the first, the program tells the
// renamer what it is about to do (the temporary's descriptor, the
// directory's, the two names) in one message over a socket; it never waits
// for the renamer. Should the socket end (the program has gone, and every
// call it was making with it), the renamer finishes every rename it was
// told of: where the temporary name still holds that file, it renames it
// over the destination and flushes the directory, or, where the destination
// is no longer the file the program was about to replace (someone has
// replaced it since) or the rename fails, removes the name. A rename that
// the program made, or whose name it removed, leaves nothing to finish; the
// program says which those are with its next message, so that the renamer
// can let their files go. So a program killed at any moment leaves every
// file its old version or its new one, and nothing beside it.
//
// The renamer is forked, so it must be started while the program has one
// thread; it is named "tormil-renamer" (ps, top). It ignores what the
// program survives (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ) and
// job control's stops, and runs in a session of its own, so that a signal to
// the program's process group (a Ctrl-C, a shell's kill of the job,
// timeout(1)) never reaches it: it is there to finish what such a kill
// leaves. It holds its end of the socket, /dev/null as its standard streams
// and the descriptors of the renames it was told of until told they are
// over, nothing else; it runs nothing else; it ends once the socket has
// ended and it has finished what was left. A kill of every process of
// the program at once (a control group's, as Slurm's or systemd's) may still
// catch the program between its two calls with the renamer gone too: then a
// whole new version is left under the temporary name, beside the old file,
// as no system call puts a file over an existing name without naming it
// first, and a process killed outright removes nothing.
class Renamer {
  public:
    // Starts the process, whose own renames, removals and flushes go through
    // calls (which it copies; a test fails them on purpose). running() is
    // false where it cannot be started (no process or socket to be had):
    // then nothing is finished after a kill.
    explicit Renamer(const FileCalls& calls = systemFileCalls());
    // Closes the socket, so that the process ends, and waits for it.
    ~Renamer();
    Renamer(const Renamer&) = delete;
    Renamer& operator=(const Renamer&) = delete;

    // True while the process is told of renames: started, and not found
    // gone.
    bool running() const { return running_.load(std::memory_order_relaxed); }
    // The process's id, or -1.
    pid_t processId() const { return pid_; }

    // Tells the renamer that the complete file open as file (without a
    // name) is about to be linked as temporary in directory (a descriptor;
    // O_PATH serves) and renamed over leaf there. Returns the number to give
    // done(), or 0 where the renamer could not be told (it is not running,
    // or has gone). Any thread may call it, and done(), at any time: it is
    // one message, sent whole, that waits for nothing but room in the
    // socket.
    std::uint64_t begin(int file, int directory, const std::string& temporary,
                        const std::string& leaf);
    // The rename numbered begun is over: made, failed, or its name removed
    // again. Sends nothing: the number goes with the next message. Nothing
    // for 0.
    void done(std::uint64_t begun);

  private:
    int socket_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> next_{1};
    std::mutex doneLock_;  // held only to add to or take done_
    std::vector<std::uint64_t> done_;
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
