#!/usr/bin/env python3
"""Generates numeric/exp_table.h, the constants and the table of the exponential.

Everything is derived with exact rational arithmetic (fractions.Fraction and
integers): ln 2 is enclosed by its series with a bounded remainder, and every
rounded constant is decided from that enclosure, so no floating-point library
enters the result.

    tools/gen_exp_table.py            rewrites numeric/exp_table.h
    tools/gen_exp_table.py --check    verifies the committed file: regenerates it
                                      and compares, then proves every table
                                      entry correctly rounded with integer
                                      arithmetic alone
"""

import argparse
import decimal
import sys
from fractions import Fraction
from pathlib import Path

TABLE_BITS = 9
TABLE_SIZE = 1 << TABLE_BITS
# The table's leading parts carry 27 significant bits so that their product
# with a 26-bit part of the reduced argument is exact in one multiplication.
TABLE_HIGH_BITS = 27
# ln2 / 512 is split into a part short enough that k times it is exact for
# every |k| < 2^20, and a full-precision remainder.
STEP_HIGH_BITS = 33
POLY_DEGREE = 6
# The tables that a vector kernel keeps in registers: 2^(i/512) is the product
# 2^(a/16) 2^(b/512) of a coarse and a fine entry, i = 32 a + b, each held as
# a double and its remainder (53 + 53 bits).
COARSE_SIZE = 16
FINE_SIZE = 32

OUTPUT = Path(__file__).resolve().parent.parent / "numeric" / "exp_table.h"


def ln2_enclosure(bits):
    """Returns (lo, hi) with lo < ln 2 < hi and hi - lo < 2^-bits.

    ln 2 = 2 atanh(1/3) = sum over j >= 0 of 2 / ((2j+1) 3^(2j+1)); every term
    is positive and the remainder after the term j = n - 1 is below
    (9/8) * 2 / ((2n+1) 3^(2n+1)).
    """
    total = Fraction(0)
    j = 0
    while True:
        total += Fraction(2, (2 * j + 1) * 3 ** (2 * j + 1))
        j += 1
        tail = Fraction(9, 8) * Fraction(2, (2 * j + 1) * 3 ** (2 * j + 1))
        if tail < Fraction(1, 2 ** bits):
            return total, total + tail


def exponent_of(q):
    """The e with 2^e <= |q| < 2^(e+1), for q != 0."""
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    return e


def round_to_bits(q, bits):
    """q rounded to the nearest number with `bits` significant bits, ties to
    even. Returns a Fraction."""
    if q == 0:
        return Fraction(0)
    e = exponent_of(q)
    scale = Fraction(2) ** (bits - 1 - e)
    scaled = q * scale
    n = scaled.numerator // scaled.denominator  # floor
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return Fraction(n) / scale


def decided_round(lo, hi, bits):
    """The rounding of every number in [lo, hi], which must agree."""
    a = round_to_bits(lo, bits)
    b = round_to_bits(hi, bits)
    if a != b:
        raise SystemExit("enclosure too wide to decide a rounding; raise the precision")
    return a


def to_double(q):
    """The double equal to q, which must be representable."""
    d = float(q)  # Fraction -> float rounds correctly
    if Fraction(d) != q:
        raise SystemExit(f"{q} is not a double")
    return d


def hexf(d):
    if d == 0:
        return "0.0"
    return d.hex()


def pow2_fraction(i, root=TABLE_SIZE):
    """A rational within 2^-240 of 2^(i/root), from decimal arithmetic at 90
    digits. Only the proof in prove_entry vouches for the table, so this value
    merely has to be close."""
    with decimal.localcontext() as ctx:
        ctx.prec = 90
        value = decimal.Decimal(2) ** (decimal.Decimal(i) / root)
    return Fraction(value)


