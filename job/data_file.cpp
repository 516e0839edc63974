#include "job/data_file.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <system_error>
#include <vector>

#include "job/data_columns.h"
#include "job/job_messages.h"
#include "job/parallel_reals.h"
#include "parallel/array_pages.h"
#include "text/text_position.h"
#include "system/stop_request.h"

namespace tormil {
namespace {

// Tested on the bits: integer tests without branches, where comparing
// doubles that may be NaN is not.
constexpr std::int64_t kExponentBits = 0x7FF0000000000000;
constexpr std::int64_t kOneBits = 0x3FF0000000000000;  // 1.0

bool finiteBits(std::int64_t bits) {
    return (bits & kExponentBits) != kExponentBits;
}

// Finite and not in (0, 1): positive doubles order as their bits do, and
// every negative one (-0 too) has the sign bit, which makes them negative.
bool outsideBits(std::int64_t bits) {
    return finiteBits(bits) & !((bits > 0) & (bits < kOneBits));
}

bool finite(double v) {
    return finiteBits(std::bit_cast<std::int64_t>(v));
}

bool outside(double v) {
    return outsideBits(std::bit_cast<std::int64_t>(v));
}

// Counts without branching (data files hold millions of values, and random
// signs would defeat any branch predictor); the first of a kind is looked
// for only where there is one.
template <bool kOutsideUnit>
ValueCheck checkRange(const double* values, std::int64_t first, std::int64_t last) {
    std::int64_t nonFinite = 0;
    std::int64_t outsideCount = 0;
    for (std::int64_t i = first; i < last; ++i) {
        const auto bits = std::bit_cast<std::int64_t>(values[i]);
        nonFinite += finiteBits(bits) ? 0 : 1;
        if constexpr (kOutsideUnit) {
            outsideCount += outsideBits(bits) ? 1 : 0;
        }
    }
    const auto locate = [&](SuspectValues& found, std::int64_t count, bool (*pick)(double)) {
        found.count = count;
        for (std::int64_t i = first; count > 0 && i < last; ++i) {
            if (pick(values[i])) {
                found.first = i;
                found.firstValue = values[i];
                return;
            }
        }
    };
    ValueCheck check;
    locate(check.nonFinite, nonFinite, [](double v) { return !finite(v); });
    locate(check.outsideUnit, outsideCount, outside);
    return check;
}

ValueCheck checkRange(const double* values, std::int64_t first, std::int64_t last,
                      bool outsideUnit) {
    return outsideUnit ? checkRange<true>(values, first, last)
                       : checkRange<false>(values, first, last);
}

// b's values follow a's, from offset on.
void append(SuspectValues& a, const SuspectValues& b, std::int64_t offset) {
    if (a.count == 0 && b.count > 0) {
        a.first = b.first + offset;
        a.firstValue = b.firstValue;
    }
    a.count += b.count;
}

}  // namespace

void appendValueCheck(ValueCheck& into, const ValueCheck& after, std::int64_t offset) {
    append(into.nonFinite, after.nonFinite, offset);
    append(into.outsideUnit, after.outsideUnit, offset);
}

ValueCheck checkValues(const double* values, std::int64_t count, bool outsideUnit) {
    return checkRange(values, 0, count, outsideUnit);
}

std::int64_t readThroughTemporary(TextReader& reader, double& temporary, double* elements,
                                  std::int64_t count) {
    std::int64_t found = 0;
    for (std::int64_t e = 0; e < count; ++e) {
        if (reader.good()) {
            found += reader.readReal(temporary) ? 1 : 0;
        }
        elements[e] = temporary;
    }
    return found;
}

ValueCheck checkValues(const double* values, std::int64_t count, bool outsideUnit,
                       WorkerPool& pool) {
    // Large enough that handing a chunk out costs little beside checking it.
    constexpr std::int64_t kChunk = std::int64_t{1} << 16;
    const std::int64_t chunks = (count + kChunk - 1) / kChunk;
    if (pool.parts() == 1 || chunks <= 1) {
        return checkRange(values, 0, count, outsideUnit);
    }
    std::vector<ValueCheck> parts(static_cast<std::size_t>(chunks));
    pool.forEachChunk(
        chunks,
        [&](int, std::int64_t c) {
            parts[static_cast<std::size_t>(c)] =
                checkRange(values, c * kChunk, std::min(count, (c + 1) * kChunk), outsideUnit);
        },
        {});
    // Each chunk's indices are already the array's.
    ValueCheck check;
    for (const ValueCheck& part : parts) {
        appendValueCheck(check, part, 0);
    }
    return check;
}

std::int64_t countLeftoverValues(TextReader& reader, bool& more) {
    std::int64_t leftover = 0;
    double value = 0.0;
    while (reader.good() && leftover < kLeftoverLimit) {
        leftover += reader.readReal(value) ? 1 : 0;
    }
    more = reader.good();
    return leftover;
}

TextReader::Token stoppingToken(TextReader& reader) {
    if (!reader.failedFlag()) {
        return {};
    }
    return reader.lastToken();
}

void countLeftover(TextReader& reader, const std::string& name, DataFileRead& read) {
    std::error_code error;
    if (!reader.good() ||
        std::filesystem::status(name, error).type() != std::filesystem::file_type::regular) {
        return;
    }
    read.leftover = countLeftoverValues(reader, read.leftoverMore);
    read.stopAfter = stoppingToken(reader);
}

DataFileReader::DataFileReader(const std::string& name, WorkerPool& pool,
                               const DataLayout& layout)
    : name_(name), reader_(TextReader::openFile(name)), pool_(pool), layout_(layout) {
    // The first lines are judged from the bytes the first read takes in
    // anyway, before any is read.
    if (reader_.opened() && layout_.unit != nullptr && layout_.width > 0) {
        valuesPerLine_ = valuesPerLine(reader_.lookAhead());
    }
}

void DataFileReader::read(double* elements, std::int64_t count) {
    if (!reader_.opened()) {
        return;
    }
    // Where the file stopped is asked of the reader only once it has
    // failed, and only once.
    const bool wasGood = reader_.good();
    readElements(elements, count);
    if (wasGood && !reader_.good()) {
        stop_ = stoppingToken(reader_);
    }
}

void DataFileReader::readElements(double* elements, std::int64_t count) {
    // Windows of the file, their tokens found a block of bytes at a time and
    // then converted; on the pool's threads where it has several, and there
    // the values are checked after, on them too.
    if (pool_.parts() > 1) {
        // Every element is stored below, so the zeros go unseen; the pages
        // are faulted in apart, not by all threads inside each window.
        touchPagesOnThreads(pool_, elements, count);
        found_ += readRealsOnThreads(reader_, temporary_, elements, count, pool_);
        appendValueCheck(values_, checkValues(elements, count, layout_.outsideUnit, pool_),
                         position_);
        position_ += count;
        return;
    }
    // On one thread, each block is checked while it is still in the cache:
    // a pass over the whole array afterwards would fetch it from memory
    // again, a few per cent of the reading time. Windows only where there
    // are enough numbers to fill them: a few lines are read number by
    // number, which takes no more of the input than the numbers need (a
    // pipe's writer may keep it open after the last of them).
    constexpr std::int64_t kWindowedValues = std::int64_t{1} << 16;
    const bool windowed = count >= kWindowedValues;
    constexpr std::int64_t kBlock = std::int64_t{1} << 14;
    for (std::int64_t first = 0; first < count; first += kBlock) {
        const std::int64_t n = std::min(kBlock, count - first);
        found_ += windowed ? readRealsOnThreads(reader_, temporary_, elements + first, n, pool_)
                           : readThroughTemporary(reader_, temporary_, elements + first, n);
        appendValueCheck(values_, checkValues(elements + first, n, layout_.outsideUnit),
                         position_ + first);
    }
    position_ += count;
}

DataFileRead DataFileReader::finish(std::int64_t needed) {
    DataFileRead read;
    read.opened = reader_.opened();
    read.openError = reader_.openError();
    read.needed = needed;
    read.found = found_;
    read.layout = layout_;
    read.values = values_;
    read.stop = stop_;
    read.valuesPerLine = valuesPerLine_;
    // A job that asks no value of the file (no sample) uses none of it, so
    // none is left over.
    if (needed > 0) {
        countLeftover(reader_, name_, read);
    }
    return read;
}

DataFileRead readDataFile(const std::string& name, double* elements, std::int64_t count,
                          WorkerPool& pool, const DataLayout& layout) {
    DataFileReader reader(name, pool, layout);
    reader.read(elements, count);
    return reader.finish(count);
}

DataFileRead scanDataFile(const std::string& name, std::int64_t count, WorkerPool& pool,
                          const DataLayout& layout) {
    // A part as large as the reader reads a window at a time.
    constexpr std::int64_t kPart = std::int64_t{1} << 16;
    std::vector<double> part(static_cast<std::size_t>(std::min(count, kPart)));
    DataFileReader reader(name, pool, layout);
    for (std::int64_t done = 0; done < count; done += kPart) {
        reader.read(part.data(), std::min(kPart, count - done));
    }
    return reader.finish(count);
}

namespace {

// The token at which the reader stopped, as a message shows it: the whole
// white-space-separated token that holds it ("-1.#IND", not the "#IND" the
// reader stopped at), by line and column, where the file can be read again;
// else the reader's own token, by its byte.
struct StopToken {
    TokenPlace place;
    QuotedToken quote;
};

StopToken located(std::string_view name, const TextReader::Token& token) {
    const FoundToken found = findToken(std::string(name), token.offset, TextReader::kTokenHead);
    if (!found.position.known()) {
        return {{{}, token.offset}, quoteToken(token.head, token.longer)};
    }
    return {{found.position, token.offset}, quoteToken(found.head, found.longer)};
}

}  // namespace

JobStatus checkDataFileRead(const DataFileRead& read, std::string_view name, TextWriter& console,
                            TextWriter& diagnostics, WarningPolicy policy) {
    // A file that kept its reader waiting (a FIFO) until a stop was asked
    // for ends where the stop came: the job is stopped, not failed.
    if (stopRequested()) {
        return JobStatus::failed;
    }
    if (!read.opened) {
        reportNotOpened(console, name, texts::fileNotOpened);
        explainNotOpened(diagnostics, name, read.openError);
        return JobStatus::failed;
    }
    if (read.stop.started) {
        const StopToken stop = located(name, read.stop);
        reportStoppedAt(console, name, stop.place, stop.quote, read.needed, read.found);
        return JobStatus::failed;
    }
    if (read.needed > 0 && read.found == 0) {
        reportNoValue(console, name);
        return JobStatus::failed;
    }
    std::int64_t warnings = 0;
    const DataLayout& layout = read.layout;
    if (linesMisfitSamples(read.valuesPerLine, layout.width)) {
        warnLinesMisfit(diagnostics, name, read.valuesPerLine, layout.sampleInputs,
                        layout.sampleTargets);
        ++warnings;
    }
    if (read.found < read.needed) {
        warnShortFile(diagnostics, name, read.needed, read.found);
        ++warnings;
    }
    if (read.leftover > 0) {
        warnLeftoverValues(diagnostics, name, read.needed, read.leftover, read.leftoverMore);
        ++warnings;
    }
    if (read.stopAfter.started) {
        const StopToken stop = located(name, read.stopAfter);
        warnTokenAfterNeeded(diagnostics, name, stop.place, stop.quote, read.needed);
        ++warnings;
    }
    const auto place = [&](const SuspectValues& found) {
        return ValuePlace{found.first, layout.width, layout.unit};
    };
    const ValueCheck& values = read.values;
    if (values.nonFinite.count > 0) {
        warnNonFinite(diagnostics, name, values.nonFinite.count, place(values.nonFinite),
                      values.nonFinite.firstValue);
        ++warnings;
    }
    if (values.outsideUnit.count > 0) {
        warnOutsideUnit(diagnostics, name, values.outsideUnit.count, place(values.outsideUnit),
                        values.outsideUnit.firstValue);
        ++warnings;
    }
    return judgeWarnings(warnings, policy, diagnostics);
}

}  // namespace tormil
