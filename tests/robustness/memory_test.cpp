// The memory a run takes stays bounded: the fast engine holds its teacher
// data once, jobs run ahead of their turn keep their files on disk, and
// jobs run at the same time never take more than the process may have
// between them. Each case runs the built program as a child process and
// reads the most memory it held at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

#ifndef _WIN32
#include <unistd.h>

#include "tests/support/child_process.h"
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORMIL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORMIL_SANITIZED 1
#endif
#endif

namespace tormil {
namespace {

#if !defined(_WIN32) && !defined(TORMIL_SANITIZED)

using testing::ChildOptions;
using testing::cp;
using testing::runChild;
using testing::ScratchDir;

ChildOptions inDirectory(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.directory = directory;
    options.arguments = arguments;
    return options;
}

std::string repeated(const std::string& line, std::int64_t times) {
    std::string text;
    text.reserve(line.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i) {
        text += line;
    }
    return text;
}

// The fast engine measures on teacher data laid out in blocks of samples.
// It used to keep them as read besides, twice the reference engine's memory
// on a job whose data dominate; it holds them once now.
TEST(Memory, FastEngineHoldsAtMostHalfAgainTheReferenceEngine) {
    ScratchDir dir;
    constexpr std::int64_t kSamples = 400000;
    dir.write("in.txt", repeated("0.25 -0.5 0.125 0.75 -1 0.5 0.375 -0.25\n", kSamples));
    dir.write("out.txt", repeated("0.3\n", kSamples));
    dir.write("job.txt", "2 0\n" + std::to_string(kSamples) +
                             " 8 16 1\nin.txt out.txt w.txt r.txt l.txt\n1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "1 job.txt\n");
    std::int64_t peaks[2] = {0, 0};
    std::string logs[2];
    const char* engines[] = {"reference", "fast"};
    for (int e = 0; e < 2; ++e) {
        const auto child = runChild(inDirectory(dir.path(), {"--mode", "1", "--engine", engines[e]}));
        ASSERT_EQ(child.run.status, 0) << engines[e] << child.run.out;
        peaks[e] = child.peakKilobytes;
        logs[e] = dir.read("l.txt");
    }
    EXPECT_EQ(logs[1], logs[0]);
    // The data alone are 400000 x 9 doubles, about 28 MB.
    EXPECT_GT(peaks[0], 28000);
    EXPECT_LE(peaks[1], peaks[0] * 3 / 2) << "reference " << peaks[0] << " KB, fast " << peaks[1];
}

// With --jobs, a job that runs ahead of its turn used to hold its whole log
// in memory until its turn: 837 MB for a job of 20 million steps.
TEST(Memory, JobsAheadOfTheirTurnKeepTheirFilesOnDisk) {
    ScratchDir dir;
    dir.write("in.txt", "0 0\n0 1\n1 0\n1 1\n");
    dir.write("out.txt", "0.1\n0.9\n0.9\n0.1\n");
    // The first job takes longer than the second, which is done well before
    // its turn comes: its log of about 40 MB waits.
    dir.write("a.job", "3000000 0 4 2 4 1 in.txt out.txt wa.txt ra.txt la.txt 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("b.job", "2000000 0 4 2 4 1 in.txt out.txt wb.txt rb.txt lb.txt 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "2 a.job b.job\n");
    const auto child = runChild(inDirectory(dir.path(), {"--mode", "1", "--jobs", "2"}));
    ASSERT_EQ(child.run.status, 0) << child.run.out;
    const std::string log = dir.read("lb.txt");
    ASSERT_GT(log.size(), 30000000u);
    const std::size_t lastLine = log.rfind('\n', log.size() - 2) + 1;
    EXPECT_EQ(log.substr(lastLine, 8), "2000000\t");
    EXPECT_LT(child.peakKilobytes, 20000) << child.peakKilobytes << " KB";
}

// Two jobs that each fit in the memory the process may have, but not both at
// once: under --jobs 2 the second waits for the first to give its memory
// back, and the batch ends as it does one job at a time. It used to fail the
// second job.
TEST(Memory, JobsRunAtOnceShareWhatTheProcessMayHave) {
    ScratchDir dir;
    constexpr std::int64_t kSamples = 10000000;
    dir.write("in.txt", repeated("0.5\n", kSamples));
    dir.write("out.txt", repeated("0.25\n", kSamples));
    for (const char* j : {"a", "b"}) {
        dir.write(std::string(j) + ".job",
                  "1 0 " + std::to_string(kSamples) + " 1 2 1 in.txt out.txt w" + j + ".txt r" +
                      j + ".txt l" + j + ".txt 1.0 0.9 0.9 0.5 0.5\n");
    }
    dir.write("repeat.txt", "2 a.job b.job\n");
    // Each job holds about 240 MB (its data in blocks and an error a sample).
    constexpr std::uint64_t kLimit = std::uint64_t{420} << 20;
    ChildOptions options = inDirectory(dir.path(), {"--mode", "1", "--threads", "2", "--jobs", "1"});
    options.addressSpaceLimit = kLimit;
    const auto alone = runChild(options);
    ASSERT_EQ(alone.run.status, 0) << alone.run.out;
    const std::string weights = dir.read("wb.txt");
    std::filesystem::remove(dir.path() / "wa.txt");
    std::filesystem::remove(dir.path() / "wb.txt");
    options.arguments = {"--mode", "1", "--threads", "2", "--jobs", "2"};
    const auto together = runChild(options);
    EXPECT_EQ(together.run.status, 0) << together.run.out;
    EXPECT_EQ(together.run.out, alone.run.out);
    EXPECT_EQ(dir.read("wb.txt"), weights);
}

// A job that cannot have its memory even alone ends with the arrays
// message and status 1, before it allocates anything.
TEST(Memory, AJobLargerThanTheProcessMayHaveIsRefused) {
    ScratchDir dir;
    dir.write("in.txt", "0.5\n");
    dir.write("out.txt", "0.25\n");
    dir.write("big.job", "1 0 30000000 1 2 1 in.txt out.txt w.txt r.txt l.txt 1.0 0.9 0.9 0.5 0.5\n");
    dir.write("repeat.txt", "1 big.job\n");
    ChildOptions options = inDirectory(dir.path(), {"--mode", "1", "--threads", "2"});
    options.addressSpaceLimit = std::uint64_t{300} << 20;
    const auto child = runChild(options);
    EXPECT_EQ(child.run.status, 1);
    const std::string message = cp(texts::systemError) + "big.job" + cp(texts::arraysTooLarge);
    ASSERT_GE(child.run.out.size(), message.size());
    EXPECT_EQ(child.run.out.substr(child.run.out.size() - message.size()), message);
    EXPECT_FALSE(dir.exists("w.txt"));
}

// A name token that never ends (a tail of NUL bytes, here a sparse file of
// 100 MB) as a job name in the list file, or as a data file's name in a job
// file: the program holds no more of it than the longest name a system
// opens, and shows its first bytes in the usual message (a job file's
// setting with a NUL byte is malformed, quoted by its first bytes). It used
// to read the whole name into memory, 1.2 GB, and print it twice.
TEST(Memory, ANameThatNeverEndsIsHeldInPart) {
    constexpr off_t kTail = 100 << 20;
    const auto withTail = [&](const ScratchDir& dir, const std::string& name,
                              const std::string& head) {
        dir.write(name, head);
        ASSERT_EQ(truncate(dir.file(name).c_str(), static_cast<off_t>(head.size()) + kTail), 0);
    };
    // The name as the console shows it: its first 32 bytes, escaped, then
    // the mark of a cut.
    std::string shown;
    for (int i = 0; i < 32; ++i) {
        shown += "\\x00";
    }
    shown += cp(texts::quotedTokenCut);
    const struct {
        const char* what;
        bool inList;  // the job's own name; else its teacher inputs'
        std::string message;
    } cases[] = {
        {"a job name in the list", true,
         cp(texts::systemError) + shown + cp(texts::trainingJobNotOpened)},
        {"a data file's name in a job file", false, cp(texts::settingMissing)},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.write("out.txt", "0.1\n");
        if (c.inList) {
            withTail(dir, "repeat.txt", "1 ");
        } else {
            dir.write("repeat.txt", "1 a.job\n");
            withTail(dir, "a.job", "30 0 4 2 3 1 ");
        }
        const auto child = runChild(inDirectory(dir.path(), {"--mode", "1"}));
        EXPECT_EQ(child.run.status, 1) << c.what;
        ASSERT_GE(child.run.out.size(), c.message.size()) << c.what;
        EXPECT_EQ(child.run.out.substr(child.run.out.size() - c.message.size()), c.message)
            << c.what;
        EXPECT_LT(child.run.out.size() + child.run.err.size(), 4096u) << c.what;
        EXPECT_LT(child.peakKilobytes, 40000) << c.what << ": " << child.peakKilobytes << " KB";
    }
}

// A reply at the menu that never ends (standard input from /dev/zero) is
// read a piece at a time: the program's memory stays small however long it
// reads. It used to buffer the whole line, 620 MB in 3 s.
TEST(Memory, AnEndlessReplyAtTheMenuIsReadInPieces) {
    ScratchDir dir;
    ChildOptions options = inDirectory(dir.path(), {});
    options.inputFile = "/dev/zero";
    testing::ChildProcess child(options);
    // Long enough to have read gigabytes at the speed it reads.
    const auto ended = child.waitAtMost(2);
    EXPECT_TRUE(ended.timedOut);
    EXPECT_LT(ended.peakKilobytes, 40000) << ended.peakKilobytes << " KB";
}

// Sixteen jobs of 63 MB each, under a limit of 1 GiB on the address space:
// run one by one, each fits. Run sixteen at once, each thread reserves its
// stack and an arena of the allocator's besides, which the memory that the
// jobs share must count; later jobs then wait for earlier ones instead of
// failing. Every one used to fail with the arrays message.
TEST(Memory, JobsRunAtOnceCountTheirThreadsAddressSpace) {
    ScratchDir dir;
    dir.write("in.txt", "0.5\n");
    dir.write("out.txt", "0.3\n");
    std::string list = "16";
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        dir.write("j" + n, "1 0 1000000 7 2 1 in.txt out.txt w" + n + " r" + n + " l" + n +
                               " 1.0 0.9 0.9 0.5 0.5\n");
        list += " j" + n;
    }
    dir.write("repeat.txt", list + "\n");
    ChildOptions options = inDirectory(dir.path(), {"--mode", "1", "--jobs", "1"});
    options.addressSpaceLimit = std::uint64_t{1} << 30;
    const auto alone = runChild(options);
    ASSERT_EQ(alone.run.status, 0) << alone.run.out;
    const testing::Files oneByOne = testing::filesIn(dir.path());
    for (int i = 0; i < 16; ++i) {
        std::filesystem::remove(dir.path() / ("w" + std::to_string(i)));
    }
    options.arguments = {"--mode", "1", "--jobs", "16"};
    const auto together = runChild(options);
    EXPECT_EQ(together.run.status, 0) << together.run.out;
    EXPECT_EQ(together.run.out, alone.run.out);
    EXPECT_TRUE(testing::filesIn(dir.path()) == oneByOne);
}

#endif

}  // namespace
}  // namespace tormil
