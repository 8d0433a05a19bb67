// The inverse Z transform: the forward table's sin/cos shapes directly, else
// partial fractions of X(z)/z term by term against the causal-sequence table.
#include <fmt/format.h>

#include <algorithm>

#include "core/poly/apart_param.hpp"
#include "core/simplify/variants.hpp"
#include "core/transform/structure.hpp"
#include "core/transform/ztransform.hpp"

namespace vantorel::ztransform {

namespace sh = transform::shape;

namespace {

// The largest degree in z of X(z)/z handed to partial fractions.
constexpr std::uint64_t kMaxApartDegree = 64;

// Refusals in the inverse use this kind, except for equal variables, and message() puts the
// module's prefix before the text.
ZTransformError refuse(std::string text) { return ZTransformError::cannot_invert(std::move(text)); }

ExprId half(ExprPool& pool) { return pool.rational(1, 2); }

// The single denominator of X: X = D^(−1), or a product with exactly one
// factor D^(−1). (N, D).
std::optional<std::pair<ExprId, ExprId>> single_denominator(ExprPool& pool, ExprId x) {
  // A denominator is recognised by the exponent −1 alone. A factor D^(−2) is not counted and stays
  // in N.
  const ExprId minus_one = pool.integer(-1);
  auto base_of_reciprocal = [&](ExprId f) -> std::optional<ExprId> {
    const auto* p = pool.node(f).get_if<node::Pow>();
    if (!p || p->exp != minus_one) return std::nullopt;
    return p->base;
  };
  if (auto d = base_of_reciprocal(x)) return std::pair{pool.integer(1), *d};
  const auto* m = pool.node(x).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList fs = m->factors;
  std::optional<std::size_t> at;
  for (std::size_t k = 0; k < fs.size(); ++k) {
    if (!base_of_reciprocal(fs[k])) continue;
    // Two reciprocal factors mean there is no single D. The fast path then gives up and partial
    // fractions take over.
    if (at) return std::nullopt;
    at = k;
  }
  if (!at) return std::nullopt;
  return std::pair{sh::product_except(fs, *at, pool), *base_of_reciprocal(fs[*at])};
}

// The forward table's own shapes z·sin θ/D and z·(z − cos θ)/D with
// D = z² − 2z·cos θ + 1 and cos θ written literally.
std::optional<ExprId> trig_fast_path(ExprPool& pool, ExprId x, ExprId z, ExprId n) {
  auto nd = single_denominator(pool, x);
  if (!nd) return std::nullopt;
  const auto [num, den] = *nd;
  auto bc = monic_quadratic_parts(den, z, pool);
  // The constant term of D is the squared modulus of its pole pair. The table's undamped waves
  // have modulus 1, so any other constant is left to the general path.
  if (!bc || !sh::is_int(pool, bc->second, 1)) return std::nullopt;
  // D has the linear coefficient b = −2·cos θ, so −b/2 gives cos θ back. The match needs this to
  // be literally a cosine node, from which θ is read without an acos.
  const ExprId kappa = sh::simplified(pool.mul({sh::neg(bc->first, pool), half(pool)}), pool);
  auto theta = sh::unary_func(pool, kappa, fn::cos);
  if (!theta) return std::nullopt;
  const ExprId theta_n = pool.mul({*theta, n});
  auto scaled = [&](ExprId a, std::string_view fn) {
    const ExprId wave = pool.func(fn, {theta_n});
    return sh::is_int(pool, a, 1) ? wave : pool.mul({a, wave});
  };
  if (auto a = match_scaled_product(num, z, pool.func(fn::sin, {*theta}), z, pool)) return scaled(*a, fn::sin);
  const ExprId u = sh::simplified(pool.add({z, sh::neg(kappa, pool)}), pool);
  if (auto a = match_scaled_product(num, z, u, z, pool)) return scaled(*a, fn::cos);
  // The cosine numerator may also come expanded. For 3·z² − 3·z·cos θ, P is 3 and Q is −3·cos θ;
  // −P·κ equals Q, so the answer is 3·cos(θ·n).
  if (auto pq = quadratic_numerator_parts(num, z, pool)) {
    const ExprId lhs = sh::simplified(pool.mul({sh::neg(pq->first, pool), kappa}), pool);
    if (lhs == sh::simplified(pq->second, pool)) return scaled(pq->first, fn::cos);
  }
  return std::nullopt;
}

// The numerator of a linear-pole term as A·z^p.
std::expected<std::pair<ExprId, BigInt>, ZTransformError> numerator_shape(ExprPool& pool, ExprId num,
                                                                          ExprId z) {
  // A bare z counts as power 1. Exponents that as_u64 does not read, such as symbolic ones, are
  // not powers here, and the numerator is refused later because the factor still depends on z.
  auto power_of_z = [&](ExprId f) -> std::optional<BigInt> {
    if (f == z) return BigInt(1);
    const auto* p = pool.node(f).get_if<node::Pow>();
    if (!p || p->base != z) return std::nullopt;
    auto e = sh::as_u64(p->exp, pool);
    if (!e) return std::nullopt;
    return BigInt::from_u64(*e);
  };
  if (!sh::depends_on(pool, num, z)) return std::pair{num, BigInt(0)};
  if (auto p = power_of_z(num)) return std::pair{pool.integer(1), *p};
  auto bad = [&] {
    return refuse(fmt::format("linear-pole numerator not of the form A·z^p: {}", sh::text(pool, num)));
  };
  const auto* m = pool.node(num).get_if<node::Mul>();
  if (!m) return std::unexpected(bad());
  const IdList fs = m->factors;
  IdList coefficient;
  BigInt p(0);
  for (ExprId f : fs) {
    if (auto e = power_of_z(f)) {
      // Exponents add up over the factors, so 3·z·z² gives (3, 3). Each may be close to 2^64,
      // which is why the sum is kept in a BigInt.
      mpz_add(p.get(), p.get(), e->get());
    } else if (!sh::depends_on(pool, f, z)) {
      coefficient.push_back(f);
    } else {
      return std::unexpected(bad());
    }
  }
  return std::pair{sh::product_of(coefficient, pool), p};
}

ZResult linear_pole(ExprPool& pool, ExprId num, ExprId den, std::uint64_t k, ExprId z, ExprId n,
                    transform::SideConditionCollector& collector) {
  auto shape = numerator_shape(pool, num, z);
  if (!shape) return std::unexpected(shape.error());
  const auto& [a_coef, p] = *shape;
  // invert_term has multiplied the partial fraction A/(z − a)^k by z, so a term the table covers
  // has exactly one z above the line.
  if (p != BigInt(1))
    return std::unexpected(
        refuse(fmt::format("numerator power of z ({}) not in the table (expected A·z)", p.to_string())));
  auto degree = degree_in(den, z, pool);
  if (!degree) return std::unexpected(refuse(sh::text(pool, den)));
  if (*degree != 1)
    return std::unexpected(refuse(fmt::format("denominator factor of degree {} (only linear poles are tabulated): {}",
                                              *degree, sh::text(pool, den))));
  auto parts = affine_parts(den, z, pool);
  if (!parts) return std::unexpected(refuse(sh::text(pool, den)));
  // The pole is read as minus the constant term, which holds only for a leading coefficient of 1.
  // For z + (−3) the pole is 3.
  if (!sh::is_int(pool, parts->first, 1)) return std::unexpected(refuse("non-monic linear denominator"));
  const ExprId pole = sh::simplified(sh::neg(parts->second, pool), pool);
  const bool at_zero = sh::is_int(pool, pole, 0);
  if (k == 1) {
    if (at_zero)
      return std::unexpected(refuse("A·z/z term reduces to a Kronecker delta (no discrete-impulse primitive)"));
    // A pole at 1 gives the constant sequence, returned as A itself rather than A·1ⁿ.
    if (sh::is_int(pool, pole, 1)) return a_coef;
    return pool.mul({a_coef, pool.pow(pole, n)});
  }
  if (k == 2) {
    if (at_zero) return std::unexpected(refuse("A·z/z² term has no causal-sequence inverse in the table"));
    // The form below divides by the pole, so a ≠ 0 must hold. For a symbolic pole that is not
    // proved nonzero, this is recorded as a condition of the answer.
    transform::require_nonzero(collector, pole, pool);
    // A·n·a^(n−1), written (A·a^(−1))·n·aⁿ.
    const ExprId scale = sh::simplified(pool.mul({a_coef, sh::recip(pole, pool)}), pool);
    return pool.mul({scale, n, pool.pow(pole, n)});
  }
  return std::unexpected(
      refuse(fmt::format("repeated linear pole of order {} (only k = 1, 2 are tabulated)", k)));
}

ZResult complex_pair(ExprPool& pool, ExprId num, ExprId den, std::uint64_t k, ExprId z, ExprId n) {
  if (k != 1)
    return std::unexpected(
        refuse(fmt::format("repeated complex-conjugate pole of order {} (only k = 1 is tabulated)", k)));
  auto bc = monic_quadratic_parts(den, z, pool);
  if (!bc) return std::unexpected(refuse(fmt::format("non-monic / non-quadratic denominator: {}", sh::text(pool, den))));
  const auto [b, c] = *bc;
  const ExprId disc = sh::simplified(pool.add({pool.pow(b, pool.integer(2)), sh::neg(pool.mul({pool.integer(4), c}), pool)}), pool);
  // The sign of the discriminant selects the formula, so it has to be a rational number. A
  // symbolic discriminant is refused rather than assumed negative.
  auto delta = sh::rational_value(disc, pool);
  if (!delta)
    return std::unexpected(
        refuse(fmt::format("quadratic denominator with non-literal discriminant: {}", sh::text(pool, den))));
  if (delta->sign() >= 0)
    return std::unexpected(
        refuse(fmt::format("real-root quadratic denominator (discriminant ≥ 0): {}", sh::text(pool, den))));
  // The term's numerator comes as z·(P·z + Q), which the default
  // simplification leaves unexpanded: read P and Q from its expanded form
  // when the product itself is not a sum of monomials.
  auto pq = quadratic_numerator_parts(num, z, pool);
  if (!pq) pq = quadratic_numerator_parts(rules::simplify_expanded(num, pool).value, z, pool);
  if (!pq)
    return std::unexpected(
        refuse(fmt::format("complex-pole numerator not of the form P·z² + Q·z: {}", sh::text(pool, num))));
  const auto [p, q] = *pq;
  // Poles r·e^(±iθ): r = √c, cos θ = −b/(2r), sin θ = √(1 − cos²θ).
  const ExprId r = sh::simplified(pool.pow(c, half(pool)), pool);
  const ExprId kappa =
      sh::simplified(pool.mul({sh::neg(b, pool), sh::recip(pool.mul({pool.integer(2), r}), pool)}), pool);
  const ExprId sigma = sh::simplified(pool.pow(pool.add({pool.integer(1), sh::neg(pool.pow(kappa, pool.integer(2)), pool)}), half(pool)), pool);
  // acos returns an angle between 0 and π, where the sine is not negative, which agrees with
  // taking the positive root for σ.
  const ExprId phi = sh::simplified(pool.mul({pool.func(fn::acos, {kappa}), n}), pool);
  // The numerator splits as P·z·(z − r·κ) + (Q + P·r·κ)·z. The first part gives the cosine; the
  // second, divided by r·σ, is the weight of the sine. For z/(z² + 1), P = 0, Q = 1, r = 1, κ = 0
  // and σ = 1, so the weight is 1 and the result is sin(π·n/2).
  const ExprId big_b = sh::simplified(pool.mul({pool.add({q, pool.mul({p, pool.mul({r, kappa})})}), sh::recip(pool.mul({r, sigma}), pool)}), pool);
  const ExprId wave = pool.add({pool.mul({p, pool.func(fn::cos, {phi})}), pool.mul({big_b, pool.func(fn::sin, {phi})})});
  return sh::simplified(pool.mul({pool.pow(r, n), wave}), pool);
}

ZResult invert_term(ExprPool& pool, ExprId term, ExprId z, ExprId n, transform::SideConditionCollector& collector) {
  // The partial fractions were taken of X(z)/z, so each term gets its z back before it is matched.
  // A/(z − a) becomes A·z/(z − a), the transform of A·aⁿ.
  const ExprId u = sh::simplified(pool.mul({term, z}), pool);
  std::optional<ExprId> den;
  std::uint64_t order = 0;
  IdList numerator;
  for (ExprId f : sh::factors(pool, u)) {
    const auto* p = pool.node(f).get_if<node::Pow>();
    const auto e = p ? pool.as_integer(p->exp) : std::nullopt;
    // Only a negative integer power of something that depends on z is a denominator. A factor such
    // as a^(−1) is part of the coefficient and goes to the numerator list.
    if (!e || e->sign() >= 0 || !sh::depends_on(pool, p->base, z)) {
      numerator.push_back(f);
      continue;
    }
    BigInt minus;
    mpz_neg(minus.get(), e->get());
    // The table entries have one denominator base each, so a second, different base is refused.
    // The order must also fit an unsigned long before it is read below.
    if ((den && *den != p->base) || !mpz_fits_ulong_p(minus.get())) return std::unexpected(refuse(sh::text(pool, u)));
    den = p->base;
    order = mpz_get_ui(minus.get());
  }
  // For X = 5 the term is 5·z^(−1), and multiplying by z leaves 5 with no denominator. Its inverse
  // would be an impulse at n = 0, which cannot be expressed here.
  if (!den)
    return std::unexpected(refuse(fmt::format(
        "constant term {}: (Kronecker delta δ[n] — no discrete-impulse primitive)", sh::text(pool, u))));
  const ExprId num = sh::product_of(numerator, pool);
  // Degree 2 goes to the complex pair. Everything else goes to linear_pole, which itself refuses
  // degrees other than 1, including a degree that cannot be read.
  if (degree_in(*den, z, pool) == std::optional<std::uint64_t>(2)) return complex_pair(pool, num, *den, order, z, n);
  return linear_pole(pool, num, *den, order, z, n, collector);
}

}  // namespace

ZResult inverse_z_transform(ExprId big_x, ExprId z, ExprId n, ExprPool& pool) {
  // The collector lives for this one call. If invert refuses after recording something, those
  // conditions are dropped with it and the slot stays empty.
  return transform::run_recording(
      [&](transform::SideConditionCollector& collector) { return invert(big_x, z, n, collector, pool); });
}

// Runs the fast path first, then partial fractions, and adds up the inverse of each term. It
// writes only to the collector it is given, so a direct caller must publish the conditions itself.
ZResult invert(ExprId big_x, ExprId z, ExprId n, transform::SideConditionCollector& collector, ExprPool& pool) {
  if (z == n) return std::unexpected(ZTransformError::same_variable());
  if (auto fast = trig_fast_path(pool, big_x, z, n)) return *fast;
  // Each table entry carries a factor z in its numerator, so X is divided by z before the split.
  // For z/((z − 2)·(z − 3)) the quotient splits into 1/(z − 3) − 1/(z − 2), which inverts to 3ⁿ −
  // 2ⁿ.
  const ExprId y = sh::simplified(pool.mul({big_x, sh::recip(z, pool)}), pool);
  // Partial fractions expand what they read before looking at the degree,
  // without a budget check: a power such as (z + 1)^30000 would take seconds
  // only to be refused. The table's terms come from small degrees.
  if (sh::degree_bound(pool, y, z, kMaxApartDegree) > kMaxApartDegree)
    return std::unexpected(refuse(fmt::format("apart failed: degree in {} above {}: {}", sh::text(pool, z),
                                              kMaxApartDegree, sh::text(pool, big_x))));
  auto parts = apart_param::apart_entry(pool, y, z);
  if (!parts) return std::unexpected(refuse(fmt::format("apart failed: {}", parts.error().message())));
  // Conditions of the decomposition pass through require, so those already proved are not listed
  // for the caller.
  for (const SideCondition& c : parts->side_conditions) transform::require(collector, c, pool);
  IdList out;
  for (ExprId term : sh::terms(pool, parts->value)) {
    auto r = invert_term(pool, term, z, n, collector);
    if (!r) return r;
    out.push_back(*r);
  }
  return sh::simplified(sh::sum_of(pool, out), pool);
}

// ---- shape tests ----------------------------------------------------------------------

std::optional<std::pair<ExprId, ExprId>> monic_quadratic_parts(ExprId d, ExprId z, ExprPool& pool) {
  const ExprId z2 = pool.pow(z, pool.integer(2));
  std::optional<ExprId> quadratic;
  IdList linear, constants;
  for (ExprId t : sh::terms(pool, d)) {
    if (!sh::depends_on(pool, t, z)) {
      constants.push_back(t);
    } else if (auto c2 = sh::monomial_coefficient(pool, t, z2, z)) {
      // Two separate z² terms are not merged; the reading fails instead. Linear and constant terms
      // may repeat and are summed, so z² + 3·z + a·z + 5 gives b = 3 + a and c = 5.
      if (quadratic) return std::nullopt;
      quadratic = *c2;
    } else if (auto c1 = sh::monomial_coefficient(pool, t, z, z)) {
      linear.push_back(*c1);
    } else {
      return std::nullopt;
    }
  }
  // The leading coefficient is simplified before the test, so one that is merely written
  // differently from 1 still passes. A missing linear term is no failure: b is then 0.
  if (!quadratic || !sh::is_int(pool, sh::simplified(*quadratic, pool), 1)) return std::nullopt;
  return std::pair{sh::sum_of(pool, linear), sh::sum_of(pool, constants)};
}

std::optional<std::pair<ExprId, ExprId>> quadratic_numerator_parts(ExprId big_n, ExprId z, ExprPool& pool) {
  const ExprId z2 = pool.pow(z, pool.integer(2));
  IdList ps, qs;
  for (ExprId t : sh::terms(pool, big_n)) {
    if (auto c2 = sh::monomial_coefficient(pool, t, z2, z)) {
      ps.push_back(*c2);
    } else if (auto c1 = sh::monomial_coefficient(pool, t, z, z)) {
      qs.push_back(*c1);
    } else {
      // A constant term or a higher power ends the reading, since the numerator must be divisible
      // by z. 3·z² − 6·z gives (3, −6), and a numerator without a z² term gives P = 0.
      return std::nullopt;
    }
  }
  return std::pair{sh::sum_of(pool, ps), sh::sum_of(pool, qs)};
}

std::optional<ExprId> match_scaled_product(ExprId big_n, ExprId x, ExprId y, ExprId z, ExprPool& pool) {
  IdList fs = sh::factors(pool, big_n);
  auto take = [&](ExprId target) {
    const ExprId want = sh::simplified(target, pool);
    for (std::size_t k = 0; k < fs.size(); ++k) {
      if (sh::simplified(fs[k], pool) != want) continue;
      // A matched factor is removed from the list, so x and y must be found in two different
      // factors and what remains is the coefficient. Returning at once avoids using the index
      // after the erase.
      fs.erase(fs.begin() + static_cast<std::ptrdiff_t>(k));
      return true;
    }
    return false;
  };
  if (!take(x) || !take(y)) return std::nullopt;
  const ExprId a = sh::product_of(fs, pool);
  // For 5·z·sin θ with x = z and y = sin θ the rest is 5. A rest that still contains z is no
  // constant coefficient, so there is no match.
  if (sh::depends_on(pool, a, z)) return std::nullopt;
  return a;
}

std::optional<std::uint64_t> degree_in(ExprId d, ExprId z, ExprPool& pool) {
  const ExprData node = pool.get(d);
  if (d == z || node.is<node::Mul>() || node.is<node::Pow>()) return sh::monomial_degree(d, z, pool);
  if (const auto* s = node.get_if<node::Add>()) {
    // The degree of a sum is the largest among its terms as written, with no check for terms that
    // cancel. One term that is not a monomial in z makes the degree unknown.
    std::uint64_t best = 0;
    for (ExprId t : s->terms) {
      auto k = sh::monomial_degree(t, z, pool);
      if (!k) return std::nullopt;
      best = std::max(best, *k);
    }
    return best;
  }
  if (!sh::depends_on(pool, d, z)) return 0;
  // A remaining node that depends on z, such as a function of z, has no polynomial degree.
  return std::nullopt;
}

}  // namespace vantorel::ztransform
