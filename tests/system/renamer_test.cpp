// The renamer: what its own calls failing makes of a replacement, what is
// left when the program is killed while a rename is in its hands, and what
// the renamer holds and ignores.
#include "system/renamer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system/file_calls.h"
#include "system/file_replace.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

using testing::ScratchDir;

std::vector<std::string> entries(const ScratchDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int failWith(int error) {
    errno = error;
    return -1;
}

ino_t inodeOf(const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat(name.c_str(), &status), 0) << name;
    return status.st_ino;
}

// Writes bytes as the new version of name through replacement, to the end:
// 0, or the error of the step that failed.
int replace(Replacement& replacement, const std::string& name, const std::string& bytes) {
    int error = 0;
    std::FILE* file = replacement.create(name, error, WriteMode::binary);
    if (file == nullptr) {
        return error;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        return EIO;
    }
    if (!replacement.flush(error) || !replacement.complete(error)) {
        return error;
    }
    return 0;
}

// The renamer's own calls, failed or cut short on purpose, and what the
// replacement of an existing file comes to. Where the renamer dies with the
// rename in its hands, the program finishes it itself, whatever the renamer
// had done.
TEST(Renamer, WhatItsCallsDoIsWhatTheReplacementSays) {
    enum class Ends { old, renamed, inPlace };
    const struct {
        const char* what;
        std::function<void(FileCalls&)> inject;  // into the renamer's calls
        int error;                               // what the replacement says
        Ends ends;
        bool programRenames;  // the program made the rename itself
    } cases[] = {
        {"nothing fails", [](FileCalls&) {}, 0, Ends::renamed, false},
        {"the rename fails",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EIO); };
         },
         EIO, Ends::old, false},
        {"the rename is refused, as a sticky directory refuses it",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EPERM); };
         },
         0, Ends::inPlace, false},
        {"the link fails",
         [](FileCalls& c) {
             c.linkAt = [](int, const char*, int, const char*, int) { return failWith(ENOSPC); };
         },
         ENOSPC, Ends::old, false},
        {"the first name is taken",
         [](FileCalls& c) {
             const auto real = c.linkAt;
             auto taken = std::make_shared<bool>(true);
             c.linkAt = [real, taken](int a, const char* b, int d, const char* e, int f) {
                 if (*taken) {
                     *taken = false;
                     return failWith(EEXIST);
                 }
                 return real(a, b, d, e, f);
             };
         },
         0, Ends::renamed, false},
        {"the renamer dies before the link",
         [](FileCalls& c) {
             c.linkAt = [](int, const char*, int, const char*, int) -> int { _exit(0); };
         },
         0, Ends::renamed, true},
        {"the renamer dies between the link and the rename",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) -> int { _exit(0); };
         },
         0, Ends::renamed, true},
        {"the renamer dies after the rename, before it answers",
         [](FileCalls& c) {
             const auto real = c.renameAt;
             c.renameAt = [real](int a, const char* b, int d, const char* e) -> int {
                 real(a, b, d, e);
                 _exit(0);
             };
         },
         0, Ends::renamed, false},
    };
    for (const auto& c : cases) {
        FileCalls renamerCalls = systemFileCalls();
        c.inject(renamerCalls);
        Renamer renamer(renamerCalls);
        ASSERT_TRUE(renamer.running()) << c.what;
        // The program's own links and renames are counted: they are made
        // only where the renamer could not finish.
        int programRenames = 0;
        FileCalls programCalls = systemFileCalls();
        const auto realRename = programCalls.renameAt;
        programCalls.renameAt = [&](int a, const char* b, int d, const char* e) {
            ++programRenames;
            return realRename(a, b, d, e);
        };
        ScratchDir dir;
        dir.write("out.txt", "the old version\n");
        const ino_t before = inodeOf(dir.file("out.txt"));
        Replacement replacement(programCalls, renamer);
        EXPECT_EQ(replace(replacement, dir.file("out.txt"), "the new version\n"), c.error)
            << c.what;
        EXPECT_EQ(dir.readBytes("out.txt"),
                  c.ends == Ends::old ? "the old version\n" : "the new version\n")
            << c.what;
        if (c.ends != Ends::old) {
            EXPECT_EQ(inodeOf(dir.file("out.txt")) == before, c.ends == Ends::inPlace) << c.what;
        }
        EXPECT_EQ(programRenames > 0, c.programRenames) << c.what;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.txt"}) << c.what;
    }
}

// A renamer that has gone is not asked again: the next replacement renames
// in the program.
TEST(Renamer, OneThatHasGoneIsNotAskedAgain) {
    FileCalls renamerCalls = systemFileCalls();
    renamerCalls.renameAt = [](int, const char*, int, const char*) -> int { _exit(0); };
    Renamer renamer(renamerCalls);
    ScratchDir dir;
    for (const char* bytes : {"first\n", "second\n"}) {
        dir.write("out.txt", "old\n");
        Replacement replacement(systemFileCalls(), renamer);
        EXPECT_EQ(replace(replacement, dir.file("out.txt"), bytes), 0) << bytes;
        EXPECT_EQ(dir.readBytes("out.txt"), bytes);
        EXPECT_FALSE(renamer.running()) << bytes;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.txt"}) << bytes;
    }
}

// Waits for fd to be readable while process program runs, for at most a
// minute: true when it is; false when it is not, or the program has ended
// (status then says how).
bool readableWhileRunning(int fd, pid_t program, int& status) {
    for (int waited = 0; waited < 60000; waited += 10) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10) == 1) {
            return true;
        }
        if (waitpid(program, &status, WNOHANG) == program) {
            return false;
        }
    }
    return false;
}

