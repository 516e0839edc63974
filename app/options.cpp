/*
 * Parses the command line into an Options and composes the texts of --help and --version. One
 * table of OptionSpec entries serves both parsing and usage: parseOptions finds an entry by name,
 * takes its value from the same argument or the next and calls its apply, while usageText prints
 * the same entries and calls shown on a default Options. Small factories build most entries from
 * pointers to Options members. Parsing stops at the first error. Conflicts between options are
 * checked after the last argument, so the order of options does not matter to them, but record
 * files must come after --report.
 */
#include "app/options.h"

#include "parallel/thread_budget.h"

#include <charconv>
#include <functional>
#include <string_view>
#include <utility>

#include "numeric/compiled_instruction_set.h"

namespace tormil {
namespace {

// One command-line option: how it is written, what it does, how its value
// is taken, and how the value it sets is shown, so that the usage text states
// the defaults of a default Options and cannot drift from them.
struct OptionSpec {
    // The four views point at string literals, which last as long as the program. A view of a
    // temporary std::string would dangle once the table is built.
    std::string_view name;       // "--mode", or a short one such as "-C"
    std::string_view alias;      // another spelling ("-h"), or empty
    std::string_view valueName;  // shown after the name; empty: the option takes no value
    std::string_view help;       // what it does, one sentence, wrapped by the usage text
    // Stores the value (for an option without one, sets its flag); returns
    // what is wrong with a value it does not take, or no error.
    std::function<OptionError(Options& options, const std::string& value)> apply;
    // The setting as the usage text states it; empty: no default is stated.
    std::function<std::string(const Options& options)> shown;
};

// The braces fill OptionError by position: kind, argument, value, allowed. The name goes into
// argument, where reportOptionError looks for what the message is about.
OptionError valueError(OptionError::Kind kind, std::string_view name, const std::string& value,
                       std::string allowed = {}) {
    return {kind, std::string(name), value, std::move(allowed)};
}

// Takes text only when the whole of it is a decimal int of at least minimum, and leaves value
// untouched otherwise. from_chars skips no white space and takes no plus sign, so " 4" and "+4"
// are refused, as is empty text. For "4x" it stops before the x, which the comparison with end
// catches, and a number too large for int comes back as an error code.
bool parseCount(const std::string& text, int minimum, int& value) {
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || parsed < minimum) {
        return false;
    }
    value = parsed;
    return true;
}

// An option whose value is one word of a fixed list, each word naming one
// setting of a field.
template <class T>
struct Word {
    std::string_view word;
    T value;
};

// Builds the entry for an option that takes one word of a list. T is deduced from both field and
// words, so a word list for another enum does not compile. The lambdas run long after this call
// has returned, so they capture copies and no reference to a parameter.
template <class T, std::size_t N>
OptionSpec choice(std::string_view name, std::string_view valueName, std::string_view help,
                  T Options::*field, const Word<T> (&words)[N]) {
    std::vector<Word<T>> list(words, words + N);
    std::string allowed;
    // Joins the words for the error message; kProgress gives "auto, always, never".
    for (const Word<T>& w : list) {
        allowed += allowed.empty() ? "" : ", ";
        allowed += w.word;
    }
    return {name, "", valueName, help,
            [field, list, name, allowed](Options& o, const std::string& value) -> OptionError {
                for (const Word<T>& w : list) {
                    // The match is exact and minds case: "Train" is refused. A refused word leaves
                    // the field as it was.
                    if (value == w.word) {
                        o.*field = w.value;
                        return {};
                    }
                }
                return valueError(OptionError::Kind::notAWord, name, value, allowed);
            },
            [field, list](const Options& o) -> std::string {
                // Where two words stand for one value the earlier in the list is shown, so the
                // order of a word list matters: Options::ConsoleEncoding::utf8 shows as "utf-8",
                // not "utf8".
                for (const Word<T>& w : list) {
                    if (o.*field == w.value) {
                        return std::string(w.word);
                    }
                }
                // A value that no word names shows as empty, and the usage text then states no
                // default.
                return "";
            }};
}

// Builds the entry for an option without a value. Its presence can only switch the field on, so
// giving it twice changes nothing and there is no way to switch it off again. statesDefault is
// false for --help and --version, where "(default: off)" would tell the reader nothing.
OptionSpec flag(std::string_view name, std::string_view alias, std::string_view help,
                bool Options::*field, bool statesDefault) {
    return {name, alias, "", help,
            [field](Options& o, const std::string&) -> OptionError {
                o.*field = true;
                return {};
            },
            [field, statesDefault](const Options& o) -> std::string {
                return statesDefault ? (o.*field ? "on" : "off") : "";
            }};
}

// Builds the entry for an option that takes a whole number. describe turns the field into the
// default that the usage text states, and may return an empty string to state none.
OptionSpec count(std::string_view name, std::string_view help, int Options::*field,
                 std::function<std::string(int)> describe) {
    return {name, "", "N", help,
            [field, name](Options& o, const std::string& value) -> OptionError {
                // The least count is 1, so parsing never stores a 0 here. That leaves 0 free to
                // mean "not given": --threads describes it as one per processor, and --split
                // counts as given when its field is above 0. parseCount writes the field only on
                // success.
                return parseCount(value, 1, o.*field)
                           ? OptionError{}
                           : valueError(OptionError::Kind::notACount, name, value);
            },
            [field, describe](const Options& o) { return describe(o.*field); }};
}

OptionSpec path(std::string_view name, std::string_view valueName, std::string_view help,
                std::string Options::*field, std::string_view defaultText) {
    return {name, "", valueName, help,
            [field, name](Options& o, const std::string& value) -> OptionError {
                // Both "--list=" and an empty next argument end here. An empty field means that
                // the option was not given, so storing an empty value would make the option vanish
                // without a word.
                if (value.empty()) {
                    return {OptionError::Kind::needsValue, std::string(name), {}, {}};
                }
                o.*field = value;
                return {};
            },
            [field, defaultText](const Options& o) {
                // While the field is empty the usage text shows defaultText instead; an empty
                // defaultText, as for --summary, states no default.
                return (o.*field).empty() ? std::string(defaultText) : o.*field;
            }};
}

// Mode::menu has no word, so --mode cannot ask for it: the menu comes from leaving --mode out.
const Word<Options::Mode> kModes[] = {{"1", Options::Mode::training},
                                      {"2", Options::Mode::evaluation},
                                      {"train", Options::Mode::training},
                                      {"evaluate", Options::Mode::evaluation}};
const Word<Options::ConsoleEncoding> kEncodings[] = {
    {"auto", Options::ConsoleEncoding::automatic},
    {"utf-8", Options::ConsoleEncoding::utf8},
    {"utf8", Options::ConsoleEncoding::utf8},
    {"cp932", Options::ConsoleEncoding::cp932}};
const Word<Options::Progress> kProgress[] = {{"auto", Options::Progress::automatic},
                                             {"always", Options::Progress::always},
                                             {"never", Options::Progress::never}};
const Word<Engine> kEngines[] = {{"fast", Engine::fast}, {"reference", Engine::reference}};

// Every option, in the order the usage text lists them.
const std::vector<OptionSpec>& optionTable() {
    // Built once, on the first call, and const from then on, so the pointers that findOption hands
    // out into it stay valid while options are parsed. A new option needs its entry here and a
    // field in Options; parsing and the usage list then pick it up.
    static const std::vector<OptionSpec> table = [] {
        std::vector<OptionSpec> t;
        OptionSpec mode = choice("--mode", "1|2|train|evaluate",
                                 "run that batch without the menu and without the closing wait; "
                                 "reads nothing from standard input",
                                 &Options::mode, kModes);
        // The function from choice() would return an empty string for Mode::menu, since no word
        // names it. This one makes the usage text say "(default: ask at the menu)".
        mode.shown = [](const Options& o) {
            return o.mode == Options::Mode::menu ? std::string("ask at the menu") : "";
        };
        t.push_back(mode);
        // Parsing only stores the name. main enters the directory after parsing and before it runs
        // a batch or writes a report, so -C affects the other file names wherever it stands on the
        // command line.
        t.push_back(path("-C", "DIR",
                         "work in DIR: the list file and every relative name resolve there",
                         &Options::directory, "the current directory"));
        // The two names are text for the reader. Without --list the field stays empty and main
        // hands it on like that, so a change to the default list files must be repeated here by
        // hand.
        t.push_back(path("--list", "FILE", "list file", &Options::listFile,
                         "repeat.txt for mode 1, calrep.txt for mode 2"));
        t.push_back(choice("--console-encoding", "auto|utf-8|cp932",
                           "encoding of the console texts; auto follows the locale",
                           &Options::consoleEncoding, kEncodings));
        t.push_back(flag("--plot", "",
                         "after each training job, write its learning curve as SVG to the "
                         "log's name with .svg appended",
                         &Options::plot, true));
        t.push_back(flag("--strict", "",
                         "every warning fails its job, which ends the batch with status 1, "
                         "as a compiler's -Werror does",
                         &Options::strict, true));
        t.push_back(flag("--keep-going", "",
                         "a failed job does not end the batch, as make -k: the jobs that do "
                         "not read a file it was to write still run, and the batch ends with "
                         "a count of the jobs that ended well, failed and were not run, and "
                         "status 1 if any failed",
                         &Options::keepGoing, true));
        t.push_back(flag("--check", "",
                         "with --mode: a dry run: read every job file, data file and weights "
                         "file that exists, report every error and warning that a run would "
                         "give, and run and write nothing; status 1 if any job would fail",
                         &Options::check, true));
        t.push_back(choice("--progress", "auto|always|never",
                           "progress of training jobs, or with --jobs of the batch, on standard "
                           "error; auto: a line redrawn in place when it is a terminal; always: "
                           "without one too, a line every 10 seconds; never: none",
                           &Options::progress, kProgress));
        t.push_back(choice("--engine", "fast|reference", "computation engine", &Options::engine,
                           kEngines));
        t.push_back(count("--threads",
                          "threads of the whole batch, shared among the jobs that --jobs runs "
                          "at once",
                          &Options::threads, [](int n) {
                              return n == 0 ? std::string("one per processor this process may use")
                                            : std::to_string(n);
                          }));
        t.push_back(count("--jobs", "jobs of a batch run at once", &Options::jobs,
                          [](int n) { return std::to_string(n); }));
        // The describe function returns an empty string because the field's 0 means that no split
        // was asked for, which is no default worth stating.
        t.push_back(count("--split",
                          "with --mode: deal the list's jobs out into N shard lists beside it "
                          "(for repeat.txt and 16: repeat.shard-00-of-16.txt to "
                          "repeat.shard-15-of-16.txt) and print the plan; runs no job",
                          &Options::split, [](int) { return std::string(); }));
        // Written out in full because one value sets two fields, which none of the factories does.
        // It has no shown function, and usageText allows for that.
        t.push_back({"--shard", "", "K/N",
                     "with --mode: run only shard K of N (0 <= K < N): the jobs that --split N "
                     "lists for it",
                     [](Options& o, const std::string& value) -> OptionError {
                         // Splits at the first slash: "3/16" gives k = 3 and n = 16. "1/2/4" is
                         // refused, since its second part "2/4" is not wholly a number. Shards
                         // count from 0, so "16/16" is refused by k >= n and "15/16" is the last
                         // of sixteen.
                         const std::size_t slash = value.find('/');
                         int k = 0;
                         int n = 0;
                         if (slash == std::string::npos ||
                             !parseCount(value.substr(0, slash), 0, k) ||
                             !parseCount(value.substr(slash + 1), 1, n) || k >= n) {
                             return valueError(OptionError::Kind::notAShard, "--shard", value);
                         }
                         // Both fields are set together, after all checks, so a refused value
                         // changes neither. shards above 0 is the sign that --shard was given;
                         // shard cannot serve as one, because 0 is a valid shard.
                         o.shard = k;
                         o.shards = n;
                         return {};
                     },
                     nullptr});
        t.push_back(path("--summary", "FILE",
                         "append one tab-separated line per job to FILE as it settles (UTF-8; "
                         "docs/file-formats.md), with a header when FILE is new",
                         &Options::summary, ""));
        t.push_back(path("--resume", "FILE",
                         "read FILE, a --summary record, and skip each job that it records as "
                         "done whose job file, inputs and outputs are unchanged; record into "
                         "FILE too",
                         &Options::resume, ""));
        // Once this field is set, parseOptions takes later arguments that are no options as record
        // files. The page must therefore come before its records.
        t.push_back(path("--report", "PAGE",
                         "write the sweep's page, one self-contained HTML file, from the "
                         "record files that --summary wrote, which follow it (tormil --report "
                         "PAGE RECORD...); runs no job",
                         &Options::report, ""));
        // This only sets a flag, and parsing goes on. In main an error comes before help, so
        // "--help --bogus" reports the unknown option and prints no usage text.
        t.push_back(flag("--help", "-h", "show this text and exit", &Options::help, false));
        t.push_back(flag("--version", "", "show the version and exit", &Options::version, false));
        return t;
    }();
    return table;
}

// The argument after which none is an option, as in getopt.
constexpr std::string_view kEndOfOptions = "--";

// Finds the entry for a name already cut free of its value, or returns null. Names must match in
// full: there is no abbreviation, so "--thread" does not find --threads.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& spec : optionTable()) {
        // Many entries have an empty alias. Without the test for that, an empty argument would
        // match the first of them.
        if (name == spec.name || (!spec.alias.empty() && name == spec.alias)) {
            return &spec;
        }
    }
    return nullptr;
}

