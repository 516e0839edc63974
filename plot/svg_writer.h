#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tormil {

// A number as the SVG documents write it: fixed notation with at most two
// decimals (far below a pixel), trailing zeros and a bare point removed, "0"
// for zero of either sign and for values that are not finite. The same bytes
// in every locale.
std::string svgNumber(double v);

// Builds one SVG document in memory: elements with attributes, text content
// and numbers, always well-formed UTF-8 XML.
//
// Element and attribute names are the program's own constants and are
// written as they are. Attribute values and text are UTF-8 and are escaped;
// whatever in them is not well-formed UTF-8, or is a character that XML does
// not allow (control characters, U+FFFE, U+FFFF), is written as U+FFFD, one
// per byte of a broken sequence. Calls nest as the elements do: open, then
// children or text, then close; finish closes whatever is still open. A line
// break follows every end tag and empty element, never a start tag, so that
// text content holds exactly what text() was given.
class SvgWriter {
  public:
    // One attribute: its value is text or a number (see svgNumber).
    struct Attribute {
        Attribute(std::string_view n, std::string_view v) : name(n), value(v) {}
        Attribute(std::string_view n, const char* v) : name(n), value(v) {}
        Attribute(std::string_view n, double v) : name(n), value(svgNumber(v)) {}
        Attribute(std::string_view n, int v) : name(n), value(std::to_string(v)) {}
        Attribute(std::string_view n, std::int64_t v) : name(n), value(std::to_string(v)) {}
        std::string_view name;
        std::string value;
    };
    using Attributes = std::initializer_list<Attribute>;

    // The XML declaration (UTF-8) and the opened root element
    // <svg xmlns=... width height viewBox="0 0 width height" ...more>.
    SvgWriter(double width, double height, Attributes more = {});

    // <name attributes...>, to be ended by close().
    void open(std::string_view name, Attributes attributes = {});
    // Ends the element opened last.
    void close();
    // <name attributes.../>.
    void element(std::string_view name, Attributes attributes);
    // <name attributes...>text</name>.
    void element(std::string_view name, Attributes attributes, std::string_view text);
    // Text content of the element opened last.
    void text(std::string_view utf8);
    // Closes every open element, the root too, and gives the document, which
    // ends in "</svg>\n". The writer is empty afterwards.
    std::string finish();

  private:
    void appendAttributes(Attributes attributes);

    std::string out_;
    std::vector<std::string> open_;
};

}  // namespace tormil
