// Reading back the job records that --summary writes.
#include "record/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

const std::string kHeader =
    "position\tjob\tmode\toutcome\treason\tsamples\tsteps\tstop\tfirst_error\tlast_error\t"
    "min_error\tmin_step\tseconds\tdirectory\tjob_xxh3\tinputs\toutputs\n";

// A line of the header's fields with the given values, the rest empty.
std::string line(const std::string& position, const std::string& job, const std::string& mode,
                 const std::string& outcome, const std::string& rest = "\t\t\t\t\t\t\t\t\t\t\t\t") {
    return position + "\t" + job + "\t" + mode + "\t" + outcome + "\t" + rest + "\n";
}

TEST(JobRecord, ReadsEveryFieldOfAnOkLineAndLeavesEmptyOnesAbsent) {
    RecordFile record;
    const std::string text =
        kHeader +
        "7\tsub/a.txt\ttrain\tok\t\t150\t902\tcutoff\t0.0800309\t0.0009998523441802\t"
        "0.0009998523441802\t902\t1.250\t/work/run\t0123456789abcdef0123456789abcdef\t"
        "-:in.txt -:out.txt\taa:w.txt bb:r.txt cc:log.txt\n" +
        line("8", "b.txt", "evaluate", "ok", "\t150\t\t\t\t\t\t\t0.010\t/work/run\t\t\t");
    ASSERT_EQ(parseRecord(text, record), 0);
    ASSERT_EQ(record.lines.size(), 2u);
    ASSERT_TRUE(record.problems.empty());
    const RecordLine& a = record.lines[0];
    EXPECT_EQ(a.lineNumber, 2);
    EXPECT_EQ(a.position, 7);
    EXPECT_EQ(a.job, "sub/a.txt");
    EXPECT_TRUE(a.training);
    EXPECT_EQ(a.outcome, JobOutcome::ok);
    EXPECT_EQ(a.samples, 150);
    EXPECT_EQ(a.steps, 902);
    EXPECT_EQ(a.stoppedAtCutoff, true);
    EXPECT_EQ(a.firstError, 0.0800309);
    EXPECT_EQ(a.lastError, 0.0009998523441802);  // every digit, as written
    EXPECT_EQ(a.minStep, 902);
    EXPECT_EQ(a.seconds, 1.25);
    EXPECT_EQ(a.directory, "/work/run");
    EXPECT_EQ(a.outputs, "aa:w.txt bb:r.txt cc:log.txt");
    const RecordLine& b = record.lines[1];
    EXPECT_FALSE(b.training);
    EXPECT_FALSE(b.steps.has_value());
    EXPECT_FALSE(b.stoppedAtCutoff.has_value());
    EXPECT_FALSE(b.firstError.has_value());
    EXPECT_EQ(b.seconds, 0.01);
}

TEST(JobRecord, ReadsEveryOutcomeAndTheValuesThatAreNotFinite) {
    RecordFile record;
    const std::string text =
        kHeader + line("1", "a.txt", "train", "failed", "理由\t\t\t\t\t\t\t\t\t\t\t\t") +
        line("2", "b.txt", "train", "skipped", "\t4\t3\tlimit\tnan\tinf\t-inf\t1\t0.000\t/d\t\t\t") +
        line("3", "c.txt", "train", "not-run", "ジョブ「a.txt」が失敗しました\t\t\t\t\t\t\t\t\t\t\t\t");
    ASSERT_EQ(parseRecord(text, record), 0);
    ASSERT_EQ(record.lines.size(), 3u);
    EXPECT_EQ(record.lines[0].outcome, JobOutcome::failed);
    EXPECT_EQ(record.lines[0].reason, "理由");
    EXPECT_EQ(record.lines[1].outcome, JobOutcome::skipped);
    EXPECT_TRUE(std::isnan(*record.lines[1].firstError));
    EXPECT_EQ(*record.lines[1].lastError, INFINITY);
    EXPECT_EQ(*record.lines[1].minError, -INFINITY);
    EXPECT_EQ(record.lines[1].stoppedAtCutoff, false);
    EXPECT_EQ(record.lines[2].outcome, JobOutcome::notRun);
    EXPECT_FALSE(record.lines[2].samples.has_value());
}

