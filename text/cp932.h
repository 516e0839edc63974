#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tormil {

// CP932 (Windows code page 932, Shift_JIS with the NEC and IBM extensions)
// to UTF-8, for showing names that came from the users' Windows machines
// where UTF-8 is expected: file names read from list and job files are the
// bytes those machines stored.

// The UTF-8 of the CP932 bytes. Bytes are taken left to right: a first byte
// of a pair together with the next byte, when the two are a CP932
// character; otherwise the byte alone, when it is a character by itself
// (0x00-0x7F as ASCII, 0xA1-0xDF as half-width katakana, and 0x80, 0xA0,
// 0xFD-0xFF as the code page maps them). A byte that is neither becomes one
// U+FFFD and the conversion goes on with the byte after it, so a broken pair
// costs its first byte only and an ASCII byte after it is kept. The result
// is well-formed UTF-8 for any input and is the same as Python's
// bytes.decode("cp932", errors="replace").
std::string cp932ToUtf8(std::string_view bytes);

// True when bytes are well-formed UTF-8: every sequence the shortest for its
// code point, no surrogate (U+D800-U+DFFF), nothing above U+10FFFF. The
// empty string is well-formed.
bool validUtf8(std::string_view bytes);

// The length (1 to 4) of the well-formed UTF-8 sequence that bytes start
// with, or 0 when they are empty or do not start with one.
std::size_t utf8SequenceLength(std::string_view bytes);

}  // namespace tormil
