// Expressions into algebraic function fields, and the single radical of an
// expression.
#include "core/integrate/risch/alg_field.hpp"

namespace vantorel {
namespace {

// An integer beyond 64 bits answers none, just as a non-integer does; convert then finds no
// Rational exponent either and declines.
std::optional<std::int64_t> small_integer(ExprId e, const ExprPool& pool) {
  const auto* z = pool.node(e).get_if<node::Integer>();
  if (!z || !z->value.fits_i64()) return std::nullopt;
  return z->value.to_i64();
}

// Both ends are allowed. The converters test this before they build a power, since the cost grows
// with the exponent.
bool power_in_range(std::int64_t k) {
  return k >= -exp_algebraic::kMaxConvertedPower && k <= exp_algebraic::kMaxConvertedPower;
}

std::optional<QPoly> polynomial_of(ExprId base, ExprId x, const ExprPool& pool) {
  return expanded_polynomial(base, x, pool);
}

// The recursion both converters share: rational functions of x, sums,
// products and integer powers; `radical` handles Pow(base, b/c) and the
// radical calls (c = 2 for sqrt, 3 for cbrt).
template <class Radical>
std::optional<RatFnPoly> convert(ExprId e, const AlgField& K, ExprId x, const ExprPool& pool,
                                 const Radical& radical) {
  // The whole of e is tried as a rational function first, so a part without radicals enters the
  // field in one step and the recursion goes down just where this reading fails.
  if (auto r = RatFn::from_expr_normal(e, x, pool)) return K.from_ratfn(std::move(*r));
  const ExprData& n = pool.node(e);
  if (n.is<node::Add>() || n.is<node::Mul>()) {
    const bool sum = n.is<node::Add>();
    // The neutral element starts the fold, 0 for a sum and 1 for a product. One child that cannot
    // be converted makes the whole expression fail.
    RatFnPoly acc = K.from_i64(sum ? 0 : 1);
    for (ExprId c : pool.arith_children(e)) {
      auto v = convert(c, K, x, pool, radical);
      if (!v) return std::nullopt;
      acc = sum ? K.add(acc, *v) : K.mul(acc, *v);
    }
    return acc;
  }
  if (const auto* p = n.get_if<node::Pow>()) {
    const node::Pow pw = *p;
    if (auto k = small_integer(pw.exp, pool)) {
      // Tested before the base is converted, so a hopeless exponent costs no recursion.
      if (!power_in_range(*k)) return std::nullopt;
      auto b = convert(pw.base, K, x, pool, radical);
      if (!b) return std::nullopt;
      // None also when k is negative and the base has no inverse in K.
      return K.pow(*b, *k);
    }
    if (const auto* r = pool.node(pw.exp).get_if<node::Rational>()) {
      const BigInt num = r->value.num(), den = r->value.den();
      if (!num.fits_i64() || !den.fits_i64()) return std::nullopt;
      // x^(-3/2) arrives as base x, b = -3, c = 2: the numerator carries the sign. The base is
      // passed unconverted, because the callback compares it with the radicand as a polynomial.
      return radical(pw.base, num.to_i64(), den.to_i64());
    }
    return std::nullopt;
  }
  if (const auto* call = n.get_if<node::Func>(); call && call->args.size() == 1) {
    if (call->name == fn::sqrt) return radical(call->args[0], 1, 2);
    if (call->name == fn::cbrt) return radical(call->args[0], 1, 3);
  }
  return std::nullopt;
}

}  // namespace

// The direct reader is tried first and its result trimmed, since callers compare it coefficient by
// coefficient with a trimmed radicand.
std::optional<QPoly> expanded_polynomial(ExprId e, ExprId x, const ExprPool& pool) {
  if (auto P = QPoly::from_expr(e, x, pool)) return QPoly::trim(std::move(*P));
  // Products and powers of sums: through the rational-function reader, whose
  // normal form has a monic denominator, so a polynomial has denominator 1.
  auto r = RatFn::from_expr_normal(e, x, pool);
  if (!r || QPoly::degree(r->den) != 0) return std::nullopt;
  return r->num;
}

namespace exp_algebraic {

// As α^d = p, p^(b/c) is α^((d/c)·b). With d = 6, b = 2 and c = 3 the step is 2 and the result
// α^4; b = -1 and c = 2 give α^(-3), which needs the inverse of α.
std::optional<RatFnPoly> radical_power(std::uint64_t d, const QPoly& p, const AlgField& K, ExprId x,
                                       const ExprPool& pool, ExprId base, std::int64_t b, std::int64_t c) {
  // c ≤ 1 is ruled out first, so the cast and the remainder see a positive divisor.
  if (c <= 1 || d % std::uint64_t(c) != 0) return std::nullopt;
  const std::uint64_t step = d / std::uint64_t(c);
  // (d/c)·b within the converted-power range, without overflow.
  if (step > std::uint64_t(kMaxConvertedPower) || !power_in_range(b) ||
      !power_in_range(std::int64_t(step) * b))
    return std::nullopt;
  // The radicand must match exactly, with no constant factored out: for p = x, the base 4·x is
  // declined although its root is 2·√x.
  auto P = polynomial_of(base, x, pool);
  if (!P || !QPoly::eq(*P, QPoly::trim(p))) return std::nullopt;
  return K.pow(AlgField::generator(), std::int64_t(step) * b);
}

// K must be the field built from this same d and p. Nothing here compares them, and a mismatch
// would give powers of another generator.
std::optional<RatFnPoly> alg_elem_from_expr(ExprId e, std::uint64_t d, const QPoly& p, const AlgField& K,
                                            ExprId x, const ExprPool& pool) {
  return convert(e, K, x, pool, [&](ExprId base, std::int64_t b, std::int64_t c) {
    return radical_power(d, p, K, x, pool, base, b, c);
  });
}

}  // namespace exp_algebraic

namespace alg_field {

// sqrt_p and sqrt_q are taken on trust as elements of K whose squares are p and q. The radicand p
// is tried first, so it wins if both are equal.
std::optional<RatFnPoly> compositum_sqrt_power(const QPoly& p, const QPoly& q, const RatFnPoly& sqrt_p,
                                               const RatFnPoly& sqrt_q, const AlgField& K, ExprId x,
                                               const ExprPool& pool, ExprId base, std::int64_t b) {
  if (!power_in_range(b)) return std::nullopt;
  auto P = polynomial_of(base, x, pool);
  if (!P) return std::nullopt;
  if (QPoly::eq(*P, QPoly::trim(p))) return K.pow(sqrt_p, b);
  if (QPoly::eq(*P, QPoly::trim(q))) return K.pow(sqrt_q, b);
  return std::nullopt;
}

std::optional<RatFnPoly> alg_elem_from_expr_compositum(ExprId e, const QPoly& p, const QPoly& q,
                                                       const RatFnPoly& sqrt_p, const RatFnPoly& sqrt_q,
                                                       const AlgField& K, ExprId x, const ExprPool& pool) {
  // The denominator must be exactly 2, so a fourth root is declined as well. The numerator b may
  // be any integer in range, negative ones included.
  return convert(e, K, x, pool, [&](ExprId base, std::int64_t b, std::int64_t c) -> std::optional<RatFnPoly> {
    if (c != 2) return std::nullopt;  // no cube roots in a compositum of square roots
    return compositum_sqrt_power(p, q, sqrt_p, sqrt_q, K, x, pool, base, b);
  });
}

}  // namespace alg_field

namespace exp_case {
namespace {

// Returning false lets the walk look below a power. In (√x + 1)^(1/3) the base is no polynomial,
// so the cube root is not recorded but √x inside it is; a constant radicand such as 2 is skipped
// by the degree test. A found record therefore does not promise that the whole expression
// converts: with d = 2 that outer cube root is still declined.
void walk_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalRecord>& out) {
  visit_radicals(e, pool, [&](const RadicalSite& site) {
    auto P = polynomial_of(site.base, x, pool);
    if (!P || QPoly::degree(*P) < 1) return false;
    out.push_back({site.index, std::move(*P)});
    return true;
  });
}

}  // namespace

std::optional<RadicalRecord> collect_radicals(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<RadicalRecord> found;
  walk_radicals(e, x, pool, found);
  std::optional<RadicalRecord> single;
  for (RadicalRecord& r : found) {
    // The first record is the reference and repeats of it are fine: √x + x^(3/2) has two records
    // of index 2 and radicand x, hence one radical, while √x + cbrt(x) differs in the index and
    // gives none. The caller cannot tell that none from the one for no radical at all.
    if (!single) {
      single = std::move(r);
    } else if (!(*single == r)) {
      return std::nullopt;
    }
  }
  return single;
}

}  // namespace exp_case
}  // namespace vantorel