// Appends words to text as lines that start at column indent and end before
// column 80; the first line continues text as it stands.
void wrap(std::string& text, std::string_view words, std::size_t indent) {
    // The column is the number of bytes since the last line break, or since the start of text when
    // there is none. Bytes equal columns here because the help texts are plain ASCII.
    std::size_t column = text.size() - (text.rfind('\n') == std::string::npos
                                             ? 0
                                             : text.rfind('\n') + 1);
    std::size_t at = 0;
    bool first = true;
    while (at < words.size()) {
        std::size_t end = words.find(' ', at);
        if (end == std::string_view::npos) {
            end = words.size();
        }
        const std::string_view word = words.substr(at, end - at);
        // The 1 is the space before the word. At column 70 a word of 8 letters still fits, as 70 +
        // 1 + 8 = 79, while one of 9 moves to the next line. Words are never split, so one wider
        // than the space left after the indent runs past the limit.
        if (!first && column + 1 + word.size() > 79) {
            text += '\n';
            text.append(indent, ' ');
            column = indent;
        } else if (!first) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
        at = end + 1;
    }
}

}  // namespace

// Reads the arguments, without the program's name, from left to right; an option given twice keeps
// its last value. On an error the result still carries the options stored so far. main uses that
// for the encoding of the message, so --console-encoding affects it only when it stands before the
// argument at fault.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == kEndOfOptions) {
            // What follows is no option, even with a leading dash: --report's
            // records, where it was given, and the program takes no other.
            for (std::size_t k = i + 1; k < arguments.size(); ++k) {
                // An empty record name is refused even after --report, and without --report the
                // first argument after the "--" is the error.
                if (parsed.options.report.empty() || arguments[k].empty()) {
                    parsed.error = {OptionError::Kind::notAnOption, arguments[k], {}, {}};
                    return parsed;
                }
                parsed.options.records.push_back(arguments[k]);
            }
            // Leaves the loop without returning, so that the checks on combinations still run:
            // "--report PAGE --" with nothing after it is told that it needs a record.
            break;
        }
        std::string name = arguments[i];
        std::string value;
        // Kept apart from value because an empty value is still a value: "--plot=" must be refused
        // as a flag given one, and "--list=" must not swallow the next argument.
        bool hasValue = false;
        if (name.rfind("--", 0) == 0) {
            // Cuts at the first equals sign, so in "--list=a=b.txt" the value is "a=b.txt".
            const std::size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
        } else if (name.rfind("-C", 0) == 0 && name.size() > 2) {
            // A bare "-C" has size 2, does not come here and takes its directory from the next
            // argument.
            value = name.substr(2);  // -CDIR, as make and tar accept it
            name = "-C";
            hasValue = true;
        }
        const OptionSpec* spec = findOption(name);
        // After --report, the arguments that are no options are its records.
        if (spec == nullptr && !parsed.options.report.empty() && !name.empty() &&
            name[0] != '-') {
            // A record whose name starts with a dash does not get here and has to be given after
            // "--".
            parsed.options.records.push_back(arguments[i]);
            continue;
        }
        if (spec == nullptr) {
            // A lone "-" and an empty argument are reported as no option; others with a leading
            // dash are called unknown options. The error carries the argument as typed, with its
            // "=value" part if it has one.
            const bool option = !name.empty() && name[0] == '-' && name != "-";
            parsed.error = {option ? OptionError::Kind::unknownOption
                                   : OptionError::Kind::notAnOption,
                            arguments[i], {}, {}};
            return parsed;
        }
        if (spec->valueName.empty()) {
            if (hasValue) {
                parsed.error = {OptionError::Kind::takesNoValue, name, {}, {}};
                return parsed;
            }
        } else if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                parsed.error = {OptionError::Kind::needsValue, name, {}, {}};
                return parsed;
            }
            // The next argument is the value whatever it looks like: "--list --plot" names a list
            // file "--plot", and a "--" in this place is a value too. Advancing i keeps the loop
            // from reading it again as an option.
            value = arguments[++i];
        }
        parsed.error = spec->apply(parsed.options, value);
        if (parsed.error) {
            return parsed;
        }
    }
    const Options& o = parsed.options;
    // The first rule that matches gives the one message, so the order of the branches decides what
    // is reported. "--split 4 --check" without --mode is told that the two cannot combine, not
    // that a mode is missing.
    if (o.split > 0 && o.shards > 0) {
        parsed.error = {OptionError::Kind::cannotCombine, "--split", "--shard", {}};
    } else if (!o.summary.empty() && !o.resume.empty()) {
        parsed.error = {OptionError::Kind::cannotCombine, "--summary", "--resume", {}};
    } else if (o.split > 0 && (!o.summary.empty() || !o.resume.empty())) {
        // The branch before has ruled out having both --summary and --resume, so an empty summary
        // means that --resume is the one in conflict.
        parsed.error = {OptionError::Kind::cannotCombine, "--split",
                        o.summary.empty() ? "--resume" : "--summary", {}};
    } else if (o.split > 0 && o.check) {
        parsed.error = {OptionError::Kind::cannotCombine, "--split", "--check", {}};
    } else if ((o.split > 0 || o.shards > 0 || o.check) && o.mode == Options::Mode::menu) {
        // Names one option even when several need a mode; --shard comes before --check.
        parsed.error = {OptionError::Kind::needsMode,
                        o.split > 0 ? "--split" : o.shards > 0 ? "--shard" : "--check", {}, {}};
    } else if (!o.report.empty() && o.mode != Options::Mode::menu) {
        // Together with the branch before, this keeps --report apart from --split, --shard and
        // --check: without --mode they are told that they need one, and with --mode the command
        // line is refused here.
        parsed.error = {OptionError::Kind::cannotCombine, "--report", "--mode", {}};
    } else if (!o.report.empty() && o.records.empty()) {
        parsed.error = {OptionError::Kind::needsRecord, "--report", {}, {}};
    }
    return parsed;
}

