#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tormil {

// Longest text formatReal produces ("-1.23457e-308" is 13 bytes).
inline constexpr std::size_t kMaxRealText = 24;

// Writes v in the general format with six significant digits that every
// output file uses, and returns the number of bytes written to out (which must
// hold kMaxRealText bytes; no terminating zero is written, and the bytes
// after the ones counted may have been overwritten).
//
// Exactly: zero of either sign is "0". Otherwise v is first rounded correctly
// to 17 significant digits, and that digit string is rounded half-up (a
// seventh digit of 5 or more rounds up in magnitude) to six. With X the
// decimal exponent of the result, X < -4 or X >= 6 gives the exponent form
// d.ddddde+XXX (sign always, at least three exponent digits), otherwise the
// fixed form with 5 - X digits after the point; trailing zeros after the point
// are removed, and the point with them. Not-a-number and infinities are
// written 1.#INF, -1.#INF, -1.#IND (the default NaN of an invalid operation:
// sign set, only the top fraction bit set), and otherwise [-]1.#QNAN when the
// top fraction bit is set or [-]1.#SNAN when it is clear.
std::size_t formatReal(double v, char* out);

// The same, always by way of the seventeen-digit string. formatReal takes a
// shorter way where it is sure to give the same bytes; this is its yardstick.
std::size_t formatRealFromSeventeenDigits(double v, char* out);

// Longest text formatInt produces ("-9223372036854775808" is 20 bytes).
inline constexpr std::size_t kMaxIntText = 20;

// Writes v in decimal with a minus sign only when negative; returns the
// number of bytes written (at most kMaxIntText). Every count the program
// shows, in files, on the console and in pictures, is written this way.
std::size_t formatInt(std::int64_t v, char* out);

// The same as a string.
std::string intText(std::int64_t v);

// The values in the six-digit format, separated by one tab and ended by
// "\n", appended to out; no values append nothing at all (so a block of
// empty rows vanishes). Every row of numbers in the program's files, the
// weights file's and the result file's, is written this way.
void appendRow(std::string& out, const double* values, std::size_t count);

}  // namespace tormil
