#pragma once

#include <string>
#include <vector>

namespace tormil {

// A key for a file name that compares equal when two names reach the same
// file: absolute, normalised, symbolic links of existing directories
// resolved; letter case folded on Windows. Hard links and other aliases that
// cannot be told from the names are not detected.
std::string fileKey(const std::string& name);

// The keys of every name.
std::vector<std::string> fileKeys(const std::vector<std::string>& names);

// True when any of keys is among others.
bool anyOf(const std::vector<std::string>& keys, const std::vector<std::string>& others);

}  // namespace tormil
