#include "text/text_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "system/file_open.h"
#include "system/path_name.h"
#include "system/waiting_read.h"
#include "text/decimal_parse.h"
#include "text/plain_number.h"
#include "text/text_writer.h"

namespace tormil {
namespace {


constexpr std::size_t kChunk = 1 << 16;
// Bytes kept before the reading position when the buffer is refilled, so
// that the few characters a failed token puts back are still there.
constexpr std::size_t kKeep = 32;
constexpr char kEndOfFile = 0x1A;
constexpr std::size_t kReadAlign = 64;
// A token whose start leaves the buffer has had more than kKeep bytes taken,
// so its saved head is all token.
static_assert(TextReader::kTokenHead <= kKeep);

bool isSpace(int c) {
    return isWhiteSpace(c);
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

int digitValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// Decimal exponent of the first significant digit of a number whose text
// from_chars found out of range, so as to tell overflow from underflow.
long magnitudeOf(const char* p, const char* last) {
    long integerDigits = 0;  // significant digits before the point
    long fractionZeros = 0;  // zeros after the point before the first nonzero digit
    bool nonzero = false;
    bool fraction = false;
    for (; p != last && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            fraction = true;
        } else if (!fraction) {
            if (nonzero || *p != '0') {
                nonzero = true;
                ++integerDigits;
            }
        } else if (!nonzero) {
            if (*p == '0') {
                ++fractionZeros;
            } else {
                nonzero = true;
            }
        }
    }
    long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        for (; p != last && isDigit(*p); ++p) {
            if (exponent < 100000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return (integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1)) + exponent;
}

// Value of the longest leading decimal number of a token without its sign:
// false when there is none; overflow gives infinity and underflow 0.
bool leadingValue(const char* first, const char* last, double& value) {
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) {
        return false;
    }
    if (result.ec == std::errc::result_out_of_range) {
        value = magnitudeOf(first, last) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return true;
}

}  // namespace

TextReader::TextReader(Source source, std::FILE* file) : source_(source), file_(file) {}

TextReader TextReader::openFile(const std::string& name) {
    int error = 0;
    std::FILE* file = openWithoutWaiting(name, OpenFor::reading, error);
    TextReader reader(Source::file, file);
    if (file == nullptr) {
        reader.openError_ = error;
        reader.opened_ = false;
        reader.failed_ = true;
        reader.exhausted_ = true;
    } else {
        reader.reserve(kReadAlign + kChunk + kKeep + kMaxRealToken + 1);
#ifndef _WIN32
        // A FIFO, a pipe or a terminal is read without blocking, so that a
        // stop request can end the wait for its writer.
        struct stat status;
        const int fd = fileno(file);
        const bool known = fstat(fd, &status) == 0;
        reader.waits_ = known && !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
        if (known && S_ISREG(status.st_mode)) {
            reader.fileSize_ = static_cast<std::int64_t>(status.st_size);
        }
        const int flags = reader.waits_ ? fcntl(fd, F_GETFL) : -1;
        if (flags >= 0) {
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
#endif
    }
    return reader;
}

TextReader TextReader::console(std::FILE* stream, TextWriter* flushTarget) {
    TextReader reader(Source::console, stream);
    reader.flushTarget_ = flushTarget;
    reader.reserve(256);
    return reader;
}

TextReader TextReader::fromBytes(std::string_view bytes) {
    TextReader reader(Source::memory, nullptr);
    const std::size_t stop = bytes.find(kEndOfFile);
    if (stop != std::string_view::npos) {
        bytes = bytes.substr(0, stop);
    }
    reader.reserve(bytes.size());
    std::copy(bytes.begin(), bytes.end(), reader.buffer_.get());
    reader.size_ = bytes.size();
    reader.exhausted_ = true;
    return reader;
}

TextReader::TextReader(TextReader&& other) noexcept
    : source_(other.source_),
      file_(std::exchange(other.file_, nullptr)),
      flushTarget_(other.flushTarget_),
      opened_(other.opened_),
      openError_(other.openError_),
      exhausted_(other.exhausted_),
      fileSize_(other.fileSize_),
      waits_(other.waits_),
      end_(other.end_),
      failed_(other.failed_),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      pos_(other.pos_),
      size_(other.size_),
      base_(other.base_),
      tokenStart_(other.tokenStart_),
      headSaved_(other.headSaved_) {
    std::memcpy(savedHead_, other.savedHead_, kTokenHead);
}

TextReader& TextReader::operator=(TextReader&& other) noexcept {
    if (this != &other) {
        if (source_ == Source::file && file_ != nullptr) {
            std::fclose(file_);
        }
        source_ = other.source_;
        file_ = std::exchange(other.file_, nullptr);
        flushTarget_ = other.flushTarget_;
        opened_ = other.opened_;
        openError_ = other.openError_;
        exhausted_ = other.exhausted_;
        fileSize_ = other.fileSize_;
        waits_ = other.waits_;
        end_ = other.end_;
        failed_ = other.failed_;
        buffer_ = std::move(other.buffer_);
        capacity_ = std::exchange(other.capacity_, 0);
        pos_ = other.pos_;
        size_ = other.size_;
        base_ = other.base_;
        tokenStart_ = other.tokenStart_;
        headSaved_ = other.headSaved_;
        std::memcpy(savedHead_, other.savedHead_, kTokenHead);
    }
    return *this;
}

TextReader::~TextReader() {
    if (source_ == Source::file && file_ != nullptr) {
        std::fclose(file_);
    }
}

void TextReader::reserve(std::size_t bytes) {
    if (bytes <= capacity_ && buffer_) {
        return;
    }
    std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bytes, 1));
    if (size_ > 0) {
        std::memcpy(grown.get(), buffer_.get(), size_);
    }
    buffer_ = std::move(grown);
    capacity_ = std::max<std::size_t>(bytes, 1);
}

void TextReader::makeRoom(std::size_t bytes) {
    // Keep a few bytes before the position for put-back, and the unread rest,
    // placed so that the read lands on a cache-line boundary: the system copies
    // file data into memory several times faster there than at an address
    // that is only 16-byte aligned, which is where the allocator puts it.
    const std::size_t keepFrom = pos_ > kKeep ? pos_ - kKeep : 0;
    const std::size_t kept = size_ - keepFrom;
    if (tokenStart_ >= 0 && !headSaved_ &&
        tokenStart_ < base_ + static_cast<std::int64_t>(keepFrom)) {
        std::memcpy(savedHead_, buffer_.get() + (tokenStart_ - base_), kTokenHead);
        headSaved_ = true;
    }
    reserve(kReadAlign + kept + bytes);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer_.get()) + kept;
    const std::size_t to = (kReadAlign - address % kReadAlign) % kReadAlign;
    if (to != keepFrom) {
        std::memmove(buffer_.get() + to, buffer_.get() + keepFrom, kept);
    }
    pos_ = pos_ - keepFrom + to;
    size_ = to + kept;
    base_ += static_cast<std::int64_t>(keepFrom) - static_cast<std::int64_t>(to);
}

