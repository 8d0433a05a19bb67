#include "core/common/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace vantorel {

ShortestDigits shortest_digits(double x) {
  ShortestDigits out;
  out.negative = std::signbit(x);
  if (x == 0.0) {
    out.digits = "0";
    return out;
  }
  // The shortest scientific form, "d.ddde±XX": to_chars never looks at the locale.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') out.digits += c;
  int exp10 = 0;
  const std::string_view tail = text.substr(e + 1);
  std::from_chars(tail.data() + (tail.front() == '+' ? 1 : 0), tail.data() + tail.size(), exp10);
  out.exponent = exp10 + 1;
  return out;
}

std::string shortest_decimal(double x) {
  const ShortestDigits s = shortest_digits(x);
  std::string out = s.negative ? "-" : "";
  const double a = std::fabs(x);
  const std::string& d = s.digits;
  const int point = s.exponent;  // digits before the point
  if (a == 0.0 || (a >= 1e-4 && a < 1e16)) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += d;
    } else if (static_cast<std::size_t>(point) >= d.size()) {
      out += d;
      out.append(static_cast<std::size_t>(point) - d.size(), '0');
      out += ".0";
    } else {
      out.append(d, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(d, static_cast<std::size_t>(point));
    }
    return out;
  }
  out += d[0];
  if (d.size() > 1) {
    out += '.';
    out.append(d, 1);
  }
  out += 'e';
  out += std::to_string(point - 1);
  return out;
}

std::string fixed_two_decimals(double x) {
  std::string out;
  append_fixed_two_decimals(out, x);
  return out;
}

void append_fixed_two_decimals(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "inf" : "-inf";
    return;
  }
  if constexpr (std::numeric_limits<long double>::digits >= 64) {
    // x·100 needs at most 60 significant bits, so it is exact in the 64 bits
    // of a long double, and rounding it to an integer in the default mode
    // rounds the exact value half to even.
    if (std::fabs(x) < 1e15) {
      const long long h = std::llrint(static_cast<long double>(x) * 100.0L);
      const unsigned long long a = h < 0 ? 0ULL - static_cast<unsigned long long>(h) : static_cast<unsigned long long>(h);
      char buf[32];
      char* p = buf;
      if (std::signbit(x)) *p++ = '-';
      p = std::to_chars(p, buf + 24, a / 100).ptr;
      *p++ = '.';
      *p++ = static_cast<char>('0' + (a % 100) / 10);
      *p++ = static_cast<char>('0' + a % 10);
      out.append(buf, p);
      return;
    }
  }
  // to_chars with a precision rounds the exact binary value, ties to even.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  out.append(buf, res.ptr);
}

}  // namespace vantorel
