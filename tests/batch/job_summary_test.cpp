// The summary line of a job that ended well: its exact text in both console
// encodings, the time taken in its one form, and what the observers gather.
#include "batch/job_summary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "text/cp932.h"

namespace tormil {
namespace {

TEST(JobSummary, TimeTakenToATenth) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0.0, "0:00.0"},         {0.04, "0:00.0"},       {0.05, "0:00.1"},
        {0.44, "0:00.4"},        {9.96, "0:10.0"},       {59.96, "1:00.0"},
        {725.0, "12:05.0"},      {3599.94, "59:59.9"},   {3599.96, "1:00:00.0"},
        {90061.25, "25:01:01.3"}, {-1.0, "0:00.0"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatElapsed(c.seconds), c.expected) << c.seconds;
    }
}

TEST(JobSummary, TrainingLineSaysStepsWhyItStoppedErrorsAndTime) {
    // The default NaN of an invalid operation, as 0/0 gives it on x86 and in
    // the log: sign set, only the top fraction bit set.
    const std::uint64_t bits = 0xFFF8000000000000u;
    double invalid;
    std::memcpy(&invalid, &bits, sizeof invalid);
    const struct {
        TrainingSummary summary;
        const char* expected;
    } cases[] = {
        {{"a.job", 1200, 0.249871234, 0.00999312, TrainingStop::cutoff, 0.44},
         "学習終了：a.job　学習 1200 回（打ち切り誤差に到達）　誤差 0.249871 → 0.00999312　所要時間 0:00.4\n"},
        {{"dir/b.job", 5000, 0.251, 1.23456789e-7, TrainingStop::stepLimit, 61.0},
         "学習終了：dir/b.job　学習 5000 回（上限学習回数に到達）　誤差 0.251 → 1.23457e-007　所要時間 1:01.0\n"},
        {{"none.job", 1, invalid, invalid, TrainingStop::cutoff, 0.0},
         "学習終了：none.job　学習 1 回（打ち切り誤差に到達）　誤差 -1.#IND → -1.#IND　所要時間 0:00.0\n"},
        {{"zero.job", 0, 0.0, 0.0, TrainingStop::stepLimit, 0.0},
         "学習終了：zero.job　学習 0 回（上限学習回数に到達）　誤差の記録なし　所要時間 0:00.0\n"},
    };
    for (const auto& c : cases) {
        TextWriter utf8 = TextWriter::memory(Encoding::utf8);
        TextWriter cp932 = TextWriter::memory(Encoding::cp932);
        writeTrainingSummary(utf8, c.summary);
        writeTrainingSummary(cp932, c.summary);
        EXPECT_EQ(utf8.contents(), c.expected);
        EXPECT_EQ(cp932ToUtf8(cp932.contents()), c.expected);
        EXPECT_NE(cp932.contents(), utf8.contents());
    }
}

TEST(JobSummary, NamesAreShownAsEveryConsoleNameIs) {
    // A CP932 name from a Windows machine ("表示.job") is converted for a
    // UTF-8 console and kept for a CP932 one; a control byte is escaped on
    // both, so that it cannot act on the terminal.
    TrainingSummary summary{"\x95\x5c\x8e\xa6\x1b.job", 3, 0.5, 0.25, TrainingStop::stepLimit,
                            1.0};
    TextWriter utf8 = TextWriter::memory(Encoding::utf8);
    writeTrainingSummary(utf8, summary);
    EXPECT_EQ(utf8.contents().rfind("学習終了：表示\\x1B.job　学習 3 回", 0), 0u) << utf8.contents();
    TextWriter cp932 = TextWriter::memory(Encoding::cp932);
    writeEvaluationSummary(cp932, summary.jobFile, 1, 0.0);
    EXPECT_NE(cp932.contents().find("\x95\x5c\x8e\xa6\\x1B.job"), std::string::npos);
}

TEST(JobSummary, EvaluationLineSaysSamplesAndTime) {
    for (const Encoding encoding : {Encoding::utf8, Encoding::cp932}) {
        TextWriter out = TextWriter::memory(encoding);
        writeEvaluationSummary(out, "c.ev", 150, 2.34);
        writeEvaluationSummary(out, "z.ev", 0, 0.0);
        const std::string text =
            encoding == Encoding::utf8 ? out.contents() : cp932ToUtf8(out.contents());
        EXPECT_EQ(text,
                  "計算終了：c.ev　データ 150 個を計算　所要時間 0:02.3\n"
                  "計算終了：z.ev　データ 0 個を計算　所要時間 0:00.0\n");
    }
}

// The observers keep the first and the last logged error, the steps and the
// reason, after the observers that were there.
TEST(JobSummary, ObserversGatherWhatTheLoopTells) {
    TrainingObservers observers;
    std::vector<std::string> earlier;
    observers.onStep = [&](std::int32_t step, double) {
        earlier.push_back("step " + std::to_string(step));
    };
    observers.onFinish = [&](TrainingStop) { earlier.push_back("finish"); };
    TrainingSummary summary;
    summarize(observers, summary);
    EXPECT_EQ(summary.steps, 0);
    observers.onStep(1, 0.5);
    observers.onStep(2, 0.4);
    observers.onStep(3, 0.3);
    observers.onFinish(TrainingStop::cutoff);
    EXPECT_EQ(summary.steps, 3);
    EXPECT_EQ(summary.firstError, 0.5);
    EXPECT_EQ(summary.lastError, 0.3);
    EXPECT_EQ(summary.stop, TrainingStop::cutoff);
    EXPECT_EQ(earlier, (std::vector<std::string>{"step 1", "step 2", "step 3", "finish"}));
}

}  // namespace
}  // namespace tormil
