/*
 * Computes 128-bit XXH3 digests of bytes in memory or of a file, and converts them to and from
 * text. A file is hashed block by block, which gives the same digest as digestBytes on its whole
 * contents without holding them in memory. text and parseDigest are each other's inverse: 32
 * hexadecimal digits, the high half first.
 */
#include "system/file_digest.h"

#include <cerrno>
#include <vector>

#include "system/file_open.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tormil {
namespace {

Digest fromHash(XXH128_hash_t hash) {
    return {hash.high64, hash.low64};
}

void appendHex(std::string& text, std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Takes four bits at a time from the top, leading zeros included, so each half fills exactly
    // 16 digits: 10 becomes "000000000000000a".
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xf];
    }
}

}  // namespace

std::string Digest::text() const {
    std::string text;
    text.reserve(32);
    appendHex(text, high);
    appendHex(text, low);
    return text;
}

Digest digestBytes(std::string_view bytes) {
    return fromHash(XXH3_128bits(bytes.data(), bytes.size()));
}

std::optional<Digest> digestFile(const std::string& name, int& error) {
    const int fd = openDescriptorWithoutWaiting(name, error);
    if (fd < 0) {
        return std::nullopt;
    }
#ifndef _WIN32
    struct stat status;
    // A directory can be opened on POSIX systems, so it is refused before any hashing state is
    // created.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return std::nullopt;
    }
#endif
    XXH3_state_t* state = XXH3_createState();
    XXH3_128bits_reset(state);
    std::vector<char> buffer(1 << 16);
    // The check after the loop goes by error alone, so it must start from 0.
    error = 0;
    for (;;) {
#ifdef _WIN32
        const int got = _read(fd, buffer.data(), static_cast<unsigned>(buffer.size()));
#else
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
#endif
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        XXH3_128bits_update(state, buffer.data(), static_cast<std::size_t>(got));
    }
    const Digest digest = fromHash(XXH3_128bits_digest(state));
    XXH3_freeState(state);
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    // After a failed read the digest covers only part of the file, so it is dropped, once the
    // state and the descriptor have been released.
    if (error != 0) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Digest> parseDigest(std::string_view text) {
    if (text.size() != 32) {
        return std::nullopt;
    }
    Digest digest;
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        std::uint64_t v = 0;
        if (c >= '0' && c <= '9') {
            v = static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            // Capital digits are refused, so a digest has only one accepted spelling.
            v = static_cast<std::uint64_t>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Digits 0 to 15 go to the high half and 16 to 31 to the low one. Each shifts its half up
        // by four bits: after "1", "f" gives 0x1f.
        std::uint64_t& half = i < 16 ? digest.high : digest.low;
        half = (half << 4) | v;
    }
    return digest;
}

}  // namespace tormil
