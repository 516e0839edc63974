// Reading back the job records that --summary writes.
#include "record/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace tormil {
namespace {

// Checks the reader of tab-separated job records: parseRecord on text, readRecordFile on disk, and
// the pair recordHeader and recordText, whose output the reader must take back. Most texts are a
// header followed by one row per job; the reader returns a status and fills a RecordFile, where
// lines holds the jobs it read and problems names the rows it passed over. Status 0 does not mean
// that every row was read, so the tests look at problems as well. The last test starts from
// RecordLine values instead and compares them after a trip through text.
const std::string kHeader =
    "position\tjob\tmode\toutcome\treason\tsamples\tsteps\tstop\tfirst_error\tlast_error\t"
    "min_error\tmin_step\tseconds\tdirectory\tjob_xxh3\tinputs\toutputs\n";

// Differs from the job digest used in the first test, so a reader that mixed up the two columns
// would show.
const std::string kDigest = "fedcba9876543210fedcba9876543210";

// A line of the header's fields with the given values, the rest empty.
std::string line(const std::string& position, const std::string& job, const std::string& mode,
                 const std::string& outcome, const std::string& rest = "\t\t\t\t\t\t\t\t\t\t\t\t") {
    // The default rest is 12 tabs, which makes 13 empty fields from reason to outputs; with the
    // four named ones that gives the header's 17. A caller's own rest needs its 12 tabs too,
    // because a row cut short is reported as a problem instead of being read. It starts at reason,
    // so a leading tab means no reason.
    return position + "\t" + job + "\t" + mode + "\t" + outcome + "\t" + rest + "\n";
}

TEST(JobRecord, ReadsEveryFieldOfAnOkLineAndLeavesEmptyOnesAbsent) {
    RecordFile record;
    // Row 7 fills every field except the reason. Row 8 is an evaluation, which has samples,
    // seconds and a directory but leaves steps, stop and the errors empty.
    const std::string text =
        kHeader +
        "7\tsub/a.txt\ttrain\tok\t\t150\t902\tcutoff\t0.0800309\t0.0009998523441802\t"
        "0.0009998523441802\t902\t1.250\t/work/run\t0123456789abcdef0123456789abcdef\t"
        "-:in.txt -:out.txt\t" + kDigest + ":w.txt " + kDigest + ":r.txt -:log.txt\n" +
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
    // Compared as an optional: an absent value equals neither true nor false, so this also proves
    // that the stop field was read.
    EXPECT_EQ(a.stoppedAtCutoff, true);
    EXPECT_EQ(a.firstError, 0.0800309);
    EXPECT_EQ(a.lastError, 0.0009998523441802);  // every digit, as written
    EXPECT_EQ(a.minStep, 902);
    EXPECT_EQ(a.seconds, 1.25);
    EXPECT_EQ(a.directory, "/work/run");
    EXPECT_EQ(a.jobDigest, parseDigest("0123456789abcdef0123456789abcdef"));
    // A recorded file is a digest, a colon and a name; "-" in place of the digest reads as no
    // digest. Blanks separate the files, and their order is kept.
    EXPECT_EQ(a.inputs, (std::vector<RecordedFile>{{std::nullopt, "in.txt"}, {std::nullopt, "out.txt"}}));
    EXPECT_EQ(a.outputs, (std::vector<RecordedFile>{
                             {parseDigest(kDigest), "w.txt"}, {parseDigest(kDigest), "r.txt"},
                             {std::nullopt, "log.txt"}}));
    const RecordLine& b = record.lines[1];
    EXPECT_FALSE(b.training);
    // An empty field must come back as absent, not as zero or false, or a job without steps could
    // not be told from one that took 0.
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
    // NaN is unequal even to itself, so EXPECT_EQ could never pass here.
    EXPECT_TRUE(std::isnan(*record.lines[1].firstError));
    EXPECT_EQ(*record.lines[1].lastError, INFINITY);
    EXPECT_EQ(*record.lines[1].minError, -INFINITY);
    // "limit" reads as false, which is a value of its own and not the same as an empty stop field.
    EXPECT_EQ(record.lines[1].stoppedAtCutoff, false);
    EXPECT_EQ(record.lines[2].outcome, JobOutcome::notRun);
    EXPECT_FALSE(record.lines[2].samples.has_value());
}

// The header decides where each field is: another order, more fields, CR LF
// line ends, a repeated header (two records put together) and empty lines
// all read the same.
TEST(JobRecord, FollowsTheHeaderWhateverItsOrderAndLineEnds) {
    // None of these headers has all the fields of kHeader, so a record may lack columns such as
    // samples or directory and still be read without a problem.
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
        // In the second case this row stands below the repeated header, which must be neither read
        // as a job nor reported as a problem.
        EXPECT_EQ(record.lines[1].position, 2) << c.what;
        EXPECT_EQ(record.lines[1].outcome, JobOutcome::failed) << c.what;
        // Only a last line without its line break is one a kill may have cut.
        EXPECT_EQ(record.unendedLine, c.text.back() == '\n' ? 0 : 3) << c.what;
    }
}

