// The substitution routes: Puiseux side limits (var = point ± t^e), the
// reflection var = −u at −∞, the radical series at ±∞, and the two
// operations that make a var = ±1/t substitution tractable.
#include <limits>
#include <numeric>

#include "core/calculus/asymptotic/asymptotic.hpp"
#include "core/calculus/limits/limits.hpp"
#include "core/kernel/visit.hpp"
#include "core/poly/multipoly.hpp"
#include "core/poly/rational_function.hpp"
#include "core/simplify/variants.hpp"

namespace vantorel::limits {
namespace {

inline constexpr std::uint32_t kMaxRamification = 12;

bool raise_index(std::uint32_t& index, std::uint64_t m) {
  const std::uint64_t l = std::lcm(std::uint64_t(index), m);
  if (l > kMaxRamification) return false;
  index = static_cast<std::uint32_t>(l);
  return true;
}

std::optional<BigRat> rational_value(ExprId e, const ExprPool& pool) {
  const ExprKind k = pool.kind(e);
  if (k != ExprKind::Integer && k != ExprKind::Rational) return std::nullopt;
  return *pool.as_rational(e);
}

ExprId positive_power(ExprId base, const BigRat& q, ExprId t, ExprPool& pool);

// Powers of a positive internal variable t merged: (t^a)^q = t^(a·q),
// (c·t^a)^q = c^q·t^(a·q) for a positive number c, and a sum t^a·S with its
// leading power a taken out, (t^a·S)^q = t^(a·q)·S^q; sqrt and cbrt as the
// powers 1/2 and 1/3. Exact because t > 0; the simplifier leaves these
// alone (it folds only square roots of even powers), and a substitution
// var = point + t^e would otherwise keep fractional powers of t it has
// in fact cleared.
ExprId merge_positive_powers(ExprId e, ExprId t, ExprPool& pool) {
  const ExprData n = pool.node(e);
  auto each = [&](IdList cs) {
    for (ExprId& c : cs) c = merge_positive_powers(c, t, pool);
    return cs;
  };
  if (const auto* a = n.get_if<node::Add>()) return pool.add(each(a->terms));
  if (const auto* m = n.get_if<node::Mul>()) return pool.mul(each(m->factors));
  if (const auto* p = n.get_if<node::Pow>()) {
    const ExprId b = merge_positive_powers(p->base, t, pool), x = merge_positive_powers(p->exp, t, pool);
    if (auto q = rational_value(x, pool)) return positive_power(b, *q, t, pool);
    return pool.pow(b, x);
  }
  if (const auto* f = n.get_if<node::Func>()) {
    IdList args = each(f->args);
    if (args.size() == 1 && (f->name == fn::sqrt || f->name == fn::cbrt)) {
      const ExprId merged = positive_power(args[0], BigRat(BigInt(1), BigInt(f->name == fn::sqrt ? 2 : 3)), t, pool);
      if (pool.kind(merged) != ExprKind::Pow || pool.node(merged).get_if<node::Pow>()->base != args[0])
        return merged;
    }
    return pool.func(f->name, std::move(args));
  }
  return e;
}

// base^q, merged when base is t, a power of t with a numeric exponent, a
// positive number, or a product of such factors; a sum gives up its leading
// power of t: (t^k·c)^q = t^(k·q)·c^q, exact for t > 0 whatever c is.
ExprId positive_power(ExprId base, const BigRat& q, ExprId t, ExprPool& pool) {
  const ExprId plain = pool.pow(base, pool.from_big_rational(q));
  if (pool.kind(base) == ExprKind::Add) {
    auto lp = asymptotic::leading_power(base, t, pool);
    if (!lp || lp->first == 0) return plain;
    BigRat k(BigInt::from_i64(lp->first), BigInt(1));
    mpq_mul(k.get(), k.get(), q.get());
    return pool.mul({pool.pow(t, pool.from_big_rational(std::move(k))), pool.pow(lp->second, pool.from_big_rational(q))});
  }
  auto factor_power = [&](ExprId f) -> std::optional<ExprId> {
    if (f == t) return pool.pow(t, pool.from_big_rational(q));
    if (const auto* p = pool.node(f).get_if<node::Pow>(); p && p->base == t) {
      auto a = rational_value(p->exp, pool);
      if (!a) return std::nullopt;
      BigRat prod;
      mpq_mul(prod.get(), a->get(), q.get());
      return pool.pow(t, pool.from_big_rational(std::move(prod)));
    }
    if (auto c = rational_value(f, pool); c && c->sign() > 0) return pool.pow(f, pool.from_big_rational(q));
    return std::nullopt;
  };
  if (const auto* m = pool.node(base).get_if<node::Mul>()) {
    IdList out;
    for (ExprId f : m->factors) {
      auto fp = factor_power(f);
      if (!fp) return plain;
      out.push_back(*fp);
    }
    return pool.mul(std::move(out));
  }
  return factor_power(base).value_or(plain);
}

bool has_root_of_negative(ExprId root, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    if (const auto* p = pool.node(e).get_if<node::Pow>(); p && pool.kind(p->exp) == ExprKind::Rational) {
      auto b = rational_value(p->base, pool);
      if (b && b->sign() < 0) return true;
    }
    return false;
  });
}

}  // namespace

