/*
 * Matches a summand structurally against c/k^s and, for a sum from 1 to +∞ with even s in range,
 * builds the exact multiple of π^s. The summand is split into one inverse power of k and factors
 * free of k; a constant caught inside the power is pulled out and joins the others. The rational
 * part is then computed from a Bernoulli number. Whatever does not fit the pattern gives an empty
 * result, not an error.
 */
#include "core/sum/special/zeta_even.hpp"

#include "core/flint/arith.hpp"

namespace vantorel::special {

bool contains_symbol(const ExprPool& pool, ExprId e, ExprId k) {
  return occurs_in(pool, e, k);
}

std::optional<std::uint64_t> negative_integer_exponent(const ExprPool& pool, ExprId x) {
  const auto* i = pool.node(x).get_if<node::Integer>();
  if (!i || i->value.sign() >= 0 || !i->value.fits_i64()) return std::nullopt;
  const std::int64_t v = i->value.to_i64();
  // Negating INT64_MIN would overflow the signed type.
  if (v == INT64_MIN) return std::nullopt;
  return static_cast<std::uint64_t>(-v);
}

BigRat zeta_even_coefficient(std::uint32_t s) {
  const std::vector<BigRat> b = flint::bernoulli_numbers(s);
  BigInt fact(1);
  for (std::uint32_t i = 2; i <= s; ++i) mpz_mul_ui(fact.get(), fact.get(), i);
  BigInt pow2(1);
  mpz_mul_2exp(pow2.get(), pow2.get(), s - 1);
  // The sign of B_s alternates over even s, while ζ(s) is positive. For s = 4, B_4 = −1/30 times
  // 2^3/4! = 1/3 gives −1/90, returned as 1/90.
  BigRat q = b[s] * BigRat(pow2, fact);
  if (q.sign() < 0) q = -q;
  return q;
}

namespace {

// s and the factor k does not take part in, for a Pow node k^(−s),
// (k^a)^(−b) with s = a·b (Python's 1/k**2 builds the second form) or
// (c·k^a)^(−b) with c free of k (1/(2*k**2)), whose factor is c^(−b);
// nothing otherwise.
struct InversePower {
  std::uint64_t s;
  std::optional<ExprId> factor;
};

std::optional<std::uint64_t> power_of_k(const ExprPool& pool, ExprId base, ExprId k, std::uint64_t outer) {
  if (base == k) return outer;
  const auto* inner = pool.node(base).get_if<node::Pow>();
  if (!inner || inner->base != k) return std::nullopt;
  const auto* a = pool.node(inner->exp).get_if<node::Integer>();
  if (!a || a->value.sign() <= 0 || !a->value.fits_i64()) return std::nullopt;
  const auto av = static_cast<std::uint64_t>(a->value.to_i64());
  // Bounding both exponents first keeps the product at 3600 or less, so it cannot wrap round to a
  // small s. The final range check is left to basel_zeta_even.
  if (av > kMaxZetaExponent || outer > kMaxZetaExponent) return std::nullopt;
  return av * outer;
}

std::optional<InversePower> inverse_power_of(ExprPool& pool, ExprId e, ExprId k) {
  const auto* p = pool.node(e).get_if<node::Pow>();
  if (!p) return std::nullopt;
  const auto outer = negative_integer_exponent(pool, p->exp);
  if (!outer) return std::nullopt;
  if (auto s = power_of_k(pool, p->base, k, *outer)) return InversePower{*s, std::nullopt};
  const auto* m = pool.node(p->base).get_if<node::Mul>();
  if (!m) return std::nullopt;
  std::optional<std::uint64_t> s;
  IdList rest;
  for (ExprId f : m->factors) {
    // The first factor that is a power of k sets s; a further factor containing k ends the match.
    // For (2·k^2)^(−1), 2 goes to rest, k^2 gives s = 2·1 = 2, and the factor becomes 2^(−1).
    if (!s && (s = power_of_k(pool, f, k, *outer))) continue;
    if (contains_symbol(pool, f, k)) return std::nullopt;
    rest.push_back(f);
  }
  if (!s || rest.empty()) return std::nullopt;
  const ExprId c = rest.size() == 1 ? rest[0] : pool.mul(rest);
  return InversePower{*s, pool.pow(c, p->exp)};
}

}  // namespace

std::optional<ExprId> basel_zeta_even(ExprPool& pool, ExprId term, ExprId k, ExprId lo, ExprId hi) {
  if (hi != pool.pos_infinity()) return std::nullopt;
  const auto* one = pool.node(lo).get_if<node::Integer>();
  if (!one || one->value != BigInt(1)) return std::nullopt;
  std::optional<InversePower> power;
  IdList kept;
  if (pool.kind(term) == ExprKind::Pow) {
    power = inverse_power_of(pool, term, k);
  } else if (pool.kind(term) == ExprKind::Mul) {
    for (ExprId f : pool.operands(term)) {
      // Only one inverse power is accepted: k^(−2)·k^(−4) is turned down, not merged into s = 6.
      if (!power && (power = inverse_power_of(pool, f, k))) continue;
      if (contains_symbol(pool, f, k)) return std::nullopt;
      kept.push_back(f);
    }
  }
  if (!power) return std::nullopt;
  const std::uint64_t s = power->s;
  // This check also makes the narrowing of s to 32 bits below lossless and limits the size of the
  // Bernoulli and factorial work.
  if (s % 2 != 0 || s < 2 || s > kMaxZetaExponent) return std::nullopt;
  if (power->factor) kept.push_back(*power->factor);
  const ExprId c = kept.empty() ? pool.integer(1) : kept.size() == 1 ? kept[0] : pool.mul(kept);
  const BigRat q = zeta_even_coefficient(static_cast<std::uint32_t>(s));
  const ExprId qe = q.den_is_one() ? pool.integer_big(q.num()) : pool.rational_big(q.num(), q.den());
  const ExprId pi_s = pool.pow(pool.pi(), pool.integer_i64(static_cast<std::int64_t>(s)));
  return pool.mul({c, qe, pi_s});
}

}  // namespace vantorel::special
