#include "app/options.h"

#include <charconv>

namespace tormil {
namespace {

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

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool hasValue = false;
        if (name.rfind("--", 0) == 0) {
            const std::size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 < arguments.size()) {
                value = arguments[++i];
                return true;
            }
            parsed.error = "option " + name + " needs a value";
            return false;
        };
        const auto noValue = [&]() -> bool {
            if (hasValue) {
                parsed.error = "option " + name + " takes no value";
                return false;
            }
            return true;
        };
        if (name == "--help" || name == "-h") {
            if (!noValue()) {
                return parsed;
            }
            o.help = true;
        } else if (name == "--version") {
            if (!noValue()) {
                return parsed;
            }
            o.version = true;
        } else if (name == "--plot") {
            if (!noValue()) {
                return parsed;
            }
            o.plot = true;
        } else if (name == "--mode") {
            if (!takeValue()) {
                return parsed;
            }
            if (value == "1" || value == "train") {
                o.mode = Options::Mode::training;
            } else if (value == "2" || value == "evaluate") {
                o.mode = Options::Mode::evaluation;
            } else {
                parsed.error = "--mode must be 1, 2, train or evaluate, not '" + value + "'";
                return parsed;
            }
        } else if (name == "-C" || name.rfind("-C", 0) == 0) {
            if (name.size() > 2) {
                value = name.substr(2);  // -CDIR, as make and tar accept it
                name = "-C";
            } else if (!takeValue()) {
                return parsed;
            }
            if (value.empty()) {
                parsed.error = "-C needs a directory";
                return parsed;
            }
            o.directory = value;
        } else if (name == "--list") {
            if (!takeValue()) {
                return parsed;
            }
            if (value.empty()) {
                parsed.error = "--list needs a file name";
                return parsed;
            }
            o.listFile = value;
        } else if (name == "--console-encoding") {
            if (!takeValue()) {
                return parsed;
            }
            if (value == "auto") {
                o.consoleEncoding = Options::ConsoleEncoding::automatic;
            } else if (value == "utf-8" || value == "utf8") {
                o.consoleEncoding = Options::ConsoleEncoding::utf8;
            } else if (value == "cp932") {
                o.consoleEncoding = Options::ConsoleEncoding::cp932;
            } else {
                parsed.error =
                    "--console-encoding must be auto, utf-8 or cp932, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--engine") {
            if (!takeValue()) {
                return parsed;
            }
            if (value == "fast") {
                o.engine = Engine::fast;
            } else if (value == "reference") {
                o.engine = Engine::reference;
            } else {
                parsed.error = "--engine must be fast or reference, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--threads") {
            if (!takeValue()) {
                return parsed;
            }
            if (!parseCount(value, 1, o.threads)) {
                parsed.error = "--threads needs a whole number of at least 1, not '" + value + "'";
                return parsed;
            }
        } else if (name == "--jobs") {
            if (!takeValue()) {
                return parsed;
            }
            if (!parseCount(value, 1, o.jobs)) {
                parsed.error = "--jobs needs a whole number of at least 1, not '" + value + "'";
                return parsed;
            }
        } else if (name.empty() || name[0] != '-' || name == "-") {
            parsed.error =
                "unexpected argument '" + arguments[i] + "': only options are taken (try --help)";
            return parsed;
        } else {
            parsed.error = "unknown option '" + arguments[i] + "' (try --help)";
            return parsed;
        }
    }
    return parsed;
}

std::string usageText() {
    return "Usage: tormil [options]\n"
           "\n"
           "Builds three-layer neural networks by back-propagation (mode 1) and computes\n"
           "the outputs of networks built so (mode 2). Without options it shows the start\n"
           "menu, asks for the mode, runs that batch and waits for Return.\n"
           "\n"
           "Options:\n"
           "  --mode 1|2|train|evaluate  run that batch without the menu and without the\n"
           "                             closing wait; reads nothing from standard input\n"
           "                             (default: ask at the menu)\n"
           "  -C DIR                     work in DIR: the list file and every relative name\n"
           "                             resolve there (default: the current directory)\n"
           "  --list FILE                list file (default: repeat.txt for mode 1,\n"
           "                             calrep.txt for mode 2)\n"
           "  --console-encoding auto|utf-8|cp932\n"
           "                             encoding of the console texts; auto follows the\n"
           "                             locale (default: auto)\n"
           "  --plot                     after each training job, write its learning curve\n"
           "                             as SVG to the log's name with .svg appended\n"
           "                             (default: off)\n"
           "  --engine fast|reference    computation engine (default: fast)\n"
           "  --threads N                threads per job (default: one per processor,\n"
           "                             shared among the jobs that --jobs runs at once)\n"
           "  --jobs N                   jobs of a batch run at once (default: 1)\n"
           "  --help                     show this text and exit\n"
           "  --version                  show the version and exit\n"
           "\n"
           "While a training job runs and standard error is a terminal, a progress line\n"
           "is shown there; nothing of it reaches standard output or any file.\n"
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
           "cannot be read or written, a setting missing or negative) or input ended at\n"
           "the menu; 2 for a malformed or unknown option or a -C directory that cannot\n"
           "be entered, and then nothing is run.\n";
}

std::string versionText() {
    return "tormil " TORMIL_VERSION "\n";
}

}  // namespace tormil
