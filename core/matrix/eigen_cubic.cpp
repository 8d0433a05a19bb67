// Closed-form roots of cubic characteristic factors: exact real-Cardano or
// trigonometric forms over ℚ, principal-branch Cardano for a symbolic 3×3.
#include <limits>

#include "core/matrix/eigen.hpp"
#include "core/matrix/eigen_internal.hpp"
#include "core/matrix/zero_test.hpp"
#include "core/poly/unipoly.hpp"

namespace vantorel::eigen {
namespace {

// The real cube root of m + √D (plus) or m − √D (minus), D ≥ 0.
ExprId real_cube_root(const BigRat& m, const BigRat& d, bool plus, ExprPool& pool) {
  const ExprId g = pool.rational(1, 3);
  const ExprId sq = S(pool.func(fn::sqrt, {rational_node(d, pool)}), pool);
  const ExprId nsq = S(neg(sq, pool), pool);
  const BigRat m2 = (m * m);
  // The sign of m ± √D is decided exactly on rationals by comparing D with m², so no numeric root
  // is taken. With m = 1 and D = 4 the minus case has D > m², and indeed 1 − 2 = −1. A negative
  // radicand must be caught here because the principal power 1/3 of a negative number is complex.
  const bool negative = plus ? (m.sign() < 0 && d < m2) : (m.sign() < 0 || d > m2);
  if (!negative) return S(pool.pow(pool.add({rational_node(m, pool), plus ? sq : nsq}), g), pool);
  // The radicand is negated to make it positive and the sign is put back outside: for m = −2, D =
  // 1, plus, this builds −(2 − 1)^(1/3) = −1.
  const ExprId y = S(pool.pow(pool.add({rational_node((-m), pool), plus ? nsq : sq}), g), pool);
  return S(neg(y, pool), pool);
}

bool free_of_lambda(ExprId e, ExprId lambda, const ExprPool& pool) {
  if (e == lambda) return false;
  const ExprData& n = pool.node(e);
  if (n.is<node::Symbol>() || n.is<node::Integer>() || n.is<node::Rational>() || n.is<node::Float>()) return true;
  if (n.is<node::Add>() || n.is<node::Mul>() || n.is<node::Pow>() || n.is<node::Func>()) {
    for (ExprId c : pool.operands(e))
      if (!free_of_lambda(c, lambda, pool)) return false;
    return true;
  }
  // A node kind not listed above counts as possibly containing λ, so callers refuse it instead of
  // taking it for a constant.
  return false;
}

// Matches only λ^k with a literal integer k ≥ 0 that fits a long. A bare λ is not a power node, so
// callers test for it first.
std::optional<std::uint64_t> lambda_power(ExprId e, ExprId lambda, const ExprPool& pool) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p || p->base != lambda) return std::nullopt;
  const auto* k = pool.node(p->exp).get_if<node::Integer>();
  if (!k || k->value.sign() < 0 || !mpz_fits_slong_p(k->value.get())) return std::nullopt;
  return static_cast<std::uint64_t>(mpz_get_si(k->value.get()));
}

// An upper bound on the degree, since a sum takes the maximum of its terms without noticing
// cancellation. A power of a compound base such as (λ + 1)² gives none, so the input should
// already be expanded.
std::optional<std::uint64_t> degree_in_lambda(ExprId e, ExprId lambda, const ExprPool& pool) {
  if (e == lambda) return 1;
  if (free_of_lambda(e, lambda, pool)) return 0;
  const ExprData& n = pool.node(e);
  if (n.is<node::Mul>() || n.is<node::Add>()) {
    std::uint64_t acc = 0;
    for (ExprId c : pool.operands(e)) {
      auto d = degree_in_lambda(c, lambda, pool);
      if (!d) return std::nullopt;
      if (n.is<node::Add>()) {
        acc = std::max(acc, *d);
      } else {
        if (acc > std::numeric_limits<std::uint64_t>::max() - *d) return std::nullopt;
        acc += *d;
      }
    }
    return acc;
  }
  return lambda_power(e, lambda, pool);
}

// Writes t as coefficient · λ^degree, the coefficient left unsimplified. For 3·x·λ² the factors
// give (0, 3), (0, x) and (2, 1), hence degree 2 and 3·x·1. A sum that contains λ gives none.
std::optional<std::pair<std::uint64_t, ExprId>> split_monomial(ExprId t, ExprId lambda, ExprPool& pool) {
  if (t == lambda) return std::pair{std::uint64_t{1}, pool.integer(1)};
  if (free_of_lambda(t, lambda, pool)) return std::pair{std::uint64_t{0}, t};
  if (pool.node(t).is<node::Mul>()) {
    std::uint64_t deg = 0;
    IdList coeffs;
    for (ExprId f : pool.operands(t)) {
      auto s = split_monomial(f, lambda, pool);
      if (!s || deg > std::numeric_limits<std::uint64_t>::max() - s->first) return std::nullopt;
      deg += s->first;
      coeffs.push_back(s->second);
    }
    if (coeffs.empty()) return std::pair{deg, pool.integer(1)};
    if (coeffs.size() == 1) return std::pair{deg, coeffs[0]};
    return std::pair{deg, pool.mul(std::move(coeffs))};
  }
  if (auto k = lambda_power(t, lambda, pool)) return std::pair{*k, pool.integer(1)};
  return std::nullopt;
}