// A line that does not read is skipped and named; the lines around it stay.
TEST(JobRecord, SkipsALineThatDoesNotReadAndSaysWhichFieldFailed) {
    // Each bad row breaks one thing. "NAN" and "infinity" are here because the C library's number
    // readers accept them, while a record takes the spellings nan, inf and -inf. The row cut short
    // has 11 of the 17 fields, so no single field can be blamed and both field and value are
    // empty.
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
        {"2\ta.txt\ttrain\tok\t\t\t\t\t\t\t\t\t\t\t0123\t\t\n", "job_xxh3", "0123"},
        {"2\ta.txt\ttrain\tok\t\t\t\t\t\t\t\t\t\t\t\tin.txt\t\n", "inputs", "in.txt"},
        // A carriage return inside a name: no job names such a file, and
        // written again it would become the blank between two names.
        {"2\ta.txt\ttrain\tok\t\t\t\t\t\t\t\t\t\t\t\t-:in\r.txt\t\n", "inputs", "-:in\r.txt"},
        {"2\ta.txt\ttrain\tok\t\t\t\t\t\t\t\t\t\t\t\t\tab:w.txt\n", "outputs", "ab:w.txt"},
    };
    for (const auto& c : cases) {
        RecordFile record;
        const std::string text =
            kHeader + line("1", "a.txt", "train", "ok") + c.bad + line("3", "c.txt", "train", "ok");
        // A bad row does not fail the whole parse; it shows up only in problems.
        ASSERT_EQ(parseRecord(text, record), 0) << c.bad;
        ASSERT_EQ(record.lines.size(), 2u) << c.bad;
        // Position 3 belongs to the row after the bad one, which proves that reading went on.
        EXPECT_EQ(record.lines[1].position, 3) << c.bad;
        ASSERT_EQ(record.problems.size(), 1u) << c.bad;
        EXPECT_EQ(record.problems[0].lineNumber, 3) << c.bad;
        EXPECT_EQ(record.problems[0].field, c.field) << c.bad;
        EXPECT_EQ(record.problems[0].value, c.value) << c.bad;
    }
}

TEST(JobRecord, RefusesWhatIsNoRecordAndAFileThatCannotBeRead) {
    // In turn: no text at all, a job without a header, and a header that names position, job and
    // mode but no outcome.
    for (const std::string& text : {std::string(), std::string("1\ta.txt\ttrain\tok\n"),
                                   std::string("position\tjob\tmode\n1\ta.txt\ttrain\n")}) {
        RecordFile record;
        EXPECT_EQ(parseRecord(text, record), kRecordWithoutHeader) << text;
        EXPECT_TRUE(record.lines.empty());
    }
    testing::ScratchDir dir;
    RecordFile record;
    // System errors come back as errno values through the same return value as the parse status.
    EXPECT_EQ(readRecordFile(dir.file("missing.tsv"), record), ENOENT);
    // On POSIX systems a directory can be opened for reading and only the read fails, so the error
    // has to be caught there too.
    EXPECT_EQ(readRecordFile(dir.path().string(), record), EISDIR);
    dir.write("record.tsv", kHeader + line("1", "a.txt", "train", "ok"));
    // The same RecordFile served the two failed reads above; exactly one line afterwards shows
    // that they left nothing behind.
    ASSERT_EQ(readRecordFile(dir.file("record.tsv"), record), 0);
    EXPECT_EQ(record.name, dir.file("record.tsv"));
    EXPECT_EQ(record.lines.size(), 1u);
}

