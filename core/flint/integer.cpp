/*
 * Converts integers between GMP-backed values, FLINT's fmpz and decimal text. Printing goes
 * through FLINT's own string conversion, while parsing first trims Unicode whitespace from both
 * ends, then filters the rest byte by byte into a plain digit string that GMP reads. Malformed
 * input comes back as an error value, not an exception.
 */
#include "core/flint/integer.hpp"

#include <flint/fmpz_factor.h>

#include <cstdint>

namespace vantorel::flint {

Fmpz fmpz_from_integer(const BigInt& value) {
  Fmpz out;
  fmpz_set_mpz(out.get(), value.get());
  return out;
}

BigInt integer_from_fmpz(const fmpz* value) {
  BigInt out;
  fmpz_get_mpz(out.get(), value);
  return out;
}

// Appends to `out` and keeps what it already holds, so callers can build longer text in one
// buffer.
void fmpz_to_string(const fmpz* value, std::string& out) {
  char* text = fmpz_get_str(nullptr, 10, value);
  if (text == nullptr) {
    out += "<err>";
    return;
  }
  out += text;
  // The text was allocated by FLINT, so it must go back through FLINT's own release function.
  flint_free(text);
}

std::string fmpz_decimal(const fmpz* value) {
  std::string out;
  fmpz_to_string(value, out);
  return out;
}

namespace {

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Decodes the well-formed UTF-8 sequence text[pos, pos + len); 0xFFFFFFFF
// when it is not one.
std::uint32_t decode(std::string_view text, std::size_t pos, std::size_t len) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (len == 1) return b(0) < 0x80 ? b(0) : 0xFFFFFFFFu;
  // The lead byte keeps its low 5, 3 or 4 - here 3 for four bytes - payload bits, and each later
  // byte adds 6: C2 A0 gives 2, then 2 * 64 + 0x20 = 0xA0.
  std::uint32_t cp = len == 2 ? (b(0) & 0x1Fu) : len == 3 ? (b(0) & 0x0Fu) : (b(0) & 0x07u);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0u) != 0x80u) return 0xFFFFFFFFu;
    cp = (cp << 6) | (b(i) & 0x3Fu);
  }
  return cp;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A continuation byte or invalid lead; 0 makes both trimming loops stop.
  return 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(text.front()));
    if (len == 0 || len > text.size() || !is_unicode_space(decode(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // Steps back over at most three continuation bytes to reach the lead byte of the last
    // character; the length check below rejects a stray tail.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u)
      --start;
    const std::size_t len = text.size() - start;
    if (sequence_length(static_cast<unsigned char>(text[start])) != len ||
        !is_unicode_space(decode(text, start, len)))
      break;
    text.remove_suffix(len);
  }
  return text;
}

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// Trimming must come first, since the loop skips only ASCII spaces and rejects other bytes. Spaces
// between digits are dropped, so "- 1 2" gives -12.
std::expected<BigInt, InvalidDecimal> parse_decimal_integer(std::string_view text) {
  text = trim_unicode_space(text);
  std::string digits;
  digits.reserve(text.size() + 1);
  bool negative = false, seen_sign = false;
  for (char c : text) {
    if (is_ascii_space(c)) continue;
    if (c == '+' || c == '-') {
      // One sign at most, and only before the first digit: "+-5" and "5-" fail.
      if (seen_sign || !digits.empty()) return std::unexpected(InvalidDecimal{});
      seen_sign = true;
      negative = c == '-';
    } else if (c == '_') {
      // Underscores may follow any digit, even the last: "1_000" is 1000, "_1" fails.
      if (digits.empty()) return std::unexpected(InvalidDecimal{});
    } else if (c >= '0' && c <= '9') {
      digits += c;
    } else {
      return std::unexpected(InvalidDecimal{});
    }
  }
  if (digits.empty()) return std::unexpected(InvalidDecimal{});
  BigInt out;
  mpz_set_str(out.get(), digits.c_str(), 10);  // only digits: cannot fail
  if (negative) mpz_neg(out.get(), out.get());
  return out;
}

}  // namespace vantorel::flint
