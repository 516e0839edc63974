#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tormil {

// Why a training job's learning loop ended.
enum class TrainingStop {
    stepLimit,  // it ran the job's step limit (also a limit of zero)
    cutoff,     // the last logged error was below the cut-off, or it or the
                // cut-off was not a number, which stops the loop the same way
    logFailed,  // the learning-status log could not be written; the job fails
    cancelled,  // the batch called the job off; the job fails
};

// What a training job tells whoever watches it (the progress line, the
// batch). Observers never change what is computed or written.
struct TrainingObservers {
    // Once, when the learning loop starts, after its learning-status log has
    // been created, with the log's name and the job's step limit.
    std::function<void(const std::string& statusFile, std::int32_t maxIterations)> onStart;
    // After each logged step, with the step number (from 1) and the mean
    // error just logged.
    std::function<void(std::int32_t step, double meanError)> onStep;
    // Once, when the learning loop has ended, before its log is closed, with
    // the reason it ended.
    std::function<void(TrainingStop stop)> onFinish;
};

}  // namespace tormil