// The program killed with SIGKILL while the renamer holds its rename, held
// there on purpose: before the link, or between the link and the rename.
// The renamer finishes it all the same, and then ends: the file is its new
// version, and no temporary is left beside it.
TEST(Renamer, FinishesARenameHandedOverBeforeTheProgramWasKilled) {
    for (const bool afterTheLink : {false, true}) {
        const std::string what = afterTheLink ? "held after the link" : "held before the link";
        ScratchDir dir;
        dir.write("out.txt", "the old version\n");
        // The renamer says that it holds the rename through one FIFO, and
        // waits for the other to be closed: FIFOs by name, as it keeps no
        // descriptor of the program's.
        ScratchDir fifos;
        const std::string holding = fifos.file("holding");
        const std::string go = fifos.file("go");
        ASSERT_EQ(mkfifo(holding.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
        const auto hold = [holding, go] {
            const pid_t self = getpid();
            const int out = open(holding.c_str(), O_WRONLY);
            if (out < 0 || write(out, &self, sizeof self) != sizeof self) {
                _exit(1);
            }
            close(out);
            const int in = open(go.c_str(), O_RDONLY);
            char byte = 0;
            while (in >= 0 && read(in, &byte, 1) > 0) {
            }
        };
        FileCalls renamerCalls = systemFileCalls();
        if (afterTheLink) {
            const auto real = renamerCalls.renameAt;
            renamerCalls.renameAt = [real, hold](int a, const char* b, int d, const char* e) {
                hold();
                return real(a, b, d, e);
            };
        } else {
            const auto real = renamerCalls.linkAt;
            renamerCalls.linkAt = [real, hold](int a, const char* b, int d, const char* e, int f) {
                hold();
                return real(a, b, d, e, f);
            };
        }
        const int told = open(holding.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(told, 0);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // The program: it hands the rename over and waits, to be killed.
            Renamer renamer(renamerCalls);
            Replacement replacement(systemFileCalls(), renamer);
            replace(replacement, dir.file("out.txt"), "the new version\n");
            _exit(renamer.running() ? 3 : 4);
        }
        pid_t renamerPid = -1;
        int status = 0;
        const bool handedOver = readableWhileRunning(told, program, status) &&
                                read(told, &renamerPid, sizeof renamerPid) == sizeof renamerPid;
        close(told);
        if (!handedOver) {
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
            FAIL() << what << ": the program did not hand the rename over, status " << status;
        }
        kill(program, SIGKILL);
        ASSERT_EQ(waitpid(program, &status, 0), program);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what;
        if (afterTheLink) {
            // What a program that renames itself would leave if killed now.
            EXPECT_EQ(entries(dir).size(), 2u) << what;
        }
        const int release = open(go.c_str(), O_WRONLY);
        ASSERT_GE(release, 0);
        close(release);
        EXPECT_TRUE(testing::waitForEnd(renamerPid, 60)) << what << ": the renamer did not end";
        EXPECT_EQ(dir.readBytes("out.txt"), "the new version\n") << what;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.txt"}) << what;
    }
}

// The descriptors of a process, each with what it leads to.
std::vector<std::string> descriptorsOf(pid_t pid) {
    std::vector<std::string> found;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        found.push_back(entry.path().filename().string() + " " +
                        (target.rfind("socket:", 0) == 0 ? "socket" : target));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The signals a process ignores, from /proc.
unsigned long long ignoredSignals(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    EXPECT_NE(status, nullptr);
    unsigned long long mask = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "SigIgn: %llx", &mask) == 1) {
            break;
        }
    }
    if (status != nullptr) {
        std::fclose(status);
    }
    return mask;
}

// The renamer keeps nothing of the program's open (a pipe it held would not
// reach its end while the renamer lives), ignores the signals the program
// survives, is out of the reach of its process group's signals, and ends
// when its socket does.
TEST(Renamer, HoldsOnlyItsSocketIgnoresWhatTheProgramSurvivesAndEndsWithIt) {
    ScratchDir dir;
    dir.write("held.txt", "");
    const int held = open(dir.file("held.txt").c_str(), O_RDONLY);  // not to be inherited
    ASSERT_GE(held, 0);
    pid_t pid = -1;
    {
        Renamer renamer;
        ASSERT_TRUE(renamer.running());
        pid = renamer.processId();
        // A hand-over first, so that the renamer is past its start.
        dir.write("out.txt", "old\n");
        Replacement replacement(systemFileCalls(), renamer);
        ASSERT_EQ(replace(replacement, dir.file("out.txt"), "new\n"), 0);
        EXPECT_EQ(descriptorsOf(pid), (std::vector<std::string>{"0 /dev/null", "1 /dev/null",
                                                                "2 /dev/null", "3 socket"}));
        const unsigned long long ignored = ignoredSignals(pid);
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            EXPECT_NE(ignored & (1ULL << (number - 1)), 0u) << "signal " << number;
        }
        EXPECT_NE(getsid(pid), getsid(0));
        EXPECT_NE(getpgid(pid), getpgid(0));
        // Signals that stop the program's batch do nothing to the renamer.
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            kill(pid, number);
        }
        dir.write("out.txt", "old\n");
        Replacement again(systemFileCalls(), renamer);
        EXPECT_EQ(replace(again, dir.file("out.txt"), "newer\n"), 0);
        EXPECT_TRUE(renamer.running());
        EXPECT_EQ(dir.readBytes("out.txt"), "newer\n");
    }
    close(held);
    // The renamer was this process's child, and has been waited for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tormil
