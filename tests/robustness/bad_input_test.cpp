// Input files that are directories. The C library opens a directory for
// reading on POSIX systems, so without care such a file reads as empty and
// the message blames a setting or a missing value instead of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "evaluation/evaluation_job.h"
#include "numeric/random_generator.h"
#include "tests/support/job_runner.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "tests/support/working_dir.h"
#include "text/text_writer.h"
#include "text/texts.h"
#include "training/training_job.h"

namespace tormil {
namespace {

using testing::WorkingDir;

using testing::cp;

TEST(BadInput, InputFilesThatAreDirectoriesCannotBeOpened) {
    // The console's message keeps its words; standard error says why.
    const auto why = [](const std::string& name) {
        return cp(texts::whyNotOpenedOpen) + name + cp(texts::whyNotOpenedMiddle) +
               cp(texts::reasonIsDirectory) + "\n";
    };
    const struct {
        bool training;
        const char* directory;  // made a directory instead of a file
        std::string message;
        std::string diagnostics;
    } cases[] = {
        {true, "job.txt", cp(texts::systemError) + "job.txt" + cp(texts::trainingJobNotOpened),
         why("job.txt")},
        {true, "in.txt", cp(texts::systemError) + "in.txt" + cp(texts::fileNotOpened),
         why("in.txt")},
        {true, "out.txt", cp(texts::systemError) + "out.txt" + cp(texts::fileNotOpened),
         why("out.txt")},
        {false, "job.txt", cp(texts::systemError) + "job.txt" + cp(texts::evaluationJobNotOpened),
         why("job.txt")},
        {false, "w.txt", cp(texts::systemError) + "w.txt" + cp(texts::fileNotOpened), why("w.txt")},
        {false, "in.txt", cp(texts::systemError) + "in.txt" + cp(texts::fileNotOpened),
         why("in.txt")},
    };
    for (const auto& c : cases) {
        WorkingDir dir;
        dir.write("in.txt", "0 0 0 1 1 0 1 1");
        dir.write("out.txt", "0 1 1 0");
        dir.write("w.txt", "0 0 0 0 0 0 0 0 0 0 0 0 0");
        dir.write("job.txt", c.training
                                 ? "10 0 4 2 3 1 in.txt out.txt w2.txt rep.txt log.txt 1 1 1 1 1"
                                 : "4 2 3 1 in.txt w.txt res.txt rep.txt 1");
        std::filesystem::remove(dir.path() / c.directory);
        std::filesystem::create_directory(dir.path() / c.directory);
        TextWriter console = TextWriter::memory();
        TextWriter diagnostics = TextWriter::memory();
        RandomGenerator generator;
        const JobStatus status = c.training
                                     ? testing::trainFromFile("job.txt", generator, console, diagnostics)
                                     : testing::evaluateFromFile("job.txt", console, diagnostics);
        EXPECT_EQ(status, JobStatus::failed) << c.directory;
        EXPECT_EQ(console.contents(), c.message) << c.directory;
        EXPECT_EQ(diagnostics.contents(), c.diagnostics) << c.directory;
    }
}

// A list file that is a directory is a list that cannot be opened: no job.
TEST(BadInput, ListFileThatIsADirectoryRunsNoJob) {
    testing::ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "repeat.txt");
    const auto run = testing::runProgram(dir.path(), "1\n\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(cp(texts::allDone)), std::string::npos);
    EXPECT_EQ(run.out.find(cp(texts::systemError)), std::string::npos);
}

}  // namespace
}  // namespace tormil
