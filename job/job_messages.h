#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_position.h"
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

// A token of a job file as a message quotes it: its first bytes, cut to at
// most kQuotedBytes without splitting a CP932 pair, and whether anything was
// left off (the message then shows an ellipsis after it).
struct QuotedToken {
    std::string bytes;
    bool cut = false;
};
inline constexpr std::size_t kQuotedBytes = 24;
// The quote of a token whose first bytes are head; longer tells that the
// token goes on past them.
QuotedToken quoteToken(std::string_view head, bool longer);

// A job-file setting whose token the read did not take whole, so that the
// settings after it were read from the wrong place: names the setting and
// quotes the token. Bytes below 0x20 and 0x7F in the token are shown
// escaped, as \x1B, so that no control byte reaches the terminal.
void reportMalformedSetting(TextWriter& console, std::string_view jobFile, const Text& setting,
                            const QuotedToken& token);
// A count that is negative.
void reportNegativeSetting(TextWriter& console, std::string_view jobFile, const Text& setting);
// A job whose output file would be another of its files:
// "JOBの出力ファイル「OUTPUT」が「OTHER」と同じファイルです。"
void reportSameFile(TextWriter& console, std::string_view jobFile, std::string_view output,
                    std::string_view other);
// A job whose arrays cannot be allocated.
void reportArraysTooLarge(TextWriter& console, std::string_view jobFile);
// A data file that yields no value at all.
void reportNoValue(TextWriter& console, std::string_view name);

// Where a token of a data file is: the line and column where it starts,
// where the file could be read again to find them, else the byte offset
// (from 0) of the reader's token, which a message gives counted from 1.
struct TokenPlace {
    TextPosition position;
    std::int64_t offset = 0;
};
// A data file whose values stopped at a token that is no number (or a
// number of 28 characters or more) before the job had all it needs:
// "NAMEの L 行 C 列目「TOKEN」は数値として読めないため、…（必要な値 N 個、
// 読み取れた値 M 個）。", the token quoted as reportMalformedSetting quotes
// one.
void reportStoppedAt(TextWriter& console, std::string_view name, const TokenPlace& place,
                     const QuotedToken& token, std::int64_t needed, std::int64_t found);
// An output file that cannot be created or written in full, with the
// system's reason for the error number (see text/system_reason.h).
void reportNotWritten(TextWriter& console, std::string_view name, int error);

// One warning line on the diagnostics stream for a data file that holds fewer
// values than the shape needs.
void warnShortFile(TextWriter& diagnostics, std::string_view name, std::int64_t needed,
                   std::int64_t found);

// Warning lines on the diagnostics stream for likely mistakes in what a job
// reads; the job goes on as it would without them.

// A whole-number setting written with a leading 0, which reads as octal:
// the setting, its token quoted as reportMalformedSetting quotes it, and the
// value it was read as.
void warnOctalSetting(TextWriter& diagnostics, std::string_view jobFile, const Text& setting,
                      const QuotedToken& token, std::int32_t value);
// A file with values left over after the needed ones (a weights file made
// for another shape); more tells that counting stopped at leftover.
void warnLeftoverValues(TextWriter& diagnostics, std::string_view name, std::int64_t needed,
                        std::int64_t leftover, bool more);

// The same token after the values the job needs, which it does not use.
void warnTokenAfterNeeded(TextWriter& diagnostics, std::string_view name,
                          const TokenPlace& place, const QuotedToken& token,
                          std::int64_t needed);
// A data file whose lines hold perLine values each, which does not fit the
// job's samples: inputs values of a sample's inputs, and where the job
// reads targets from another file (targets not negative), that many more.
void warnLinesMisfit(TextWriter& diagnostics, std::string_view name, std::int64_t perLine,
                     std::int64_t inputs, std::int64_t targets);

// Where a value lies in a data file, counted from 1: with a unit text
// (texts::placeInput, texts::placeOutput) as sample and unit of rows of
// width values each; without one, as its place in the file.
struct ValuePlace {
    std::int64_t index = 0;  // from 0, in file order
    std::int64_t width = 0;
    const Text* unit = nullptr;
};
// NaN or infinite values: how many, and the first one, where it is.
void warnNonFinite(TextWriter& diagnostics, std::string_view name, std::int64_t count,
                   const ValuePlace& first, double value);
// Teacher outputs outside (0, 1), which a sigmoid output never reaches: how
// many, and the first one, where it is.
void warnOutsideUnit(TextWriter& diagnostics, std::string_view name, std::int64_t count,
                     const ValuePlace& first, double value);

}  // namespace tormil
