#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tormil {

// Text put into the page, escaped so that no name, reason or other value
// from a record or a job file can become markup or script. Whatever is not
// well-formed UTF-8 is written as U+FFFD, one per byte of a broken
// sequence; so are the control characters other than tab (which no record
// field holds), so that the page shows every byte it was given as text.

// Appends text for HTML element content or a double-quoted attribute value:
// & < > " and ' become character references.
void appendHtmlText(std::string& out, std::string_view utf8);

// Appends a JSON string literal, quotes included, that may stand inside a
// <script> element: besides " and \, the characters < > & and U+2028,
// U+2029 are written as \u escapes, so that no "</script>" or "<!--" can
// end or change the element, whatever the value holds.
void appendJsonString(std::string& out, std::string_view utf8);

// Appends a JSON number: the shortest decimal that reads back as the same
// double, or, for a value that is not finite, the string "NaN", "Infinity"
// or "-Infinity" (which the page's script turns back into the number).
void appendJsonNumber(std::string& out, double v);
void appendJsonInteger(std::string& out, std::int64_t v);

}  // namespace tormil
