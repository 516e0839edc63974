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
    bool strict = false;                                           // --strict
    bool keepGoing = false;                                        // --keep-going
    bool check = false;                                            // --check
    Progress progress = Progress::automatic;                       // --progress
    Engine engine = Engine::fast;                                  // --engine fast|reference
    int threads = 0;       // --threads N (0: one per processor)
    int jobs = 1;          // --jobs N
    int split = 0;         // --split N (0: no split)
    int shard = 0;         // --shard K/N: K, of
    int shards = 0;        //   N (0: the whole list)
    std::string summary;   // --summary FILE: the record of the batch (empty: none)
    std::string resume;    // --resume FILE: the record read back and added to
    // --report PAGE RECORD...: write the sweep's page from these records
    // and run no batch.
    std::string report;
    std::vector<std::string> records;
    bool help = false;     // --help
    bool version = false;  // --version

    bool operator==(const Options&) const = default;
};

// What is wrong with the arguments: the first argument the parser cannot
// take, and why. The caller words it (see app/option_messages.h).
struct OptionError {
    enum class Kind {
        none,           // nothing is wrong
        notAnOption,    // an argument that is no option, such as "repeat.txt" or "-"
        unknownOption,  // "--bogus", "-x"
        takesNoValue,   // "--plot=1"
        needsValue,     // "--list" at the end, or "--list=" or "-C ''"
        notAWord,       // "--mode 3": a value that is none of the option's words
        notACount,      // "--jobs 0": a value that is no whole number of at least 1
        notAShard,      // "--shard 3/3": a value that is not K/N with 0 <= K < N
        cannotCombine,  // "--split 4 --shard 0/4": argument and value name the two options
        needsMode,      // "--split 4" or "--check" without --mode
        needsRecord,    // "--report page.html" with no record file after it
    };
    Kind kind = Kind::none;
    std::string argument;  // the argument as given, or the option's name when a value is wrong
    std::string value;     // notAWord, notACount, notAShard: the value refused
    std::string allowed;   // notAWord: the words the option takes, as "1, 2, train, evaluate"

    explicit operator bool() const { return kind != Kind::none; }
    bool operator==(const OptionError&) const = default;
};

// Parses the arguments after the program name. On a malformed or unknown
// option, error says which and the options are not to be used (those before
// it are set, so that the console encoding asked for can word the error).
// "--" ends the options: every argument after it is taken as no option,
// even one with a leading dash. After --report those are its records; the
// program takes no other arguments, so otherwise the first is refused as
// notAnOption (a script may end its options with "--" all the same).
struct ParsedOptions {
    Options options;
    OptionError error;
};
ParsedOptions parseOptions(const std::vector<std::string>& arguments);

// The --help text: every option with its default, the files, the exit
// statuses.
std::string usageText();

// The --version text: the program's name and version on the first line,
// then how it was built (the compiler and the processor), the instruction set
// it chose when it started, the exponential that set uses, and the
// processors this process may use (the default thread count).
std::string versionText();

}  // namespace tormil