def table_entry(i, root=TABLE_SIZE, high_bits=TABLE_HIGH_BITS):
    """(high, low) with high = 2^(i/root) rounded to high_bits bits and low
    the remainder rounded to 53 bits."""
    if i == 0:
        return Fraction(1), Fraction(0)
    t = pow2_fraction(i, root)
    width = Fraction(1, 2 ** 240)
    high = decided_round(t - width, t + width, high_bits)
    low = decided_round(t - width - high, t + width - high, 53)
    return high, low


def neighbours(q, bits):
    """Half-way points below and above q on the grid of `bits`-bit numbers
    (q itself on that grid)."""
    e = exponent_of(q)
    ulp = Fraction(2) ** (e - bits + 1)
    below = ulp / 2
    if abs(q) == Fraction(2) ** e:
        below = ulp / 4  # the grid is twice as fine under a power of two
    if q > 0:
        return q - below, q + ulp / 2
    return q - ulp / 2, q + below


def prove_entry(i, high, low, root=TABLE_SIZE, high_bits=TABLE_HIGH_BITS):
    """Proves with integers alone that high is 2^(i/root) rounded to
    high_bits bits and low is 2^(i/root) - high rounded to 53 bits: y is
    2^(i/root) iff y^root = 2^i, and y -> y^root is increasing, so
    a < 2^(i/root) < b iff a^root < 2^i < b^root."""
    if i == 0:
        return high == 1 and low == 0
    power = Fraction(2) ** i

    def inside(a, b):
        return a ** root < power < b ** root

    a, b = neighbours(high, high_bits)
    if not inside(a, b):
        return False
    if low == 0:
        return False  # 2^(i/512) is irrational for 0 < i < 512
    a, b = neighbours(low, 53)
    return inside(high + a, high + b)


def generate():
    ln2_lo, ln2_hi = ln2_enclosure(400)
    step_lo, step_hi = ln2_lo / TABLE_SIZE, ln2_hi / TABLE_SIZE

    inv_step = decided_round(TABLE_SIZE / ln2_hi, TABLE_SIZE / ln2_lo, 53)
    step_high = decided_round(step_lo, step_hi, STEP_HIGH_BITS)
    step_low = decided_round(step_lo - step_high, step_hi - step_high, 53)
    coefficients = [round_to_bits(Fraction(1, fact(n)), 53) for n in range(3, POLY_DEGREE + 1)]

    # The limits used by the code, checked against the exact thresholds.
    overflow_limit = Fraction(70979, 100)  # 709.79
    underflow_limit = Fraction(-74514, 100)  # -745.14
    assert to_double(round_to_bits(overflow_limit, 53)) == 709.79
    # exp(x) >= 2^1024 for x >= 709.79, so every larger input overflows.
    assert Fraction(709.79) > 1024 * ln2_hi
    # exp(x) < 2^-1075 (half the least subnormal) for x < -745.14.
    assert Fraction(-745.14) < -1075 * ln2_hi

    entries = [table_entry(i) for i in range(TABLE_SIZE)]
    coarse = [table_entry(a, COARSE_SIZE, 53) for a in range(COARSE_SIZE)]
    fine = [table_entry(b, TABLE_SIZE, 53) for b in range(FINE_SIZE)]
    assert COARSE_SIZE * FINE_SIZE == TABLE_SIZE

    lines = []
    lines.append("// Generated by tools/gen_exp_table.py; do not edit. The script's --check")
    lines.append("// mode proves every value below from exact rational arithmetic.")
    lines.append("#pragma once")
    lines.append("")
    lines.append("namespace tormil::exp_detail {")
    lines.append("")
    lines.append(f"inline constexpr int kTableBits = {TABLE_BITS};")
    lines.append("// 512 / ln 2, rounded to nearest.")
    lines.append(f"inline constexpr double kInvStep = {hexf(to_double(inv_step))};")
    lines.append(f"// ln 2 / 512 rounded to {STEP_HIGH_BITS} significant bits, so that k * kStepHigh is")
    lines.append("// exact for every integer |k| < 2^20.")
    lines.append(f"inline constexpr double kStepHigh = {hexf(to_double(step_high))};")
    lines.append("// ln 2 / 512 - kStepHigh, rounded to nearest.")
    lines.append(f"inline constexpr double kStepLow = {hexf(to_double(step_low))};")
    lines.append("// 1/n! rounded to nearest, for n = 3 to 6.")
    for n, c in zip(range(3, POLY_DEGREE + 1), coefficients):
        lines.append(f"inline constexpr double kInvFactorial{n} = {hexf(to_double(c))};")
    lines.append(f"inline constexpr double kOverflowLimit = {hexf(709.79)};  // 709.79")
    lines.append(f"inline constexpr double kUnderflowLimit = {hexf(-745.14)};  // -745.14")
    lines.append("")
    lines.append(f"// Entry i (0 <= i < 512) is the pair {{high, low}}: 2^(i/512) rounded to")
    lines.append(f"// {TABLE_HIGH_BITS} significant bits, then the remainder 2^(i/512) - high rounded to")
    lines.append("// nearest.")
    lines.append(f"alignas(64) inline constexpr double kExpTable[{2 * TABLE_SIZE}] = {{")
    for i, (high, low) in enumerate(entries):
        lines.append(f"    {hexf(to_double(high))}, {hexf(to_double(low))},  // {i}")
    lines.append("};")
    lines.append("")
    lines.append(f"// The same powers as products, for kernels that keep their tables in")
    lines.append(f"// registers: 2^(i/512) = 2^(a/{COARSE_SIZE}) 2^(b/512) for i = {FINE_SIZE} a + b. Each")
    lines.append("// table holds the values rounded to nearest, then the remainders rounded to")
    lines.append("// nearest (all the leading parts first).")
    for name, size, table in (("kExpCoarse", COARSE_SIZE, coarse), ("kExpFine", FINE_SIZE, fine)):
        lines.append(f"alignas(64) inline constexpr double {name}[{2 * size}] = {{")
        for i, (high, _) in enumerate(table):
            lines.append(f"    {hexf(to_double(high))},  // {i}")
        for i, (_, low) in enumerate(table):
            lines.append(f"    {hexf(to_double(low))},  // {i}")
        lines.append("};")
    lines.append("")
    lines.append("}  // namespace tormil::exp_detail")
    lines.append("")
    return "\n".join(lines), entries, coarse, fine