bool ramification_index(ExprId e, ExprId var, std::uint32_t& index, const ExprPool& pool) {
  if (!depends_on(e, var, pool)) return true;
  const ExprData& n = pool.node(e);
  if (auto* p = n.get_if<node::Pow>()) {
    if (auto* q = pool.node(p->exp).get_if<node::Rational>()) {
      BigInt den = q->value.den();
      if (!den.fits_i64() || den.to_i64() >= (std::int64_t(1) << 32)) return false;
      if (!raise_index(index, std::uint64_t(den.to_i64()))) return false;
    }
  } else if (auto* f = n.get_if<node::Func>()) {
    if (f->name == fn::sqrt && !raise_index(index, 2)) return false;
    if (f->name == fn::cbrt && !raise_index(index, 3)) return false;
  }
  return all_children(e, pool, [&](ExprId c) { return ramification_index(c, var, index, pool); });
}

Tried puiseux_side_limit(ExprId expr, ExprId var, ExprId point, std::uint32_t e, std::uint32_t depth,
                         LimitDirection side, ExprPool& pool) {
  const bool right = side == LimitDirection::Plus;
  ExprId t = pool.symbol(right ? "__lt_puiseux_p" : "__lt_puiseux_m", Domain::Positive);
  ExprId u = pool.pow(t, pool.integer_i64(e));
  if (!right) u = pool.mul({pool.integer(-1), u});
  ExprId e1 = simp(merge_positive_powers(pool.subs(expr, {{var, pool.add({point, u})}}), t, pool), pool);
  e1 = simp(merge_positive_powers(e1, t, pool), pool);
  // Fractional powers of t that remain are a reason to give up only where
  // they branch at t = 0: (1 + t²)^(1/2) is a plain Taylor series. A root of
  // a negative number (the simplifier writes (−t³)^(1/3) as (−1)^(1/3)·t)
  // means this side is not real.
  if (has_branch_point(e1, t, pool.integer(0), pool) || has_root_of_negative(e1, pool)) return std::nullopt;
  auto r = limit_at(e1, t, pool.integer(0), LimitDirection::Plus, pool, depth + 1);
  if (r) return *r;
  if (r.error().kind() == LimitError::Kind::Expansion || r.error().kind() == LimitError::Kind::CouldNotCompute)
    return std::nullopt;
  return std::unexpected(r.error());
}

Tried puiseux_side_limits(ExprId expr, ExprId var, ExprId point, OptDirection dir, ExprPool& pool,
                          std::uint32_t depth) {
  if (is_pos_infinity(point, pool) || is_neg_infinity(point, pool)) return std::nullopt;
  std::uint32_t e = 1;
  if (!ramification_index(expr, var, e, pool) || e <= 1) return std::nullopt;
  // Only a radical that branches at the point needs x = p ± t^e: substituting
  // for one that does not (√(x − 4) at 0) leaves a radical of t^e that asks for
  // the same again, each time of twice the degree.
  if (!has_branch_point(expr, var, point, pool)) return std::nullopt;
  if (!budget_stop_check(pool)) return std::unexpected(LimitError::refinement_depth());
  if (dir) return puiseux_side_limit(expr, var, point, e, depth, *dir, pool);
  Tried rp = puiseux_side_limit(expr, var, point, e, depth, LimitDirection::Plus, pool);
  if (!rp) return rp;
  Tried rm = puiseux_side_limit(expr, var, point, e, depth, LimitDirection::Minus, pool);
  if (!rm) return rm;
  if (*rp && *rm) {
    if (**rp == **rm) return *rp;
    return std::unexpected(sides_differ(**rp, **rm, pool));
  }
  if (*rm) return side_outside_domain(expr, var, point, LimitDirection::Plus, pool) ? *rm : std::nullopt;
  if (*rp) return side_outside_domain(expr, var, point, LimitDirection::Minus, pool) ? *rp : std::nullopt;
  return std::nullopt;
}

LimitResult reflect_limit(ExprId expr, ExprId var, OptDirection dir, ExprPool& pool, std::uint32_t depth) {
  ExprId u = pool.symbol("__lt_refl", Domain::Real);
  ExprId e1 = simp(pool.subs(expr, {{var, pool.mul({pool.integer(-1), u})}}), pool);
  OptDirection swapped;
  if (dir) swapped = *dir == LimitDirection::Plus ? LimitDirection::Minus : LimitDirection::Plus;
  return limit_at(e1, u, pool.pos_infinity(), swapped, pool, depth + 1);
}