// What the batch writes, read back, is what it wrote: every field, the
// absent ones absent, names with blanks and non-ASCII bytes, the values that
// are not finite, and a text field's tab or line break kept on its line.
TEST(JobRecord, ALineWrittenReadsBackAsItWas) {
    const auto digest = parseDigest(kDigest);
    RecordLine trained;
    trained.position = 12;
    trained.job = "sub dir/学習.txt";
    trained.samples = 150;
    trained.steps = 902;
    trained.stoppedAtCutoff = true;
    // Gives 0.30000000000000004, which needs 17 significant digits to read back as the same
    // double.
    trained.firstError = 0.1 + 0.2;
    trained.lastError = 1e-300;
    // The smallest positive double, a subnormal one; a reader that treated underflow as an error
    // or as zero would lose it.
    trained.minError = 5e-324;
    trained.minStep = 900;
    trained.seconds = 1.25;
    trained.directory = "/work/run";
    trained.jobDigest = digest;
    trained.inputs = {{digest, "in.txt"}, {std::nullopt, "gone.txt"}};
    trained.outputs = {{digest, "w.txt"}, {digest, "r.txt"}, {digest, "log.txt"}};
    RecordLine diverged = trained;
    diverged.outcome = JobOutcome::skipped;
    diverged.firstError = std::nan("");
    diverged.lastError = HUGE_VAL;
    diverged.minError = -HUGE_VAL;
    RecordLine stepless = trained;
    // Zero steps is a present value and must stay apart from the absent errors below.
    stepless.steps = 0;
    stepless.stoppedAtCutoff = false;
    stepless.firstError.reset();
    stepless.lastError.reset();
    stepless.minError.reset();
    stepless.minStep.reset();
    RecordLine evaluated;
    evaluated.training = false;
    evaluated.samples = 4;
    evaluated.seconds = 0.0;
    evaluated.directory = "/work/run";
    RecordLine unread;
    unread.outcome = JobOutcome::failed;
    unread.reason = "a.txtが開けませんでした。";
    RecordLine notRun;
    notRun.outcome = JobOutcome::notRun;
    // Written raw, the tab would shift the later fields and the line break would split the row;
    // both become blanks. The reason therefore does not read back unchanged, and is checked after
    // the loop instead of inside it.
    notRun.reason = "two\tlines\nof it";
    const RecordLine lines[] = {trained, diverged, stepless, evaluated, unread, notRun};
    std::string text = recordHeader() + "\n";
    for (const RecordLine& l : lines) {
        text += recordText(l) + "\n";
    }
    RecordFile record;
    ASSERT_EQ(parseRecord(text, record), 0);
    // The message is built only when the check fails, so problems[0] exists whenever it is used.
    ASSERT_TRUE(record.problems.empty()) << record.problems[0].field;
    ASSERT_EQ(record.lines.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const RecordLine& a = lines[i];
        const RecordLine& b = record.lines[i];
        EXPECT_EQ(b.lineNumber, static_cast<std::int64_t>(i) + 2);
        EXPECT_EQ(b.position, a.position) << i;
        EXPECT_EQ(b.job, a.job) << i;
        EXPECT_EQ(b.training, a.training) << i;
        EXPECT_EQ(b.outcome, a.outcome) << i;
        EXPECT_EQ(b.samples, a.samples) << i;
        EXPECT_EQ(b.steps, a.steps) << i;
        EXPECT_EQ(b.stoppedAtCutoff, a.stoppedAtCutoff) << i;
        // The errors are taken one by one because comparing optionals that hold NaN would report a
        // difference where there is none.
        for (const auto& [got, wrote] : {std::pair{b.firstError, a.firstError},
                                         std::pair{b.lastError, a.lastError},
                                         std::pair{b.minError, a.minError}}) {
            // Stops the test on a mismatch, so the dereferences below have a value on both sides.
            ASSERT_EQ(got.has_value(), wrote.has_value()) << i;
            if (wrote && std::isnan(*wrote)) {
                EXPECT_TRUE(std::isnan(*got)) << i;
            } else if (wrote) {
                EXPECT_EQ(*got, *wrote) << i;  // every bit
            }
        }
        EXPECT_EQ(b.minStep, a.minStep) << i;
        EXPECT_EQ(b.seconds, a.seconds) << i;
        EXPECT_EQ(b.directory, a.directory) << i;
        EXPECT_EQ(b.jobDigest, a.jobDigest) << i;
        EXPECT_EQ(b.inputs, a.inputs) << i;
        EXPECT_EQ(b.outputs, a.outputs) << i;
    }
    EXPECT_EQ(record.lines[4].reason, unread.reason);
    EXPECT_EQ(record.lines[5].reason, "two lines of it");
}

}  // namespace
}  // namespace tormil
