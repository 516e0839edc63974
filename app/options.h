#pragma once

#include <string>
#include <vector>

#include "job/compute_options.h"

namespace tormil {

// Command-line options. With none, the program runs the menu dialogue
// exactly as an operator expects; no option changes a byte of any output
// file.
struct Options {
    enum class Mode { menu, training, evaluation };
    enum class ConsoleEncoding { automatic, utf8, cp932 };
    enum class Progress { automatic, always, never };

    Mode mode = Mode::menu;  // --mode 1|2|train|evaluate
    std::string directory;   // -C DIR
    std::string listFile;    // --list FILE (empty: the mode's own list)
    ConsoleEncoding consoleEncoding = ConsoleEncoding::automatic;  // --console-encoding
    bool plot = false;                                             // --plot
    Progress progress = Progress::automatic;                       // --progress
    Engine engine = Engine::fast;                                  // --engine fast|reference
    int threads = 0;       // --threads N (0: one per processor)
    int jobs = 1;          // --jobs N
    bool help = false;     // --help
    bool version = false;  // --version

    bool operator==(const Options&) const = default;
};

// Parses the arguments after the program name. On a malformed or unknown
// option, error holds a one-line description and the options are not to be
// used.
struct ParsedOptions {
    Options options;
    std::string error;
};
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// The --help text: every option with its default, the files, the exit
// statuses.
std::string usageText();

// The --version text: the program's name and version on the first line,
// then how it was built (the compiler and the processor), the instruction set
// it chose when it started, and the exponential that set uses.
std::string versionText();

}  // namespace tormil
