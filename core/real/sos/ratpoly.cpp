/*
 * Builds rational polynomials, prints them as plain text or as Lean terms, and converts them to
 * and from pool expressions. Both printers go through one term walker and differ only in how a
 * single term is written, so their term order agrees. Conversion is left to the sparse polynomial
 * reader and writer; the code here turns the reader's error kinds into sentences for the user.
 */
#include "core/real/sos/ratpoly.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/common/panic.hpp"

namespace vantorel::sos {
namespace {

// False exactly for the constant term. The printers need this to tell a coefficient 1 that may be
// dropped from the constant 1, which must be printed.
bool has_exponent(const Exponents& e) {
  return std::any_of(e.begin(), e.end(), [](std::uint32_t x) { return x != 0; });
}

// Walks the terms from the largest key down, joining the texts of `term`.
template <class Term>
std::string join_terms(const RatPoly::Terms& terms, Term&& term) {
  std::string out;
  for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
    // The separator is always a plus; a negative coefficient keeps its own sign, which gives "x^2
    // + -2*x".
    if (!out.empty()) out += " + ";
    out += term(it->first, it->second);
  }
  return out;
}

// Called only for variables with a nonzero exponent, so a names list that is too short panics only
// when a missing name is needed.
const std::string& name_at(const Names& names, std::size_t i) {
  if (i >= names.size()) panic("sos: variable name index out of range");
  return names[i];
}

// The refusal a positivity user reads for an expression that is no exact
// polynomial in the declared variables.
std::string refusal(const SparseReadError& e) {
  using Kind = SparseReadError::Kind;
  // Only the undeclared-symbol and not-polynomial cases use e.detail; the others have fixed
  // wording. Each case returns, so the panic below is reached only by a value outside the listed
  // kinds.
  switch (e.kind) {
    case Kind::UndeclaredSymbol:
      return fmt::format(
          "symbol `{}` is not among the declared variables; pass it in `vars` or eliminate it first", e.detail);
    case Kind::Float:
      return "floating-point coefficients are not exact; rationalize them before certifying positivity";
    case Kind::NonIntegerExponent: return "only integer exponents are supported in positivity certificates";
    case Kind::ExponentTooLarge:
      return "an exponent past the 32-bit range, as written or in the expansion, is not supported in positivity "
             "certificates";
    case Kind::NegativePowerOfNonConstant:
      return "a negative exponent is only polynomial when its base is constant; clear the denominator "
             "first (multiply through)";
    case Kind::DivisionByZero: return "division by zero in the target polynomial";
    case Kind::NotPolynomial: return fmt::format("expression is not polynomial (node: {})", e.detail);
  }
  panic("sos: unknown polynomial reading error");
}

}  // namespace

RatPoly sum_of_squares(std::size_t n) {
  RatPoly p(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A fresh exponent vector per term keeps the squares separate: n = 2 adds (2, 0) and (0, 2).
    Exponents e(n, 0);
    e[i] = 2;
    p.add_term(e, BigRat(1, 1));
  }
  return p;
}

std::string poly_text(const RatPoly& p, const Names& names) {
  if (p.is_zero()) return "0";
  return join_terms(p.terms(), [&](const Exponents& e, const BigRat& c) {
    std::string t;
    // Only a coefficient of exactly 1 is dropped; −1 is written out, as in "-1*x".
    const bool monic = has_exponent(e) && is_one(c);
    if (!monic) t = rational_text(c);
    bool first = true;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 0) continue;
      // The first variable needs a star only when a coefficient precedes it: x·y gives "x*y", and
      // 3·x·y gives "3*x*y".
      if (!first || !monic) t += '*';
      first = false;
      t += name_at(names, i);
      if (e[i] > 1) t += fmt::format("^{}", e[i]);
    }
    return t;
  });
}

std::string poly_lean(const RatPoly& p, const Names& names) {
  if (p.is_zero()) return "(0 : ℝ)";
  return "(" + join_terms(p.terms(), [&](const Exponents& e, const BigRat& c) {
           std::vector<std::string> factors;
           // A constant term always pushes its coefficient, so the factor list is never empty.
           // −2·x·y² becomes "(-2 : ℝ) * (x : ℝ) * (y : ℝ) ^ (2 : ℕ)".
           if (!(has_exponent(e) && is_one(c))) {
             if (c.den_is_one())
               factors.push_back(fmt::format("({} : ℝ)", c.num().to_string()));
             else
               factors.push_back(fmt::format("(({} : ℝ) / ({} : ℝ))", c.num().to_string(), c.den().to_string()));
           }
           for (std::size_t i = 0; i < e.size(); ++i) {
             if (e[i] == 1) factors.push_back(fmt::format("({} : ℝ)", name_at(names, i)));
             if (e[i] > 1) factors.push_back(fmt::format("({} : ℝ) ^ ({} : ℕ)", name_at(names, i), e[i]));
           }
           return fmt::format("{}", fmt::join(factors, " * "));
         }) + ")";
}

ExprId poly_expr(const RatPoly& p, const IdList& vars, ExprPool& pool) {
  // The descending walk gives the expression the same term order as the texts.
  return sparse_to_expr(p, vars, pool, TermWalk::Descending);
}

std::expected<RatPoly, std::string> from_expr(const ExprPool& pool, ExprId id, const IdList& vars) {
  auto p = sparse_from_expr(pool, id, vars);
  if (!p) return std::unexpected(refusal(p.error()));
  return std::move(*p);
}

std::string rational_text(const BigRat& q) {
  if (q.den_is_one()) return q.num().to_string();
  return fmt::format("{}/{}", q.num().to_string(), q.den().to_string());
}

}  // namespace vantorel::sos
