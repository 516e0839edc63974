#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tormil {

// A file's bytes in 128 bits: XXH3-128 (xxHash), which tells any change of
// the bytes apart with near certainty, at the speed the disk reads.
struct Digest {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const Digest&) const = default;
    // 32 lower-case hexadecimal digits, the high half first: xxHash's own
    // canonical form.
    std::string text() const;
};

// The digest of bytes.
Digest digestBytes(std::string_view bytes);

// The digest of the file's bytes as they are on the disk (no text-mode
// translation), read without waiting for a FIFO's writer. None, with error
// (errno) set, when it cannot be opened or read, or is a directory.
std::optional<Digest> digestFile(const std::string& name, int& error);

// Reads "text()" back; none when text is not 32 hexadecimal digits.
std::optional<Digest> parseDigest(std::string_view text);

}  // namespace tormil
