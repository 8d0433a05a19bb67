#include "core/modular/modular.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/common/monomial.hpp"
#include "core/common/panic.hpp"

namespace vantorel {

std::uint32_t MultiPolyFp::total_degree() const { return static_cast<std::uint32_t>(max_total_degree(terms)); }

std::string MultiPolyFp::to_string() const {
  if (terms.empty()) return fmt::format("0 (mod {})", modulus);
  std::string out;
  for (const auto& [e, c] : terms) {
    if (!out.empty()) out += " + ";
    out += std::to_string(c);
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i] == 1)
        out += fmt::format("*x{}", i);
      else if (e[i] > 1)
        out += fmt::format("*x{}^{}", i, e[i]);
    }
  }
  return out + fmt::format(" (mod {})", modulus);
}

std::string ModularError::message() const {
  switch (kind_) {
    case Kind::InvalidModulus: return fmt::format("invalid modulus {}: must be prime ≥ 2", modulus_);
    case Kind::IncompatibleImages: return "polynomials have incompatible variable lists or moduli";
    case Kind::NoImages: return "CRT lifting requires at least one modular image";
    case Kind::ReconstructionFailed:
      return "rational reconstruction failed: no a/b ≤ ⌊√(M/2)⌋ with a/b ≡ n (mod M)";
  }
  return {};
}

namespace modular {

using u128 = unsigned __int128;

std::uint64_t mul_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b % m);
}

std::uint64_t pow_mod(std::uint64_t b, std::uint64_t e, std::uint64_t m) {
  std::uint64_t r = 1 % m;
  for (b %= m; e; e >>= 1, b = mul_mod(b, b, m))
    if (e & 1) r = mul_mod(r, b, m);
  return r;
}

