// The structural rules of the default list: flattening, neutral and absorbing
// elements, square roots of perfect squares and even powers, the primitives'
// own simplifications, the canonical child order and a sign pushed into a sum.
#include <algorithm>

#include "core/simplify/builtin_rules.hpp"
#include "core/simplify/helpers.hpp"
#include "core/simplify/special_values.hpp"

namespace vantorel::rules {

namespace {

// Gives null unless the node really is a sum or product of the asked kind. Kinds other than Add
// fall through to the Mul test, so canonical_order can pass a node's own kind and get null for a
// symbol or a function.
const IdList* children_of(const ExprData& n, ExprKind kind) {
  if (kind == ExprKind::Add) {
    if (const auto* a = n.get_if<node::Add>()) return &a->terms;
  } else if (const auto* m = n.get_if<node::Mul>()) {
    return &m->factors;
  }
  return nullptr;
}

// Splices the direct children of `kind` one level deep.
std::optional<Rewrite> flatten(ExprId id, ExprPool& pool, ExprKind kind) {
  const IdList* kids = children_of(pool.node(id), kind);
  if (!kids) return std::nullopt;
  // Without a nested child there is nothing to splice, and a rebuilt equal node would be reported
  // as a rewrite that changed nothing.
  if (std::none_of(kids->begin(), kids->end(), [&](ExprId c) { return pool.kind(c) == kind; })) {
    return std::nullopt;
  }
  // One call on ((a + b) + c) + d gives (a + b) + c + d. The inner sum is now a direct child and
  // is spliced by a later call.
  IdList out;
  for (ExprId c : *kids) {
    if (const IdList* inner = pool.kind(c) == kind ? children_of(pool.node(c), kind) : nullptr) {
      out.insert(out.end(), inner->begin(), inner->end());
    } else {
      out.push_back(c);
    }
  }
  return Rewrite{kind == ExprKind::Add ? pool.add(std::move(out)) : pool.mul(std::move(out))};
}

// Drops every child equal to the neutral element; nothing when none is.
std::optional<Rewrite> drop_neutral(ExprId id, ExprPool& pool, ExprKind kind, long neutral) {
  const IdList* kids = children_of(pool.node(id), kind);
  if (!kids) return std::nullopt;
  IdList kept;
  for (ExprId c : *kids) {
    if (!is_integer_value(pool, c, neutral)) kept.push_back(c);
  }
  // Equal counts mean that no child was dropped, which also leaves an empty child list alone.
  if (kept.size() == kids->size()) return std::nullopt;
  // When every child was neutral the result is the neutral element itself: 0 + 0 gives 0 and 1·1
  // gives 1. A single survivor is returned bare, so x + 0 becomes x and not a sum of one term.
  if (kept.empty()) return Rewrite{pool.integer(static_cast<std::int32_t>(neutral))};
  if (kept.size() == 1) return Rewrite{kept[0]};
  return Rewrite{kind == ExprKind::Add ? pool.add(std::move(kept)) : pool.mul(std::move(kept))};
}

}  // namespace

std::optional<Rewrite> flatten_mul(ExprId id, ExprPool& pool) { return flatten(id, pool, ExprKind::Mul); }
std::optional<Rewrite> flatten_add(ExprId id, ExprPool& pool) { return flatten(id, pool, ExprKind::Add); }

std::optional<Rewrite> mul_zero(ExprId id, ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList& f = m->factors;
  if (std::none_of(f.begin(), f.end(), [&](ExprId c) { return is_int_zero(pool, c); })) {
    return std::nullopt;
  }
  // 0 · 0^(−1) is not 0: cancelling would hide the division by zero; 0·∞,
  // 0·NaN and 0·log(0) have no value.
  if (zero_product_has_no_value(f, pool)) return std::nullopt;
  return Rewrite{pool.integer(0)};
}

std::optional<Rewrite> add_zero(ExprId id, ExprPool& pool) { return drop_neutral(id, pool, ExprKind::Add, 0); }
std::optional<Rewrite> mul_one(ExprId id, ExprPool& pool) { return drop_neutral(id, pool, ExprKind::Mul, 1); }

std::optional<Rewrite> pow_zero(ExprId id, ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  // 0⁰ is left alone. For other bases the rule does not prove the base non-zero; it attaches that
  // condition to the rewrite, so x⁰ → 1 carries x ≠ 0.
  if (!p || !is_int_zero(pool, p->exp) || is_int_zero(pool, p->base)) return std::nullopt;
  return Rewrite{pool.integer(1), {SideCondition::non_zero(p->base)}};
}

std::optional<Rewrite> pow_one(ExprId id, ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p || !is_int_one(pool, p->exp)) return std::nullopt;
  return Rewrite{p->base};
}

std::optional<Rewrite> primitive_simplify(ExprId id, ExprPool& pool) {
  const auto* f = pool.node(id).get_if<node::Func>();
  if (!f) return std::nullopt;
  auto r = registered_primitive_simplify(f->name, f->args, pool);
  // A primitive that answers with the node it was given has made no progress, so this counts as no
  // rewrite.
  if (!r || *r == id) return std::nullopt;
  return Rewrite{*r};
}

