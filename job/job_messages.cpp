/*
 * Words the messages about a job's files and settings and writes them piece by piece to the writer
 * the caller passes. Fixed wording comes from texts, while names and quoted tokens go through
 * writeName. The helpers in the unnamed namespace build the parts that several messages share: an
 * opening, a quoted setting, the place of a token or of a value. Nothing here decides whether the
 * job fails; that stays with the caller.
 */
#include "job/job_messages.h"

#include "text/system_reason.h"

namespace tormil {
namespace {

// "システムエラー：" and the name of the file it is about, then the rest.
void startError(TextWriter& console, std::string_view name) {
    console.writeText(texts::systemError);
    console.writeName(name);
}

// Serves the setting messages that quote no token; those that do go through settingValue instead.
void settingMessage(TextWriter& console, std::string_view jobFile, const Text& setting,
                    const Text& ending) {
    startError(console, jobFile);
    console.writeText(texts::settingOpen);
    console.writeText(setting);
    console.writeText(ending);
    console.flush();
}

// "<job>の設定「<setting>」の値「<token>」", the token cut as quoted.
void settingValue(TextWriter& out, std::string_view jobFile, const Text& setting,
                  const QuotedToken& token) {
    out.writeName(jobFile);
    out.writeText(texts::settingOpen);
    out.writeText(setting);
    out.writeText(texts::settingValueOpen);
    // Shown as names are: control bytes escaped, so that none acts on the
    // terminal, and CP932 converted for a UTF-8 console.
    out.writeName(token.bytes);
    if (token.cut) {
        out.writeText(texts::quotedTokenCut);
    }
}

// "（最初は<place>、値 <value>）。"
void firstPlace(TextWriter& out, const ValuePlace& place, double value) {
    // A width of 0 would divide by zero, so such a place is given as a plain ordinal. With a width
    // of 3, index 7 is sample 7 / 3 + 1 = 3 and unit 7 % 3 + 1 = 2.
    if (place.unit != nullptr && place.width > 0) {
        out.writeText(texts::placeSample);
        out.writeInt(place.index / place.width + 1);
        out.writeText(*place.unit);
        out.writeInt(place.index % place.width + 1);
    } else {
        out.writeText(texts::placeOrdinal);
        out.writeInt(place.index + 1);
        out.writeText(texts::placeOrdinalClose);
    }
    out.writeText(texts::placeValue);
    out.writeReal(value);
    out.writeText(texts::placeClose);
}

// "警告：<name><what><count><firstOpen><place>、値 <value>）。"
void warnSuspectValues(TextWriter& diagnostics, std::string_view name, const Text& what,
                       std::int64_t count, const Text& firstOpen, const ValuePlace& first,
                       double value) {
    // The caller supplies both the count wording and firstOpen, the text that leads into the
    // place; only the first value is shown, however large count is.
    diagnostics.writeText(texts::warning);
    diagnostics.writeName(name);
    diagnostics.writeText(what);
    diagnostics.writeInt(count);
    diagnostics.writeText(firstOpen);
    firstPlace(diagnostics, first, value);
    diagnostics.flush();
}

// "<name>の L 行 C 列目「<token>" (or "<name>の先頭から B バイト目「<token>"),
// the token shown as settingValue shows one.
void tokenAt(TextWriter& out, std::string_view name, const TokenPlace& place,
             const QuotedToken& token) {
    out.writeName(name);
    // Line and column are written as they stand, while the offset counts from 0 and needs the 1
    // added: offset 0 is shown as byte 1.
    if (place.position.known()) {
        out.writeText(texts::tokenAtLine);
        out.writeInt(place.position.line);
        out.writeText(texts::tokenAtColumn);
        out.writeInt(place.position.column);
        out.writeText(texts::tokenAtColumnClose);
    } else {
        out.writeText(texts::tokenAtByte);
        out.writeInt(place.offset + 1);
        out.writeText(texts::tokenAtByteClose);
    }
    out.writeName(token.bytes);
    if (token.cut) {
        out.writeText(texts::quotedTokenCut);
    }
}

void fileMessage(TextWriter& console, std::string_view name, const Text& ending) {
    startError(console, name);
    console.writeText(ending);
    console.flush();
}

}  // namespace

void reportNotOpened(TextWriter& console, std::string_view name, const Text& suffix) {
    fileMessage(console, name, suffix);
}

// Closes with endLine, where the other messages here end in a flush.
void explainNotOpened(TextWriter& diagnostics, std::string_view name, int error) {
    diagnostics.writeText(texts::whyNotOpenedOpen);
    diagnostics.writeName(name);
    diagnostics.writeText(texts::whyNotOpenedMiddle);
    writeSystemReason(diagnostics, error);
    diagnostics.endLine();
}

void reportMissingSetting(TextWriter& console, std::string_view jobFile, const Text& setting) {
    settingMessage(console, jobFile, setting, texts::settingMissing);
}

// Walks head one character at a time and stops before the one that would pass kQuotedBytes. After
// 23 single bytes a pair would reach 25, so the quote keeps 23 bytes and is marked cut; a 24th
// single byte would still fit.
QuotedToken quoteToken(std::string_view head, bool longer) {
    QuotedToken quoted;
    std::size_t length = 0;
    while (length < head.size()) {
        // Where char is signed, bytes from 0x80 up are negative and would miss the ranges below.
        const auto b = static_cast<unsigned char>(head[length]);
        // A lead byte at the very end of head has no partner to keep with it and counts as a
        // single byte.
        const bool pair = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) &&
                          length + 1 < head.size();
        const std::size_t next = length + (pair ? 2 : 1);
        if (next > kQuotedBytes) {
            break;
        }
        length = next;
    }
    quoted.bytes.assign(head.substr(0, length));
    // Either the token went on past head or the loop stopped early; an empty head with longer
    // false gives an empty, uncut quote.
    quoted.cut = longer || length < head.size();
    return quoted;
}

