// Rational functions of x whose coefficients hold parameters, integrated
// over Q(params): the polynomial part, Hermite reduction on each repeated
// irreducible factor, and the logarithmic part of the squarefree rest
// (logarithms of linear and quadratic factors, the inverse quadratic by the
// rule engine's parametric rule, and factors free of parameters by the
// rational integrator over Q).
//
// Every step is an identity in Q(params)(x), so the answer F satisfies
// F′ = f at every parameter value where F itself is defined: what it needs
// is that no parameter denominator of F vanish, and those are stated as
// conditions of the step (the inverse quadratic adds its own sign
// conditions). A parameter value where the generic factorisation changes
// (a = b in 1/((x − a)(x − b))) makes such a denominator vanish.
#include <algorithm>

#include "core/integrate/driver/integrate.hpp"
#include "core/integrate/risch/rational_integrate.hpp"
#include "core/poly/apart_param.hpp"
#include "core/poly/qpoly.hpp"
#include "core/simplify/rules.hpp"

namespace vantorel::tiers {
namespace {

using RF = RationalFunction;
using apart_param::ParamFraction;

#define TRY(lhs, expr)                     \
  auto lhs##_r = (expr);                   \
  if (!lhs##_r) return std::nullopt;       \
  auto lhs = std::move(*lhs##_r)

// n/d with d written as the product of its factors over Z, so that each
// condition the answer states is one irreducible parameter expression.
ExprId rf_expr(const RF& c, ExprPool& pool) {
  IdList factors{c.numer.to_expr(pool)};
  if (auto f = c.denom.factor_over_z(); f && !f->factors.empty()) {
    factors.push_back(pool.from_big_rational(BigRat(BigInt(1), f->constant)));
    for (const auto& [p, e] : f->factors)
      factors.push_back(pool.pow(p.to_expr(pool), pool.integer_i64(-static_cast<std::int64_t>(e))));
  } else {
    factors.push_back(pool.pow(c.denom.to_expr(pool), pool.integer(-1)));
  }
  return pool.mul(std::move(factors));
}

// Σ c_k·x^k with each c_k as rf_expr writes it.
ExprId poly_expr(const ParamPoly& p, ExprId x, ExprPool& pool) {
  IdList terms;
  for (std::size_t k = 0; k < p.c.size(); ++k) {
    if (p.c[k].is_zero()) continue;
    const ExprId c = rf_expr(p.c[k], pool);
    if (k == 0) terms.push_back(c);
    else terms.push_back(pool.mul({c, k == 1 ? x : pool.pow(x, pool.integer_i64(static_cast<std::int64_t>(k)))}));
  }
  if (terms.empty()) return pool.integer(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// The coefficients as rationals when none holds a parameter.
std::optional<QPoly> rational_coefficients(const ParamPoly& p) {
  std::vector<BigRat> c;
  for (const RF& a : p.c) {
    const auto constant = [](const MultiPoly& m) -> std::optional<BigInt> {
      if (m.is_zero()) return BigInt(0);
      if (m.terms.size() != 1 || !m.terms.begin()->first.empty()) return std::nullopt;
      return m.terms.begin()->second;
    };
    auto n = constant(a.numer);
    auto d = constant(a.denom);
    if (!n || !d) return std::nullopt;
    c.push_back(BigRat(*n, *d));
  }
  return QPoly::trim(QPoly(std::move(c)));
}

struct Work {
  ExprId x;
  ExprPool& pool;
  const Integrator& integrator;
  const IdList& params;
  IdList terms;
  std::vector<RewriteStep> steps;
};

// ∫ p dx for a polynomial p over Q(params).
std::optional<ExprId> polynomial_integral(const ParamPoly& p, Work& w) {
  ParamPoly P;
  P.c.push_back(apart_param::rf_zero(w.params));
  for (std::size_t k = 0; k < p.c.size(); ++k) {
    TRY(c, RF::div(p.c[k], RF::from_integer(static_cast<std::int64_t>(k + 1), w.params)));
    P.c.push_back(std::move(c));
  }
  return poly_expr(ParamPoly::trim(std::move(P)), w.x, w.pool);
}

// A/V^m → Σ B_j·V^(−j) into the terms (V = Vz over its leading coefficient), returning the A with A/V left over
// (deg A < deg V): A/V^(j+1) = (B/V^j)′ + A_next/V^j with B ≡ −A·(j·V′)⁻¹
// modulo V.
std::optional<ParamPoly> hermite(ParamPoly A, const ParamPoly& V, std::uint32_t m, const MultiPoly& Vz, Work& w) {
  TRY(dV, ParamPoly::derivative(V, w.params));
  // Written over the factor as it stands over Z, V = Vz/l: B/V^j = B·l^j/Vz^j.
  TRY(Vz_param, ParamPoly::from_multipoly(Vz, w.params));
  const RF l = Vz_param.c.back();
  const ExprId Vz_expr = Vz.to_expr(w.pool);
  for (std::uint32_t j = m - 1; j >= 1; --j) {
    if (engine::budget_gate()) return std::nullopt;
    TRY(jdV, ParamPoly::scale(dV, RF::from_integer(j, w.params)));
    TRY(u, ParamPoly::rem(jdV, V, w.params));
    TRY(inv, ParamPoly::inverse_mod(u, V, w.params));
    TRY(Ainv, ParamPoly::mul(A, inv, w.params));
    TRY(B0, ParamPoly::rem(Ainv, V, w.params));
    TRY(B, ParamPoly::scale(B0, RF::from_integer(-1, w.params)));
    TRY(dB, ParamPoly::derivative(B, w.params));
    TRY(dBV, ParamPoly::mul(dB, V, w.params));
    TRY(jdVB, ParamPoly::mul(jdV, B, w.params));
    TRY(delta, ParamPoly::sub(dBV, jdVB, w.params));
    TRY(rest, ParamPoly::sub(A, delta, w.params));
    TRY(next, ParamPoly::exact_quotient(rest, V, w.params));
    A = std::move(next);
    if (B.is_zero()) continue;
    TRY(lj, RF::pow(l, j, w.params));
    TRY(Bz, ParamPoly::scale(B, lj));
    w.terms.push_back(
        w.pool.mul({poly_expr(Bz, w.x, w.pool), w.pool.pow(Vz_expr, w.pool.integer_i64(-static_cast<std::int64_t>(j)))}));
  }
  return A;
}

// ∫ A/V for V monic irreducible over Q(params), deg A < deg V, into the
// terms; `Vz` is V over Z (the same logarithmic derivative).
bool log_part(const ParamPoly& A, const ParamPoly& V, ExprId Vz, Work& w) {
  if (A.is_zero()) return true;
  ExprPool& pool = w.pool;
  const ExprId log_v = pool.func(fn::log, {Vz});
  if (V.degree() == 1) {
    w.terms.push_back(pool.mul({rf_expr(A.c[0], pool), log_v}));
    return true;
  }
  if (auto Vq = rational_coefficients(V)) {
    // A factor over Q: Σ a_k·∫ x^k/V by the rational integrator.
    for (std::size_t k = 0; k < A.c.size(); ++k) {
      if (A.c[k].is_zero()) continue;
      QPoly xk(k + 1, BigRat());
      xk[k] = BigRat(BigInt(1), BigInt(1));
      const ExprId g = pool.mul({QPoly::to_expr(xk, w.x, pool), pool.pow(QPoly::to_expr(*Vq, w.x, pool), pool.integer(-1))});
      auto F = rational_integrate::integrate_rational(g, w.x, pool, w.integrator.root_sum_rule());
      if (!F) return false;
      w.terms.push_back(pool.mul({rf_expr(A.c[k], pool), *F}));
    }
    return true;
  }
  if (V.degree() != 2) return false;
  // (B·x + C)/(x² + p·x + q) = (B/2)·V′/V + (C − B·p/2)/V.
  const RF zero = apart_param::rf_zero(w.params);
  const RF& C = A.c[0];
  const RF B = A.c.size() > 1 ? A.c[1] : zero;
  if (!B.is_zero()) {
    auto half = RF::div(B, RF::from_integer(2, w.params));
    if (!half) return false;
    w.terms.push_back(pool.mul({rf_expr(*half, pool), log_v}));
  }
  auto Bp = RF::mul(B, V.c[1]);
  if (!Bp) return false;
  auto half_Bp = RF::div(*Bp, RF::from_integer(2, w.params));
  if (!half_Bp) return false;
  auto K = RF::sub(C, *half_Bp);
  if (!K) return false;
  if (K->is_zero()) return true;
  const ExprId inverse = pool.pow(ParamPoly::to_expr(V, w.x, pool), pool.integer(-1));
  auto I = engine::integrate_by_rules(inverse, w.x, pool, w.steps, w.integrator);
  if (!I) return false;
  w.terms.push_back(pool.mul({rf_expr(*K, pool), *I}));
  return true;
}

std::optional<ExprId> integrate(Work& w, const ParamFraction& split) {
  if (!split.quotient.is_zero()) {
    auto P = polynomial_integral(split.quotient, w);
    if (!P) return std::nullopt;
    w.terms.push_back(*P);
  }
  for (const ParamFraction::Part& part : split.parts) {
    if (engine::budget_gate()) return std::nullopt;
    const ExprId Vz = part.over_z.to_expr(w.pool);
    auto A = part.multiplicity >= 2 ? hermite(part.numerator, part.factor, part.multiplicity, part.over_z, w)
                                    : std::optional<ParamPoly>(part.numerator);
    if (!A || !log_part(*A, part.factor, Vz, w)) return std::nullopt;
  }
  if (w.terms.empty()) return w.pool.integer(0);
  return w.terms.size() == 1 ? w.terms[0] : w.pool.add(w.terms);
}

#undef TRY

}  // namespace

TierOutcome rational_parametric(ExprId f, ExprId x, ExprPool& pool, const Integrator& integrator) {
  auto split = apart_param::split_over_params(pool, f, x);
  if (!split || split->params.empty() || split->parts.empty()) return std::nullopt;
  Work w{x, pool, integrator, split->params, {}, {}};
  auto F = integrate(w, *split);
  if (!F) {
    if (auto stop = engine::budget_gate()) return std::unexpected(std::move(*stop));
    return std::nullopt;
  }
  std::vector<RewriteStep> steps = std::move(w.steps);
  Derivation d = engine::simplified_derivation("int_rational_parametric", f, *F, pool, std::move(steps));
  engine::add_parameter_conditions(d.steps, d.value, x, pool);
  const engine::Assessment a = engine::assess_antiderivative(d.value, f, x, pool, engine::positive_conditions(d.steps),
                                                             engine::nonzero_parameter_conditions(d.steps, x, pool));
  if (a.evidence == engine::Evidence::Contradicted) return std::nullopt;
  return d;
}

}  // namespace vantorel::tiers