bool TextReader::refill() {
    if (exhausted_) {
        return false;
    }
    if (source_ == Source::console) {
        // A line at a time, so that a reply typed at a prompt is taken as soon
        // as its line ends; the buffer grows as the line needs, up to a chunk.
        makeRoom(0);
        const std::size_t before = size_;
        while (size_ - before < kChunk) {
            const int c = std::fgetc(file_);
            if (c == EOF || c == kEndOfFile) {
                exhausted_ = true;
                break;
            }
            if (size_ == capacity_) {
                reserve(capacity_ * 2);
            }
            buffer_[size_++] = static_cast<char>(c);
            if (c == '\n') {
                break;
            }
        }
        return size_ > before;
    }
    makeRoom(kChunk);
    const std::size_t got = readFile(kChunk);
    takeRead(got);
    return got > 0;
}

std::size_t TextReader::readFile(std::size_t want) {
    if (!waits_) {
        return std::fread(buffer_.get() + size_, 1, want, file_);
    }
    // Straight from the descriptor (the stream's own buffer is never used
    // for such a file), taking what has come so far.
    int error = 0;
    const long got = readUnlessStopped(fileno(file_), buffer_.get() + size_, want, error);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void TextReader::takeRead(std::size_t got) {
    const void* stop = got ? std::memchr(buffer_.get() + size_, kEndOfFile, got) : nullptr;
    if (stop != nullptr) {
        size_ = static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_.get());
        exhausted_ = true;
    } else if (got == 0) {
        exhausted_ = true;
    } else {
        size_ += got;
    }
}

