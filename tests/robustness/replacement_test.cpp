// An output replaced whole keeps what writing it in place kept: its owner,
// its group and its permission bits. A file the runner may not write is
// refused, as the shell's ">" refuses it; a name as long as the file system
// takes is written; a sticky directory that forbids the rename gets the
// bytes in place; and a flush that fails fails the job. Each case runs the
// built program as a child process, one job at a time and then with jobs
// run ahead of their turn.
//
// The cases that need a file of another user are made by root, which runs
// the program as that user through setpriv; run by anyone else, they are
// skipped with a word.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include "tests/support/child_process.h"
#include "tests/support/fat_mount.h"
#endif

namespace tormil {
namespace {

#ifndef _WIN32

using testing::ChildOptions;
using testing::cp;
using testing::runChild;
using testing::ScratchDir;
using testing::temporariesIn;

// The users the cases run as, besides the one running the tests: nobody,
// and a group of no one's that nobody is given as a supplementary group.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr gid_t kSharedGroup = 4242;
// The owner of files that are neither the runner's nor root's.
constexpr uid_t kOtherUser = 1;

const char* const kJobs[] = {"1", "2"};

void writeData(const ScratchDir& dir) {
    dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
}

std::string trainingJob(const std::string& weights, const std::string& report,
                        const std::string& log) {
    return "300 0 4 2 3 1 in.txt out.txt " + weights + " " + report + " " + log +
           " 1.0 0.9 0.9 0.5 0.5\n";
}

// A batch of two jobs, the second writing weights, report and log under the
// given names: with --jobs 2 it runs ahead of its turn, its files held.
void writeBatch(const ScratchDir& dir, const std::string& weights, const std::string& report,
                const std::string& log) {
    writeData(dir);
    dir.write("a.job", trainingJob("a.w", "a.r", "a.l"));
    dir.write("b.job", trainingJob(weights, report, log));
    dir.write("repeat.txt", "2 a.job b.job\n");
}

struct Status {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    ino_t inode = 0;
};

Status statusOf(const std::string& name) {
    struct stat s {};
    EXPECT_EQ(stat(name.c_str(), &s), 0) << name;
    return {s.st_uid, s.st_gid, static_cast<mode_t>(s.st_mode & 07777), s.st_ino};
}

void setStatus(const std::string& name, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_EQ(chown(name.c_str(), owner, group), 0) << name;
    ASSERT_EQ(chmod(name.c_str(), mode), 0) << name;
}

bool root() {
    return geteuid() == 0;
}

// The program started as nobody (with groups), where it can be: root runs
// the tests, setpriv is there, and nobody may run the built program.
// Empty, with why in reason, otherwise.
std::vector<std::string> asNobody(const std::string& groups, std::string& reason) {
    if (!root()) {
        reason = "making another user's files and running the program as them takes root";
        return {};
    }
    const std::string setpriv = testing::findProgram("setpriv");
    if (setpriv.empty()) {
        reason = "setpriv (util-linux) is not installed";
        return {};
    }
    std::vector<std::string> launcher = {setpriv, "--reuid=" + std::to_string(kNobody),
                                         "--regid=" + std::to_string(kNoGroup)};
    launcher.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
    ScratchDir probe;
    ChildOptions options;
    options.directory = probe.path();
    options.arguments = {"--version"};
    options.launcher = launcher;
    if (runChild(options).run.status != 0) {
        reason = "nobody cannot run the built program where it lies";
        return {};
    }
    return launcher;
}

ChildOptions batchRun(const ScratchDir& dir, const char* jobs,
                      const std::vector<std::string>& launcher = {}) {
    ChildOptions options;
    options.directory = dir.path();
    options.arguments = {"--mode", "1", "--jobs", jobs};
    options.launcher = launcher;
    return options;
}

std::string notWritten(const std::string& name, const Text& reason) {
    return cp(texts::systemError) + name + cp(texts::notWritten) + cp(reason) +
           cp(texts::reasonClose);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A result shared with a group, mode 660, owned by another user: it keeps
// its owner, its group and its bits whoever runs the job. Root's job used
// to make it 0:0; a member of the group made it the member's own, in the
// member's primary group, and the group could no longer read it.
TEST(Replacement, OwnerGroupAndModeAreKept) {
    const struct {
        const char* what;
        bool asMember;  // run by nobody, a member of the file's group; else by root
    } cases[] = {{"run by root", false}, {"run by a member of the file's group", true}};
    for (const auto& c : cases) {
        std::string reason;
        const std::vector<std::string> launcher =
            asNobody(c.asMember ? std::to_string(kSharedGroup) : "", reason);
        if (launcher.empty()) {
            GTEST_SKIP() << reason;
        }
        for (const char* jobs : kJobs) {
            ScratchDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
            writeBatch(dir, "w.txt", "r.txt", "l.txt");
            const uid_t owner = c.asMember ? kOtherUser : kNobody;
            for (const char* name : {"w.txt", "r.txt"}) {
                dir.write(name, "the previous version\n");
                setStatus(dir.file(name), owner, kSharedGroup, 0660);
            }
            const auto ended =
                runChild(batchRun(dir, jobs, c.asMember ? launcher : std::vector<std::string>{}));
            const std::string what = std::string(c.what) + ", --jobs " + jobs;
            EXPECT_EQ(ended.run.status, 0) << what << "\n" << ended.run.out;
            for (const char* name : {"w.txt", "r.txt"}) {
                EXPECT_NE(dir.read(name), "the previous version\n") << what << ": " << name;
                const Status after = statusOf(dir.file(name));
                EXPECT_EQ(after.owner, owner) << what << ": " << name;
                EXPECT_EQ(after.group, kSharedGroup) << what << ": " << name;
                EXPECT_EQ(after.mode, 0660u) << what << ": " << name;
            }
            EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
        }
    }
}

// Without root: a result the runner owns in another group of the runner's
// keeps that group (a new file takes the runner's primary group).
TEST(Replacement, AGroupOfTheRunnersOwnIsKept) {
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
    gid_t other = getegid();
    for (const gid_t g : groups) {
        if (g != getegid()) {
            other = g;
        }
    }
    if (root() || other == getegid()) {
        GTEST_SKIP() << "needs a runner other than root with a supplementary group";
    }
    for (const char* jobs : kJobs) {
        ScratchDir dir;
        writeBatch(dir, "w.txt", "r.txt", "l.txt");
        dir.write("w.txt", "the previous version\n");
        setStatus(dir.file("w.txt"), geteuid(), other, 0640);
        const auto ended = runChild(batchRun(dir, jobs));
        EXPECT_EQ(ended.run.status, 0) << jobs << ended.run.out;
        EXPECT_EQ(statusOf(dir.file("w.txt")).group, other) << jobs;
        EXPECT_EQ(statusOf(dir.file("w.txt")).mode, 0640u) << jobs;
    }
}

// A result the runner may not write (chmod 444, or an immutable file) is
// refused as the shell's ">" refuses it: the job fails with the usual
// message, says no summary, and the file keeps its previous version.
enum class Protection { readOnly, immutable };

// Sets or clears the immutable flag of the open file; false where the file
// system has none.
bool setImmutable(int fd, bool on) {
#ifdef FS_IOC_SETFLAGS
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
#else
    (void)fd;
    (void)on;
    return false;
#endif
}

void expectRefused(Protection protection, const std::vector<std::string>& launcher) {
    const bool immutable = protection == Protection::immutable;
    for (const char* jobs : kJobs) {
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        writeBatch(dir, "w.txt", "r.txt", "l.txt");
        dir.write("w.txt", "the previous weights\n");
        if (!immutable) {
            // Owned by whoever runs the program.
            setStatus(dir.file("w.txt"), launcher.empty() ? geteuid() : kNobody,
                      launcher.empty() ? getegid() : kNoGroup, 0444);
        }
        const int fd = immutable ? open(dir.file("w.txt").c_str(), O_RDONLY) : -1;
        if (immutable && !setImmutable(fd, true)) {
            close(fd);
            GTEST_SKIP() << "this file system has no immutable files";
        }
        // The dry run says beforehand what the run will say, and writes
        // nothing either.
        ChildOptions dryRun = batchRun(dir, jobs, launcher);
        dryRun.arguments.push_back("--check");
        const auto checked = runChild(dryRun);
        const auto ended = runChild(batchRun(dir, jobs, launcher));
        if (immutable) {
            setImmutable(fd, false);
            close(fd);
        }
        const std::string what = std::string(immutable ? "immutable" : "444") + ", --jobs " + jobs;
        EXPECT_EQ(checked.run.status, 1) << what;
        EXPECT_NE(checked.run.err.find(notWritten("w.txt", texts::reasonAccess)), std::string::npos)
            << what << "\n" << checked.run.err;
        EXPECT_EQ(ended.run.status, 1) << what;
        EXPECT_TRUE(endsWith(ended.run.out, notWritten("w.txt", texts::reasonAccess)))
            << what << "\n" << ended.run.out;
        EXPECT_EQ(dir.read("w.txt"), "the previous weights\n") << what;
        // The first job's summary, and none for the failed one.
        EXPECT_NE(ended.run.err.find(cp(texts::trainingSummary) + "a.job"), std::string::npos)
            << what << ended.run.err;
        EXPECT_EQ(ended.run.err.find(cp(texts::trainingSummary) + "b.job"), std::string::npos)
            << what << ended.run.err;
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
    }
}

// Root's ">" writes a 444 file, so root runs this case as nobody. The file
// used to be replaced silently, status 0.
TEST(Replacement, AReadOnlyFileIsRefused) {
    std::string reason;
    std::vector<std::string> launcher;
    if (root()) {
        launcher = asNobody("", reason);
        if (launcher.empty()) {
            GTEST_SKIP() << reason;
        }
    }
    expectRefused(Protection::readOnly, launcher);
}

// The job used to print its summary, then the system error.
TEST(Replacement, AnImmutableFileIsRefusedWithoutASummary) {
    if (!root()) {
        GTEST_SKIP() << "only root can make a file immutable";
    }
    expectRefused(Protection::immutable, {});
}

// Output names as long as the file system takes (238 to 255 bytes): the
// temporary's name is cut to fit, and the job writes what it writes under
// short names. They used to fail with "name too long" after training, and
// a long log name failed with --jobs 2 alone.
TEST(Replacement, NamesAsLongAsTheSystemTakesAreWritten) {
    ScratchDir reference;
    writeBatch(reference, "w.txt", "r.txt", "l.txt");
    ASSERT_EQ(runChild(batchRun(reference, "1")).run.status, 0);
    for (const std::size_t length : {std::size_t{238}, std::size_t{255}}) {
        const auto named = [&](char first) {
            return std::string(1, first) + std::string(length - 5, 'n') + ".txt";
        };
        for (const char* jobs : kJobs) {
            ScratchDir dir;
            writeBatch(dir, named('w'), named('r'), named('l'));
            const auto ended = runChild(batchRun(dir, jobs));
            const std::string what = std::to_string(length) + " bytes, --jobs " + jobs;
            EXPECT_EQ(ended.run.status, 0) << what << "\n" << ended.run.out;
            EXPECT_EQ(dir.read(named('w')), reference.read("w.txt")) << what;
            EXPECT_EQ(dir.read(named('l')), reference.read("l.txt")) << what;
            EXPECT_TRUE(dir.exists(named('r'))) << what;
            EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
        }
    }
}

// In a directory with the sticky bit (1777, as /tmp), another user's file of
// mode 666 may be written but not renamed over: it is written in place,
// keeping its owner. The job used to train, then fail with "access denied".
TEST(Replacement, AStickyDirectoryGetsTheBytesInPlace) {
    std::string reason;
    const std::vector<std::string> launcher = asNobody("", reason);
    if (launcher.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const char* jobs : kJobs) {
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        writeBatch(dir, "w.txt", "r.txt", "l.txt");
        for (const char* name : {"w.txt", "r.txt", "l.txt"}) {
            dir.write(name, "the previous version\n");
            setStatus(dir.file(name), kOtherUser, kOtherUser, 0666);
        }
        const Status before = statusOf(dir.file("w.txt"));
        const auto ended = runChild(batchRun(dir, jobs, launcher));
        EXPECT_EQ(ended.run.status, 0) << jobs << "\n" << ended.run.out;
        for (const char* name : {"w.txt", "r.txt", "l.txt"}) {
            EXPECT_NE(dir.read(name), "the previous version\n") << jobs << ": " << name;
            EXPECT_EQ(statusOf(dir.file(name)).owner, kOtherUser) << jobs << ": " << name;
        }
        EXPECT_EQ(statusOf(dir.file("w.txt")).inode, before.inode) << jobs;
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << jobs;
    }
}

// On a FAT mount (fusefat, which cannot set a file's bits or owner: ENOSYS)
// an evaluation batch runs again over its own outputs, one job at a time
// and with jobs run ahead of their turn, and writes what it writes on any
// disk. The second run used to fail with the first file it replaced.
// (Evaluation, as its files are all replaced whole: fusefat cannot grow a
// file it has truncated, so that writing in place there fails, the shell's
// ">" too, and a training job writes its log in place.)
TEST(Replacement, OnAFatMountABatchRunsAgainOverItsOutputs) {
    testing::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << "no FAT mount here: " << fat.whyNot();
    }
    ScratchDir reference;
    writeBatch(reference, "w.txt", "r.txt", "l.txt");
    ASSERT_EQ(runChild(batchRun(reference, "1")).run.status, 0);
    for (const char* name :
         {"a.job", "b.job", "repeat.txt", "a.w", "a.r", "a.l", "r.txt", "l.txt"}) {
        std::filesystem::remove(reference.path() / name);
    }
    reference.write("a.eval", "4 2 3 1 in.txt w.txt a.res a.model 1.0\n");
    reference.write("b.eval", "4 2 3 1 in.txt w.txt b.res b.model 1.0\n");
    reference.write("calrep.txt", "2 a.eval b.eval\n");
    const std::filesystem::path dir = fat.path() / "batch";
    std::filesystem::create_directory(dir);
    // Byte by byte: copy_file gives the copy its bits too, which fails here.
    for (const auto& [name, bytes] : testing::filesIn(reference.path())) {
        std::FILE* file = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << name;
        EXPECT_EQ(std::fclose(file), 0) << name;
    }
    ChildOptions evaluation;
    evaluation.directory = reference.path();
    evaluation.arguments = {"--mode", "2"};
    ASSERT_EQ(runChild(evaluation).run.status, 0);
    const testing::Files expected = testing::filesIn(reference.path());
    ASSERT_EQ(expected.count("b.res"), 1u);
    const struct {
        const char* what;
        const char* jobs;
    } runs[] = {{"new files", "1"}, {"again", "1"}, {"again, --jobs 2", "2"}};
    for (const auto& run : runs) {
        evaluation.directory = dir;
        evaluation.arguments = {"--mode", "2", "--jobs", run.jobs};
        const auto ended = runChild(evaluation);
        EXPECT_EQ(ended.run.status, 0) << run.what << "\n" << ended.run.out;
        const testing::Files written = testing::filesIn(dir);
        for (const auto& [name, bytes] : expected) {
            const auto found = written.find(name);
            EXPECT_TRUE(found != written.end() && found->second == bytes)
                << run.what << ": " << name;
        }
        EXPECT_EQ(written.size(), expected.size()) << run.what;
    }
}

// A flush that fails (fsync, or giving the temporary the file's bits: the
// system's calls failed with EIO by strace) fails the job, and the file
// keeps its previous version. Both used to be ignored: the file was renamed
// over the old one, status 0.
TEST(Replacement, AFailedFlushFailsTheJob) {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string reason;
    if (testing::straceLauncher({}, environment, reason).empty()) {
        GTEST_SKIP() << reason;
    }
    for (const char* call : {"fsync", "fchmod"}) {
        for (const char* jobs : kJobs) {
            ScratchDir dir;
            writeBatch(dir, "w.txt", "r.txt", "l.txt");
            dir.write("r.txt", "the previous report\n");
            dir.write("w.txt", "the previous weights\n");
            ChildOptions options = batchRun(dir, jobs);
            options.launcher = testing::straceLauncher(
                {"-f", "-e", std::string("trace=") + call, "-e",
                 std::string("inject=") + call + ":error=EIO"},
                options.environment, reason);
            const auto ended = runChild(options);
            const std::string what = std::string(call) + ", --jobs " + jobs;
            EXPECT_EQ(ended.run.status, 1) << what;
            // The first file flushed is the first job's report; the first
            // given a file's bits, the first that was there before.
            const std::string failed = std::string(call) == "fsync" ? "a.r" : "r.txt";
            EXPECT_TRUE(endsWith(ended.run.out, notWritten(failed, texts::reasonInputOutput)))
                << what << "\n" << ended.run.out;
            EXPECT_EQ(dir.read("r.txt"), "the previous report\n") << what;
            EXPECT_EQ(dir.read("w.txt"), "the previous weights\n") << what;
            EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
        }
    }
}

#endif

}  // namespace
}  // namespace tormil
