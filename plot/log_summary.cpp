#include "plot/log_summary.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "system/file_open.h"
#include "text/system_reason.h"

namespace tormil {
namespace {

// The longest line the program logs is 11 + 1 + 13 bytes and a CR; a line is
// looked at no further than this, so that no line, however long, costs more
// memory than this.
constexpr std::size_t kMaxLine = 64;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The special values as the log writes them (see formatReal), each with the
// value that gives that text back.
struct SpecialValue {
    std::string_view text;
    std::uint64_t bits;
};
constexpr SpecialValue kSpecialValues[] = {
    {"1.#INF", 0x7FF0000000000000},   {"-1.#INF", 0xFFF0000000000000},
    {"-1.#IND", 0xFFF8000000000000},  {"1.#QNAN", 0x7FF8000000000001},
    {"-1.#QNAN", 0xFFF8000000000001}, {"1.#SNAN", 0x7FF0000000000001},
    {"-1.#SNAN", 0xFFF0000000000001},
};

bool readError(std::string_view token, double& error) {
    double value = 0.0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    if (result.ptr == token.data() + token.size()) {
        if (result.ec == std::errc()) {
            error = value;
            return true;
        }
        if (result.ec == std::errc::result_out_of_range) {
            // Too large or too small for a double, which only the exponent
            // can make it within kMaxLine bytes: an infinity, or a zero.
            const std::size_t e = token.find_first_of("eE");
            const bool tiny = e != std::string_view::npos && e + 1 < token.size() &&
                              token[e + 1] == '-';
            error = std::copysign(tiny ? 0.0 : kInfinity, token[0] == '-' ? -1.0 : 1.0);
            return true;
        }
    }
    for (const SpecialValue& special : kSpecialValues) {
        if (token == special.text) {
            error = std::bit_cast<double>(special.bits);
            return true;
        }
    }
    return false;
}

// One line of a log, without its line break, cut to kMaxLine bytes; whole
// tells whether it was cut. True, with the point, when the line counts.
bool readLine(std::string_view line, bool whole, CurvePoint& point) {
    const char* const end = line.data() + line.size();
    std::int32_t step = 0;
    const auto stepRead = std::from_chars(line.data(), end, step);
    if (stepRead.ec != std::errc() || stepRead.ptr == end || *stepRead.ptr != '\t' || step < 1) {
        return false;
    }
    const std::string_view rest(stepRead.ptr + 1, static_cast<std::size_t>(end - stepRead.ptr - 1));
    const std::size_t tokenEnd = rest.find_first_of("\r\t ");
    if (tokenEnd == std::string_view::npos && !whole) {
        return false;  // the error may go on past the part looked at
    }
    const std::string_view token = rest.substr(0, tokenEnd);
    if (token.empty() || !readError(token, point.error)) {
        return false;
    }
    point.step = step;
    return true;
}

// Splits bytes given in pieces of any size into lines, and hands every line
// that counts to the consumer; the same points come out however the bytes
// are cut into pieces.
template <class Consumer>
class LineSplitter {
  public:
    explicit LineSplitter(Consumer& consumer) : consumer_(consumer) {}

    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto* lineBreak =
                static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
            const std::size_t length = lineBreak != nullptr
                                           ? static_cast<std::size_t>(lineBreak - bytes.data())
                                           : bytes.size();
            const std::string_view piece = bytes.substr(0, length);
            if (lineBreak != nullptr && partialLength_ == 0 && !cut_) {
                line(piece.substr(0, kMaxLine), piece.size() <= kMaxLine);
            } else {
                const std::size_t room = kMaxLine - partialLength_;
                const std::size_t taken = std::min(room, piece.size());
                std::memcpy(partial_ + partialLength_, piece.data(), taken);
                partialLength_ += taken;
                cut_ = cut_ || piece.size() > room;
                if (lineBreak != nullptr) {
                    endLine();
                }
            }
            bytes.remove_prefix(lineBreak != nullptr ? length + 1 : length);
        }
    }

    // The last line, which may have no line break.
    void finish() {
        if (partialLength_ > 0 || cut_) {
            endLine();
        }
    }

  private:
    void endLine() {
        line(std::string_view(partial_, partialLength_), !cut_);
        partialLength_ = 0;
        cut_ = false;
    }

    void line(std::string_view text, bool whole) {
        CurvePoint point;
        if (readLine(text, whole, point)) {
            consumer_(point);
        }
    }

    Consumer& consumer_;
    char partial_[kMaxLine];
    std::size_t partialLength_ = 0;
    bool cut_ = false;
};

// The column of a step, for a log whose largest step is lastStep.
std::size_t columnOf(std::int32_t step, std::int32_t lastStep) {
    const std::int64_t span = std::max<std::int64_t>(lastStep, LogSummary::kColumns);
    const std::int64_t column = (static_cast<std::int64_t>(step) - 1) *
                                static_cast<std::int64_t>(LogSummary::kColumns) / span;
    // A log that grew between the two reads may hold later steps.
    return static_cast<std::size_t>(
        std::clamp<std::int64_t>(column, 0, LogSummary::kColumns - 1));
}

