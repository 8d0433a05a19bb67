// Expansion of integer powers of sums and of products containing sums, and
// the limit code's rule that moves integer powers into exp (its product
// rule is product_of_exps).
#include <algorithm>
#include <limits>

#include "core/simplify/helpers.hpp"
#include "core/simplify/rules.hpp"
#include "core/simplify/variant_rules.hpp"

namespace vantorel::rules {

namespace {

// t^n when it fits in 64 bits, else nothing.
std::optional<std::uint64_t> checked_power(std::uint64_t t, std::uint32_t n) {
  std::uint64_t result = 1, base = t;
  for (std::uint32_t e = n;;) {
    if (e & 1u) {
      if (__builtin_mul_overflow(result, base, &result)) return std::nullopt;
    }
    e >>= 1;
    if (!e) return result;
    if (__builtin_mul_overflow(base, base, &base)) {
      // The square is only needed when a higher bit is set, and it is.
      return std::nullopt;
    }
  }
}

bool any_non_finite(const IdList& ids, const ExprPool& pool) {
  return std::any_of(ids.begin(), ids.end(), [&](ExprId c) { return touches_non_finite(c, pool); });
}

}  // namespace

std::optional<Rewrite> expand_pow(ExprId id, ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p) return std::nullopt;
  const auto* base = pool.node(p->base).get_if<node::Add>();
  const auto* exp = pool.node(p->exp).get_if<node::Integer>();
  if (!base || !exp) return std::nullopt;
  if (mpz_cmp_ui(exp->value.get(), 2) < 0 || mpz_cmp_ui(exp->value.get(), 0xFFFFFFFFul) > 0) {
    return std::nullopt;
  }
  const auto n = static_cast<std::uint32_t>(mpz_get_ui(exp->value.get()));
  const IdList& terms = base->terms;
  if (any_non_finite(terms, pool)) return std::nullopt;
  const std::uint64_t t = terms.size();
  if (t < 2) return std::nullopt;  // a one-term sum is left to the flattening rules
  // The same cap for every exponent: a wide sum squared builds as many
  // products as a narrow one to a high power, and must not exhaust memory.
  const std::optional<std::uint64_t> count = checked_power(t, n);
  if (!count || *count > kMaxExpandProducts) {
    record_expand_pow_limit(ExpandPowLimitNote{id, n, t});
    return std::nullopt;
  }
  IdList current = terms;
  for (std::uint32_t k = 1; k < n; ++k) {
    IdList next;
    next.reserve(current.size() * terms.size());
    for (ExprId a : current) {
      for (ExprId s : terms) next.push_back(pool.mul({a, s}));
    }
    current = std::move(next);
  }
  return Rewrite{pool.add(std::move(current))};
}

std::optional<Rewrite> expand_mul(ExprId id, ExprPool& pool) {
  const auto* m = pool.node(id).get_if<node::Mul>();
  if (!m) return std::nullopt;
  const IdList& factors = m->factors;
  std::size_t k = 0;
  while (k < factors.size() && pool.kind(factors[k]) != ExprKind::Add) ++k;
  if (k == factors.size()) return std::nullopt;
  const IdList& terms = pool.node(factors[k]).as<node::Add>().terms;
  // ∞·(2 − 1) is ∞, but 2·∞ − ∞ has no value: nothing non-finite is spread.
  if (any_non_finite(factors, pool) || any_non_finite(terms, pool)) return std::nullopt;
  // Each term takes the sum's place among the factors, so a product of
  // non-commuting factors keeps its order (commuting ones are sorted by the
  // pool anyway).
  IdList out;
  out.reserve(terms.size());
  for (ExprId s : terms) {
    if (factors.size() == 1) {
      out.push_back(s);
      continue;
    }
    IdList f = factors;
    f[k] = s;
    out.push_back(pool.mul(std::move(f)));
  }
  return Rewrite{out.size() == 1 ? out[0] : pool.add(std::move(out))};
}

std::optional<Rewrite> exp_pow(ExprId id, ExprPool& pool) {
  const auto* p = pool.node(id).get_if<node::Pow>();
  if (!p || pool.kind(p->exp) != ExprKind::Integer) return std::nullopt;
  const std::optional<ExprId> x = unary_arg(pool, p->base, fn::exp);
  if (!x) return std::nullopt;
  return Rewrite{pool.func(fn::exp, {pool.mul({p->exp, *x})})};
}

}  // namespace vantorel::rules