bool has_radical(ExprId root, const ExprPool& pool) {
  return kernel::any_arith_node(pool, root, [&](ExprId e, const ExprData&) {
    const ExprData& n = pool.node(e);
    if (auto* f = n.get_if<node::Func>(); f && (f->name == fn::sqrt || f->name == fn::cbrt)) return true;
    if (auto* p = n.get_if<node::Pow>(); p && pool.kind(p->exp) == ExprKind::Rational) return true;
    return false;
  });
}

Tried radical_series_at_infinity(ExprId expr, ExprId var, bool positive, ExprPool& pool) {
  if (!has_radical(expr, pool)) return std::nullopt;
  ExprId t = pool.symbol("__lt_reg", Domain::Positive);
  ExprId x = pool.pow(t, pool.integer(-1));
  if (!positive) x = pool.mul({pool.integer(-1), x});
  ExprId e1 = simp(pool.subs(expr, {{var, x}}), pool);
  auto lp = asymptotic::leading_power(e1, t, pool);
  if (!lp || lp->first < std::numeric_limits<std::int32_t>::min() ||
      lp->first > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  for (std::uint32_t n : {4u, 10u, 24u}) {
    if (!budget_stop_check(pool)) return std::unexpected(LimitError::refinement_depth());
    auto tc = series::taylor_coefficients(lp->second, t, pool.integer(0), n, pool);
    if (!tc) return std::nullopt;
    const std::int64_t v = std::int64_t(tc->valuation) + lp->first;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    Tried r = laurent_limit(tc->coefficients, static_cast<std::int32_t>(v), t, LimitDirection::Plus, pool);
    if (!r) {
      if (r.error().kind() == LimitError::Kind::CouldNotCompute) return std::nullopt;
      return r;
    }
    if (*r) return r;
    // More coefficients of an expansion that is undefined at 0 are no better.
    for (ExprId c : tc->coefficients)
      if (has_zero_power_pole(c, pool)) return std::nullopt;
  }
  return std::nullopt;
}

LimitResult clear_denominator_powers(ExprId e, ExprId t, ExprPool& pool) {
  auto [n, d] = split_fraction(e, pool);
  const bool d_is_one = [&] {
    const auto* i = pool.node(d).get_if<node::Integer>();
    return i && i->value == BigInt(1);
  }();
  for (int i = 0; i <= 40; ++i) {
    if (i == 0 && d_is_one) continue;
    if (!budget_stop_check(pool)) return std::unexpected(LimitError::refinement_depth());
    ExprId m = pool.pow(t, pool.integer(i));
    ExprId n2 = rules::simplify_expanded(pool.mul({m, n}), pool).value;
    ExprId d2 = rules::simplify_expanded(pool.mul({m, d}), pool).value;
    auto N = poly::poly_normal(n2, {t}, pool);
    auto D = poly::poly_normal(d2, {t}, pool);
    if (!N || !D) continue;
    auto rf = RationalFunction::from_symbolic(*N, *D, {t}, pool);
    if (!rf) continue;
    ExprId num = rf->numer.to_expr(pool), den = rf->denom.to_expr(pool);
    return simp(pool.mul({num, pool.pow(den, pool.integer(-1))}), pool);
  }
  return e;
}

ExprId flatten_integer_powers(ExprId e, ExprPool& pool) {
  const ExprData n = pool.node(e);
  if (auto* p = n.get_if<node::Pow>()) {
    ExprId b = flatten_integer_powers(p->base, pool);
    ExprId x = flatten_integer_powers(p->exp, pool);
    const auto* bp = pool.node(b).get_if<node::Pow>();
    const auto* xi = pool.node(x).get_if<node::Integer>();
    if (bp && xi) {
      if (const auto* mi = pool.node(bp->exp).get_if<node::Integer>()) {
        BigInt prod;
        mpz_mul(prod.get(), mi->value.get(), xi->value.get());
        ExprId c = bp->base;
        return pool.pow(flatten_integer_powers(c, pool), pool.integer_big(std::move(prod)));
      }
    }
    return pool.pow(b, x);
  }
  if (auto* f = n.get_if<node::Func>()) {
    IdList args = f->args;
    for (ExprId& a : args) a = flatten_integer_powers(a, pool);
    return pool.func(f->name, std::move(args));
  }
  if (auto* a = n.get_if<node::Add>()) {
    IdList cs = a->terms;
    for (ExprId& c : cs) c = flatten_integer_powers(c, pool);
    return pool.add(std::move(cs));
  }
  if (auto* m = n.get_if<node::Mul>()) {
    IdList cs = m->factors;
    for (ExprId& c : cs) c = flatten_integer_powers(c, pool);
    return pool.mul(std::move(cs));
  }
  return e;
}

}  // namespace vantorel::limits
