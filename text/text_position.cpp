#include "text/text_position.h"

#include <cstdio>
#include <memory>

#include "system/file_open.h"
#include "system/open_stream.h"
#include "text/plain_number.h"

namespace tormil {
namespace {

// Ends the input for the reader, which reads nothing after it.
constexpr char kEndOfInput = 0x1A;

// Follows the input a block at a time: lines and columns up to the offset,
// where the token that holds it started, and its head.
class TokenFinder {
  public:
    TokenFinder(std::uint64_t offset, std::size_t headBytes)
        : offset_(offset), headBytes_(headBytes) {}

    // Takes the next bytes of the input; true once nothing more is needed.
    bool take(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == kEndOfInput) {
                done_ = at_ > offset_;
                return true;
            }
            const bool space = isWhiteSpace(static_cast<unsigned char>(c));
            if (at_ >= offset_ && (space || found_.longer)) {
                done_ = true;
                return true;
            }
            if (space) {
                inToken_ = false;
            } else {
                if (!inToken_) {
                    inToken_ = true;
                    found_.position = {line_, column_};
                    found_.head.clear();
                    found_.longer = false;
                }
                if (found_.head.size() < headBytes_) {
                    found_.head.push_back(c);
                } else {
                    found_.longer = true;
                }
            }
            if (c == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
            ++at_;
        }
        return false;
    }

    // What was found, once the input has ended or take said so.
    FoundToken result() const {
        if (!done_ && at_ <= offset_) {
            return {};
        }
        return found_;
    }

  private:
    std::uint64_t offset_;
    std::size_t headBytes_;
    std::uint64_t at_ = 0;  // bytes taken
    std::int64_t line_ = 1;
    std::int64_t column_ = 1;
    bool inToken_ = false;
    bool done_ = false;
    FoundToken found_;
};

}  // namespace

FoundToken tokenAt(std::string_view bytes, std::size_t offset, std::size_t headBytes) {
    TokenFinder finder(offset, headBytes);
    finder.take(bytes);
    return finder.result();
}

FoundToken findToken(const std::string& name, std::int64_t offset, std::size_t headBytes) {
    if (offset < 0) {
        return {};
    }
    int error = 0;
    std::FILE* const file = openWithoutWaiting(name, OpenFor::reading, error);
    if (file == nullptr) {
        return {};
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    if (!isRegularStream(file)) {
        return {};
    }
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kChunk);
    TokenFinder finder(static_cast<std::uint64_t>(offset), headBytes);
    for (;;) {
        const std::size_t got = std::fread(chunk.get(), 1, kChunk, file);
        if (got == 0 || finder.take(std::string_view(chunk.get(), got))) {
            break;
        }
    }
    return finder.result();
}

}  // namespace tormil
