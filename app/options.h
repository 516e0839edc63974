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

    Mode mode = Mode::menu;  // --mode 1|2|train|evaluate
    std::string directory;   // -C DIR
    std::string listFile;    // --list FILE (empty: the mode's own list)
    ConsoleEncoding consoleEncoding = ConsoleEncoding::automatic;  // --console-encoding
    bool plot = false;                                             // --plot
    Engine engine = Engine::fast;                                  // --engine fast|reference
    int threads = 0;       // --threads N (0: one per processor)
    int jobs = 1;          // --jobs N
    int split = 0;         // --split N (0: no split)
    int shard = 0;         // --shard K/N: K, of
    int shards = 0;        //   N (0: the whole list)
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

// The --version text: the program's name and version, one line.
std::string versionText();

}  // namespace tormil
