// Horner form in the pool, its C text and the C literals.
#include "core/horner/horner.hpp"

#include <cmath>

#include "core/common/float_text.hpp"
#include "core/flint/integer.hpp"
#include "core/kernel/eval_const.hpp"
#include "core/poly/unipoly.hpp"
#include "detail.hpp"

namespace vantorel::horner {

// Works from the leading coefficient down, wrapping the expression built so far as c_i + var * e
// in each round. For 3x^2 + 2x + 5, e starts as 3, becomes 2 + x*3, then 5 + x*(2 + x*3).
std::expected<ExprId, HornerError> horner(ExprId expr, ExprId var, ExprPool& pool) {
  auto p = UniPoly::from_symbolic(expr, var, pool);
  if (!p) return std::unexpected(std::move(p.error()));
  if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
  // Read coefficient by coefficient: a copy of all of them is a BigInt per
  // degree before the first node.
  const std::size_t length = static_cast<std::size_t>(p->degree() + 1);
  const auto coeff = [&](std::size_t i) { return flint::integer_from_fmpz(p->poly.get()->coeffs + i); };
  // The zero polynomial gives length 0; returning here keeps length - 1 below from wrapping around
  // as an unsigned value.
  if (length == 0) return pool.integer(0);
  ExprId e = pool.integer_big(coeff(length - 1));
  // The test decrements i, so the body sees length - 2 down to 0, and a constant polynomial runs
  // no round.
  for (std::size_t i = length - 1; i-- > 0;) {
    if (auto ok = budget::check_step(); !ok) return std::unexpected(ok.error());
    if (i % 4096 == 0)
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    const ExprId m = pool.mul({var, e});
    const ExprId t = pool.integer_big(coeff(i));
    e = pool.add({t, m});
  }
  return e;
}

std::string c_float_literal(double x) {
  // NaN and the infinities have no decimal literal, so math.h's macro names stand for them and the
  // emitted text relies on that header.
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INFINITY" : "-INFINITY";
  return shortest_decimal(x);
}

std::string c_integer_literal(const BigInt& z) {
  // Up to 53 bits the digits are the double's exactly.
  if (mpz_sizeinbase(z.get(), 2) <= 53) return z.to_string() + ".0";
  return c_float_literal(integer_to_f64(z));
}

std::string CTextTooLarge::message() const {
  return "the C text would take " + std::to_string(bytes) + " bytes, more than the " +
         std::to_string(kMaxCTextBytes) + " an emitted function may take";
}

// "c0 + x * (c1 + x * (… + x * (cd)))": the opening parts in order, the
// leading coefficient, then one closing parenthesis per level.
std::expected<std::string, HornerCError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                                std::string_view fn_name, const ExprPool& pool) {
  auto p = UniPoly::from_symbolic(expr, var, pool);
  if (!p) return std::unexpected(std::move(p.error()));
  if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
  const std::size_t length = static_cast<std::size_t>(p->degree() + 1);
  std::vector<std::string> literals;
  literals.reserve(length);
  // The fixed text takes 34 bytes, or 37 with the "0.0" of an empty polynomial, so 40 covers it.
  std::uint64_t bytes = 40 + fn_name.size() + var_name.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (auto ok = budget::check_step(); !ok) return std::unexpected(ok.error());
    if (i % 4096 == 0)
      if (auto ok = budget::check(); !ok) return std::unexpected(ok.error());
    literals.push_back(c_integer_literal(flint::integer_from_fmpz(p->poly.get()->coeffs + i)));
    // The 8 is " + ", " * (" and the closing parenthesis: 3 + 4 + 1. The leading coefficient is
    // charged too, so the total is an upper bound.
    bytes += literals.back().size() + var_name.size() + 8;
    // Testing inside the loop stops an oversized polynomial before its remaining literals are
    // built.
    if (bytes > kMaxCTextBytes) return std::unexpected(CTextTooLarge{bytes});
  }
  if (auto ok = budget::check_room(bytes); !ok) return std::unexpected(ok.error());
  std::string out = "double ";
  out.reserve(bytes);
  out += fn_name;
  out += "(double ";
  out += var_name;
  out += ") {\n    return ";
  if (literals.empty()) out += "0.0";
  // Writing i + 1 < size() avoids subtracting from an empty vector's size.
  for (std::size_t i = 0; i + 1 < literals.size(); ++i) {
    out += literals[i];
    out += " + ";
    out += var_name;
    out += " * (";
  }
  if (!literals.empty()) {
    out += literals.back();
    out.append(literals.size() - 1, ')');
  }
  out += ";\n}\n";
  return out;
}

}  // namespace vantorel::horner
