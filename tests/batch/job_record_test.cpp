// The record of a batch (--summary) and reruns from it (--resume): a line
// per job as it settles, and jobs whose files are unchanged not run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "record/record_line.h"
#include "system/file_digest.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/texts_bytes.h"
#include "text/texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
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
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// A training job on the xor data; cutoff 0 makes it run its whole step limit.
std::string trainingJob(int steps, const std::string& inputs, const std::string& stem,
                        const char* cutoff = "0.001") {
    return std::to_string(steps) + " " + cutoff + " 4 2 3 1 " + inputs + " xor-out.txt " +
           stem + ".w " + stem + ".rep " + stem + ".log 1.0 0.9 0.9 0.5 0.5\n";
}

void writeBatch(const ScratchDir& d) {
    d.write("xor-in.txt", "0 0\n0 1\n1 0\n1 1\n");
    d.write("xor-out.txt", "0.1\n0.9\n0.9\n0.1\n");
    d.write("a.job", trainingJob(300, "xor-in.txt", "a"));
    d.write("b.job", trainingJob(200, "a.w", "b"));  // learns from a's weights
    d.write("c.job", trainingJob(250, "xor-in.txt", "c"));
    d.write("repeat.txt", "3 a.job b.job c.job\n");
    d.write("e.ev", "4 2 3 1 xor-in.txt a.w r.txt m.txt 1.0\n");
    d.write("calrep.txt", "1 e.ev\n");
}

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, at)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == at) {
        parts.emplace_back();
    }
    return parts;
}

// The record's lines, each split into its fields by name.
std::vector<std::map<std::string, std::string>> recordOf(const std::string& text) {
    const std::vector<std::string> lines = split(text, '\n');
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) {
        return rows;
    }
    const std::vector<std::string> header = split(lines[0], '\t');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            continue;
        }
        const std::vector<std::string> fields = split(lines[i], '\t');
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t f = 0; f < header.size() && f < fields.size(); ++f) {
            row[header[f]] = fields[f];
        }
        rows.push_back(row);
    }
    return rows;
}

std::string digestOf(const ScratchDir& d, const std::string& name) {
    return digestBytes(d.readBytes(name)).text();
}

