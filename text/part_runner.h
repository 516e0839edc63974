#pragma once

#include <functional>

namespace tormil {

// Threads that the caller owns, seen from the text layer, which starts none
// of its own: run(task) calls task(part) once for every part from 0 to
// parts - 1, all at the same time, and returns when every call has returned.
struct PartRunner {
    int parts = 1;
    std::function<void(const std::function<void(int part)>& task)> run;
};

}  // namespace tormil
