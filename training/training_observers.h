#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tormil {

// What a training job tells whoever watches it (the progress line, the
// batch). Observers never change what is computed or written.
struct TrainingObservers {
    // Once, when the learning loop starts, after its learning-status log has
    // been created, with the log's name and the job's step limit.
    std::function<void(const std::string& statusFile, std::int32_t maxIterations)> onStart;
    // After each logged step, with the step number (from 1) and the mean
    // error just logged.
    std::function<void(std::int32_t step, double meanError)> onStep;
    // Once, when the learning loop has ended, before its log is closed,
    // whether the loop ran to its step limit, stopped at the cut-off, or
    // stopped because the log could not be written.
    std::function<void()> onFinish;
};

}  // namespace tormil
