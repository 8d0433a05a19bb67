// Rational helpers and number forms of the definite-integration messages.
#include "core/integrate/driver/numbers.hpp"

#include <charconv>
#include <optional>
#include <cmath>

namespace vantorel {

namespace ratops {
BigRat rat(long n) { return BigRat(BigInt(n), BigInt(1)); }
}  // namespace ratops

namespace {

// Settles the non-finite values first, so the formatting and exponent code below sees finite
// numbers; a NaN prints without its sign.
std::optional<std::string> special(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return std::nullopt;
}

// "1.5e+09" → "1.5e9", "2e-07" → "2e-7".
std::string tidy_exponent(std::string s) {
  const auto e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mant = s.substr(0, e), exp = s.substr(e + 1);
  bool neg = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    neg = exp[0] == '-';
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  // Stripping zeros stops at the last digit, so an exponent of zero survives: "1e+00" becomes
  // "1e0".
  return mant + "e" + (neg ? "-" : "") + exp;
}

// A negative precision selects the to_chars overload that gives the shortest digits reading back
// to v.
std::string chars(double v, std::chars_format form, int precision = -1) {
  // Fixed notation is the longest case: values near 1e308 or 5e-324 take somewhat over 300
  // characters, which fits.
  char buf[512];
  auto res = precision < 0 ? std::to_chars(buf, buf + sizeof buf, v, form)
                           : std::to_chars(buf, buf + sizeof buf, v, form, precision);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string fmt_double(double v) {
  if (auto s = special(v)) return *s;
  return chars(v, std::chars_format::fixed);
}

std::string fmt_exp_shortest(double v) {
  if (auto s = special(v)) return *s;
  return tidy_exponent(chars(v, std::chars_format::scientific));
}

std::string fmt_exp3(double v) {
  if (auto s = special(v)) return *s;
  return tidy_exponent(chars(v, std::chars_format::scientific, 3));
}

}  // namespace vantorel