// The header decides where each field is: another order, more fields, CR LF
// line ends, a repeated header (two records put together) and empty lines
// all read the same.
TEST(JobRecord, FollowsTheHeaderWhateverItsOrderAndLineEnds) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"fields in another order, one unknown",
         "outcome\tjob\textra\tposition\tmode\tsteps\r\nok\ta.txt\tx\t1\ttrain\t10\r\n"
         "failed\tb.txt\ty\t2\ttrain\t\r\n"},
        {"a repeated header and empty lines",
         "position\tjob\tmode\toutcome\tsteps\n1\ta.txt\ttrain\tok\t10\n\n"
         "position\tjob\tmode\toutcome\tsteps\n2\tb.txt\ttrain\tfailed\t\n"},
        {"no line break at the end",
         "position\tjob\tmode\toutcome\tsteps\n1\ta.txt\ttrain\tok\t10\n2\tb.txt\ttrain\tfailed\t"},
    };
    for (const auto& c : cases) {
        RecordFile record;
        ASSERT_EQ(parseRecord(c.text, record), 0) << c.what;
        ASSERT_EQ(record.lines.size(), 2u) << c.what;
        EXPECT_TRUE(record.problems.empty()) << c.what;
        EXPECT_EQ(record.lines[0].job, "a.txt") << c.what;
        EXPECT_EQ(record.lines[0].steps, 10) << c.what;
        EXPECT_EQ(record.lines[1].position, 2) << c.what;
        EXPECT_EQ(record.lines[1].outcome, JobOutcome::failed) << c.what;
    }
}

// A line that does not read is skipped and named; the lines around it stay.
TEST(JobRecord, SkipsALineThatDoesNotReadAndSaysWhichFieldFailed) {
    const struct {
        std::string bad;
        const char* field;  // empty: the number of fields
        const char* value;
    } cases[] = {
        {"x\ta.txt\ttrain\tok\t\t\t\t\t\t\t\t\t\t\t\t\t\n", "position", "x"},
        {"2\ta.txt\tlearn\tok\t\t\t\t\t\t\t\t\t\t\t\t\t\n", "mode", "learn"},
        {"2\ta.txt\ttrain\tdone\t\t\t\t\t\t\t\t\t\t\t\t\t\n", "outcome", "done"},
        {"2\ta.txt\ttrain\tok\t\t4\t3.5\t\t\t\t\t\t\t\t\t\t\n", "steps", "3.5"},
        {"2\ta.txt\ttrain\tok\t\t4\t3\tsometime\t\t\t\t\t\t\t\t\t\n", "stop", "sometime"},
        {"2\ta.txt\ttrain\tok\t\t4\t3\tlimit\t0.5x\t\t\t\t\t\t\t\t\n", "first_error", "0.5x"},
        {"2\ta.txt\ttrain\tok\t\t4\t3\tlimit\tNAN\t\t\t\t\t\t\t\t\n", "first_error", "NAN"},
        {"2\ta.txt\ttrain\tok\t\t4\t3\tlimit\t0.5\tinfinity\t\t\t\t\t\t\t\n", "last_error",
         "infinity"},
        {"2\ta.txt\ttrain\tok\t\t4\t3\tlimit\t0.5\t0.4\t\n", "", ""},  // cut short
    };
    for (const auto& c : cases) {
        RecordFile record;
        const std::string text =
            kHeader + line("1", "a.txt", "train", "ok") + c.bad + line("3", "c.txt", "train", "ok");
        ASSERT_EQ(parseRecord(text, record), 0) << c.bad;
        ASSERT_EQ(record.lines.size(), 2u) << c.bad;
        EXPECT_EQ(record.lines[1].position, 3) << c.bad;
        ASSERT_EQ(record.problems.size(), 1u) << c.bad;
        EXPECT_EQ(record.problems[0].lineNumber, 3) << c.bad;
        EXPECT_EQ(record.problems[0].field, c.field) << c.bad;
        EXPECT_EQ(record.problems[0].value, c.value) << c.bad;
    }
}

TEST(JobRecord, RefusesWhatIsNoRecordAndAFileThatCannotBeRead) {
    for (const std::string& text : {std::string(), std::string("1\ta.txt\ttrain\tok\n"),
                                   std::string("position\tjob\tmode\n1\ta.txt\ttrain\n")}) {
        RecordFile record;
        EXPECT_EQ(parseRecord(text, record), kRecordWithoutHeader) << text;
        EXPECT_TRUE(record.lines.empty());
    }
    testing::ScratchDir dir;
    RecordFile record;
    EXPECT_EQ(readRecordFile(dir.file("missing.tsv"), record), ENOENT);
    EXPECT_EQ(readRecordFile(dir.path().string(), record), EISDIR);
    dir.write("record.tsv", kHeader + line("1", "a.txt", "train", "ok"));
    ASSERT_EQ(readRecordFile(dir.file("record.tsv"), record), 0);
    EXPECT_EQ(record.name, dir.file("record.tsv"));
    EXPECT_EQ(record.lines.size(), 1u);
}

}  // namespace
}  // namespace tormil
