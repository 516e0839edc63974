#include "text/text_position.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "system/file_open.h"
#include "system/open_stream.h"

namespace tormil {
namespace {

// Counts into position the line breaks of bytes, which come after those it
// has seen: each starts a new line at column 1.
void advance(TextPosition& position, std::string_view bytes) {
    for (std::size_t at = 0;;) {
        const std::size_t lineEnd = bytes.find('\n', at);
        if (lineEnd == std::string_view::npos) {
            position.column += static_cast<std::int64_t>(bytes.size() - at);
            return;
        }
        ++position.line;
        position.column = 1;
        at = lineEnd + 1;
    }
}

}  // namespace

TextPosition textPosition(std::string_view bytes, std::size_t offset) {
    TextPosition position{1, 1};
    advance(position, bytes.substr(0, std::min(offset, bytes.size())));
    return position;
}

TextPosition findTextPosition(const std::string& name, std::int64_t offset) {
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
    TextPosition position{1, 1};
    auto left = static_cast<std::uint64_t>(offset);
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        const std::size_t got = std::fread(chunk.get(), 1, want, file);
        if (got == 0) {
            return {};
        }
        advance(position, std::string_view(chunk.get(), got));
        left -= got;
    }
    return position;
}

}  // namespace tormil
