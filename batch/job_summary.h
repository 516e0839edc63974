#pragma once

#include <cstdint>
#include <string>

#include "text/text_writer.h"
#include "training/training_observers.h"

namespace tormil {

// The one line on standard error that tells what a job that ended well
// achieved. A job that fails gets none: its failure message says what
// happened. Everything in the line is exact but the time taken, which
// differs from run to run and is always written as formatElapsed writes it,
// after "所要時間 ".

// The time taken, to a tenth of a second: "m:ss.t" below an hour, "h:mm:ss.t"
// from an hour on ("0:00.4", "12:05.0", "1:00:00.0"). A negative or
// non-finite time is "0:00.0".
std::string formatElapsed(double seconds);

// What a training job did, as its observers saw it.
struct TrainingSummary {
    std::string jobFile;
    std::int32_t steps = 0;   // logged steps
    double firstError = 0.0;  // logged at step 1 (when steps > 0)
    double lastError = 0.0;   // logged at step `steps` (when steps > 0)
    TrainingStop stop = TrainingStop::stepLimit;
    double seconds = 0.0;
    double minError = 0.0;     // the smallest logged (NaN only when every one was)
    std::int32_t minStep = 0;  // the first step that logged it
};

// Adds observers that fill summary's steps, errors and stop (the ones
// already there are called first). summary must outlive the job.
void summarize(TrainingObservers& observers, TrainingSummary& summary);

// "学習終了：JOB　学習 N 回（打ち切り誤差に到達）　誤差 FIRST → LAST　所要時間 T"
// or, when the job ran to its step limit, "…（上限学習回数に到達）…"; a job of
// no step has "　誤差の記録なし" for its errors. The errors are in the log's
// six-digit format. The job file's name is written as the bytes it is, as in
// every console text. Ends the line.
void writeTrainingSummary(TextWriter& out, const TrainingSummary& summary);

// "計算終了：JOB　データ N 個を計算　所要時間 T". Ends the line.
void writeEvaluationSummary(TextWriter& out, const std::string& jobFile, std::int32_t samples,
                            double seconds);

}  // namespace tormil
