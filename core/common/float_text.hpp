#pragma once
// Decimal texts of floating-point numbers: the positional text of the digit
// strings MPFR writes, and the shortest round-trip texts of doubles that the
// exporters print. Every text here is locale-independent.
#include <mpfr.h>

#include <string>

namespace vantorel {

// A finite nonzero float from mpfr_get_str's digits (a leading "-" for a
// negative value) and exponent: the point placed inside the digits where the
// exponent falls there, else after the first digit, followed then by
// `exponent_mark` and the exponent.
std::string place_point(std::string digits, mpfr_exp_t exponent, char exponent_mark);

// The shortest decimal digits that read back as a finite double, in
// place_point's convention: |x| = 0.DIGITS × 10^exponent ("0" and 1 for a
// zero). Computed once, by std::to_chars; every shortest text below is built
// on it.
struct ShortestDigits {
  bool negative = false;  // the sign bit (set for -0.0 too)
  std::string digits;     // no leading or trailing zeros, except "0" itself
  int exponent = 1;
};
ShortestDigits shortest_digits(double x);

// The shortest round-trip text of a finite double: positional with at least
// one digit after the point for zero and 1e-4 <= |x| < 1e16 ("2.0", "0.1",
// "-0.0", "1000000000000000.0"); otherwise scientific with a point only in a
// significand of several digits, and an exponent without "+" or leading zeros
// ("1e16", "1.5e-5", "-2.5e300").
std::string shortest_decimal(double x);

// `x` with exactly two digits after the point, rounded to nearest with ties
// to even on the exact binary value; a negative value keeps its "-" ("-0.00").
// NaN gives "NaN" and the infinities "inf" and "-inf".
std::string fixed_two_decimals(double x);
// The same text appended to `out`.
void append_fixed_two_decimals(std::string& out, double x);

}  // namespace vantorel