int TextReader::peek() {
    if (pos_ == size_ && !refill()) {
        return -1;
    }
    if (pos_ == size_) {
        return -1;
    }
    return static_cast<unsigned char>(buffer_[pos_]);
}

std::size_t TextReader::ensure(std::size_t n) {
    // A white-space byte already ends the token, so a console reader never
    // waits for another line to finish one.
    while (size_ - pos_ < n) {
        const char* first = buffer_.get() + pos_;
        const char* last = buffer_.get() + size_;
        if (std::find_if(first, last,
                         [](char c) { return isSpace(static_cast<unsigned char>(c)); }) != last ||
            !refill()) {
            break;
        }
    }
    return size_ - pos_;
}

bool TextReader::prefix() {
    tokenStart_ = -1;
    if (!good()) {
        failed_ = true;
        return false;
    }
    if (source_ == Source::console && flushTarget_ != nullptr) {
        flushTarget_->flush();
    }
    for (;;) {
        while (pos_ < size_ && isSpace(static_cast<unsigned char>(buffer_[pos_]))) {
            ++pos_;
        }
        if (pos_ < size_) {
            tokenStart_ = base_ + static_cast<std::int64_t>(pos_);
            headSaved_ = false;
            return true;
        }
        if (!refill()) {
            end_ = true;
            failed_ = true;
            return false;
        }
    }
}

bool TextReader::readInt(std::int32_t& value) {
    if (!prefix()) {
        return false;
    }
    // Counted rather than remembered as a position: taking a character may
    // refill the buffer and move what is in it.
    std::size_t taken = 0;
    bool negative = false;
    int c = peek();
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++pos_;
        ++taken;
        c = peek();
    }
    int base = 10;
    bool counted = false;
    if (c == '0') {
        ++pos_;
        ++taken;
        counted = true;
        base = 8;
        c = peek();
        if (c == 'x' || c == 'X') {
            ++pos_;
            ++taken;
            counted = false;
            base = 16;
            c = peek();
        }
    }
    // Accumulate in 64 bits, saturating well beyond the 32-bit range.
    std::int64_t magnitude = 0;
    constexpr std::int64_t kSaturated = std::int64_t{1} << 40;
    while (c >= 0 && digitValue(c) < base) {
        magnitude = magnitude * base + digitValue(c);
        if (magnitude > kSaturated) {
            magnitude = kSaturated;
        }
        counted = true;
        ++pos_;
        c = peek();
    }
    if (c < 0) {
        end_ = true;
    }
    if (!counted) {
        // Put back what was taken; a token that met the end has a character
        // to read again.
        pos_ -= taken;
        end_ = false;
        failed_ = true;
        value = 0;
        return true;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max()) {
        value = std::numeric_limits<std::int32_t>::max();
    } else if (signedValue < std::numeric_limits<std::int32_t>::min()) {
        value = std::numeric_limits<std::int32_t>::min();
    } else {
        value = static_cast<std::int32_t>(signedValue);
    }
    return true;
}

