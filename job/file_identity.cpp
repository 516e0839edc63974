/*
 * Turns file names into strings that can be compared byte for byte to tell whether two names reach
 * one file; both lists given to anyOf must hold such keys, as it resolves nothing itself.
 */
#include "job/file_identity.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tormil {

std::string fileKey(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(name, error);
    if (error) {
        // Works on the text alone, so links stay unresolved, but a/./b and a/b still get one key.
        path = std::filesystem::absolute(name, error).lexically_normal();
        if (error) {
            path = name;
        }
    }
    std::string key = path.string();
#ifdef _WIN32
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
#endif
    return key;
}

std::vector<std::string> fileKeys(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) {
        keys.push_back(fileKey(name));
    }
    return keys;
}

bool anyOf(const std::vector<std::string>& keys, const std::vector<std::string>& others) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) {
        return std::find(others.begin(), others.end(), k) != others.end();
    });
}

}  // namespace tormil
