#pragma once

#include <cstdio>

#include "text/console_encoding.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tormil {

// The process's console: the dialogue on standard output, diagnostics on
// standard error, replies from standard input. Reading a reply first flushes
// the dialogue, so a prompt is visible while input is awaited. Fixed in place
// once made, since the reader refers to the dialogue writer.
struct Console {
    Console(std::FILE* outStream, std::FILE* errStream, std::FILE* inStream, Encoding encoding)
        : out(TextWriter::console(outStream, encoding)),
          err(TextWriter::console(errStream, encoding)),
          in(TextReader::console(inStream, &out)) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    TextWriter out;
    TextWriter err;
    TextReader in;
    // Set for a run from a script (--mode) whose standard error is not its
    // standard output: a failed job's message, which the dialogue gives on
    // out, is then repeated on err (see failBatch), where a script that
    // keeps only err, or a cron job whose output goes to /dev/null, finds it.
    bool repeatFailures = false;
};

// Ends a run that failed: flushes both streams and returns the exit status,
// 1. Where the console repeats failures, what the dialogue got since the
// writer last kept from there (TextWriter::keepFromHere; for a batch, since
// the last job's progress: the failure's message) is written again on err.
inline int failBatch(Console& console) {
    console.out.flush();
    if (console.repeatFailures) {
        console.err.writeText(console.out.kept());
    }
    console.err.flush();
    return 1;
}

// For a run that goes on after a failure (--keep-going): the failure's
// message repeated now, as failBatch would, and the dialogue kept afresh
// from here.
inline void repeatFailure(Console& console) {
    console.out.flush();
    if (console.repeatFailures) {
        console.err.writeText(console.out.kept());
    }
    console.err.flush();
    console.out.keepFromHere();
}

}  // namespace tormil