bool TextReader::readReal(double& value) {
    if (!prefix()) {
        return false;
    }
    if (fastReal(value)) {
        return true;
    }
    const std::size_t available = ensure(kMaxRealToken + 1);
    const char* const first = buffer_.get() + pos_;
    std::size_t taken = 0;
    bool point = false;
    bool mark = false;
    int mantissaDigits = 0;
    int exponentDigits = 0;
    while (taken < kMaxRealToken && taken < available) {
        const char c = first[taken];
        if (c == '+' || c == '-') {
            if (!(taken == 0 || (mark && exponentDigits == 0 &&
                                 (first[taken - 1] == 'e' || first[taken - 1] == 'E' ||
                                  first[taken - 1] == '+' || first[taken - 1] == '-')))) {
                break;
            }
        } else if (c == '.') {
            if (point || mark) {
                break;
            }
            point = true;
        } else if (c == 'e' || c == 'E') {
            if (mark) {
                break;
            }
            mark = true;
        } else if (isDigit(c)) {
            if (mark) {
                ++exponentDigits;
            } else {
                ++mantissaDigits;
            }
        } else {
            break;
        }
        ++taken;
    }
    bool metEnd = taken == available && taken < kMaxRealToken && exhausted_;
    if (mark && exponentDigits == 0) {
        --taken;  // give back the mark or the last sign after it
        metEnd = false;
    }
    pos_ += taken;
    if (metEnd) {
        end_ = true;
    }
    if (mantissaDigits == 0 || taken == kMaxRealToken) {
        failed_ = true;
    }
    if (taken == 0) {
        return false;
    }
    const char* begin = first;
    const char* const last = first + taken;
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    double magnitude = 0.0;
    if (!leadingValue(begin, last, magnitude)) {
        value = 0.0;
    } else {
        value = negative ? -magnitude : magnitude;
    }
    return true;
}

bool TextReader::fastReal(double& value) {
    // A plain number followed by white space within the buffer, converted at
    // once.
    const char* const first = buffer_.get() + pos_;
    const char* const end = plainNumber(first, buffer_.get() + size_, value);
    if (end == nullptr) {
        return false;
    }
    pos_ += static_cast<std::size_t>(end - first);
    return true;
}

namespace {

// The least window worth reading at offsets on several threads.
constexpr std::size_t kLeastWindow = std::size_t{1} << 16;

}  // namespace

void TextReader::fillWindow(const PartRunner& parallel) {
    // Topped up once no more than an eighth of a window is left unread, so
    // that a caller that takes a little at a time moves only that eighth down
    // for every seven eighths read.
    if (good() && source_ == Source::file && !exhausted_ && size_ - pos_ <= kWindow / 8) {
        // What a window still needs, or what is left of a regular file (and
        // a byte more, so that the reads meet its end), whichever is less:
        // a small file's buffer holds the file and no more.
        std::size_t want = kWindow - (size_ - pos_);
        if (fileSize_ >= 0) {
            const std::int64_t left = std::max<std::int64_t>(
                0, fileSize_ - (base_ + static_cast<std::int64_t>(size_)));
            want = std::min(want, static_cast<std::size_t>(left) + 1);
        }
        // The buffer grows once to hold the largest window it will be asked
        // for, so that later windows neither move the bytes nor hand memory
        // back while the pool's threads are spinning; and the window is read
        // with as few reads as the file allows, straight into the buffer.
        reserve(kReadAlign + kKeep + (size_ - pos_) + want + kMaxRealToken + 1 + kPadding);
        makeRoom(want + kPadding);
        const std::size_t goal = size_ + want;
#ifndef _WIN32
        const std::size_t atOnce = waits_ ? 0 : readAtOnce(parallel, want);
        if (atOnce > 0) {
            takeRead(atOnce);
        }
#else
        static_cast<void>(parallel);
#endif
        while (!exhausted_ && size_ < goal) {
            takeRead(readFile(goal - size_));
        }
    }
    reserve(size_ + kPadding);
    std::memset(buffer_.get() + size_, 0, kPadding);
}

