#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#endif

#include "app/menu.h"
#include "app/option_messages.h"
#include "app/options.h"
#include "batch/batch.h"
#include "batch/job_resume.h"
#include "batch/progress.h"
#include "batch/run_locks.h"
#include "record/record_writer.h"
#include "page/sweep_report.h"
#include "shard/shard_plan.h"
#include "shard/shard_run.h"
#include "system/open_stream.h"
#ifndef _WIN32
#include "system/renamer.h"
#endif
#include "system/stop_signals.h"
#include "system/terminal.h"
#include "system/terminal_resize.h"
#include "text/console.h"
#include "text/console_encoding.h"
#include "text/system_reason.h"
#include "text/texts.h"

namespace {

// Command-line trouble: one line on standard error, then status 2 and
// nothing run.
constexpr int kRefused = 2;

// Makes directory the current one. Its name is used as the bytes it is, as
// every file name is: on Windows the C runtime takes a narrow name in the ANSI
// code page, as fopen does, where MinGW's std::filesystem would read it byte
// by byte (and split a CP932 name at a 0x5C second byte).
// Returns 0, or the error number of the reason it cannot.
int enterDirectory(const std::string& directory) {
    if (directory.find('\0') != std::string::npos) {
        return tormil::kErrorNulInName;
    }
#ifdef _WIN32
    if (_chdir(directory.c_str()) == 0) {
        return 0;
    }
    const int error = errno;
    // The C runtime says only "invalid argument" of a name that is a file.
    const DWORD attributes = GetFileAttributesA(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
               ? ENOTDIR
               : error;
#else
    std::error_code error;
    std::filesystem::current_path(directory, error);
    return error.value();
#endif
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

// How progress shows on standard error, or none: by default only on a
// terminal, redrawn in place there; always, also as plain lines without one.
std::optional<tormil::ProgressStyle> progressStyle(tormil::Options::Progress choice,
                                                   bool terminal) {
    if (choice == tormil::Options::Progress::never ||
        (choice == tormil::Options::Progress::automatic && !terminal)) {
        return std::nullopt;
    }
    return terminal ? tormil::ProgressStyle::inPlace : tormil::ProgressStyle::lines;
}

// Writes text to standard output for --help and --version: 0, or 1 when it
// could not all be written (a full device, a closed stream).
int printText(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Ends a run that got as far as the console, whatever it did: the progress
// line cleared, both streams flushed, and a console that could not be
// written said on standard error and counted as a failure. Returns the exit
// status.
int endRun(tormil::Console& console, std::optional<tormil::ProgressDisplay>& progress,
           int status) {
    if (progress) {
        progress->close();
    }
    console.out.flush();
    // A console that could not be written does not stop the batch, which
    // finishes its files; the run says so and fails.
    if (console.out.failed()) {
        console.err.writeText(tormil::texts::consoleNotWritten);
        tormil::writeSystemReason(console.err, console.out.failureError());
        console.err.writeText(tormil::texts::reasonClose);
        if (status == 0) {
            status = 1;
        }
    }
    console.err.flush();
    tormil::endAsAskedByQuit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tormil::ignoreWriteSignals();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const tormil::ParsedOptions parsed = tormil::parseOptions(arguments);
    if (parsed.error) {
        tormil::TextWriter err = tormil::TextWriter::console(
            stderr, consoleEncoding(parsed.options.consoleEncoding));
        tormil::reportOptionError(err, parsed.error);
        return kRefused;
    }
    const tormil::Options& options = parsed.options;
    if (options.help) {
        return printText(tormil::usageText());
    }
    if (options.version) {
        return printText(tormil::versionText());
    }
#ifndef _WIN32
    // Forked here, while the program has one thread; see system/renamer.h.
    const tormil::ProgramRenamer renamer;
#endif
    if (!options.directory.empty()) {
        if (const int error = enterDirectory(options.directory); error != 0) {
            tormil::TextWriter err =
                tormil::TextWriter::console(stderr, consoleEncoding(options.consoleEncoding));
            tormil::reportDirectoryRefused(err, options.directory, error);
            return kRefused;
        }
    }

    tormil::Console console(stdout, stderr, stdin, consoleEncoding(options.consoleEncoding));
    // The sweep's page runs no batch: it reads what batches recorded.
    if (!options.report.empty()) {
        return tormil::writeSweepReport(options.report, options.records, options.threads,
                                        console.err);
    }
    tormil::BatchOptions batch;
    batch.listFile = options.listFile;
    batch.scripted = options.mode != tormil::Options::Mode::menu || !options.listFile.empty();
    batch.plot = options.plot;
    batch.warnings = options.strict ? tormil::WarningPolicy::failJob : tormil::WarningPolicy::goOn;
    // A failure's message is repeated on standard error for a script, unless
    // that is where standard output goes too (a terminal, 2>&1), where the
    // copy would only show it twice.
    console.repeatFailures =
        options.mode != tormil::Options::Mode::menu && !tormil::sameOpenFile(stdout, stderr);
    // The display lives here, not in the batch, so that it is cleared at the
    // end however the batch ends.
    std::optional<tormil::TerminalResizes> resizes;
    std::optional<tormil::ProgressDisplay> progress;
    const bool terminal = tormil::isTerminal(stderr);
    if (const auto style = progressStyle(options.progress, terminal)) {
        tormil::ProgressDisplay::Columns columns;
        if (terminal) {
            columns = [] { return tormil::terminalColumns(stderr); };
            resizes.emplace();
        }
        progress.emplace(console.err, *style, std::move(columns));
        batch.progress = &*progress;
    }
    batch.compute.engine = options.engine;
    batch.compute.threads = options.threads;
    batch.compute.jobsAtOnce = options.jobs;
    batch.keepGoing = options.keepGoing;
    batch.check = options.check;
    std::optional<tormil::ShardRun> shard;
    tormil::HeldLock shardLock;
    if (options.split > 0 || options.shards > 0) {
        const bool training = options.mode == tormil::Options::Mode::training;
        const auto kind = training ? tormil::BatchKind::training : tormil::BatchKind::evaluation;
        const std::string list = tormil::batchListFile(options.listFile, training);
        if (options.split > 0) {
            return endRun(console, progress,
                          tormil::splitBatch(console, kind, list, options.split));
        }
        int refused = 0;
        shard = tormil::openShard(console, kind, list, options.shard, options.shards, refused);
        if (!shard) {
            return refused;
        }
        batch.shard = &*shard;
        // Two runs of one shard at once would both write its files; a check
        // writes none.
        const std::string shardList = tormil::shardListName(list, options.shard, options.shards);
        if (const int refusedLock =
                options.check ? 0
                              : tormil::lockShard(console, shardList, options.shard,
                                                  options.shards, shardLock);
            refusedLock != 0) {
            return refusedLock;
        }
        tormil::reportShard(console, *shard);
    }
    // The record of the batch, locked against every other run that would
    // add to it.
    std::optional<tormil::RecordWriter> record;
    tormil::ResumeRecord resume;
    const std::string& recordFile = !options.resume.empty() ? options.resume : options.summary;
    if (options.check && !options.resume.empty()) {
        // A check writes no record: it reads the one it would resume from,
        // to say which jobs a run would skip.
        if (const int refused = tormil::readRecord(console, options.resume, resume);
            refused != 0) {
            return refused;
        }
        batch.resume = &resume;
    } else if (!recordFile.empty() && !options.check &&
               options.mode != tormil::Options::Mode::menu) {
        if (const int refusedRecord = tormil::openRecord(console, recordFile, !options.resume.empty(),
                                                          record, resume);
            refusedRecord != 0) {
            return refusedRecord;
        }
        batch.record = &*record;
        batch.recordFile = recordFile;
        if (!options.resume.empty()) {
            batch.resume = &resume;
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
    return endRun(console, progress, status);
}