// Composes the --help text: a fixed opening, one entry for each option in the table, the entry for
// "--", and a fixed closing part.
std::string usageText() {
    std::string text =
        "Usage: tormil [options]\n"
        "\n"
        "Builds three-layer neural networks by back-propagation (mode 1) and computes\n"
        "the outputs of networks built so (mode 2). Without options it shows the start\n"
        "menu, asks for the mode, runs that batch and waits for Return.\n"
        "\n"
        "Options:\n";
    constexpr std::size_t kHelpColumn = 29;
    const Options defaults;
    for (const OptionSpec& spec : optionTable()) {
        std::string head = "  ";
        head += spec.name;
        if (!spec.valueName.empty()) {
            head += ' ';
            head += spec.valueName;
        }
        text += head;
        // Asks for at least two spaces between an option and its help. The head for --mode is 27
        // characters long, so it just fits and gets 2 spaces; that for --console-encoding is 37,
        // so its help starts on the next line at column 29.
        if (head.size() + 2 > kHelpColumn) {
            text += '\n';
            text.append(kHelpColumn, ' ');
        } else {
            text.append(kHelpColumn - head.size(), ' ');
        }
        std::string help(spec.help);
        // The entry for --shard has no shown function, and calling an empty std::function throws,
        // hence the test.
        const std::string shown = spec.shown ? spec.shown(defaults) : "";
        if (!shown.empty()) {
            help += " (default: " + shown + ")";
        }
        wrap(text, help, kHelpColumn);
        text += '\n';
    }
    // parseOptions handles "--" itself, so it has no entry in the table and its line is built
    // here. The padding is 29 - 2 - 2 = 25 spaces, which puts the help in the same column as the
    // others.
    text += "  ";
    text += kEndOfOptions;
    text.append(kHelpColumn - 2 - kEndOfOptions.size(), ' ');
    wrap(text,
         "ends the options: what follows is no option, even with a leading dash (after "
         "--report, its records; the program takes no other arguments)",
         kHelpColumn);
    text += '\n';
    // Nothing below is derived from code. A change to the file formats, the default list names or
    // the exit statuses has to be made here as well.
    text +=
        "\n"
        "While a training job runs and standard error is a terminal, a progress line\n"
        "is shown there (--progress chooses otherwise); while --jobs runs several at\n"
        "once, one line for the batch. Each job that ends well writes one summary line\n"
        "to standard error. Neither reaches standard output or any file.\n"
        "\n"
        "Files (text, white-space-separated tokens in, CP932 labels out):\n"
        "  repeat.txt, calrep.txt     list files: a job count, then that many job files\n"
        "  training job file          16 settings: step limit, cut-off error, samples,\n"
        "                             input/hidden/output units, teacher input file,\n"
        "                             teacher output file, weights file, report file,\n"
        "                             log file, temperature, two stabilisation\n"
        "                             coefficients, two learning rates\n"
        "  evaluation job file        9 settings: samples, input/hidden/output units,\n"
        "                             input file, weights file, result file, report file,\n"
        "                             temperature\n"
        "  data files                 teacher inputs and outputs, evaluation inputs:\n"
        "                             reals, sample after sample\n"
        "  written                    construction and model reports, learning-status\n"
        "                             log (step, tab, mean error), weights file, result\n"
        "                             file (one line of outputs per sample)\n"
        "  docs/file-formats.md has them in full.\n"
        "\n"
        "Exit status: 0 when the batch completed; 1 when a job failed (a file that\n"
        "cannot be read or written, a data file that stops at a token that is no number,\n"
        "a setting missing or negative, a warning with --strict; with --keep-going, once\n"
        "the other jobs have settled), --check found a job that would fail, input ended\n"
        "at the menu, a list file given by --mode or --list cannot be used (nothing is\n"
        "run), or standard output could not be written; 2 for a malformed or unknown\n"
        "option, a -C directory that cannot be entered or a batch that --shard cannot\n"
        "deal out, and then nothing is run; 130 or 143 when SIGINT or SIGTERM stopped\n"
        "the batch, whose stopped job keeps its files' previous versions. With --mode,\n"
        "a failed job's message is written to standard error too.\n";
    return text;
}

