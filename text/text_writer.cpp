/*
 * Gathers text in one string and hands it to a C stream in large pieces, or keeps it there as the
 * result for a memory writer. Strings, names and numbers go through put(), while rows are
 * formatted straight into the same buffer under the same checks. The first error sticks: fail()
 * records it, and from then on writes and flushes do nothing. Destruction and move assignment both
 * go through close().
 */
#include "text/text_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "system/file_open.h"
#include "system/path_name.h"
#include "text/cp932.h"
#include "text/number_format.h"

namespace tormil {
namespace {

// A threshold, not a cap: put() appends first and compares afterwards, so a piece of 100000 bytes
// is buffered whole and then flushed at once.
constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

TextWriter::TextWriter(Sink sink, std::FILE* file, Encoding encoding)
    : sink_(sink), file_(file), encoding_(encoding) {
    if (sink_ != Sink::memory) {
        buffer_.reserve(kBufferSize);
    }
}

TextWriter TextWriter::createFile(const std::string& name) {
    int error = 0;
    std::FILE* file = openWithoutWaiting(name, OpenFor::writing, error);
    TextWriter writer(Sink::file, file, Encoding::cp932);
    if (file == nullptr) {
        writer.fail(error);
    }
    return writer;
}

TextWriter TextWriter::onFile(std::FILE* file) {
    return TextWriter(Sink::file, file, Encoding::cp932);
}

TextWriter TextWriter::notOpened(int error) {
    TextWriter writer(Sink::file, nullptr, Encoding::cp932);
    writer.fail(error);
    return writer;
}

TextWriter TextWriter::console(std::FILE* stream, Encoding encoding) {
    return TextWriter(Sink::stream, stream, encoding);
}

TextWriter TextWriter::memory(Encoding encoding) {
    return TextWriter(Sink::memory, nullptr, encoding);
}

// The source is left closed and without a file, so its destructor neither flushes nor closes what
// now belongs to this writer.
TextWriter::TextWriter(TextWriter&& other) noexcept
    : sink_(other.sink_),
      file_(std::exchange(other.file_, nullptr)),
      encoding_(other.encoding_),
      failed_(other.failed_),
      closed_(std::exchange(other.closed_, true)),
      error_(other.error_),
      buffer_(std::move(other.buffer_)),
      keeping_(other.keeping_),
      kept_(std::move(other.kept_)) {}

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
    if (this != &other) {
        // The old output must be flushed and closed before its file pointer is overwritten. The
        // result is dropped here, so a caller that needs it calls close() first.
        close();
        sink_ = other.sink_;
        file_ = std::exchange(other.file_, nullptr);
        encoding_ = other.encoding_;
        failed_ = other.failed_;
        closed_ = std::exchange(other.closed_, true);
        error_ = other.error_;
        buffer_ = std::move(other.buffer_);
        keeping_ = other.keeping_;
        kept_ = std::move(other.kept_);
    }
    return *this;
}

TextWriter::~TextWriter() {
    close();
}

void TextWriter::fail(int error) {
    // Only the first error is stored; a later one, such as a failing fclose after a failed write,
    // leaves error_ alone.
    if (!failed_) {
        failed_ = true;
        error_ = error;
    }
    // Pending output can no longer be delivered and is dropped, but a memory writer's buffer is
    // its contents and stays.
    if (sink_ != Sink::memory) {
        buffer_.clear();
    }
}

// A view obtained earlier from kept() points into kept_, so it must not be used after this call or
// after further writes.
void TextWriter::keepFromHere() {
    keeping_ = true;
    kept_.clear();
}

void TextWriter::put(const char* data, std::size_t size) {
    if (keeping_ && !closed_) {
        kept_.append(data, size);
    }
    if (failed_ || closed_) {
        return;
    }
    buffer_.append(data, size);
    if (sink_ != Sink::memory && buffer_.size() >= kBufferSize) {
        flush();
    }
}

void TextWriter::writeText(const Text& text) {
    const std::string_view bytes = encoding_ == Encoding::utf8 ? text.utf8 : text.cp932;
    put(bytes.data(), bytes.size());
}

void TextWriter::writeText(std::string_view bytes) {
    put(bytes.data(), bytes.size());
}

void TextWriter::writeName(std::string_view name) {
    if (sink_ == Sink::file) {
        put(name.data(), name.size());
        return;
    }
    const bool utf8 = validUtf8(name);
    // A name no system opens (a token that never ended) is shown by its
    // first bytes: the rest tells a person nothing more.
    const bool cut = name.size() >= kPathLimit;
    if (cut) {
        constexpr std::size_t kShown = 32;
        std::size_t length = 0;
        // Advances by whole characters so that the cut never splits one. With three-byte UTF-8
        // characters, ten take 30 bytes and the next would end at 33, past 32, so length stays 30.
        while (length < name.size()) {
            const auto b = static_cast<unsigned char>(name[length]);
            std::size_t next = length + 1;
            if (utf8) {
                while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) {
                    // In CP932 these are the lead bytes of two-byte characters; min() covers a
                    // lead byte that ends the name.
                    ++next;
                }
            } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
                next = std::min(name.size(), length + 2);
            }
            if (next > kShown) {
                break;
            }
            length = next;
        }
        name = name.substr(0, length);
    }
    // Conversion follows the cut, because the lengths above were counted in the name's own
    // encoding.
    const std::string shown =
        encoding_ == Encoding::utf8 && !utf8 ? cp932ToUtf8(name) : std::string(name);
    for (const char c : shown) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            const char hex[] = "0123456789ABCDEF";
            // The two halves of the byte pick the digits: 0x1B gives 1 and 11, written as \x1B.
            const char escaped[] = {'\\', 'x', hex[b >> 4], hex[b & 15]};
            put(escaped, sizeof escaped);
        } else {
            put(&c, 1);
        }
    }
    if (cut) {
        writeText(texts::quotedTokenCut);
    }
}