TEST(JobRecord, EachJobGetsALineWithItsOutcomeFiguresAndDigests) {
    ScratchDir dir;
    writeBatch(dir);
    dir.write("c.job", "250 0.001 4 2 x\n");  // a malformed setting: c fails
    const auto run = runProgram(dir.path(), "", {"--mode", "1", "--summary", "rec.tsv"});
    ASSERT_EQ(run.status, 1);
    const std::string text = dir.read("rec.tsv");
    EXPECT_EQ(split(text, '\n')[0], recordHeader());
    const auto rows = recordOf(text);
    ASSERT_EQ(rows.size(), 3u) << text;
    const std::map<std::string, std::string>& a = rows[0];
    EXPECT_EQ(a.at("position"), "1");
    EXPECT_EQ(a.at("job"), "a.job");
    EXPECT_EQ(a.at("mode"), "train");
    EXPECT_EQ(a.at("outcome"), "ok");
    EXPECT_EQ(a.at("reason"), "");
    EXPECT_EQ(a.at("samples"), "4");
    // The log's lines are the steps; its first, last and smallest errors.
    const std::vector<std::string> log = split(dir.read("a.log"), '\n');
    std::vector<double> errors;
    for (const std::string& line : log) {
        if (!line.empty()) {
            errors.push_back(std::stod(line.substr(line.find('\t') + 1)));
        }
    }
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(a.at("steps"), std::to_string(errors.size()));
    EXPECT_EQ(a.at("stop"), errors.size() < 300 ? "cutoff" : "limit");
    // The record holds the errors in full; the log's six digits round them.
    EXPECT_NEAR(std::stod(a.at("first_error")), errors.front(), 1e-5 * errors.front());
    EXPECT_NEAR(std::stod(a.at("last_error")), errors.back(), 1e-5 * errors.back());
    const auto smallest = std::min_element(errors.begin(), errors.end());
    EXPECT_NEAR(std::stod(a.at("min_error")), *smallest, 1e-5 * *smallest);
    EXPECT_LE(std::stod(a.at("min_error")), std::stod(a.at("last_error")));
    EXPECT_EQ(std::stoi(a.at("min_step")) - 1, smallest - errors.begin());
    EXPECT_EQ(a.at("seconds").size() - a.at("seconds").find('.'), 4u);  // three decimals
    EXPECT_EQ(fs::path(a.at("directory")), fs::canonical(dir.path()));
    EXPECT_EQ(a.at("job_xxh3"), digestOf(dir, "a.job"));
    EXPECT_EQ(a.at("inputs"),
              digestOf(dir, "xor-in.txt") + ":xor-in.txt " + digestOf(dir, "xor-out.txt") +
                  ":xor-out.txt");
    EXPECT_EQ(a.at("outputs"), digestOf(dir, "a.w") + ":a.w " + digestOf(dir, "a.rep") +
                                   ":a.rep " + digestOf(dir, "a.log") + ":a.log");
    EXPECT_EQ(rows[1].at("position"), "2");
    EXPECT_EQ(rows[1].at("outcome"), "ok");
    // A job that never started: its reason, as the console gave it, in
    // UTF-8, and nothing after it.
    const std::map<std::string, std::string>& c = rows[2];
    EXPECT_EQ(c.at("outcome"), "failed");
    EXPECT_NE(c.at("reason").find("c.job"), std::string::npos);
    EXPECT_NE(run.out.find(c.at("reason").substr(0, c.at("reason").find("\xe3"))),
              std::string::npos)
        << c.at("reason");
    for (const char* empty : {"samples", "steps", "seconds", "directory", "job_xxh3", "outputs"}) {
        EXPECT_EQ(c.at(empty), "") << empty;
    }

    // A second run appends, with no second header; an evaluation has no
    // training figures.
    const auto evaluation = runProgram(dir.path(), "", {"--mode", "2", "--summary", "rec.tsv"});
    ASSERT_EQ(evaluation.status, 0) << evaluation.out;
    const auto all = recordOf(dir.read("rec.tsv"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].at("mode"), "evaluate");
    EXPECT_EQ(all[3].at("outcome"), "ok");
    EXPECT_EQ(all[3].at("steps"), "");
    EXPECT_EQ(all[3].at("min_error"), "");
    EXPECT_EQ(all[3].at("outputs"),
              digestOf(dir, "r.txt") + ":r.txt " + digestOf(dir, "m.txt") + ":m.txt");
}

// The record is the program's own file: no byte of the jobs' files or of
// standard output changes with it.
TEST(JobRecord, RecordingChangesNoOtherByte) {
    ScratchDir plain;
    ScratchDir recorded;
    writeBatch(plain);
    writeBatch(recorded);
    const auto a = runProgram(plain.path(), "", {"--mode", "1"});
    const auto b = runProgram(recorded.path(), "", {"--mode", "1", "--summary", "../rec.tsv"});
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(filesIn(plain.path()), filesIn(recorded.path()));
    fs::remove(recorded.path().parent_path() / "rec.tsv");
}

