#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// What the fuzz targets share. Each target runs jobs the way the program does,
// with names relative to the working directory, so the whole fuzzing process
// works in a private scratch directory of its own; run libFuzzer with absolute
// paths for its corpus and artifacts.
namespace tormil::fuzz {

// Makes a fresh directory under $TMPDIR (or /tmp) the working directory, and
// has it removed when the process exits normally. Call once, from
// LLVMFuzzerInitialize.
void enterScratchDirectory();

// Removes everything in the working directory.
void clearWorkingDirectory();

// The input split at its NUL bytes into exactly count parts: missing parts are
// empty, and the last part keeps any further NUL bytes.
std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size,
                                         std::size_t count);

// Writes bytes exactly; failures are ignored (a name may be a directory).
void writeFile(const std::string& name, std::string_view bytes);

// The file's bytes, or an empty string when it cannot be read.
std::string readFile(const std::string& name);
bool fileExists(const std::string& name);

// True for a name that stays inside the working directory: not empty, no
// directory separator. Jobs naming anything else are not run, so that a
// fuzzed job file cannot write outside the scratch directory.
bool isLocalName(std::string_view name);

// Ends the process with a message on standard error when a property of a run
// does not hold; libFuzzer then keeps the input as a crash.
void require(bool holds, const char* what);

// Bounds on fuzzed jobs, so that every input runs in milliseconds: the
// arrays of a job that may run, and its work counted in multiply-adds.
inline constexpr std::uint64_t kMaxDoubles = 20000;
inline constexpr std::uint64_t kMaxWork = 400000;

// Whether a job whose settings were read may be run: every file it names
// stays in the working directory (isLocalName), and its arrays and work keep
// within the bounds above, unless the arrays are so large that the job
// refuses them itself before it allocates anything.
bool admitted(std::initializer_list<const std::string*> names, std::uint64_t arrayDoubles,
              std::uint64_t work);

// What the console of a failed job must hold: the reason, in whole lines,
// starting with the system-error mark.
void requireFailureMessage(const std::string& console);

}  // namespace tormil::fuzz
