// Horner form in the pool, its C text, the C literals and the name check.
#include "core/horner/horner.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/common/float_text.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/poly/unipoly.hpp"
#include "detail.hpp"

namespace vantorel::horner {

std::expected<ExprId, PolyConversionError> horner(ExprId expr, ExprId var, ExprPool& pool) {
  auto p = UniPoly::from_symbolic(expr, var, pool);
  if (!p) return std::unexpected(std::move(p.error()));
  const std::vector<BigInt> c = p->coefficients();
  if (c.empty()) return pool.integer(0);
  ExprId e = pool.integer_big(c.back());
  for (std::size_t i = c.size() - 1; i-- > 0;) {
    const ExprId m = pool.mul({var, e});
    const ExprId t = pool.integer_big(c[i]);
    e = pool.add({t, m});
  }
  return e;
}

std::string c_float_literal(double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INFINITY" : "-INFINITY";
  return shortest_decimal(x);
}

std::string c_integer_literal(const BigInt& z) {
  // Up to 53 bits the digits are the double's exactly.
  if (mpz_sizeinbase(z.get(), 2) <= 53) return z.to_string() + ".0";
  return c_float_literal(integer_to_f64(z));
}

std::expected<std::string, PolyConversionError> emit_c(ExprId expr, ExprId var,
                                                       std::string_view var_name,
                                                       std::string_view fn_name,
                                                       const ExprPool& pool) {
  auto p = UniPoly::from_symbolic(expr, var, pool);
  if (!p) return std::unexpected(std::move(p.error()));
  const std::vector<BigInt> c = p->coefficients();
  std::string body = "0.0";
  if (!c.empty()) {
    body = c_integer_literal(c.back());
    for (std::size_t i = c.size() - 1; i-- > 0;) {
      std::string next = c_integer_literal(c[i]);
      next += " + ";
      next += var_name;
      next += " * (";
      next += body;
      next += ')';
      body = std::move(next);
    }
  }
  std::string out = "double ";
  out += fn_name;
  out += "(double ";
  out += var_name;
  out += ") {\n    return ";
  out += body;
  out += ";\n}\n";
  return out;
}

namespace {

// The keywords of C (C23 and the underscored forms of earlier standards):
// a parameter or function of that name does not compile, or changes meaning.
constexpr std::array<std::string_view, 59> kCKeywords = {
    "_Alignas", "_Alignof", "_Atomic", "_BitInt", "_Bool", "_Complex", "_Decimal128",
    "_Decimal32", "_Decimal64", "_Generic", "_Imaginary", "_Noreturn", "_Static_assert",
    "_Thread_local", "alignas", "alignof", "asm", "auto", "bool", "break", "case", "char",
    "const", "constexpr", "continue", "default", "do", "double", "else", "enum", "extern",
    "false", "float", "for", "goto", "if", "inline", "int", "long", "nullptr", "register",
    "restrict", "return", "short", "signed", "sizeof", "static", "static_assert", "struct",
    "switch", "thread_local", "true", "typedef", "typeof", "typeof_unqual", "union", "unsigned",
    "void", "volatile"};

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ascii_alnum(char c) { return ascii_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::optional<std::string> c_identifier_error(std::string_view role, std::string_view name) {
  const bool shaped = !name.empty() && ascii_alpha(name.front()) &&
                      std::all_of(name.begin(), name.end(), ascii_alnum);
  if (!shaped)
    return std::string(role) + " must be a C identifier ([A-Za-z_][A-Za-z0-9_]*), got " +
           "'" + std::string(name) + "'";
  if (std::find(kCKeywords.begin(), kCKeywords.end(), name) != kCKeywords.end())
    return std::string(role) + " must not be a C keyword, got " + "'" + std::string(name) + "'";
  return std::nullopt;
}

}  // namespace vantorel::horner
