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
// are removed, and the point with them. Infinities are written 1.#INF and
// -1.#INF. A NaN whose fraction is the top (quiet) bit alone is written
// -1.#IND whatever its sign: that is the NaN an invalid operation gives, with
// the sign bit set on x86 and clear on ARM. Any other NaN is [-]1.#QNAN when
// the top fraction bit is set or [-]1.#SNAN when it is clear, with a minus
// sign when its sign bit is set; no computation makes one, so only a value
// spelt that way in a file (a learning-status log the picture reads) is.
//
// Why every processor then writes the bytes x86 writes. Where a NaN arises is
// the same on every IEEE processor: an operation gives a NaN exactly when an
// operand is a NaN or the operation is invalid, whatever the NaN operands'
// bits. Only the bits differ. An invalid operation gives the quiet NaN with
// no payload, its sign set on x86 and clear on ARM; an operation on NaNs gives
// one of its NaN operands, quiet, with payload and sign (which one when both
// are NaNs depends on the operand order the compiler chose); negation and
// absolute value change the sign alone. So the quiet NaNs without payload, of
// either sign, are the only NaNs arithmetic makes from numbers, and nothing
// leads out of them, once no other NaN comes in. None comes in: the real
// token takes digits, a point, signs and an exponent only, so "nan" and "inf"
// do not read at all and "1.#QNAN" and "-1.#IND" read as 1 and -1 (a number
// too large reads as an infinity, never as a NaN), and the program has no NaN
// constant. Every NaN the program writes, to a file or to the console, is
// therefore -1.#IND, as x86 writes it: there every such NaN is the one with
// the sign set, since nothing negates a value that can be a NaN. What mode 2
// makes of a weights file that holds one follows from the spelling alone, not
// from the bits: a data file's reading stops at that token, after its -1
// (job/data_file.h), so the evaluation fails at that place on every
// processor alike.
//
// Where the computation makes NaNs (every other operation passes a NaN on):
//   forward pass   input x weight: 0 x inf; + product, + bias: inf - inf;
//                  (-2.0 x sum) / T: 0/0 (a zero net input at T = 0) and
//                  inf/inf; exp(NaN) is NaN (x + x), and + 1.0 and
//                  1.0 / (...) only pass NaNs on, as exp is never negative;
//   error measure  target - output, e x e, x 0.5, the sum over outputs: only
//                  passed on (outputs lie in [0, 1], squares are not
//                  negative); the mean, sum / samples: 0/0 for no sample;
//   update         (error x out) x (1 - out): 0 x inf (an infinite error at
//                  an output of 0 or 1); error x weight x h x (1 - h) + delta,
//                  rate x delta x activation, coefficient x step + weight:
//                  0 x inf and inf - inf.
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
