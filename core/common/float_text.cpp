#include "core/common/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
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
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // to_chars with a precision rounds the exact binary value, ties to even.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

}  // namespace vantorel
