// The program's renamer, seen from outside: it lives as long as the
// program, whether that ends normally or is killed, and finishes a rename
// that a killed program had begun, so that nothing is left beside the file.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#endif

namespace tormil {
namespace {

#ifdef __linux__

using testing::ChildOptions;
using testing::ChildProcess;
using testing::ScratchDir;
using testing::temporariesIn;

constexpr char kInputs[] = "0 0\n0 1\n1 0\n1 1\n";

// A training job of four samples whose teacher inputs come from the file
// named inputs, with every output but the log there before.
void writeBatch(const ScratchDir& dir, const std::string& inputs) {
    dir.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
    dir.write("a.job",
              "50 0 4 2 3 1 " + inputs + " out.txt w.txt r.txt l.txt 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "1 a.job\n");
    dir.write("w.txt", "the previous weights\n");
    dir.write("r.txt", "the previous report\n");
}

ChildOptions training(const ScratchDir& dir) {
    ChildOptions options;
    options.directory = dir.path();
    options.arguments = {"--mode", "1"};
    return options;
}

// The child of process pid whose command is named name, once it has one; -1
// when it has none within seconds. By name, not the first child to appear:
// strace forks short-lived children of its own at start, to learn what the
// kernel's tracing offers, before it forks the program it traces, and the
// renamer is a copy of the program until it names itself.
int childNamed(int pid, const std::string& name, double seconds) {
    int found = -1;
    testing::waitUntil(seconds, [&] {
        for (const int child : testing::childrenOf(pid)) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string command;
            if (std::getline(comm, command) && command == name) {
                found = child;
                return true;
            }
        }
        return false;
    });
    return found;
}

// The program has its renamer while it runs (here waiting for a FIFO's
// writer to send the teacher inputs), in a session of its own, and the
// renamer ends with the program: when the batch ends normally, the renamer
// having replaced the existing files, and when the program is killed.
TEST(ProgramRenamer, EndsWithTheProgram) {
    for (const bool killed : {false, true}) {
        const std::string what = killed ? "killed" : "ended normally";
        ScratchDir dir;
        writeBatch(dir, "fifo");
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const int writer = open(dir.file("fifo").c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        ChildProcess program(training(dir));
        const int renamer = childNamed(program.pid(), "tormil-renamer", 10);
        if (renamer < 0) {
            close(writer);
            program.signal(SIGKILL);
            program.wait();
            FAIL() << what << ": the program has no renamer";
        }
        EXPECT_NE(getsid(renamer), getsid(program.pid())) << what;
        if (killed) {
            program.signal(SIGKILL);
            close(writer);
            EXPECT_EQ(program.wait().run.status, 128 + SIGKILL) << what;
        } else {
            ASSERT_EQ(write(writer, kInputs, sizeof kInputs - 1),
                      static_cast<ssize_t>(sizeof kInputs - 1));
            close(writer);
            const auto ended = program.waitAtMost(60);
            EXPECT_EQ(ended.run.status, 0) << what << "\n" << ended.run.out << ended.run.err;
            EXPECT_NE(dir.read("r.txt"), "the previous report\n") << what;
            EXPECT_NE(dir.read("w.txt"), "the previous weights\n") << what;
        }
        EXPECT_TRUE(testing::waitForEnd(renamer, 60)) << what << ": the renamer did not end";
        EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << what;
    }
}

// The program killed with SIGKILL between linking the temporary of an
// existing report to its name and renaming it over the report (its rename
// held up by strace for the purpose): the renamer finishes the rename after
// the program's death, and no temporary is left. A program without one left
// the temporary, named and whole, beside the old report.
TEST(ProgramRenamer, AProgramKilledBeforeItsRenameLeavesTheNewFileAlone) {
    std::vector<std::pair<std::string, std::string>> environment;
    std::string reason;
    if (testing::straceLauncher({}, environment, reason).empty()) {
        GTEST_SKIP() << reason;
    }
    // The finished report, from a run of the same batch.
    ScratchDir finished;
    writeBatch(finished, "in.txt");
    finished.write("in.txt", kInputs);
    ASSERT_EQ(testing::runChild(training(finished)).run.status, 0);

    ScratchDir dir;
    writeBatch(dir, "in.txt");
    dir.write("in.txt", kInputs);
    // Only the report is there before: one rename, and new files for the rest.
    std::filesystem::remove(dir.path() / "w.txt");
    ChildOptions options = training(dir);
    // The renames of the program's first thread, which renames its files
    // (strace without -f traces no other, nor the renamer), are held up for
    // two seconds: time enough to see the temporary's name and to kill the
    // program.
    options.launcher = testing::straceLauncher(
        {"-e", "trace=renameat,renameat2", "-e", "inject=renameat,renameat2:delay_enter=2000000"},
        options.environment, reason);
    ChildProcess traced(options);
    const int program = childNamed(traced.pid(), "tormil", 10);
    ASSERT_GT(program, 0);
    const bool named =
        testing::waitUntil(60, [&] { return !temporariesIn(dir.path()).empty(); });
    // The program's renamer, started long before.
    const std::vector<int> renamers = testing::childrenOf(program);
    kill(program, SIGKILL);
    const auto ended = traced.waitAtMost(60);
    ASSERT_TRUE(named) << "the report's temporary never had a name";
    ASSERT_FALSE(ended.timedOut);
    for (const int renamer : renamers) {
        EXPECT_TRUE(testing::waitForEnd(renamer, 60)) << "the renamer did not end";
    }
    EXPECT_EQ(dir.read("r.txt"), finished.read("r.txt"));
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(renamers.size(), 1u);
}

#endif

}  // namespace
}  // namespace tormil
