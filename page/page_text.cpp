/*
 * Writes text and numbers into the page in forms that HTML and JSON can hold. Both text functions
 * share one walk over the bytes, which checks the UTF-8 and replaces what may not pass; each
 * supplies its own handling of an ASCII character and of a longer sequence. The number functions
 * format into a small local buffer and append from there.
 */
#include "page/page_text.h"

#include <charconv>
#include <cmath>

#include "text/cp932.h"

namespace tormil {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// Calls ascii(c) for every ASCII character and appends each other
// well-formed sequence as it is (or as replaced), U+FFFD for the rest.
template <class Ascii, class Other>
void appendEach(std::string& out, std::string_view s, Ascii ascii, Other other) {
    while (!s.empty()) {
        // The cast matters where char is signed: a byte such as 0xE3 would otherwise be negative
        // and pass for ASCII below.
        const auto b = static_cast<unsigned char>(s[0]);
        if (b < 0x80) {
            if ((b < 0x20 && b != '\t') || b == 0x7F) {
                out += kReplacement;
            } else {
                ascii(s[0]);
            }
            s.remove_prefix(1);
            continue;
        }
        const std::size_t length = utf8SequenceLength(s);
        // Only one byte is dropped, so the walk resumes at the next well-formed character: 0xE3
        // followed by 'a' gives U+FFFD and then a.
        if (length == 0) {
            out += kReplacement;
            s.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = s.substr(0, length);
        // U+0080-U+009F: controls all the same.
        if (length == 2 && b == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0) {
            out += kReplacement;
        } else {
            other(sequence);
        }
        s.remove_prefix(length);
    }
}

}  // namespace

void appendHtmlText(std::string& out, std::string_view utf8) {
    appendEach(
        out, utf8,
        [&](char c) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&#39;"; break;
                default: out += c;
            }
        },
        [&](std::string_view sequence) { out += sequence; });
}

void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    appendEach(
        out, utf8,
        [&](char c) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\t': out += "\\t"; break;
                case '<': out += "\\u003c"; break;
                case '>': out += "\\u003e"; break;
                case '&': out += "\\u0026"; break;
                default: out += c;
            }
        },
        [&](std::string_view sequence) {
            // This is U+2028, and the next case U+2029: JSON allows both in a string, but older
            // JavaScript takes them for line ends.
            if (sequence == "\xe2\x80\xa8") {
                out += "\\u2028";
            } else if (sequence == "\xe2\x80\xa9") {
                out += "\\u2029";
            } else {
                out += sequence;
            }
        });
    out += '"';
}

void appendJsonNumber(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "\"NaN\"";
    } else if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
        // The shortest form of a double needs at most 24 characters, as in
        // -2.2250738585072014e-308. to_chars writes no terminator, so the length comes from
        // result.ptr.
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, v);
        out.append(text, result.ptr);
    }
}

void appendJsonInteger(std::string& out, std::int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, v);
    out.append(text, result.ptr);
}

}  // namespace tormil
