/*
 * Converts CP932 to UTF-8 by table lookup, and checks UTF-8 by decoding it. Conversion does not
 * reject bad input: a byte without a mapping becomes U+FFFD and the scan goes on. The check walks
 * the text by the length of each sequence, where a length of 0 means that no valid sequence starts
 * there.
 */
#include "text/cp932.h"

#include <cstdint>

#include "text/cp932_table.h"

namespace tormil {
namespace {

// For example, 0x3042 takes the last branch and gives the bytes E3 81 82.
void appendUtf8(std::string& out, std::uint32_t c) {
    // CP932 has nothing beyond the basic multilingual plane.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string cp932ToUtf8(std::string_view bytes) {
    using namespace cp932_table;
    constexpr std::uint32_t kReplacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const int row = kLeadRow[b];
        // A lead byte at the very end has no trail and is looked up as a single byte. When a pair
        // has no mapping, only the lead is consumed, so the byte after it is read afresh and not
        // lost.
        if (row >= 0 && i + 1 < bytes.size()) {
            const auto t = static_cast<unsigned char>(bytes[i + 1]);
            if (t >= kFirstTrail && t <= kLastTrail && kPairs[row][t - kFirstTrail] != 0) {
                appendUtf8(out, kPairs[row][t - kFirstTrail]);
                ++i;
                continue;
            }
        }
        appendUtf8(out, kSingle[b] != 0xFFFF ? kSingle[b] : kReplacement);
    }
    return out;
}

std::size_t utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;  // a continuation byte, or 0xF8-0xFF
    }
    // Checked before the loop, which reads bytes up to length - 1.
    if (bytes.size() < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto d = static_cast<unsigned char>(bytes[k]);
        if ((d & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (d & 0x3F);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past U+10FFFF. C0 80 decodes to 0, below the
    // 0x80 that two bytes must reach.
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Empty text is valid. Each accepted length is at least 1, so the loop ends.
bool validUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t length = utf8SequenceLength(bytes);
        if (length == 0) {
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

}  // namespace tormil
