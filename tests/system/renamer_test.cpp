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

using testing::namesIn;
using testing::ScratchDir;

int failWith(int error) {
    errno = error;
    return -1;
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

// Dies as SIGKILL kills: at once, with no handler or destructor run.
[[noreturn]] void killed() {
    raise(SIGKILL);
    _exit(1);  // not reached
}

// How a program with a renamer ended, and its renamer once it has too.
struct ProgramEnd {
    bool started = false;  // the program had its renamer
    int status = 0;        // the program's, as waitpid gives it
    bool renamerEnded = false;
};

// Runs body as a program of its own (a child process) with a renamer making
// renamerCalls, then waits for the program to end (as body ends it, or
// normally after it) and for the renamer.
ProgramEnd runAsProgram(const FileCalls& renamerCalls, const std::function<void(Renamer&)>& body) {
    ProgramEnd end;
    int told[2];
    if (pipe(told) != 0) {
        return end;
    }
    const pid_t program = fork();
    if (program == 0) {
        // The program: it says which process its renamer is, then runs.
        close(told[0]);
        Renamer renamer(renamerCalls);
        const pid_t pid = renamer.processId();
        if (!renamer.running() || write(told[1], &pid, sizeof pid) != sizeof pid) {
            _exit(3);
        }
        close(told[1]);
        body(renamer);
        _exit(0);
    }
    close(told[1]);
    pid_t renamer = -1;
    end.started = program > 0 && read(told[0], &renamer, sizeof renamer) == sizeof renamer;
    close(told[0]);
    if (program > 0) {
        waitpid(program, &end.status, 0);
    }
    end.renamerEnded = end.started && testing::waitForEnd(renamer, 60);
    return end;
}

bool killedBySigkill(int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A program killed at each moment of the replacement of an existing file,
// as it happens there (its own calls raise SIGKILL), with its renamer's
// calls as they are or failing: once the renamer has ended too, the file is
// its old version or its new one, and nothing is left beside it. Without a
// renamer, a kill between the link and the rename left the temporary's name.
TEST(Renamer, FinishesWhatAProgramKilledHalfWayLeft) {
    enum class Ends { old, renewed, another };
    const struct {
        const char* what;
        std::function<void(FileCalls&)> program;  // the moment it is killed
        std::function<void(FileCalls&)> renamer;  // its renamer's calls
        Ends ends;
        bool killed = true;
    } cases[] = {
        {"not killed", [](FileCalls&) {}, [](FileCalls&) {}, Ends::renewed, false},
        {"killed before the link",
         [](FileCalls& c) {
             c.linkAt = [](int, const char*, int, const char*, int) -> int { killed(); };
         },
         [](FileCalls&) {}, Ends::old},
        {"killed between the link and the rename",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) -> int { killed(); };
         },
         [](FileCalls&) {}, Ends::renewed},
        {"killed after the rename, before it told the renamer",
         [](FileCalls& c) {
             const auto real = c.renameAt;
             c.renameAt = [real](int a, const char* b, int d, const char* e) -> int {
                 if (real(a, b, d, e) != 0) {
                     _exit(2);
                 }
                 killed();
             };
         },
         [](FileCalls&) {}, Ends::renewed},
        {"killed between the link and the rename, and the renamer's rename fails",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) -> int { killed(); };
         },
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EIO); };
         },
         Ends::old},
        {"killed between the link and the rename, the file replaced meanwhile by another",
         [](FileCalls& c) {
             c.renameAt = [](int directory, const char*, int, const char* leaf) -> int {
                 const int other = openat(directory, "other", O_WRONLY | O_CREAT | O_EXCL, 0644);
                 if (other < 0 || write(other, "another's version\n", 18) != 18 ||
                     close(other) != 0 || renameat(directory, "other", directory, leaf) != 0) {
                     _exit(2);
                 }
                 killed();
             };
         },
         [](FileCalls&) {}, Ends::another},
        {"killed between a refused rename and the name's removal",
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EPERM); };
             c.unlinkAt = [](int, const char*, int) -> int { killed(); };
         },
         [](FileCalls& c) {
             c.renameAt = [](int, const char*, int, const char*) { return failWith(EPERM); };
         },
         Ends::old},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("out.txt", "the old version\n");
        FileCalls programCalls = systemFileCalls();
        c.program(programCalls);
        FileCalls renamerCalls = systemFileCalls();
        c.renamer(renamerCalls);
        const ProgramEnd end = runAsProgram(renamerCalls, [&](Renamer& renamer) {
            Replacement replacement(programCalls, renamer);
            replace(replacement, dir.file("out.txt"), "the new version\n");
        });
        ASSERT_TRUE(end.started) << c.what << ": no renamer, status " << end.status;
        EXPECT_EQ(killedBySigkill(end.status), c.killed) << c.what << ": status " << end.status;
        EXPECT_TRUE(end.renamerEnded) << c.what << ": the renamer did not end";
        const char* const expected[] = {"the old version\n", "the new version\n",
                                        "another's version\n"};
        EXPECT_EQ(dir.readBytes("out.txt"), expected[static_cast<int>(c.ends)]) << c.what;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"}) << c.what;
    }
}

