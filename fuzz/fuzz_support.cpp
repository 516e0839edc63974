/*
 * Gives fuzz targets a private working directory, file helpers, an input splitter and checks that
 * abort the process. enterScratchDirectory changes the working directory of the whole process, so
 * it has to run before a target writes or clears files by relative name. The path it makes is kept
 * in scratch for the exit handler. A property that does not hold goes through require to abort,
 * which skips exit handlers, so the directory then stays on disk.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

#include "job/memory_limit.h"
#include "text/texts.h"

namespace tormil::fuzz {
namespace {

std::filesystem::path scratch;

// Runs at exit, so errors are swallowed rather than thrown. The process steps out to the root
// first, so that it does not stand in the directory being removed.
void removeScratch() {
    std::error_code ignored;
    if (!scratch.empty()) {
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(scratch, ignored);
    }
}

}  // namespace

void enterScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tormil-fuzz-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    scratch = pattern;
    std::filesystem::current_path(scratch);
    std::atexit(removeScratch);
}

void clearWorkingDirectory() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// The parts are views into data, not copies. With count 3, the bytes a NUL b NUL c NUL d give "a",
// "b" and "c NUL d", while a lone "a" gives "a" and two empty parts.
std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size,
                                         std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t cut = rest.find('\0');
        if (cut == std::string_view::npos) {
            parts.push_back(rest);
            rest = {};
            break;
        }
        parts.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    if (parts.size() < count) {
        parts.push_back(rest);
    }
    while (parts.size() < count) {
        parts.emplace_back();
    }
    return parts;
}

void writeFile(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& name) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(name, ignored);
}

bool isLocalName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", what);
        std::abort();
    }
}

bool admitted(std::initializer_list<const std::string*> names, std::uint64_t arrayDoubles,
              std::uint64_t work) {
    for (const std::string* name : names) {
        if (!isLocalName(*name)) {
            return false;
        }
    }
    // Work is bounded only for arrays that fit: 20000 doubles with 400000 work is admitted, 20001
    // doubles that fit is not.
    return !jobArraysFit(arrayDoubles) || (arrayDoubles <= kMaxDoubles && work <= kMaxWork);
}

void requireFailureMessage(const std::string& console) {
    const std::string_view mark = texts::systemError.cp932;
    require(console.compare(0, mark.size(), mark) == 0, "a failed job says why on the console");
    require(!console.empty() && console.back() == '\n', "a failure message is a whole line");
}

}  // namespace tormil::fuzz