// Has the same ending as reportMissingSetting, so a change to texts::settingMissing alters both
// messages.
void reportMalformedSetting(TextWriter& console, std::string_view jobFile, const Text& setting,
                            const QuotedToken& token) {
    console.writeText(texts::systemError);
    settingValue(console, jobFile, setting, token);
    console.writeText(texts::settingMissing);
    console.flush();
}

void reportNegativeSetting(TextWriter& console, std::string_view jobFile, const Text& setting) {
    settingMessage(console, jobFile, setting, texts::settingNegative);
}

void reportSameFile(TextWriter& console, std::string_view jobFile, std::string_view output,
                    std::string_view other) {
    startError(console, jobFile);
    console.writeText(texts::outputSameOpen);
    console.writeName(output);
    console.writeText(texts::outputSameMiddle);
    console.writeName(other);
    console.writeText(texts::outputSameClose);
    console.flush();
}

void reportArraysTooLarge(TextWriter& console, std::string_view jobFile) {
    fileMessage(console, jobFile, texts::arraysTooLarge);
}

void reportNoValue(TextWriter& console, std::string_view name) {
    fileMessage(console, name, texts::noValueRead);
}

// Shares the wording of its second count with warnShortFile, so those texts must read well after
// both openings.
void reportStoppedAt(TextWriter& console, std::string_view name, const TokenPlace& place,
                     const QuotedToken& token, std::int64_t needed, std::int64_t found) {
    console.writeText(texts::systemError);
    tokenAt(console, name, place, token);
    console.writeText(texts::tokenStopsNeeded);
    console.writeInt(needed);
    console.writeText(texts::shortFileFound);
    console.writeInt(found);
    console.writeText(texts::shortFileClose);
    console.flush();
}

// The needed values were all read before this token, so unlike reportStoppedAt it writes no count
// of values found.
void warnTokenAfterNeeded(TextWriter& diagnostics, std::string_view name,
                          const TokenPlace& place, const QuotedToken& token,
                          std::int64_t needed) {
    diagnostics.writeText(texts::warning);
    tokenAt(diagnostics, name, place, token);
    diagnostics.writeText(texts::tokenAfterNeeded);
    diagnostics.writeInt(needed);
    diagnostics.writeText(texts::tokenAfterNeededClose);
    diagnostics.flush();
}

void warnLinesMisfit(TextWriter& diagnostics, std::string_view name, std::int64_t perLine,
                     std::int64_t inputs, std::int64_t targets) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeName(name);
    diagnostics.writeText(texts::columnsPerLine);
    diagnostics.writeInt(perLine);
    diagnostics.writeText(texts::columnsInputs);
    diagnostics.writeInt(inputs);
    // A negative targets means that there is no such count to show; 0 is still written.
    if (targets >= 0) {
        diagnostics.writeText(texts::columnsTargets);
        diagnostics.writeInt(targets);
    }
    diagnostics.writeText(texts::columnsClose);
    diagnostics.flush();
}

// The error number is passed in rather than taken from errno here, where the writes before it
// could have changed it.
void reportNotWritten(TextWriter& console, std::string_view name, int error) {
    startError(console, name);
    console.writeText(texts::notWritten);
    writeSystemReason(console, error);
    console.writeText(texts::reasonClose);
    console.flush();
}

void warnShortFile(TextWriter& diagnostics, std::string_view name, std::int64_t needed,
                   std::int64_t found) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeName(name);
    diagnostics.writeText(texts::shortFileNeeded);
    diagnostics.writeInt(needed);
    diagnostics.writeText(texts::shortFileFound);
    diagnostics.writeInt(found);
    diagnostics.writeText(texts::shortFileClose);
    diagnostics.flush();
}

// Shows both the token and what it was read as: 010 comes with the value 8.
void warnOctalSetting(TextWriter& diagnostics, std::string_view jobFile, const Text& setting,
                      const QuotedToken& token, std::int32_t value) {
    diagnostics.writeText(texts::warning);
    settingValue(diagnostics, jobFile, setting, token);
    diagnostics.writeText(texts::octalSetting);
    diagnostics.writeInt(value);
    diagnostics.writeText(texts::octalSettingClose);
    diagnostics.flush();
}

void warnLeftoverValues(TextWriter& diagnostics, std::string_view name, std::int64_t needed,
                        std::int64_t leftover, bool more) {
    diagnostics.writeText(texts::warning);
    diagnostics.writeName(name);
    diagnostics.writeText(texts::leftoverNeeded);
    diagnostics.writeInt(needed);
    diagnostics.writeText(texts::leftoverFound);
    diagnostics.writeInt(leftover);
    // When counting stopped early, leftover is only a lower bound, and a different closing text is
    // used.
    diagnostics.writeText(more ? texts::leftoverCloseMore : texts::leftoverClose);
    diagnostics.flush();
}

// Nothing is tested here: count, first and value come from the caller and must belong together,
// value being the one at first.
void warnNonFinite(TextWriter& diagnostics, std::string_view name, std::int64_t count,
                   const ValuePlace& first, double value) {
    warnSuspectValues(diagnostics, name, texts::nonFiniteCount, count, texts::nonFiniteFirst,
                      first, value);
}

void warnOutsideUnit(TextWriter& diagnostics, std::string_view name, std::int64_t count,
                     const ValuePlace& first, double value) {
    warnSuspectValues(diagnostics, name, texts::outsideUnitCount, count, texts::outsideUnitFirst,
                      first, value);
}

}  // namespace tormil
