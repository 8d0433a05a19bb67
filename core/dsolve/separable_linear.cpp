// The separable, linear and Bernoulli classes of y' = F(x, y).
#include <limits>

#include "core/dsolve/first_order.hpp"
#include "core/poly/cancel.hpp"
#include "core/poly/multipoly.hpp"

namespace vantorel::first_order {

namespace {

// An expression that is not a sum comes back as a list of one, so callers loop over terms without
// a special case; factors_of does the same for products.
IdList terms_of(ExprId e, const ExprPool& pool) {
  return pool.kind(e) == ExprKind::Add ? pool.node(e).as<node::Add>().terms : IdList{e};
}

IdList factors_of(ExprId e, const ExprPool& pool) {
  return pool.kind(e) == ExprKind::Mul ? pool.node(e).as<node::Mul>().factors : IdList{e};
}

}  // namespace

// An empty list stands for the empty sum, 0. bernoulli relies on this when F has no term linear in
// y. A single term is passed on without an Add node around it.
ExprId sum_or_zero(IdList terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer(0);
  return dsolve::simplify_light(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool);
}

// The empty product is 1, so a side of a split that received no factor still has a usable value.
ExprId product_or_one(IdList factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer(1);
  return unwrap_single(dsolve::simplify_light(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)), pool),
                       pool);
}

// Returns the x part first and the y part second. Factors with neither variable join the x part:
// 3·x·y² gives 3x and y². One factor holding both, such as x + y or e^(x·y), rejects the split,
// because only the top-level product is examined.
std::optional<std::pair<ExprId, ExprId>> split_product(ExprId e, ExprId x, ExprId y, ExprPool& pool) {
  IdList xs, ys;
  for (ExprId f : factors_of(e, pool)) {
    const bool has_y = dsolve::contains(f, y, pool);
    if (has_y && dsolve::contains(f, x, pool)) return std::nullopt;
    (has_y ? ys : xs).push_back(f);
  }
  return std::pair{product_or_one(std::move(xs), pool), product_or_one(std::move(ys), pool)};
}

namespace {

// The split of a polynomial part of F, also through its factorisation over
// ℤ[x, y]: the normal form is expanded, so x²·y² + 4x² must be factored
// back into x²·(y² + 4) before it splits.
std::optional<std::pair<ExprId, ExprId>> split_factored(ExprId e, ExprId x, ExprId y, ExprPool& pool) {
  if (auto split = split_product(e, x, y, pool)) return split;
  auto poly = MultiPoly::from_symbolic(pool, e, {x, y});
  if (!poly || poly->is_zero()) return std::nullopt;
  // A polynomial factor that mixes x and y survives the factorisation whole, so the last
  // split_product call still rejects it. The integer constant goes in as a factor of its own and
  // lands on the x side.
  auto factors = poly->factor_over_z();
  if (!factors) return std::nullopt;
  IdList product{pool.integer_big(factors->constant)};
  for (const auto& [f, power] : factors->factors)
    product.push_back(pool.pow(f.to_expr(pool), pool.integer_i64(power)));
  return split_product(pool.mul(std::move(product)), x, y, pool);
}

}  // namespace

ClassOutcome separable(const Attempt& a, ExprId F) {
  ExprPool& pool = a.pool;
  // Tries the cheapest reading first: F as it stands, then fully simplified, then as a fraction
  // whose numerator and denominator are split separately. Each later step runs only when the one
  // before found no split.
  auto split = split_product(F, a.x(), a.y(), pool);
  if (!split) split = split_product(dsolve::simplify_full(F, pool), a.x(), a.y(), pool);
  if (!split) {
    auto nd = numer_denom(F, {a.x(), a.y()}, pool);
    if (!nd) return NotApplicable{};
    auto n = split_factored(nd->first, a.x(), a.y(), pool);
    auto d = split_factored(nd->second, a.x(), a.y(), pool);
    // Either part of the denominator being zero would make the quotients below meaningless.
    if (!n || !d || a.is_zero(d->first) || a.is_zero(d->second)) return NotApplicable{};
    split = std::pair{dsolve::quotient(n->first, d->first, pool), dsolve::quotient(n->second, d->second, pool)};
  }
  const auto [g, h] = *split;
  // Without y in h the equation is y' = g(x), which this class leaves to others.
  if (!a.depends(h, a.y())) return NotApplicable{};
  // Separating the variables gives ∫ dy/h(y) = ∫ g(x) dx + K, kept in implicit form as G = 0. For
  // y' = x·y² the reciprocal is y^(−2), and G = −1/y − x²/2 − K.
  const ExprId i = a.simplified(pool.pow(h, pool.integer(-1)));
  auto Iy = a.quadrature(i, a.y());
  if (!Iy) return quadrature_note(a, kSeparable, "∫ dy/h(y)", i, Iy.error());
  auto Ix = a.quadrature(g, a.x());
  if (!Ix) return quadrature_note(a, kSeparable, "∫ g(x) dx", g, Ix.error());
  const ExprId K = dsolve::fresh_constant(a.supply, pool);
  const ExprId G = dsolve::difference(dsolve::difference(*Iy, *Ix, pool), K, pool);
  return check_general(a, G, {K}, kSeparable);
}