// Adds each term into the slot of its degree. The caller sizes coeffs and fills it with zeros; a
// term beyond the last slot fails, possibly after earlier slots have changed.
bool accumulate_coefficients(ExprId e, ExprId lambda, IdList& coeffs, ExprPool& pool) {
  IdList terms = pool.node(e).is<node::Add>() ? pool.operands(e) : IdList{e};
  for (ExprId t : terms) {
    auto s = split_monomial(t, lambda, pool);
    if (!s || s->first >= coeffs.size()) return false;
    ExprId& slot = coeffs[s->first];
    auto lit = pool.as_rational(slot);
    slot = lit && lit->sign() == 0 ? s->second : pool.add({slot, s->second});
  }
  return true;
}

}  // namespace

// Divides by the leading coefficient and puts x = t − a/3, which leaves t³ + pt + q with exact
// rational p and q. Three roots are always returned on success, repeated ones included: x³ − 3x +
// 2 has disc = 0 and u = v = −1, giving −2, 1, 1.
EigenResult<std::vector<ExprId>> cubic_roots(const UniPoly& f, ExprPool& pool) {
  const std::vector<BigInt> co = f.coefficients();
  if (co.size() != 4) return std::unexpected(EigenError::NoClosedForm{co.empty() ? 0 : co.size() - 1});
  const BigRat c3(co[3], BigInt(1));
  const BigRat a = (BigRat(co[2], BigInt(1)) / c3), b = (BigRat(co[1], BigInt(1)) / c3),
               c = (BigRat(co[0], BigInt(1)) / c3);
  const BigRat a2 = (a * a);
  const BigRat p = (b - (a2 / qint(3)));
  const BigRat q = ((((qint(2) * (a2 * a)) - (qint(9) * (a * b))) / qint(27)) + c);
  const BigRat q2 = (q / qint(2)), p3 = (p / qint(3));
  const BigRat disc = ((q2 * q2) + (p3 * (p3 * p3)));
  const ExprId shift = S(neg(rational_node((a / qint(3)), pool), pool), pool);
  std::vector<ExprId> t(3);
  // A negative disc means three distinct real roots. It forces p < 0, so the square root of −p/3
  // below is real.
  if (disc.sign() < 0) {
    const ExprId r = S(pool.func(fn::sqrt, {rational_node((-p3), pool)}), pool);
    const ExprId two_r = S(pool.mul({pool.integer(2), r}), pool);
    const ExprId r3 = S(pool.pow(r, pool.integer(3)), pool);
    // disc < 0 says (q/2)² < r⁶, so the argument lies strictly between −1 and 1. For x³ − 3x + 1,
    // r = 1 and the argument is −1/2, so the first root is 2·cos(2π/9).
    const ExprId arg = S(pool.mul({rational_node((-q2), pool), pool.pow(r3, pool.integer(-1))}), pool);
    const ExprId acos = pool.func(fn::acos, {arg});
    const ExprId two_pi = pool.mul({pool.integer(2), pool.pi()});
    for (int k = 0; k < 3; ++k) {
      const ExprId x = S(pool.mul({pool.rational(1, 3), pool.add({acos, pool.mul({two_pi, pool.integer(k)})})}), pool);
      t[k] = S(pool.mul({two_r, pool.func(fn::cos, {x})}), pool);
    }
  } else {
    const BigRat m = (-q2);
    // Real cube roots satisfy u·v = −p/3 without further pairing, because (m + √D)(m − √D) =
    // −(p/3)³.
    const ExprId u = real_cube_root(m, disc, true, pool), v = real_cube_root(m, disc, false, pool);
    const ExprId s = S(pool.add({u, v}), pool);
    const ExprId h = S(pool.mul({pool.integer(-1), pool.rational(1, 2), s}), pool);
    const ExprId d = S(pool.add({u, neg(v, pool)}), pool);
    const ExprId w =
        S(pool.mul({pool.rational(1, 2), pool.func(fn::sqrt, {pool.integer(3)}), d, sqrt_minus_one(pool)}), pool);
    t = {s, S(pool.add({h, w}), pool), S(pool.add({h, neg(w, pool)}), pool)};
  }
  for (ExprId& r : t) r = S(pool.add({r, shift}), pool);
  return t;
}

