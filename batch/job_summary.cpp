/*
 * Gathers what a job did and puts it into one line of text. summarize hooks into a training job's
 * observers, which fill the summary while the job runs; the writers are called once it has ended.
 * The observers set neither jobFile nor seconds, so the caller supplies both before writing.
 */
#include "batch/job_summary.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "batch/progress.h"
#include "text/texts.h"

namespace tormil {

std::string formatElapsed(double seconds) {
    // Beyond a few years the figure means nothing; cap it so the cast is safe.
    const double clamped =
        std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, 99999.0 * 3600.0) : 0.0;
    // Rounding to tenths before splitting lets the carry reach the minutes: 59.96 s becomes 600
    // tenths, so 60 s and digit 0, "1:00.0". The capped maximum, 3,599,964,000 tenths, would not
    // fit 32 bits.
    const auto tenths = static_cast<std::int64_t>(std::round(clamped * 10.0));
    return clockText(tenths / 10) + "." + static_cast<char>('0' + tenths % 10);
}

void summarize(TrainingObservers& observers, TrainingSummary& summary) {
    observers.onStep = [&summary, previous = std::move(observers.onStep)](std::int32_t step,
                                                                         double meanError) {
        if (previous) {
            previous(step, meanError);
        }
        if (summary.steps == 0) {
            summary.firstError = meanError;
        }
        // With errors NaN, 0.5, 0.3, 0.3 the NaN of step 1 gives way to 0.5, then to 0.3 at step
        // 3; the equal value at step 4 does not move minStep.
        if (summary.steps == 0 || meanError < summary.minError ||
            (std::isnan(summary.minError) && !std::isnan(meanError))) {
            summary.minError = meanError;
            summary.minStep = step;
        }
        // Set after the tests above, which take steps == 0 to mean the first call.
        summary.steps = step;
        summary.lastError = meanError;
    };
    observers.onFinish = [&summary, previous = std::move(observers.onFinish)](TrainingStop stop) {
        if (previous) {
            previous(stop);
        }
        summary.stop = stop;
    };
}

void writeTrainingSummary(TextWriter& out, const TrainingSummary& summary) {
    out.writeText(texts::trainingSummary);
    out.writeName(summary.jobFile);
    out.writeText(texts::summarySteps);
    out.writeInt(summary.steps);
    out.writeText(summary.stop == TrainingStop::cutoff ? texts::summaryCutoff
                                                       : texts::summaryStepLimit);
    // Without a step the errors still hold their initial 0.0, which would read like a perfect
    // result.
    if (summary.steps > 0) {
        out.writeText(texts::summaryErrors);
        out.writeReal(summary.firstError);
        out.writeText(texts::summaryErrorsTo);
        out.writeReal(summary.lastError);
    } else {
        out.writeText(texts::summaryNoError);
    }
    out.writeText(texts::summaryTime);
    out.writeText(formatElapsed(summary.seconds));
    out.endLine();
}

void writeEvaluationSummary(TextWriter& out, const std::string& jobFile, std::int32_t samples,
                            double seconds) {
    out.writeText(texts::evaluationSummary);
    out.writeName(jobFile);
    out.writeText(texts::summarySamples);
    out.writeInt(samples);
    out.writeText(texts::summarySamplesComputed);
    out.writeText(texts::summaryTime);
    out.writeText(formatElapsed(seconds));
    out.endLine();
}

}  // namespace tormil
