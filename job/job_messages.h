#pragma once

#include <cstdint>
#include <string_view>

#include "text/text_writer.h"
#include "text/texts.h"

namespace tormil {

// Console messages of failed jobs, each one line starting "システムエラー："
// and naming the file it is about. Every one flushes the console.

// "<name><suffix>" for a file that cannot be opened; suffix is the job kind's
// own text (the training and evaluation texts differ by a blank).
void reportNotOpened(TextWriter& console, std::string_view name, const Text& suffix);
// Why a file could not be opened, on the diagnostics stream: one line with
// the system's reason for the error number, after the console's message,
// which keeps the words it has always had.
void explainNotOpened(TextWriter& diagnostics, std::string_view name, int error);
// A job-file setting for which the file yields no value.
void reportMissingSetting(TextWriter& console, std::string_view jobFile, const Text& setting);
// A count that is negative.
void reportNegativeSetting(TextWriter& console, std::string_view jobFile, const Text& setting);
// A job whose arrays cannot be allocated.
void reportArraysTooLarge(TextWriter& console, std::string_view jobFile);
// A data file that yields no value at all.
void reportNoValue(TextWriter& console, std::string_view name);
// An output file that cannot be created or written in full, with the
// system's reason for the error number (see text/system_reason.h).
void reportNotWritten(TextWriter& console, std::string_view name, int error);

// One warning line on the diagnostics stream for a data file that holds fewer
// values than the shape needs.
void warnShortFile(TextWriter& diagnostics, std::string_view name, std::int64_t needed,
                   std::int64_t found);

}  // namespace tormil