// --resume runs again exactly the jobs whose files changed, and the files
// are those of a run of the whole list.
TEST(JobRecord, ResumeSkipsJobsWhoseFilesAreUnchanged) {
    ScratchDir reference;
    writeBatch(reference);
    ASSERT_EQ(runProgram(reference.path(), "", {"--mode", "1"}).status, 0);
    const struct {
        const char* name;
        const char* change;  // the file spoilt after the first run
        std::vector<std::string> ran;  // the jobs run again, by file
    } cases[] = {
        {"nothing changed", nullptr, {}},
        {"an output spoilt", "c.log", {"c.job"}},
        // a's weights are b's input: a writes them again as they were, so
        // b finds its input unchanged.
        {"an output that a later job reads", "a.w", {"a.job"}},
        {"an input", "xor-in.txt", {"a.job", "c.job"}},
        {"a job file changed", "b.job", {"b.job"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeBatch(dir);
        ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1", "--summary", "rec.tsv"}).status, 0);
        if (c.change != nullptr) {
            const std::string name = c.change;
            dir.write(name, name == "b.job"        ? trainingJob(200, "a.w", "b") + " "
                            : name == "xor-in.txt" ? "0 0\n0 1\n1 0\n1  1\n"
                                                   : "spoilt\n");
        }
        const auto rerun = runProgram(dir.path(), "", {"--mode", "1", "--resume", "rec.tsv"});
        EXPECT_EQ(rerun.status, 0) << c.name << rerun.out;
        const auto rows = recordOf(dir.read("rec.tsv"));
        ASSERT_EQ(rows.size(), 6u) << c.name;
        std::vector<std::string> ran;
        for (std::size_t i = 3; i < rows.size(); ++i) {
            EXPECT_NE(rows[i].at("outcome"), "failed") << c.name;
            if (rows[i].at("outcome") == "ok") {
                ran.push_back(rows[i].at("job"));
            } else {
                // A skipped line repeats its ok line's figures.
                EXPECT_EQ(rows[i].at("steps"), rows[i - 3].at("steps")) << c.name;
                EXPECT_EQ(rows[i].at("outputs"), rows[i - 3].at("outputs")) << c.name;
                EXPECT_NE(rerun.err.find(cp(texts::recordSkipped) + rows[i].at("job") +
                                         cp(texts::recordSkippedClose)),
                          std::string::npos)
                    << c.name << rerun.err;
            }
        }
        EXPECT_EQ(ran, c.ran) << c.name;
        // The console says what a whole run says.
        Files files = filesIn(dir.path());
        files.erase("rec.tsv");
        Files expected = filesIn(reference.path());
        for (const char* edited : {"b.job", "xor-in.txt"}) {
            if (c.change != nullptr && std::string(c.change) == edited) {
                expected[edited] = files[edited];
            }
        }
        EXPECT_EQ(files, expected) << c.name;
    }
}

#ifndef _WIN32
// A lock on the file, held by another process (a child of the test) while
// the program runs, as another run of the program would hold it.
TEST(JobRecord, ASecondRunOfOneShardOrOneRecordRefusesWithOneLine) {
    ScratchDir dir;
    writeBatch(dir);
    ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1", "--split", "2"}).status, 0);
    const struct {
        const char* locked;
        Args args;
        std::string says;
    } cases[] = {
        {"repeat.shard-1-of-2.txt", {"--mode", "1", "--shard", "1/2"},
         "tormil: " + cp(texts::shardLockedOpen) + "1/2" + cp(texts::shardLockedMiddle) +
             "repeat.shard-1-of-2.txt" + cp(texts::shardLockedClose)},
        {"rec.tsv", {"--mode", "1", "--resume", "rec.tsv"},
         "tormil: " + cp(texts::recordLockedOpen) + "rec.tsv" + cp(texts::recordLockedClose)},
        {"rec.tsv", {"--mode", "1", "--summary", "rec.tsv"},
         "tormil: " + cp(texts::recordLockedOpen) + "rec.tsv" + cp(texts::recordLockedClose)},
    };
    for (const auto& c : cases) {
        int ready[2];
        int release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        const int fd = ::open((dir.path() / c.locked).c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        const pid_t holder = fork();
        if (holder == 0) {
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const bool locked = fcntl(fd, F_SETLKW, &lock) == 0;
            char c1 = locked ? 'y' : 'n';
            (void)!::write(ready[1], &c1, 1);
            (void)!::read(release[0], &c1, 1);
            _exit(0);
        }
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        ASSERT_EQ(answer, 'y');
        const Files before = filesIn(dir.path());
        const auto run = runProgram(dir.path(), "", c.args);
        (void)!::write(release[1], "x", 1);
        waitpid(holder, nullptr, 0);
        for (int p : {ready[0], ready[1], release[0], release[1], fd}) {
            ::close(p);
        }
        EXPECT_EQ(run.status, 2) << c.locked;
        EXPECT_EQ(run.err, c.says) << c.locked;
        EXPECT_EQ(run.out, "") << c.locked;
        EXPECT_EQ(filesIn(dir.path()), before) << c.locked;
    }
}

// Shards killed outright at random moments and rerun with --resume, each
// with a record of its own, until every one has ended well: the files are
// those of one machine, and no job recorded as done ran again.
TEST(JobRecord, ShardsKilledAtRandomAndResumedGiveTheFilesOfOneMachine) {
    constexpr int kShards = 3;
    const auto write = [](const ScratchDir& d) {
        writeBatch(d);
        std::string list;
        for (int i = 0; i < 12; ++i) {
            const std::string n = "j" + std::to_string(i);
            d.write(n + ".job", trainingJob(60000 + 10000 * i, i % 3 == 2 ? "a.w" : "xor-in.txt",
                                            n, "0"));
            list += " " + n + ".job";
        }
        d.write("repeat.txt", "13 a.job" + list + "\n");
    };
    ScratchDir reference;
    write(reference);
    ASSERT_EQ(runProgram(reference.path(), "", {"--mode", "1"}).status, 0);
    std::mt19937 random(20261225);
    for (int round = 0; round < 2; ++round) {
        ScratchDir dir;
        write(dir);
        ASSERT_EQ(runProgram(dir.path(), "", {"--mode", "1", "--split", std::to_string(kShards)})
                      .status,
                  0);
        std::vector<bool> done(kShards, false);
        int killed = 0;  // runs killed while they worked
        for (int attempt = 0; attempt < 40 && std::count(done.begin(), done.end(), false) > 0;
             ++attempt) {
            for (int k = 0; k < kShards; ++k) {
                if (done[k]) {
                    continue;
                }
                testing::ChildOptions options;
                options.directory = dir.path();
                options.arguments = {"--mode", "1", "--shard",
                                     std::to_string(k) + "/" + std::to_string(kShards),
                                     "--resume", "rec-" + std::to_string(k) + ".tsv"};
                testing::ChildProcess child(options);
                // Killed within its first 200 ms the first time and half the
                // times after; left alone to finish the other half.
                const bool kill = attempt < 30 && (attempt == 0 || random() % 2 == 0);
                const double wait = kill ? (random() % 200) / 1000.0 : 60.0;
                const testing::ChildRun run = child.waitAtMost(wait);
                killed += run.timedOut ? 1 : 0;
                if (!run.timedOut && run.run.status == 0) {
                    done[k] = true;
                } else if (!run.timedOut) {
                    ADD_FAILURE() << "shard " << k << " ended with " << run.run.status
                                  << run.run.out << run.run.err;
                    done[k] = true;
                }
            }
        }
        ASSERT_EQ(std::count(done.begin(), done.end(), true), kShards);
        EXPECT_GT(killed, 0) << "round " << round << ": no run was killed while it worked";
        Files files = filesIn(dir.path());
        std::map<std::string, int> okLines;
        for (int k = 0; k < kShards; ++k) {
            const std::string record = "rec-" + std::to_string(k) + ".tsv";
            for (const auto& row : recordOf(files[record])) {
                if (row.at("outcome") == "ok") {
                    ++okLines[row.at("position")];
                }
            }
            files.erase(record);
        }
        for (const auto& [position, count] : okLines) {
            EXPECT_EQ(count, 1) << "round " << round << ": job " << position << " ran again";
        }
        // Without the plan, and without the temporary files that a kill
        // leaves where the system cannot make unnamed ones (their names
        // say what they are).
        for (auto at = files.begin(); at != files.end();) {
            const bool planOrTemporary = at->first.find(".shard-") != std::string::npos ||
                                         at->first.find(".tormil-") != std::string::npos;
            at = planOrTemporary ? files.erase(at) : std::next(at);
        }
        const Files expected = filesIn(reference.path());
        EXPECT_EQ(files.size(), expected.size()) << "round " << round;
        for (const auto& [name, bytes] : expected) {
            EXPECT_TRUE(files.count(name) == 1 && files.at(name) == bytes)
                << "round " << round << ": " << name;
        }
    }
}
#endif

}  // namespace
}  // namespace tormil
