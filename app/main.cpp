#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#endif

#include "app/batch.h"
#include "app/console.h"
#include "app/menu.h"
#include "app/options.h"
#include "app/progress.h"
#include "app/shard_plan.h"
#include "text/console_encoding.h"

namespace {

// Command-line trouble: one line on standard error, status 2, nothing run.
int refuse(const std::string& message) {
    std::fputs(("tormil: " + message + "\n").c_str(), stderr);
    return 2;
}

// Makes directory the current one. Its name is used as the bytes it is, as
// every file name is: on Windows the C runtime takes a narrow name in the ANSI
// code page, as fopen does, where MinGW's std::filesystem would read it byte
// by byte (and split a CP932 name at a 0x5C second byte).
bool enterDirectory(const std::string& directory, std::string& reason) {
#ifdef _WIN32
    if (_chdir(directory.c_str()) != 0) {
        reason = std::generic_category().message(errno);
        return false;
    }
#else
    std::error_code error;
    std::filesystem::current_path(directory, error);
    if (error) {
        reason = error.message();
        return false;
    }
#endif
    return true;
}

tormil::Encoding consoleEncoding(tormil::Options::ConsoleEncoding choice) {
    switch (choice) {
        case tormil::Options::ConsoleEncoding::utf8:
            return tormil::Encoding::utf8;
        case tormil::Options::ConsoleEncoding::cp932:
            return tormil::Encoding::cp932;
        case tormil::Options::ConsoleEncoding::automatic:
            break;
    }
    return tormil::detectConsoleEncoding();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tormil::ParsedOptions parsed = tormil::parseOptions(arguments);
    if (!parsed.error.empty()) {
        return refuse(parsed.error);
    }
    const tormil::Options& options = parsed.options;
    if (options.help) {
        std::fputs(tormil::usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.version) {
        std::fputs(tormil::versionText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::string reason;
    if (!options.directory.empty() && !enterDirectory(options.directory, reason)) {
        return refuse("cannot work in '" + options.directory + "': " + reason);
    }

    tormil::Console console(stdout, stderr, stdin, consoleEncoding(options.consoleEncoding));
    tormil::BatchOptions batch;
    batch.listFile = options.listFile;
    batch.plot = options.plot;
    batch.progress = tormil::isTerminal(stderr);
    batch.columns = batch.progress ? tormil::terminalColumns(stderr) : 0;
    batch.compute.engine = options.engine;
    batch.compute.threads = options.threads;
    batch.jobs = options.jobs;
    if (options.split > 0 || options.shards > 0) {
        const bool training = options.mode == tormil::Options::Mode::training;
        const auto kind = training ? tormil::BatchKind::training : tormil::BatchKind::evaluation;
        const std::string list = !options.listFile.empty() ? options.listFile
                                 : training                ? tormil::kTrainingList
                                                           : tormil::kEvaluationList;
        if (options.split > 0) {
            return tormil::splitBatch(console, kind, list, options.split);
        }
        batch.shardJobs =
            tormil::shardJobs(console, kind, list, options.shard, options.shards, reason);
        if (!batch.shardJobs) {
            return refuse(reason);
        }
    }
    int status = 0;
    switch (options.mode) {
        case tormil::Options::Mode::menu:
            status = tormil::runMenu(console, [&](tormil::MenuChoice choice) {
                return choice == tormil::MenuChoice::training
                           ? tormil::runTrainingBatch(console, batch)
                           : tormil::runEvaluationBatch(console, batch);
            });
            break;
        case tormil::Options::Mode::training:
            status = tormil::runTrainingBatch(console, batch);
            break;
        case tormil::Options::Mode::evaluation:
            status = tormil::runEvaluationBatch(console, batch);
            break;
    }
    console.out.flush();
    console.err.flush();
    return status;
}