#ifndef _WIN32
std::size_t TextReader::readAtOnce(const PartRunner& parallel, std::size_t want) {
    // The stream's own position, counting what it has buffered; none for a
    // pipe or a terminal, which cannot be read at an offset.
    const off_t start = ftello(file_);
    if (start < 0 || want < kLeastWindow || parallel.parts <= 1) {
        return 0;
    }
    const int fd = fileno(file_);
    char* const into = buffer_.get() + size_;
    const std::size_t parts = static_cast<std::size_t>(parallel.parts);
    // Each part reads its own stretch; got[p] tells how much of it arrived.
    struct alignas(64) Stretch {
        std::size_t got = 0;
    };
    std::vector<Stretch> got(parts);
    // Stretch p is [bound(p), bound(p + 1)) of what is wanted.
    const auto bound = [&](std::size_t p) { return want * p / parts; };
    parallel.run([&](int part) {
        const std::size_t p = static_cast<std::size_t>(part);
        const std::size_t first = bound(p);
        const std::size_t last = bound(p + 1);
        std::size_t done = 0;
        while (first + done < last) {
            const ssize_t n = pread(fd, into + first + done, last - first - done,
                                    start + static_cast<off_t>(first + done));
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        got[p].got = done;
    });
    // The bytes count up to the first stretch that came back short (the end
    // of the file, or a failure, which the ordinary reads after this then
    // meet again).
    std::size_t total = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        total += got[p].got;
        if (got[p].got < bound(p + 1) - bound(p)) {
            break;
        }
    }
    if (fseeko(file_, start + static_cast<off_t>(total), SEEK_SET) != 0) {
        return 0;
    }
    return total;
}
#endif

std::string_view TextReader::buffered() const {
    return std::string_view(buffer_.get() + pos_, size_ - pos_);
}

std::string_view TextReader::lookAhead() {
    if (pos_ == size_) {
        refill();
    }
    return buffered();
}

void TextReader::skip(std::size_t n) {
    pos_ += n;
    tokenStart_ = -1;
}

TextReader::Token TextReader::lastToken() {
    Token token;
    if (tokenStart_ < 0) {
        return token;
    }
    token.started = true;
    token.offset = tokenStart_;
    const int next = peek();
    token.whole = next < 0 || isSpace(next);
    if (headSaved_) {
        // More than kKeep bytes of it were taken before its start left.
        token.head.assign(savedHead_, kTokenHead);
        token.longer = true;
        return token;
    }
    // From the start, which is still in the buffer, up to white space, the
    // end, or one byte past the head.
    while (token.head.size() <= kTokenHead) {
        const std::int64_t at = tokenStart_ + static_cast<std::int64_t>(token.head.size());
        if (at - base_ == static_cast<std::int64_t>(size_) && !refill()) {
            break;
        }
        const std::size_t index = static_cast<std::size_t>(at - base_);
        if (index == size_ || isSpace(static_cast<unsigned char>(buffer_[index]))) {
            break;
        }
        token.head.push_back(buffer_[index]);
    }
    if (token.head.size() > kTokenHead) {
        token.head.pop_back();
        token.longer = true;
    }
    return token;
}

bool TextReader::readName(std::string& value) {
    if (!prefix()) {
        return false;
    }
    value.clear();
    for (;;) {
        std::size_t end = pos_;
        while (end < size_ && !isSpace(static_cast<unsigned char>(buffer_[end]))) {
            ++end;
        }
        value.append(buffer_.get() + pos_,
                     std::min(end - pos_, kPathLimit - std::min(kPathLimit, value.size())));
        pos_ = end;
        if (pos_ < size_) {
            return true;
        }
        if (!refill()) {
            end_ = true;
            return true;
        }
    }
}

void TextReader::discardLine() {
    tokenStart_ = -1;
    for (;;) {
        const int c = peek();
        if (c < 0) {
            end_ = true;
            failed_ = true;
            return;
        }
        ++pos_;
        if (c == '\n') {
            break;
        }
    }
    if (!end_) {
        failed_ = false;
    }
}

int TextReader::readChar() {
    tokenStart_ = -1;
    const int c = peek();
    if (c >= 0) {
        ++pos_;
    }
    return c;
}

}  // namespace tormil
