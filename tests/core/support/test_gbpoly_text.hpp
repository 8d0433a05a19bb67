/*
 * A small hand-written parser turns polynomial text into GbPoly values by accumulating one
 * monomial at a time. Each round reads a sign, then factors joined by "*", and adds the resulting
 * monomial to the sum; parse_all repeats this for a list over the same variables.
 */
#pragma once
// GbPoly values written as text in the tests of the Gröbner and ideal code.
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/poly/gbpoly.hpp"

namespace vantorel::test {

// Reads sums of terms such as "2*x^2*y - 1/2" over single-letter variables
// named by `vars`.
inline GbPoly parse(const std::string& text, const std::string& vars) {
  // Empty or blank text returns this value unchanged: no terms, but the full number of variables.
  GbPoly out{{}, vars.size()};
  std::size_t i = 0;
  auto skip = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  auto number = [&] {
    std::string digits;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
    return digits;
  };
  skip();
  while (i < text.size()) {
    int sign = 1;
    if (text[i] == '+' || text[i] == '-') sign = text[i++] == '-' ? -1 : 1;
    skip();
    // The coefficient starts as the sign and is multiplied by each number read, so "- 1/2" gives
    // -1 · 1/2 with all exponents zero.
    BigRat c(BigInt(sign), BigInt(1));
    GbPoly::Exponents e(vars.size(), 0);
    while (true) {
      skip();
      if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        BigInt num = *BigInt::parse(number()), den(1);
        if (i < text.size() && text[i] == '/') {
          ++i;
          den = *BigInt::parse(number());
        }
        mpq_mul(c.get(), c.get(), BigRat(num, den).get());
      } else {
        const std::size_t v = vars.find(text[i++]);
        std::uint32_t k = 1;
        if (i < text.size() && text[i] == '^') {
          ++i;
          k = static_cast<std::uint32_t>(std::stoul(number()));
        }
        // Exponents add up, so x*x^2 gives 3. The letter's position in vars is the index, hence
        // each letter used must occur there.
        e[v] += k;
      }
      skip();
      if (i < text.size() && text[i] == '*') {
        ++i;
        continue;
      }
      break;
    }
    out = GbPoly::add(out, GbPoly::monomial(e, c));
    skip();
  }
  return out;
}

inline std::vector<GbPoly> parse_all(std::initializer_list<const char*> texts, const std::string& vars) {
  std::vector<GbPoly> out;
  for (const char* t : texts) out.push_back(parse(t, vars));
  return out;
}

}  // namespace vantorel::test
