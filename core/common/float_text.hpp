#pragma once
// Positional text of the digit strings MPFR writes.
#include <mpfr.h>

#include <string>

namespace vantorel {

// A finite nonzero float from mpfr_get_str's digits (a leading "-" for a
// negative value) and exponent: the point placed inside the digits where the
// exponent falls there, else after the first digit, followed then by
// `exponent_mark` and the exponent.
std::string place_point(std::string digits, mpfr_exp_t exponent, char exponent_mark);

}  // namespace vantorel
