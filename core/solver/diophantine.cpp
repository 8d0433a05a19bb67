// The entry of the binary Diophantine solver: conversion, the linear case,
// the dispatch of the quadratic shapes, and the integer operations.
#include "core/solver/diophantine.hpp"

#include <map>

#include "core/common/panic.hpp"
#include "core/solver/diophantine_int.hpp"
#include "core/solver/gbpoly_convert.hpp"

namespace vantorel::solver::diophantine {

using namespace detail;

// Turns an equation into integer coefficients keyed by the exponents of the two unknowns, then
// picks a method by total degree. Degree 0 and 1 are solved here with the extended Euclidean
// algorithm; degree 2 is reduced by its common factor and passed on by the signs of its squares,
// to the sum-of-two-squares listing or to the Pell solver. Results are built as nodes in the
// caller's pool, while refusals and budget stops travel back as the unexpected value. The integer
// helpers rest on one Euclidean division, so a zero divisor panics.
std::string_view DiophantineSolution::kind() const {
  static constexpr std::string_view kKinds[] = {"parametric_linear", "finite", "pell_fundamental",
                                                "pell_generalized", "no_solution"};
  // The names follow the order of the variant's alternatives, so reordering either list alone
  // would mislabel answers.
  return kKinds[value.index()];
}

// GMP truncates toward zero, so a negative a can leave a negative remainder. For −7 and 3 it gives
// q = −2, r = −1, corrected to q = −3, r = 2; for −7 and −3, q = 2 becomes 3. Both corrections
// keep a = q·b + r.
std::pair<BigInt, BigInt> div_rem_euclid(const BigInt& a, const BigInt& b) {
  if (b.is_zero()) panic("division by zero");
  BigInt q, r;
  mpz_tdiv_qr(q.get(), r.get(), a.get(), b.get());
  if (r.sign() < 0) {
    // Move the remainder into [0, |b|).
    if (b.sign() > 0) {
      mpz_sub_ui(q.get(), q.get(), 1);
      mpz_add(r.get(), r.get(), b.get());
    } else {
      mpz_add_ui(q.get(), q.get(), 1);
      mpz_sub(r.get(), r.get(), b.get());
    }
  }
  return {std::move(q), std::move(r)};
}

std::optional<BigInt> exact_div(const BigInt& a, const BigInt& b) {
  auto [q, r] = div_rem_euclid(a, b);
  if (!r.is_zero()) return std::nullopt;
  return std::move(q);
}

BigInt gcd3(const BigInt& a, const BigInt& b, const BigInt& c) { return gcd(gcd(a, b), c); }

// Gives s and r with n = s² + r and 0 ≤ r ≤ 2s; a negative n panics, so callers test the sign
// first.
std::pair<BigInt, BigInt> sqrt_rem(const BigInt& n) {
  if (n.sign() < 0) panic("square root of negative");
  BigInt s, r;
  mpz_sqrtrem(s.get(), r.get(), n.get());
  return {std::move(s), std::move(r)};
}

BigInt integer_sqrt(const BigInt& n) { return sqrt_rem(n).first; }

bool is_perfect_square(const BigInt& n) { return n.sign() >= 0 && mpz_perfect_square_p(n.get()) != 0; }

namespace {

using Solution = DiophantineSolution;

ExprId parameter_symbol(ExprPool& pool) { return pool.symbol("_t", Domain::Integer); }

// c0 + c1·t with zero terms and unit coefficients left out.
ExprId affine(ExprPool& pool, const BigInt& c0, const BigInt& c1, ExprId t) {
  ExprId slope = t;
  if (c1 != BigInt(1)) slope = pool.mul({pool.integer_big(c1), t});
  // Tested before c0, so two zero coefficients give the integer 0.
  if (c1.is_zero()) return pool.integer_big(c0);
  if (c0.is_zero()) return slope;
  return pool.add({pool.integer_big(c0), slope});
}

DiophantineResult<Solution> linear(ExprPool& pool, const std::map<std::pair<unsigned, unsigned>, BigInt>& c) {
  if (c.size() > 3) return std::unexpected(unsupported("linear equation with unexpected monomials"));
  auto coeff = [&](unsigned i, unsigned j) {
    auto it = c.find({i, j});
    return it == c.end() ? BigInt(0) : it->second;
  };
  // The constant changes sides: the equation becomes a·x + b·y = r.
  const BigInt a = coeff(1, 0), b = coeff(0, 1), r = neg(coeff(0, 0));
  if (a.is_zero() && b.is_zero()) {
    // A constant: the zero polynomial holds for every pair, which no answer
    // kind describes; a non-zero constant for none.
    if (r.is_zero()) return std::unexpected(unsupported("zero polynomial"));
    return Solution{Solution::NoSolution{}};
  }
  // Not zero here, since a and b are not both zero; integer solutions exist exactly when g divides
  // r.
  const BigInt g = gcd(a, b);
  if (!div_rem_euclid(r, g).second.is_zero()) return Solution{Solution::NoSolution{}};
  // Each pass keeps r0 = a·s0 + b·t0 and r1 = a·s1 + b·t1. For 6x + 4y = 10 it ends with r0 = 2,
  // s0 = 1, t0 = −1.
  BigInt r0 = a, r1 = b, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
  while (!r1.is_zero()) {
    const BigInt q = tdiv(r0, r1);
    r0 = sub(r0, mul(q, r1)); std::swap(r0, r1);
    s0 = sub(s0, mul(q, s1)); std::swap(s0, s1);
    t0 = sub(t0, mul(q, t1)); std::swap(t0, t1);
  }
  // Truncating quotients can end on −g, while g itself is non-negative; the Bézout pair must match
  // g.
  if (r0.sign() < 0) { s0 = neg(s0); t0 = neg(t0); }
  // Steps divided by g reach every solution, and they cancel: 6x + 4y = 10 gives x = 5 + 2t, y =
  // −5 − 3t.
  const BigInt ap = tdiv(a, g), bp = tdiv(b, g), rp = tdiv(r, g);
  const ExprId t = parameter_symbol(pool);
  const ExprId x = affine(pool, mul(s0, rp), bp, t);
  const ExprId y = affine(pool, mul(t0, rp), neg(ap), t);
  return Solution{Solution::ParametricLinear{{x, y}, t}};
}

DiophantineResult<Solution> quadratic(ExprPool& pool, const std::map<std::pair<unsigned, unsigned>, BigInt>& c) {
  auto coeff = [&](unsigned i, unsigned j) {
    auto it = c.find({i, j});
    return it == c.end() ? BigInt(0) : it->second;
  };
  if (!coeff(1, 1).is_zero() || !coeff(1, 0).is_zero() || !coeff(0, 1).is_zero())
    return std::unexpected(unsupported("quadratic with linear or xy terms is not implemented"));
  const BigInt a20 = coeff(2, 0), a02 = coeff(0, 2), a00 = coeff(0, 0);
  const BigInt g = gcd3(a20, a02, a00);
  if (g.is_zero()) return std::unexpected(unsupported("zero polynomial"));
  // g is positive, so the signs that choose the case survive: 2x² + 2y² − 50 becomes 1, 1, −25.
  const BigInt alpha = tdiv(a20, g), gamma = tdiv(a02, g), phi = tdiv(a00, g);
  if (alpha.is_zero() && gamma.is_zero()) return std::unexpected(unsupported("no quadratic terms"));
  if (alpha.is_zero() || gamma.is_zero())
    return std::unexpected(unsupported("unrecognized binary quadratic shape"));
  if (alpha.sign() == gamma.sign()) {
    if (alpha != gamma)
      return std::unexpected(unsupported("x² and y² must have equal coefficients for the ellipse case"));
    // A non-integer quotient proves there is no solution, as in 3x² + 3y² = 7.
    auto q = exact_div(phi, alpha);
    if (!q) return Solution{Solution::NoSolution{}};
    const BigInt n = neg(*q);
    if (n.sign() < 0) return Solution{Solution::NoSolution{}};
    auto reps = two_square_representations(n);
    if (!reps) return std::unexpected(std::move(reps.error()));
    if (reps->empty()) return Solution{Solution::NoSolution{}};
    Solution::Finite f;
    for (const auto& [a, b] : *reps) f.points.push_back({pool.integer_big(a), pool.integer_big(b)});
    return Solution{std::move(f)};
  }
  // Pell type: u is the unknown with the positive square.
  const bool u_is_x = alpha.sign() > 0;
  const BigInt p = u_is_x ? alpha : gamma;
  // solve_pell takes positive P and Q, so the minus sign moves into the form: x² − 2y² − 7 = 0
  // gives P = 1, Q = 2, M = 7.
  const BigInt q = abs(u_is_x ? gamma : alpha);
  return solve_pell(pool, p, q, neg(phi));
}

}  // namespace

DiophantineResult<Solution> diophantine(ExprPool& pool, ExprId equation, const IdList& vars) {
  // [x, x] names one unknown: a family (x(t), y(t)) for it would claim
  // x = x(t) and x = y(t) at once.
  if (vars.size() != 2 || vars[0] == vars[1])
    return std::unexpected(unsupported("exactly two variables are required"));
  auto poly = expr_to_gbpoly(pool, equation, vars, 2);
  if (!poly) return std::unexpected(DiophantineError(DiophantineError::Message{"not a polynomial: " + poly.error()}));
  std::map<std::pair<unsigned, unsigned>, BigInt> coeffs;
  unsigned degree = 0;
  for (const auto& [e, c] : poly->terms) {
    // Fractions are refused, not cleared: x/2 + y = 1 ends here.
    if (!c.den_is_one()) return std::unexpected(DiophantineError(DiophantineError::NonIntegerCoefficients{}));
    // An exponent vector may be shorter than two; missing entries count as 0.
    const std::uint64_t i = e.size() > 0 ? e[0] : 0, j = e.size() > 1 ? e[1] : 0;
    if (i + j > 2) return std::unexpected(unsupported("degree > 2 is not supported"));
    degree = std::max<unsigned>(degree, static_cast<unsigned>(i + j));
    coeffs.emplace(std::pair<unsigned, unsigned>(i, j), c.num());
  }
  if (degree == 2) return quadratic(pool, coeffs);
  // Constants come here too; a polynomial without terms leaves the map empty and is refused as the
  // zero polynomial.
  return linear(pool, coeffs);
}

}  // namespace vantorel::solver::diophantine