std::optional<Rewrite> sqrt_integer(ExprId id, ExprPool& pool) {
  static_assert(sizeof(unsigned long) == 8, "mpz_get_ui must read 64 bits");
  const auto* f = pool.node(id).get_if<node::Func>();
  if (!f || f->name != fn::sqrt || f->args.size() != 1) return std::nullopt;
  const auto* n = pool.node(f->args[0]).get_if<node::Integer>();
  // Zero and negative arguments are left alone. Values over 64 bits must be rejected before the
  // read below, because mpz_get_ui returns just the low bits of a larger number.
  if (!n || n->value.sign() <= 0 || mpz_sizeinbase(n->value.get(), 2) > 64) return std::nullopt;
  const std::uint64_t v = mpz_get_ui(n->value.get());
  const std::uint64_t r = isqrt_u64(v);
  // The root must be exact: 49 passes with r = 7, while no integer squares to 50, so sqrt(50)
  // stays as it is.
  if (r * r != v) return std::nullopt;
  return Rewrite{pool.integer_big(BigInt::from_u64(r))};
}

std::optional<Rewrite> canonical_order(ExprId id, ExprPool& pool) {
  const ExprData& n = pool.node(id);
  const ExprKind kind = n.kind();
  const IdList* kids = children_of(n, kind);
  if (!kids) return std::nullopt;
  // Terms of a sum may be reordered freely, but a single factor that does not commute keeps the
  // whole product in its given order.
  if (kind == ExprKind::Mul &&
      !std::all_of(kids->begin(), kids->end(), [&](ExprId c) { return pool.is_commutative(c); })) {
    return std::nullopt;
  }
  // The order is that of the ExprId values, not of degree or spelling. A sorted list must give no
  // rewrite, or the rule would fire again on its own result.
  if (std::is_sorted(kids->begin(), kids->end())) return std::nullopt;
  IdList sorted = *kids;
  std::stable_sort(sorted.begin(), sorted.end());
  return Rewrite{kind == ExprKind::Add ? pool.add(std::move(sorted)) : pool.mul(std::move(sorted))};
}

// Turns −1·(a + 2·b) into −a + (−2)·b. Products of three or more factors and coefficients other
// than −1 do not match.
std::optional<Rewrite> distribute_neg_over_add(ExprId id, ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m || m->factors.size() != 2) return std::nullopt;
  auto minus_one = [&](ExprId c) {
    if (is_int_minus_one(pool, c)) return true;
    // Also accepts −1 held as a rational node, which the integer test does not cover.
    const auto* r = pool.node(c).get_if<node::Rational>();
    return r && mpq_cmp_si(r->value.get(), -1, 1) == 0;
  };
  ExprId other;
  if (minus_one(m->factors[0])) {
    other = m->factors[1];
  } else if (minus_one(m->factors[1])) {
    other = m->factors[0];
  } else {
    return std::nullopt;
  }
  const auto* sum = pool.node(other).get_if<node::Add>();
  if (!sum || sum->terms.size() < 2) return std::nullopt;
  const IdList terms = sum->terms;
  IdList out;
  out.reserve(terms.size());
  for (ExprId t : terms) {
    SplitTerm s = split_coefficient(t, pool, true);
    // A term without a split-off coefficient counts as 1·rest, so x becomes −1 times x and 3·x
    // becomes −3 times x.
    ExactCoefficient c = s.coeff ? std::move(*s.coeff) : BigRat::raw(BigInt(1), BigInt(1));
    mpq_neg(c.get(), c.get());
    out.push_back(scale_term(c, s.rest, pool));
  }
  return Rewrite{pool.add(std::move(out))};
}

// Rewrites sqrt(u^(2k)) to u^k, for both spellings of the root: the function sqrt and the exact
// rational power 1/2.
std::optional<Rewrite> sqrt_of_even_power(ExprId id, ExprPool& pool) {
  const ExprData& n = pool.node(id);
  ExprId x;
  if (const auto* p = n.get_if<node::Pow>()) {
    const auto* half = pool.node(p->exp).get_if<node::Rational>();
    if (!half || mpz_cmp_ui(mpq_numref(half->value.get()), 1) != 0 ||
        mpz_cmp_ui(mpq_denref(half->value.get()), 2) != 0) {
      return std::nullopt;
    }
    x = p->base;
  } else if (const auto* f = n.get_if<node::Func>()) {
    if (f->name != fn::sqrt || f->args.size() != 1) return std::nullopt;
    x = f->args[0];
  } else {
    return std::nullopt;
  }
  const auto* inner = pool.node(x).get_if<node::Pow>();
  if (!inner) return std::nullopt;
  const auto* e = pool.node(inner->exp).get_if<node::Integer>();
  if (!e || e->value.sign() <= 0 || !mpz_even_p(e->value.get())) return std::nullopt;
  const ExprId u = inner->base;
  BigInt k;
  mpz_fdiv_q_2exp(k.get(), e->value.get(), 1);
  constexpr unsigned kSignDepth = 4;
  Domain domain;
  // The sign of u^k decides. For sqrt(x⁴), k is 2 and x² is never negative for real x. For
  // sqrt(x⁶), k is 3, and x = −1 would give x³ = −1 although the root is 1, so an odd k needs u ≥
  // 0.
  if (mpz_even_p(k.get()) && known_real(u, pool, kSignDepth)) {
    domain = Domain::Real;  // sqrt(u^(2k)) = u^k ≥ 0 for real u when k is even
  } else if (known_nonneg(u, pool, kSignDepth)) {
    domain = Domain::NonNegative;
  } else {
    return std::nullopt;
  }
  // With k = 1 the base itself is returned, so sqrt(u²) gives u and not u¹.
  const ExprId result = mpz_cmp_ui(k.get(), 1) == 0 ? u : pool.pow(u, pool.integer_big(std::move(k)));
  return Rewrite{result, {SideCondition::in_domain(u, domain)}};
}

}  // namespace vantorel::rules