// The second read: every point into its column.
class Summariser {
  public:
    // summary is to be fresh (default-constructed).
    Summariser(LogSummary& summary, std::int32_t lastStep) : s_(summary) {
        s_.lastStep = lastStep;
    }

    void operator()(const CurvePoint& p) {
        if (s_.lines == 0) {
            s_.first = p;
        }
        s_.last = p;
        ++s_.lines;
        CurveColumn& c = s_.columns[columnOf(p.step, s_.lastStep)];
        ++c.lines;
        if (!std::isfinite(p.error)) {
            (c.finite == 0 ? c.breakBefore : c.breakAfter) = true;
            return;
        }
        if (c.finite == 0) {
            c.first = c.lowest = c.highest = p;
        } else {
            if (c.breakAfter) {
                c.breakInside = true;
                c.breakAfter = false;
            }
            if (p.error < c.lowest.error) {
                c.lowest = p;
            }
            if (p.error > c.highest.error) {
                c.highest = p;
            }
        }
        c.last = p;
        ++c.finite;
        if (p.error > 0.0) {
            c.logSum += std::log10(p.error);
            c.stepSum += p.step;
            ++c.logCount;
            if (s_.lowestPositive == 0.0 || p.error < s_.lowestPositive) {
                s_.lowestPositive = p.error;
            }
            s_.highestPositive = std::max(s_.highestPositive, p.error);
        }
    }

  private:
    LogSummary& s_;
};

// The first read: the largest step.
struct LastStep {
    std::int32_t value = 0;
    void operator()(const CurvePoint& p) { value = std::max(value, p.step); }
};

// A log opened for reading, never a device or a FIFO.
class LogFile {
  public:
    ~LogFile() {
        if (fd_ >= 0) {
#ifdef _WIN32
            _close(fd_);
#else
            ::close(fd_);
#endif
        }
    }

    bool open(const std::string& name, CurveFailure& failure) {
        failure = CurveFailure{name, 0};
        fd_ = openDescriptorWithoutWaiting(name, failure.error);
        if (fd_ < 0) {
            return false;
        }
#ifdef _WIN32
        struct _stati64 status;
        const bool known = _fstati64(fd_, &status) == 0;
        const bool regular = known && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
        struct stat status;
        const bool known = ::fstat(fd_, &status) == 0;
        const bool regular = known && S_ISREG(status.st_mode);
#endif
        if (!known) {
            failure.error = errno;
            return false;
        }
        if (!regular) {
            failure.error = kErrorNotRegularFile;
            return false;
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
        return true;
    }

    // Reads the file from its start, at most as many bytes as it held when
    // opened, into splitter.
    template <class Splitter>
    bool readAll(Splitter& splitter, CurveFailure& failure) {
#ifdef _WIN32
        const bool rewound = _lseeki64(fd_, 0, SEEK_SET) == 0;
#else
        const bool rewound = ::lseek(fd_, 0, SEEK_SET) == 0;
#endif
        if (!rewound) {
            failure.error = errno;
            return false;
        }
        std::vector<char> buffer(1 << 16);
        std::uint64_t left = size_;
        while (left > 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
#ifdef _WIN32
            const int got = _read(fd_, buffer.data(), static_cast<unsigned>(want));
#else
            const ssize_t got = ::read(fd_, buffer.data(), want);
#endif
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                failure.error = errno;
                return false;
            }
            if (got == 0) {
                break;  // the file shrank meanwhile
            }
            splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            left -= static_cast<std::uint64_t>(got);
        }
        splitter.finish();
        return true;
    }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace

bool summariseLog(const std::string& logFile, LogSummary& summary, CurveFailure& failure) {
    LogFile file;
    CurveFailure why;
    if (!file.open(logFile, why)) {
        failure = why;
        return false;
    }
    LastStep last;
    LineSplitter<LastStep> firstRead(last);
    if (!file.readAll(firstRead, why)) {
        failure = why;
        return false;
    }
    // On the heap: a summary is some 80 kB, more than a small thread's stack
    // may spare.
    const auto result = std::make_unique<LogSummary>();
    Summariser summariser(*result, last.value);
    LineSplitter<Summariser> secondRead(summariser);
    if (!file.readAll(secondRead, why)) {
        failure = why;
        return false;
    }
    summary = *result;
    return true;
}

LogSummary summariseLogText(std::string_view log) {
    LastStep last;
    LineSplitter<LastStep> firstRead(last);
    firstRead.feed(log);
    firstRead.finish();
    LogSummary summary;
    Summariser summariser(summary, last.value);
    LineSplitter<Summariser> secondRead(summariser);
    secondRead.feed(log);
    secondRead.finish();
    return summary;
}

}  // namespace tormil
