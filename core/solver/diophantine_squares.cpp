// Sums of two squares x² + y² = n from the factorisation of n over the
// Gaussian integers: a prime p ≡ 1 (mod 4) splits as (w + vi)(w − vi), and
// every representation is a product choosing, for each such prime, how many
// of its factors are conjugated. The list is complete for every n it
// answers; n that cannot be factored within the budget is refused.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/flint/integer_factor.hpp"
#include "core/solver/diophantine.hpp"
#include "core/solver/diophantine_int.hpp"

namespace vantorel::solver::diophantine {

using namespace detail;

namespace {

struct Gaussian {
  BigInt re, im;
};

Gaussian gmul(const Gaussian& a, const Gaussian& b) {
  return {sub(mul(a.re, b.re), mul(a.im, b.im)), add(mul(a.re, b.im), mul(a.im, b.re))};
}

Gaussian gpow(const Gaussian& a, std::uint64_t e) {
  Gaussian r{BigInt(1), BigInt(0)};
  for (std::uint64_t k = 0; k < e; ++k) r = gmul(r, a);
  return r;
}

// (min, max) of the absolute parts.
IntPair normalised(const Gaussian& z) {
  BigInt a = abs(z.re), b = abs(z.im);
  if (b < a) std::swap(a, b);
  return {std::move(a), std::move(b)};
}

// w + vi with w² + v² = p for a prime p ≡ 1 (mod 4): r² ≡ −1 from a
// non-residue c as c^((p−1)/4), r taken at most p/2, then the Euclidean
// descent on (p, r) until w² ≤ p.
Gaussian gaussian_prime(const BigInt& p) {
  const BigInt pm1 = sub(p, BigInt(1));
  const BigInt half = tdiv(pm1, BigInt(2)), quarter = tdiv(pm1, BigInt(4));
  BigInt r;
  for (BigInt c = 2;; c = add(c, BigInt(1))) {
    BigInt w;
    mpz_powm(w.get(), c.get(), half.get(), p.get());
    if (w == pm1) {
      mpz_powm(r.get(), c.get(), quarter.get(), p.get());
      break;
    }
  }
  if (r > tdiv(p, BigInt(2))) r = sub(p, r);
  BigInt u = p, w = r;
  while (mul(w, w) > p) {
    BigInt next;
    mpz_fdiv_r(next.get(), u.get(), w.get());
    u = std::move(w);
    w = std::move(next);
  }
  return {w, integer_sqrt(sub(p, mul(w, w)))};
}

}  // namespace

DiophantineResult<std::vector<IntPair>> two_square_representations(const BigInt& n) {
  if (n.sign() < 0) return std::vector<IntPair>{};
  if (n.is_zero()) return std::vector<IntPair>{{BigInt(0), BigInt(0)}};
  const std::size_t bits = mpz_sizeinbase(n.get(), 2);
  if (bits > kMaxFactorBits)
    return std::unexpected(unsupported(fmt::format(
        "sum of two squares: n has {} bits, above the {}-bit limit for factoring it", bits, kMaxFactorBits)));
  std::optional<BudgetExceeded> stopped;
  auto factors = flint::factor_integer(flint::fmpz_from_integer(n), [&] {
    auto st = budget::check();
    if (!st) stopped = st.error();
    return !st;
  });
  if (!factors) return std::unexpected(stop(*stopped));

  // The product of one Gaussian factor per prime (as n's factorisation
  // orders them), and the split primes with their exponents.
  std::uint64_t twos = 0;
  Gaussian base{BigInt(1), BigInt(0)};
  std::vector<std::pair<Gaussian, std::uint64_t>> split;
  std::uint64_t combinations = 1;
  std::vector<std::pair<BigInt, std::uint64_t>> primes;
  for (const auto& [f, e] : factors->factors) primes.emplace_back(flint::integer_from_fmpz(f), e);
  std::sort(primes.begin(), primes.end());
  for (const auto& [p, e] : primes) {
    const unsigned long mod4 = mpz_fdiv_ui(p.get(), 4);
    if (p == BigInt(2)) {
      twos = e;
    } else if (mod4 == 3) {
      if (e % 2 == 1) return std::vector<IntPair>{};
      BigInt s;
      mpz_pow_ui(s.get(), p.get(), e / 2);
      base = {mul(base.re, s), mul(base.im, s)};
    } else {
      split.emplace_back(gaussian_prime(p), e);
      if (combinations > kMaxRepresentations / (e + 1))
        return std::unexpected(unsupported(fmt::format(
            "sum of two squares: n has more than {} representations to list", kMaxRepresentations)));
      combinations *= e + 1;
    }
  }
  const Gaussian one_plus_i{BigInt(1), BigInt(1)};
  Gaussian first = base;
  for (const auto& [g, e] : split) first = gmul(first, gpow(g, e));
  first = gmul(first, gpow(one_plus_i, twos));

  // Every choice of conjugations; pairs kept with a ≤ b.
  std::set<IntPair> all;
  std::vector<std::uint64_t> choice(split.size(), 0);
  for (std::uint64_t c = 0; c < combinations; ++c) {
    if (c % 1024 == 0)
      if (auto st = budget::check(); !st) return std::unexpected(stop(st.error()));
    Gaussian z = gmul(base, gpow(one_plus_i, twos));
    for (std::size_t k = 0; k < split.size(); ++k) {
      const Gaussian& g = split[k].first;
      const Gaussian conj{g.re, neg(g.im)};
      z = gmul(z, gmul(gpow(g, split[k].second - choice[k]), gpow(conj, choice[k])));
    }
    all.insert(normalised(z));
    for (std::size_t k = 0; k < split.size(); ++k) {
      if (++choice[k] <= split[k].second) break;
      choice[k] = 0;
    }
  }
  std::vector<IntPair> out;
  auto push_both = [&](const IntPair& ab) {
    out.push_back(ab);
    if (ab.first < ab.second) out.emplace_back(ab.second, ab.first);
  };
  const IntPair lead = normalised(first);
  push_both(lead);
  for (const IntPair& ab : all)  // ascending by the smaller coordinate
    if (ab != lead) push_both(ab);
  return out;
}

}  // namespace vantorel::solver::diophantine