// F is linear in y exactly when ∂F/∂y is free of y. Subtracting slope·y must then leave a
// remainder without y, which is checked again because the cancellation is symbolic. For y' = x −
// 2y the slope is −2 and r = x, so p = 2 and q = x.
ClassOutcome linear(const Attempt& a, ExprId F) {
  ExprPool& pool = a.pool;
  auto slope = dsolve::diff(F, a.y(), pool);
  if (!slope || a.depends(*slope, a.y())) return NotApplicable{};
  const ExprId r = dsolve::difference(F, a.times(*slope, a.y()), pool);
  if (a.depends(r, a.y())) return NotApplicable{};
  // y' + p·y = q with p = −slope and q = r.
  const auto solved = integrate_linear(a, kLinear, a.negated(*slope), "∫ p(x) dx", r, "∫ μ(x)·q(x) dx");
  if (const auto* note = std::get_if<Note>(&solved)) return *note;
  const auto [y, K] = std::get<LinearSolution>(solved);
  return record_candidate(a, y, {K}, kLinear);
}

// Solves u' + A·u = B with the integrating factor μ = e^(∫A dx), which turns the left side into
// (μ·u)'. A and B must be free of the unknown. linear and bernoulli share it, and the two labels
// let a failed integral be reported in the terms of the calling class.
std::variant<Note, LinearSolution> integrate_linear(const Attempt& a, std::string_view cls, ExprId A,
                                                    std::string_view what_a, ExprId B, std::string_view what_b) {
  auto I1 = a.quadrature(A, a.x());
  if (!I1) return quadrature_note(a, cls, what_a, A, I1.error());
  const ExprId mu = dsolve::exp_fold_logs(*I1, a.pool);
  const ExprId mu_b = a.times(mu, B);
  auto I2 = a.quadrature(mu_b, a.x());
  if (!I2) return quadrature_note(a, cls, what_b, mu_b, I2.error());
  const ExprId K = dsolve::fresh_constant(a.supply, a.pool);
  // K is added before the division by μ, so it reaches the answer as K/μ. Added afterwards it
  // would be a bare shift, which does not solve the equation in general.
  return LinearSolution{dsolve::quotient(a.simplified(a.pool.add({*I2, K})), mu, a.pool), K};
}

// Reads a term as coefficient·y^n and returns the pair. 3·x·y² gives 3x and 2; a term without y
// gives n = 0. A y anywhere else, as in sin(y), and an exponent that is not a 64-bit integer
// literal, as in y^(1/2), give nullopt.
std::optional<std::pair<ExprId, std::int64_t>> power_of_y(ExprId term, ExprId y, ExprPool& pool) {
  std::int64_t n = 0;
  IdList coefficient;
  for (ExprId f : factors_of(term, pool)) {
    std::int64_t add = 0;
    if (f == y) {
      add = 1;
    } else if (const auto* pw = pool.node(f).get_if<node::Pow>(); pw && pw->base == y) {
      const auto* e = pool.node(pw->exp).get_if<node::Integer>();
      if (!e || !e->value.fits_i64()) return std::nullopt;
      add = e->value.to_i64();
    } else if (dsolve::contains(f, y, pool)) {
      return std::nullopt;
    } else {
      coefficient.push_back(f);
      continue;
    }
    // y·y^e adds exponents; a sum beyond 64 bits is no exponent we can use.
    if (__builtin_add_overflow(n, add, &n)) return std::nullopt;
  }
  return std::pair{product_or_one(std::move(coefficient), pool), n};
}

// Accepts F only if its terms are p-type terms in y^1 and terms that all share one other power n,
// neither 0 nor 1. Terms of the same power are gathered, so x·y² + y² counts as one nonlinear
// part.
ClassOutcome bernoulli(const Attempt& a, ExprId F) {
  ExprPool& pool = a.pool;
  IdList linear_part, nonlinear_part;
  std::optional<std::int64_t> n;
  for (ExprId t : terms_of(F, pool)) {
    auto read = power_of_y(t, a.y(), pool);
    // Power 0 is a term free of y, which the substitution v = y^(1−n) cannot absorb.
    if (!read || a.depends(read->first, a.y()) || read->second == 0) return NotApplicable{};
    if (read->second == 1) {
      linear_part.push_back(read->first);
      continue;
    }
    if (n && *n != read->second) return NotApplicable{};
    n = read->second;
    nonlinear_part.push_back(read->first);
  }
  if (!n) return NotApplicable{};
  // k = 1 − n and the exponent 1/k are built from 32-bit values: an n whose
  // k does not fit (or is the one value without a 32-bit negation) is not
  // an equation this class can write an answer for.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min() + std::int64_t{1};
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The bounds are tested on n itself because 1 − n would overflow for the smallest 64-bit n.
  // Since n is never 1 here, k is never 0 and 1/k exists.
  if (*n < 1 - kMax || *n > 1 - kMin) return NotApplicable{};
  const auto k = static_cast<std::int32_t>(1 - *n);
  // F holds the linear part on the right-hand side, so its sign flips in y' + p·y = q·y^n. For y'
  // = y + x·y², p = −1, q = x and k = −1; v' + v = −x gives v = 1 − x + K·e^(−x), and y = v^(−1).
  const ExprId p = a.negated(sum_or_zero(std::move(linear_part), pool));
  const ExprId q = sum_or_zero(std::move(nonlinear_part), pool);
  if (a.depends(p, a.y()) || a.depends(q, a.y())) return NotApplicable{};
  // v = y^k solves v' + k·p·v = k·q.
  const auto solved = integrate_linear(a, kBernoulli, a.times(pool.integer(k), p), "∫ (1−n)·p(x) dx",
                                       a.times(pool.integer(k), q), "∫ μ(x)·(1−n)·q(x) dx");
  if (const auto* note = std::get_if<Note>(&solved)) return *note;
  const auto [v, K] = std::get<LinearSolution>(solved);
  const ExprId y = a.simplified(pool.pow(v, pool.rational(1, k)));
  return record_candidate(a, y, {K}, kBernoulli);
}

}  // namespace vantorel::first_order