// Two files replaced at once, as jobs run side by side replace theirs: the
// program is killed between linking the first and renaming it, just after
// the second has been renamed in the meantime (whose message tells the
// renamer what is done by then). The first is finished all the same.
TEST(Renamer, ARenameBegunIsFinishedWhateverOthersDidMeanwhile) {
    ScratchDir dir;
    dir.write("a.txt", "the old a\n");
    dir.write("b.txt", "the old b\n");
    const ProgramEnd end = runAsProgram(systemFileCalls(), [&](Renamer& renamer) {
        const auto written = [&](Replacement& replacement, const std::string& name,
                                 const std::string& bytes) {
            int error = 0;
            std::FILE* file = replacement.create(dir.file(name), error, WriteMode::binary);
            return file != nullptr &&
                   std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                   std::fclose(file) == 0 && replacement.flush(error);
        };
        Replacement b(systemFileCalls(), renamer);
        FileCalls calls = systemFileCalls();
        calls.renameAt = [&](int, const char*, int, const char*) -> int {
            int error = 0;
            if (!b.complete(error)) {
                _exit(4);
            }
            killed();
        };
        Replacement a(calls, renamer);
        if (!written(b, "b.txt", "the new b\n") || !written(a, "a.txt", "the new a\n")) {
            _exit(5);
        }
        int error = 0;
        a.complete(error);
    });
    ASSERT_TRUE(end.started) << "no renamer, status " << end.status;
    EXPECT_TRUE(killedBySigkill(end.status)) << end.status;
    EXPECT_TRUE(end.renamerEnded) << "the renamer did not end";
    EXPECT_EQ(dir.readBytes("a.txt"), "the new a\n");
    EXPECT_EQ(dir.readBytes("b.txt"), "the new b\n");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A renamer that has gone is not told again, and the replacements go on
// as they would without one.
TEST(Renamer, OneThatHasGoneIsNotToldAgain) {
    Renamer renamer;
    ASSERT_TRUE(renamer.running());
    kill(renamer.processId(), SIGKILL);
    ASSERT_TRUE(testing::waitForEnd(renamer.processId(), 60));
    ScratchDir dir;
    for (const char* bytes : {"first\n", "second\n"}) {
        dir.write("out.txt", "old\n");
        Replacement replacement(systemFileCalls(), renamer);
        EXPECT_EQ(replace(replacement, dir.file("out.txt"), bytes), 0) << bytes;
        EXPECT_EQ(dir.readBytes("out.txt"), bytes);
        EXPECT_FALSE(renamer.running()) << bytes;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.txt"}) << bytes;
    }
}

// The descriptors of a process: its first four by number, with what each
// leads to, then what the others lead to, each set in order.
std::vector<std::string> descriptorsOf(pid_t pid) {
    std::vector<std::string> first;
    std::vector<std::string> others;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:", 0) == 0) {
            target = "socket";
        }
        const std::string number = entry.path().filename().string();
        if (std::stoi(number) <= 3) {
            first.push_back(number + " " + target);
        } else {
            others.push_back(target);
        }
    }
    std::sort(first.begin(), first.end());
    std::sort(others.begin(), others.end());
    first.insert(first.end(), others.begin(), others.end());
    return first;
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
// reach its end while the renamer lives), and of the renames it is told of
// only the last, until the next message says it is done; it ignores the
// signals the program survives, is out of the reach of its process group's
// signals, and ends when its socket does. It does all that on its own time,
// so its descriptors are watched until they are these.
TEST(Renamer, HoldsOnlyItsSocketIgnoresWhatTheProgramSurvivesAndEndsWithIt) {
    const std::vector<std::string> own = {"0 /dev/null", "1 /dev/null", "2 /dev/null", "3 socket"};
    // The renamer's descriptors once they are expected (a file in dir
    // standing for any), or after ten seconds.
    const auto settlesTo = [](pid_t pid, const std::vector<std::string>& expected,
                              const ScratchDir& dir) {
        std::vector<std::string> found;
        for (int waited = 0; waited < 10000; ++waited) {
            found = descriptorsOf(pid);
            for (std::string& target : found) {
                if (target.rfind(dir.file(""), 0) == 0) {
                    target = "a file in the directory";
                }
            }
            if (found == expected) {
                break;
            }
            usleep(1000);
        }
        return found;
    };
    ScratchDir dir;
    ScratchDir elsewhere;
    elsewhere.write("held.txt", "");
    const int held = open(elsewhere.file("held.txt").c_str(), O_RDONLY);  // not to be inherited
    ASSERT_GE(held, 0);
    pid_t pid = -1;
    {
        Renamer renamer;
        ASSERT_TRUE(renamer.running());
        pid = renamer.processId();
        EXPECT_EQ(settlesTo(pid, own, dir), own);
        const unsigned long long ignored = ignoredSignals(pid);
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            EXPECT_NE(ignored & (1ULL << (number - 1)), 0u) << "signal " << number;
        }
        EXPECT_NE(getsid(pid), getsid(0));
        EXPECT_NE(getpgid(pid), getpgid(0));
        for (int i = 0; i < 3; ++i) {
            dir.write("out.txt", "old\n");
            Replacement replacement(systemFileCalls(), renamer);
            ASSERT_EQ(replace(replacement, dir.file("out.txt"), "new\n"), 0);
        }
        // The directory, and the file (which its descriptor shows under the
        // name it had while it had none).
        std::vector<std::string> lastRename = own;
        lastRename.push_back(dir.path().string());
        lastRename.push_back("a file in the directory");
        EXPECT_EQ(settlesTo(pid, lastRename, dir), lastRename) << "after three renames";
        EXPECT_TRUE(renamer.running());
    }
    close(held);
    // The renamer was this process's child, and has been waited for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tormil