void TextWriter::writeInt(std::int64_t v) {
    char text[kMaxIntText];
    put(text, formatInt(v, text));
}

void TextWriter::writeReal(double v) {
    char text[kMaxRealText];
    put(text, formatReal(v, text));
}

void TextWriter::writeRow(const double* values, std::size_t count) {
    // Through put, so that a failed or closed writer ignores the row; the
    // row is formatted straight into the buffer where possible.
    if (keeping_ && !closed_) {
        appendRow(kept_, values, count);
    }
    if (failed_ || closed_) {
        return;
    }
    appendRow(buffer_, values, count);
    if (sink_ != Sink::memory && buffer_.size() >= kBufferSize) {
        flush();
    }
}

void TextWriter::endLine() {
    put("\n", 1);
    flush();
}

void TextWriter::flush() {
    if (failed_ || closed_ || sink_ == Sink::memory || file_ == nullptr) {
        return;
    }
    if (!buffer_.empty()) {
        // Cleared first, so that a short write which sets no errno is recorded as 0 and not as
        // some older error.
        errno = 0;
        const std::size_t written = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        if (written != buffer_.size()) {
            fail(errno);
            return;
        }
        buffer_.clear();
    }
    errno = 0;
    if (std::fflush(file_) != 0) {
        fail(errno);
    }
}

bool TextWriter::close() {
    if (closed_) {
        return !failed_;
    }
    // Must come before closed_ is set, since flush() does nothing on a closed writer.
    flush();
    if (sink_ == Sink::file && file_ != nullptr) {
        errno = 0;
        if (std::fclose(file_) != 0) {
            fail(errno);
        }
        // After fclose the stream is gone even when it reported an error, so the pointer must not
        // be used again.
        file_ = nullptr;
    }
    closed_ = true;
    return !failed_;
}

}  // namespace tormil