namespace {

// Clang is asked first because it defines __GNUC__ too and would otherwise be reported as GCC. The
// first two versions are string literals that join their neighbours, while _MSC_VER is a number
// and needs converting.
std::string compilerText() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#elif defined(_MSC_VER)
    return "MSVC " + std::to_string(_MSC_VER);
#else
    return "an unknown compiler";
#endif
}

// Names the processor family the program was built for, from the compiler's macros, not the
// machine it runs on. Windows is added by name; elsewhere the system is left out.
std::string targetText() {
#if defined(__x86_64__) || defined(_M_X64)
    const char* processor = "x86-64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    const char* processor = "ARM64";
#else
    const char* processor = "this processor";
#endif
#ifdef _WIN32
    return std::string(processor) + " Windows";
#else
    return processor;
#endif
}

}  // namespace

// Mixes facts fixed when the program was built with facts asked for at run time, so the same
// program can print different lines on another machine or under another TORMIL_ISA.
std::string versionText() {
    const InstructionSet isa = chosenInstructionSet();
    const InstructionSet best = processorInstructionSet();
    // TORMIL_VERSION has to expand to a string literal, since it is joined to its neighbours by
    // the compiler.
    std::string text = "tormil " TORMIL_VERSION "\n";
    text += "built with " + compilerText() + " for " + targetText() + "\n";
    text += "instruction set: " + std::string(instructionSetName(isa));
    // A null pointer means that there is nothing to add, and the line goes on without this part.
    if (const char* compiled = compiledInstructionSet()) {
        text += std::string(", compiled for ") + compiled + "; no NEON kernels of its own";
    }
    // Shown when the set in use differs from the one the processor offers, for instance AVX2 in
    // use where AVX-512 is available.
    if (isa != best) {
        text += " (lowered by TORMIL_ISA; this processor has " +
                std::string(instructionSetName(best)) + ")";
    }
    text += "\n";
    text += "exponential: the program's own, correctly rounded; ";
    // The lane counts are written out by hand for the two wide sets, and each other set falls to
    // the last text. A new set with a wider kernel would need its own branch here.
    text += isa == InstructionSet::avx512 ? "8 lanes at a time (AVX-512)"
            : isa == InstructionSet::avx2 ? "4 lanes at a time (AVX2)"
                                          : "one value at a time";
    text += "\n";
    text += "processors this process may use: " + std::to_string(processorCount()) +
            " (the default of --threads)\n";
    return text;
}

}  // namespace tormil