def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="verify numeric/exp_table.h instead of writing it")
    parser.add_argument("--output", type=Path, default=OUTPUT)
    args = parser.parse_args()

    text, entries, coarse, fine = generate()
    if not args.check:
        args.output.write_text(text, encoding="utf-8", newline="\n")
        return 0

    checks = 0
    failures = 0
    checks += 1
    committed = args.output.read_text(encoding="utf-8")
    if committed != text:
        print(f"{args.output} differs from what the script generates")
        failures += 1
    for i, (high, low) in enumerate(entries):
        checks += 1
        if not prove_entry(i, high, low):
            print(f"table entry {i} is not correctly rounded")
            failures += 1
    for name, root, table in (("coarse", COARSE_SIZE, coarse), ("fine", TABLE_SIZE, fine)):
        for i, (high, low) in enumerate(table):
            checks += 1
            if not prove_entry(i, high, low, root, 53):
                print(f"{name} entry {i} is not correctly rounded")
                failures += 1
    # Each leading part must fit in 27 bits and each remainder must stay
    # under half an ulp of the leading part at 27 bits.
    for i, (high, low) in enumerate(entries):
        checks += 1
        scaled = high * 2 ** (TABLE_HIGH_BITS - 1 - exponent_of(high))
        if scaled.denominator != 1:
            print(f"table entry {i}: leading part has more than {TABLE_HIGH_BITS} bits")
            failures += 1
        checks += 1
        if abs(low) > Fraction(1, 2 ** TABLE_HIGH_BITS):
            print(f"table entry {i}: remainder too large")
            failures += 1
    passed = checks - failures
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