bool is_prime_u64(std::uint64_t n) {
  if (n == 2 || n == 3 || n == 5 || n == 7) return true;
  if (n < 2 || n % 2 == 0 || n % 3 == 0 || n % 5 == 0) return false;
  std::uint64_t d = n - 1;
  unsigned s = 0;
  while (d % 2 == 0) d /= 2, ++s;
  static constexpr std::uint64_t kSmall[] = {2, 3, 5, 7};
  static constexpr std::uint64_t kAll[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  const std::span<const std::uint64_t> bases =
      n < 3'215'031'751ULL ? std::span<const std::uint64_t>(kSmall) : std::span<const std::uint64_t>(kAll);
  for (std::uint64_t a : bases) {
    if (a >= n) continue;
    std::uint64_t x = pow_mod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool passed = false;
    for (unsigned r = 1; r < s && !passed; ++r) {
      x = mul_mod(x, x, n);
      passed = x == n - 1;
    }
    if (!passed) return false;
  }
  return true;
}

std::uint64_t to_u64(const BigInt& value, std::uint64_t p) {
  if (p == 0) panic("division by zero");
  BigInt r;
  mpz_fdiv_r(r.get(), value.get(), BigInt::from_u64(p).get());  // in [0, p) for p > 0
  return static_cast<std::uint64_t>(mpz_get_ui(r.get()));
}

std::expected<MultiPolyFp, ModularError> modular_reduce(const MultiPoly& poly, std::uint64_t p) {
  if (!is_prime_u64(p)) return std::unexpected(ModularError::invalid_modulus(p));
  MultiPolyFp out{poly.vars, p, {}};
  for (const auto& [e, c] : poly.terms)
    if (std::uint64_t r = to_u64(c, p)) out.terms.emplace(e, r);
  return out;
}

std::expected<MultiPoly, ModularError> lift_crt(std::span<const std::pair<MultiPolyFp, std::uint64_t>> images) {
  if (images.empty()) return std::unexpected(ModularError::Kind::NoImages);
  std::set<std::uint64_t> seen;
  for (const auto& [image, p] : images) {
    if (image.vars != images.front().first.vars) return std::unexpected(ModularError::Kind::IncompatibleImages);
    if (!is_prime_u64(p)) return std::unexpected(ModularError::invalid_modulus(p));
    // Residues modulo one prime read as residues modulo another lift to a
    // polynomial that reduces to neither image.
    if (image.modulus != p) return std::unexpected(ModularError::Kind::IncompatibleImages);
    // A repeated prime adds no information and would make M overstate the
    // range the residues determine.
    if (!seen.insert(p).second) return std::unexpected(ModularError::Kind::IncompatibleImages);
  }
  std::set<Exponents> keys;
  for (const auto& [image, p] : images)
    for (const auto& [e, c] : image.terms) keys.insert(e);
  // Inverses of (p_0 ... p_{i-1}) mod p_i do not depend on the key.
  std::vector<std::uint64_t> inverse(images.size(), 0);
  BigInt m = BigInt::from_u64(images.front().second);
  for (std::size_t i = 1; i < images.size(); ++i) {
    const std::uint64_t p = images[i].second;
    BigInt inv;
    mpz_invert(inv.get(), BigInt::from_u64(to_u64(m, p)).get(), BigInt::from_u64(p).get());
    inverse[i] = mpz_get_ui(inv.get());
    mpz_mul_ui(m.get(), m.get(), p);
  }
  BigInt half;
  mpz_fdiv_q_2exp(half.get(), m.get(), 1);
  MultiPoly out;
  out.vars = images.front().first.vars;
  for (const Exponents& e : keys) {
    const auto residue = [&](std::size_t i) -> std::uint64_t {
      auto it = images[i].first.terms.find(e);
      return it == images[i].first.terms.end() ? 0 : it->second % images[i].second;
    };
    BigInt x = BigInt::from_u64(residue(0));
    BigInt mm = BigInt::from_u64(images.front().second);
    for (std::size_t i = 1; i < images.size(); ++i) {
      const std::uint64_t p = images[i].second;
      const std::uint64_t t = to_u64(x, p);
      const std::uint64_t delta = static_cast<std::uint64_t>((static_cast<u128>(residue(i)) + p - t) % p);
      const std::uint64_t kappa = mul_mod(inverse[i], delta, p);
      mpz_addmul_ui(x.get(), mm.get(), kappa);
      mpz_mul_ui(mm.get(), mm.get(), p);
    }
    if (x > half) mpz_sub(x.get(), x.get(), m.get());
    if (!x.is_zero()) out.terms.emplace(e, std::move(x));
  }
  return out;
}

std::optional<std::pair<BigInt, BigInt>> rational_reconstruction(const BigInt& n, const BigInt& m) {
  if (mpz_cmp_ui(m.get(), 2) < 0) return std::nullopt;
  BigInt r;
  mpz_fdiv_r(r.get(), n.get(), m.get());
  if (r.is_zero()) return std::pair{BigInt(0), BigInt(1)};
  BigInt bound;
  mpz_fdiv_q_2exp(bound.get(), m.get(), 1);
  mpz_sqrt(bound.get(), bound.get());
  BigInt r0 = m, r1 = r, t0(0), t1(1), q, tmp;
  while (r1 > bound) {
    mpz_fdiv_q(q.get(), r0.get(), r1.get());
    mpz_submul(r0.get(), q.get(), r1.get());
    std::swap(r0, r1);
    mpz_submul(t0.get(), q.get(), t1.get());
    std::swap(t0, t1);
  }
  if (r1.is_zero() || t1.is_zero() || mpz_cmpabs(t1.get(), bound.get()) > 0) return std::nullopt;
  // a/b stands for r only when b is invertible modulo m: a ≡ r·b alone is
  // also met by a b sharing a factor with m (15 mod 32 is not -2/2).
  BigInt g;
  mpz_gcd(g.get(), t1.get(), m.get());
  if (mpz_cmp_ui(g.get(), 1) != 0) return std::nullopt;
  if (t1.sign() < 0) {
    mpz_neg(r1.get(), r1.get());
    mpz_neg(t1.get(), t1.get());
  }
  return std::pair{std::move(r1), std::move(t1)};
}

BigInt mignotte_bound(const MultiPoly& poly) {
  if (poly.is_zero()) return BigInt(1);
  BigInt sum;
  std::uint32_t degree = 0;
  for (const auto& [e, c] : poly.terms) {
    mpz_add(sum.get(), sum.get(), c.get());
    if (c.sign() < 0) mpz_submul_ui(sum.get(), c.get(), 2);  // |c| = c - 2c for negative c
    std::uint32_t s = 0;
    for (std::uint32_t x : e) s += x;
    degree = std::max(degree, s);
  }
  mpz_mul_2exp(sum.get(), sum.get(), degree);
  return sum;
}

}  // namespace modular

std::uint64_t select_lucky_prime(const BigInt& avoid, std::span<const std::uint64_t> used) {
  for (std::uint64_t i = 2; i <= 1'000'000; ++i) {
    if (!modular::is_prime_u64(i)) continue;
    if (std::find(used.begin(), used.end(), i) != used.end()) continue;
    if (!avoid.is_zero() && modular::to_u64(avoid, i) == 0) continue;
    return i;
  }
  panic("select_lucky_prime: no suitable prime found below 1_000_000");
}

}  // namespace vantorel