EigenResult<EigenList> symbolic_cubic_eigenvalues(const Matrix& m, ExprPool& pool) {
  auto cp = matrix::characteristic_polynomial(m, pool);
  if (!cp) return std::unexpected(cp.error());
  const ExprId lambda = cp->second;
  // Expansion turns products of sums into monomials in λ, the only shape split_monomial can read.
  const ExprId p_expr = SE(cp->first, pool);
  const EigenError no_form = EigenError::NoClosedForm{3};
  auto d = degree_in_lambda(p_expr, lambda, pool);
  // The bound is checked before the coefficient list is allocated with d + 1 slots.
  if (!d || *d > 64) return std::unexpected(no_form);
  IdList c(*d + 1, pool.integer(0));
  if (!accumulate_coefficients(p_expr, lambda, c, pool)) return std::unexpected(no_form);
  for (ExprId& x : c) x = S(x, pool);
  if (c.size() != 4) return std::unexpected(no_form);
  const ExprId inv = S(pool.pow(c[3], pool.integer(-1)), pool);
  const ExprId a = S(pool.mul({c[2], inv}), pool), b = S(pool.mul({c[1], inv}), pool),
               cc = S(pool.mul({c[0], inv}), pool);
  const ExprId m1 = pool.integer(-1);
  const ExprId p = S(pool.add({b, pool.mul({m1, pool.rational(1, 3), pool.pow(a, pool.integer(2))})}), pool);
  const ExprId q = S(pool.add({pool.mul({pool.rational(2, 27), pool.pow(a, pool.integer(3))}),
                               pool.mul({pool.rational(-1, 3), a, b}), cc}),
                     pool);
  const ExprId shift = S(neg(S(pool.mul({pool.rational(1, 3), a}), pool), pool), pool);
  // Only a proven zero takes the short branch; an undecided p goes through the general formula.
  const bool p_zero = zero_test::is_zero(pool, p) == ZeroDecision::Zero;
  // With p = q = 0 the cubic is (λ + a/3)³. For (λ − 2)³, a = −6 and the single entry is 2 with
  // multiplicity 3.
  if (p_zero && zero_test::is_zero(pool, q) == ZeroDecision::Zero) return EigenList{{shift, 3}};
  ExprId u, v;
  const ExprId third = pool.rational(1, 3);
  if (!p_zero) {
    const ExprId mq2 = S(pool.mul({pool.rational(-1, 2), q}), pool);
    const ExprId q2 = S(pool.mul({pool.rational(1, 2), q}), pool);
    const ExprId p3 = S(pool.mul({third, p}), pool);
    const ExprId disc = S(pool.add({pool.pow(q2, pool.integer(2)), pool.pow(p3, pool.integer(3))}), pool);
    const ExprId sd = S(pool.func(fn::sqrt, {disc}), pool);
    u = S(pool.pow(S(pool.add({mq2, sd}), pool), third), pool);
    const ExprId z = S(pool.pow(S(pool.mul({pool.integer(3), u}), pool), m1), pool);
    // v is derived from u as −p/(3u), not taken as a second principal cube root, which could be
    // off by a cube root of unity and break u·v = −p/3. A nonzero p guarantees u ≠ 0.
    v = S(pool.mul({m1, p, z}), pool);
  } else {
    u = S(pool.pow(S(neg(q, pool), pool), third), pool);
    v = pool.integer(0);
  }
  const ExprId sqrt3 = pool.func(fn::sqrt, {pool.integer(3)});
  const ExprId i = sqrt_minus_one(pool);
  const ExprId w = S(pool.add({pool.rational(-1, 2), pool.mul({pool.rational(1, 2), sqrt3, i})}), pool);
  const ExprId wb = S(pool.add({pool.rational(-1, 2), pool.mul({pool.rational(-1, 2), sqrt3, i})}), pool);
  // The weights in each pair multiply to 1, so every root keeps the product −p/3 that Cardano's
  // formula needs.
  const std::pair<ExprId, ExprId> weights[3] = {{pool.integer(1), pool.integer(1)}, {w, wb}, {wb, w}};
  EigenList list;
  for (const auto& [wk, wk2] : weights) {
    const ExprId root = S(pool.add({S(pool.add({pool.mul({wk, u}), pool.mul({wk2, v})}), pool), shift}), pool);
    // Roots merge only when their simplified ids coincide; equal values in different forms stay
    // separate entries. The multiplicities add up to 3 either way.
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == root; });
    if (same != list.end())
      ++same->second;
    else
      list.emplace_back(root, 1);
  }
  return sort_by_printed_form(list, pool);
}

}  // namespace vantorel::eigen
