#pragma once

#include <string>
#include <vector>

namespace tormil {

// The files one job names, as its job file spells them: those it reads (its
// job file first) and those it writes, in the order it creates them.
struct JobFiles {
    std::vector<std::string> reads;
    std::vector<std::string> writes;
};

}  // namespace tormil
