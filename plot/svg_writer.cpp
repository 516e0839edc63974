/*
 * Builds an SVG document by appending to one string, beside a stack of the names of the elements
 * still open, from which the end tags are written. The constructor pushes the root, open and close
 * push and pop, and finish drains the stack and hands the string over. Attribute values and text
 * both go through appendEscaped; element and attribute names do not.
 */
#include "plot/svg_writer.h"

#include <charconv>
#include <cmath>

#include "text/cp932.h"

namespace tormil {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

// Appends s escaped for text content or, with quotes, for an attribute value
// in double quotes.
void appendEscaped(std::string& out, std::string_view s, bool quotes) {
    // Each pass removes at least one byte from s, so the loop ends on any input.
    while (!s.empty()) {
        const char c = s[0];
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            if (c == '&') {
                out += "&amp;";
            } else if (c == '<') {
                out += "&lt;";
            } else if (c == '>') {
                out += "&gt;";
            } else if (c == '"' && quotes) {
                out += "&quot;";
            } else if (b < 0x20 || b == 0x7F) {
                // XML 1.0 allows tab and line breaks, but a value would
                // change on reading (they become blanks); none belong in a
                // label.
                out += kReplacement;
            } else {
                out += c;
            }
            s.remove_prefix(1);
            continue;
        }
        const std::size_t length = utf8SequenceLength(s);
        // Only one byte is dropped here, so a valid character right after a stray byte is still
        // read.
        if (length == 0) {
            out += kReplacement;
            s.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = s.substr(0, length);
        // U+FFFE and U+FFFF are not XML characters; U+0080-U+009F are
        // allowed but are controls all the same.
        const bool allowed = sequence != "\xef\xbf\xbe" && sequence != "\xef\xbf\xbf" &&
                             !(length == 2 && b == 0xC2 && static_cast<unsigned char>(s[1]) < 0xA0);
        // A well-formed but refused character gives one U+FFFD for its whole sequence.
        out += allowed ? sequence : kReplacement;
        s.remove_prefix(length);
    }
}

}  // namespace

std::string svgNumber(double v) {
    if (!std::isfinite(v)) {
        return "0";
    }
    // The longest result has a sign, 309 digits, a point and two decimals, 313 bytes, so to_chars
    // cannot run out of room.
    char text[400];  // fixed notation of the largest double, with two decimals
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 2);
    std::string s(text, result.ptr);
    // The point is always there to stop this loop, so a whole number keeps its own zeros: 100 goes
    // from "100.00" to "100." and then "100".
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    // A small negative such as -0.001 is rounded to "-0.00" and trimmed to "-0".
    return s == "-0" ? "0" : s;
}

SvgWriter::SvgWriter(double width, double height, Attributes more) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg";
    const std::string w = svgNumber(width);
    const std::string h = svgNumber(height);
    appendAttributes({{"xmlns", "http://www.w3.org/2000/svg"},
                      {"width", w},
                      {"height", h},
                      {"viewBox", "0 0 " + w + " " + h}});
    appendAttributes(more);
    out_ += ">\n";
    open_.emplace_back("svg");
}

void SvgWriter::appendAttributes(Attributes attributes) {
    for (const Attribute& a : attributes) {
        out_ += ' ';
        out_ += a.name;
        out_ += "=\"";
        appendEscaped(out_, a.value, true);
        out_ += '"';
    }
}

void SvgWriter::open(std::string_view name, Attributes attributes) {
    out_ += '<';
    out_ += name;
    appendAttributes(attributes);
    out_ += '>';
    open_.emplace_back(name);
}

void SvgWriter::close() {
    // The root is on the stack as well, so a close() without its open() ends the root; after that,
    // close() does nothing.
    if (open_.empty()) {
        return;
    }
    out_ += "</";
    out_ += open_.back();
    out_ += ">\n";
    open_.pop_back();
}

void SvgWriter::element(std::string_view name, Attributes attributes) {
    out_ += '<';
    out_ += name;
    appendAttributes(attributes);
    out_ += "/>\n";
}

void SvgWriter::element(std::string_view name, Attributes attributes, std::string_view text) {
    open(name, attributes);
    appendEscaped(out_, text, false);
    close();
}

void SvgWriter::text(std::string_view utf8) {
    appendEscaped(out_, utf8, false);
}

std::string SvgWriter::finish() {
    while (!open_.empty()) {
        close();
    }
    std::string document;
    // Swapping with an empty string leaves out_ empty for certain, which a move would not promise.
    document.swap(out_);
    return document;
}

}  // namespace tormil
